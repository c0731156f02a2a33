/*
 * Checks converted scene models against the graphs they come from, by running both on the same
 * input. GraphBuilder assembles a small graph as JSON and weight bytes, the converter turns it
 * into an engine model, runConverted runs that model and runReference evaluates the source graph
 * with the scene head in plain loops; withinRange then compares the two. Conversion has to come
 * first, because the SceneConversion it fills tells the reference which graph nodes to read. Other
 * tests cover repeatable bytes, refusals and mutated input, and the tests on packaged detectors
 * skip themselves when the files are absent.
 */
#include "tools/modelconv/SceneConverter.h"

#include "tools/modelconv/GraphRunner.h"
#include "tools/modelconv/ModelFiles.h"
#include "tools/modelconv/ModelFuzz.h"
#include "tools/modelconv/SceneHead.h"
#include "Velk/DNN/Device/CPU/MKLDNN/MkldnnTestSupport.h"
#include "Velk/DNN/Model/DnnModel.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>

namespace modelconv {
namespace {

using velk::dnn::NDnnModel::DnnModel;

// A small graph in the exported detector's own style (channels-first values, transposes around every NHWC
// operator, integer shape constants), built as model JSON and weight bytes.
class GraphBuilder {
 public:
  // An empty shape makes a scalar, as for "ninf". The number of values is not checked against the
  // shape here, so the caller must keep them equal: {3, 3, 3, 4} needs 108 values.
  void constant(const std::string& name, const std::vector<int>& shape, const std::vector<float>& values) {
    add(name, shape, values.data(), values.size(), "float32");
  }
  void ints(const std::string& name, const std::vector<int>& shape, const std::vector<int32_t>& values) {
    add(name, shape, values.data(), values.size(), "int32");
  }
  // `attrs` is pasted in as the inside of the "attr" object, so it is a JSON fragment without
  // outer braces. Names are not escaped. An input such as "sp:1" selects a later output of a node.
  void node(const std::string& name, const std::string& op, const std::vector<std::string>& inputs,
            const std::string& attrs = "") {
    std::string in;
    for (const std::string& i : inputs) in += (in.empty() ? "\"" : ",\"") + i + "\"";
    nodes_ += R"(,{"name":")" + name + R"(","op":")" + op + R"(","input":[)" + in + R"(],"attr":{)" + attrs + "}}";
  }
  // Transposes `from` with `perm` (a constant made once per permutation).
  std::string transpose(const std::string& from, const std::vector<int32_t>& perm) {
    // The key leaves out perm[0], which the other entries of a permutation already determine: {0,
    // 2, 3, 1} becomes "perm231". The permutation needs at least three entries.
    const std::string p = "perm" + std::to_string(perm[1]) + std::to_string(perm[2]) + (perm.size() > 3 ? std::to_string(perm[3]) : "");
    if (!perms_.count(p)) {
      ints(p, {static_cast<int>(perm.size())}, perm);
      perms_.insert(p);
    }
    // The running count keeps names unique when one value is transposed more than once, as "r1" or
    // "m1" may be. The Transpose is appended before its name is returned, so in a nested call it
    // stands ahead of the node that reads it.
    const std::string name = from + "/t" + std::to_string(++count_);
    node(name, "Transpose", {from, p});
    return name;
  }
  // The placeholder "x" is written first, which is why each piece in nodes_ can begin with a
  // comma. Output names are given without a suffix and get ":0" here. "paths" stays empty because
  // the weights are handed over as bytes, not as files.
  std::string json(const std::vector<std::string>& outputs) const {
    std::string outs;
    for (const std::string& o : outputs) outs += (outs.empty() ? "\"" : ",\"") + o + R"(:0":{})";
    return R"({"modelTopology":{"node":[{"name":"x","op":"Placeholder"})" + nodes_ +
           R"(]},"signature":{"inputs":{"x:0":{}},"outputs":{)" + outs +
           R"(}},"weightsManifest":[{"paths":[],"weights":[)" + manifest_ + "]}]}";
  }
  // Pairs with json() only if no constant is added between the two calls, since the JSON's
  // manifest describes these bytes.
  const std::string& bytes() const { return bytes_; }
  bool build(const std::vector<std::string>& outputs, GraphModel* m, std::string* error) const {
    return readGraphModel(json(outputs), bytes_, m, error);
  }

 private:
  // Writes a constant in three places that must stay in step: a Const node, a manifest entry and
  // the raw bytes. The manifest records no offsets, so its entries must have the same order as the
  // data in bytes_.
  void add(const std::string& name, const std::vector<int>& shape, const void* data, size_t n, const char* type) {
    nodes_ += R"(,{"name":")" + name + R"(","op":"Const"})";
    std::string s;
    for (int d : shape) s += (s.empty() ? "" : ",") + std::to_string(d);
    manifest_ += std::string(manifest_.empty() ? "" : ",") + R"({"name":")" + name + R"(","shape":[)" + s +
                 R"(],"dtype":")" + type + R"("})";
    // Four bytes per element holds for both callers, float and int32_t; a type of another width
    // would need its own size here.
    bytes_.append(static_cast<const char*>(data), n * 4);
  }
  std::string nodes_, manifest_, bytes_;
  std::set<std::string> perms_;
  int count_ = 0;
};

// Repeatable values in [-scale, scale): the same seed gives the same sequence on each run, so a
// failure can be reproduced.
std::vector<float> seeded(size_t n, uint32_t seed, float scale) {
  std::vector<float> v(n);
  uint32_t s = seed * 2654435761u + 7;
  for (float& x : v) {
    // The unsigned arithmetic wraps by design. The top 24 bits fit a float exactly: 0 gives -1,
    // 8388608 gives 0, and 16777215 gives just under 1, each then times `scale`.
    s = s * 1664525u + 1013904223u;
    x = (static_cast<float>(s >> 8) / 8388608.0f - 1.0f) * scale;
  }
  return v;
}

const std::string kValid = R"("padding":{"s":"VkFMSUQ="},"strides":{"list":{"i":["1","1","1","1"]}})";
const std::string kHalfPixel = R"("half_pixel_centers":{"b":true},"align_corners":{"b":false})";
// Entry k names the source axis that becomes axis k, so kToNhwc turns 1 × 4 × 8 × 6 into 1 × 8 × 6
// × 4 and kToNchw turns it back.
const std::vector<int32_t> kToNhwc{0, 2, 3, 1}, kToNchw{0, 3, 1, 2};

// Every operator form the detector uses: padded convolution with bias and leaky ReLU, max pooling padded with -inf,
// doubling and halving half-pixel resizes, a sum, a concatenation (the backbone's last) and the split head with
// its sigmoid. `side` is the input's height and width (a multiple of 4).
GraphBuilder smallDetectorGraph(int side) {
  GraphBuilder b;
  // One row per axis, before and after, in N, C, H, W order: only height and width grow, by one on
  // each side. At side 8 the map becomes 10 × 10, and the 3 × 3 convolution brings it back to 8 ×
  // 8.
  b.ints("pad1", {4, 2}, {0, 0, 0, 0, 1, 1, 1, 1});
  // The leaky ReLU lets negative values through, so a zero border could win a maximum that belongs
  // to the map; minus infinity cannot.
  b.constant("ninf", {}, {-INFINITY});
  b.constant("k1", {3, 3, 3, 4}, seeded(3 * 3 * 3 * 4, 1, 0.5f));
  b.constant("b1", {4}, seeded(4, 2, 0.2f));
  b.node("p1", "Pad", {"x", "pad1"});
  b.node("c1", "Conv2D", {b.transpose("p1", kToNhwc), "k1"}, kValid);
  b.node("a1", "Add", {"c1", "b1"});
  b.node("r1", "LeakyRelu", {b.transpose("a1", kToNchw)}, R"("alpha":{"f":0.1})");
  // r1 is read here and again by the sum s1, so the converter has to keep its values available to
  // two readers.
  b.node("p2", "PadV2", {"r1", "pad1", "ninf"});
  b.node("m1", "MaxPool", {b.transpose("p2", kToNhwc)},
         R"("padding":{"s":"VkFMSUQ="},"ksize":{"list":{"i":["1","3","3","1"]}},"strides":{"list":{"i":["1","2","2","1"]}})");
  const std::string m1 = b.transpose("m1", kToNchw);
  // Target sizes are height, width. At side 8 the pooling leaves 4 × 4, "up" restores 8 × 8 so
  // that u1 can be added to r1, and "down" returns to 4 × 4 to match m1 in the concatenation.
  b.ints("up", {2}, {side, side});
  b.ints("down", {2}, {side / 2, side / 2});
  b.node("u1", "ResizeBilinear", {b.transpose(m1, kToNhwc), "up"}, kHalfPixel);
  b.node("s1", "Add", {"r1", b.transpose("u1", kToNchw)});
  b.node("d1", "ResizeBilinear", {b.transpose("s1", kToNhwc), "down"}, kHalfPixel);
  b.ints("axis1", {}, {1});
  b.node("cat", "ConcatV2", {b.transpose("d1", kToNchw), m1, "axis1"});
  constexpr int kHead = kSceneClassCount + 4;
  // The 8 input channels are the 4 of d1 and the 4 of m1. The output has the class channels first,
  // then 4 more that SplitV cuts off as "boxes".
  b.constant("k2", {1, 1, 8, kHead}, seeded(8 * kHead, 3, 1.0f));
  b.constant("b2", {kHead}, seeded(kHead, 4, 0.5f));
  b.node("c2", "Conv2D", {b.transpose("cat", kToNhwc), "k2"}, kValid);
  b.node("a2", "Add", {"c2", "b2"});
  // Evaluated from left to right: side 8 gives 8 / 2 = 4, × 8 = 32, / 2 = 16, the cells of the 4 ×
  // 4 map.
  const int cells = side / 2 * side / 2;
  b.ints("flat", {3}, {1, kHead, cells});
  b.node("f1", "Reshape", {b.transpose("a2", kToNchw), "flat"});
  // Puts the cells before the channels, so that "scores" comes out as cells × classes with the
  // class fastest, the order in which classesOf lays out the engine's levels.
  b.ints("swap", {3}, {0, 2, 1});
  b.node("f2", "Transpose", {"f1", "swap"});
  b.ints("sizes", {2}, {kSceneClassCount, 4});
  b.ints("axis2", {}, {2});
  b.node("sp", "SplitV", {"f2", "sizes", "axis2"});
  b.node("sg", "Sigmoid", {"sp"});
  b.node("scores", "Identity", {"sg"});
  b.node("boxes", "Identity", {"sp:1"});
  return b;
}

// The forms of a MobileNetV3 backbone as its exporter writes them (N, H, W, C throughout, fused bias and Relu):
// a convolution with hard-swish spelled out in constants, Relu6 and Mul; a depthwise convolution at stride 2 with
// a squeeze-excite block (Mean, two 1 × 1 convolutions, a hard-sigmoid, the channel scale); a separable
// convolution; a legacy doubling resize, Relu, and a squeeze-excite with a plain sigmoid; then the detector head of
// smallDetectorGraph. `side` is a multiple of 4.
GraphBuilder smallMobileNetGraph(int side) {
  GraphBuilder b;
  const std::string same = R"("padding":{"s":"U0FNRQ=="},"strides":{"list":{"i":["1","1","1","1"]}})";
  const std::string same2 = R"("padding":{"s":"U0FNRQ=="},"strides":{"list":{"i":["1","2","2","1"]}})";
  // Begins with a comma and closes no brace, so it can be appended to the padding and stride
  // fragments above.
  const std::string bias = R"(,"fused_ops":{"list":{"s":["Qmlhc0FkZA=="]}})";
  const std::string biasRelu = R"(,"fused_ops":{"list":{"s":["Qmlhc0FkZA==","UmVsdQ=="]}})";
  b.constant("sixth", {}, {1.0f / 6.0f});
  b.constant("three", {}, {3.0f});
  b.constant("k1", {3, 3, 3, 4}, seeded(3 * 3 * 3 * 4, 21, 0.6f));
  b.constant("b1", {4}, seeded(4, 22, 0.5f));
  b.node("c1", "_FusedConv2D", {b.transpose("x", kToNhwc), "k1", "b1"}, same + bias);
  // c1 feeds both factors of the hard-swish, v / 6 and Relu6(v + 3). For v = 1 that is 1/6 × 4 =
  // 2/3; for v = -3 or below it is 0, and from v = 3 on it is v. The constant stands first in this
  // Mul and second in the Add, so both operand orders are exercised.
  b.node("hs/a", "Mul", {"sixth", "c1"});
  b.node("hs/b", "Add", {"c1", "three"});
  b.node("hs/c", "Relu6", {"hs/b"});
  b.node("hs", "Mul", {"hs/a", "hs/c"});
  // A depthwise kernel is height, width, channels, multiplier: 4 input channels with one filter
  // each.
  b.constant("kd", {3, 3, 4, 1}, seeded(3 * 3 * 4, 23, 0.6f));
  b.constant("bd", {4}, seeded(4, 24, 0.3f));
  b.node("dw", "FusedDepthwiseConv2dNative", {"hs", "kd", "bd"}, same2 + biasRelu);
  // Axes 1 and 2 are height and width only because this graph stays in N, H, W, C. keep_dims
  // leaves 1 × 1 × 1 × 4, which the following convolutions can read as a map.
  b.ints("hw", {2}, {1, 2});
  b.node("se/mean", "Mean", {"dw", "hw"}, R"("keep_dims":{"b":true})");
  b.constant("ks1", {1, 1, 4, 2}, seeded(8, 25, 0.8f));
  b.constant("bs1", {2}, seeded(2, 26, 0.3f));
  b.node("se/c1", "_FusedConv2D", {"se/mean", "ks1", "bs1"}, same + biasRelu);
  b.constant("ks2", {1, 1, 2, 4}, seeded(8, 27, 0.8f));
  b.constant("bs2", {4}, seeded(4, 28, 0.3f));
  b.node("se/c2", "_FusedConv2D", {"se/c1", "ks2", "bs2"}, same + bias);
  b.node("se/add", "Add", {"se/c2", "three"});
  b.node("se/relu6", "Relu6", {"se/add"});
  b.node("se/hsig", "Mul", {"sixth", "se/relu6"});
  // dw is read by the mean and by this product, where one value per channel is broadcast over its
  // whole map.
  b.node("se", "Mul", {"se/hsig", "dw"});
  b.constant("kp", {3, 3, 4, 1}, seeded(36, 29, 0.6f));
  // A depthwise convolution without a bias, unlike "dw" above, so that this form is converted too.
  b.node("sep/dw", "DepthwiseConv2dNative", {"se", "kp"}, same);
  b.constant("kq", {1, 1, 4, 6}, seeded(24, 30, 0.6f));
  b.constant("bq", {6}, seeded(6, 31, 0.3f));
  b.node("sep", "_FusedConv2D", {"sep/dw", "kq", "bq"}, same + bias);
  b.ints("upsize", {2}, {side, side});
  // Same doubling as in the other graph but without half-pixel centres, which weighs the
  // neighbours differently and needs its own padding in the converter.
  b.node("up", "ResizeBilinear", {"sep", "upsize"}, R"("align_corners":{"b":false},"half_pixel_centers":{"b":false})");
  b.node("relu", "Relu", {"up"});
  b.node("att/mean", "Mean", {"relu", "hw"}, R"("keep_dims":{"b":true})");
  b.constant("ka", {1, 1, 6, 6}, seeded(36, 32, 0.8f));
  b.node("att/c", "Conv2D", {"att/mean", "ka"}, same);
  b.node("att/s", "Sigmoid", {"att/c"});
  b.node("att", "Mul", {"relu", "att/s"});
  b.ints("axis1", {}, {1});
  // Joins 6 channels from "att" and 4 from "hs", hence the 10 inputs of k2. Both are side × side,
  // which is also why "flat" counts side * side cells rather than a quarter of them.
  b.node("cat", "ConcatV2", {b.transpose("att", kToNchw), b.transpose("hs", kToNchw), "axis1"});
  constexpr int kHead = kSceneClassCount + 4;
  b.constant("k2", {1, 1, 10, kHead}, seeded(10 * kHead, 33, 1.0f));
  b.constant("b2", {kHead}, seeded(kHead, 34, 0.5f));
  b.node("c2", "Conv2D", {b.transpose("cat", kToNhwc), "k2"}, kValid);
  b.node("a2", "Add", {"c2", "b2"});
  b.ints("flat", {3}, {1, kHead, side * side});
  b.node("f1", "Reshape", {b.transpose("a2", kToNchw), "flat"});
  b.ints("swap", {3}, {0, 2, 1});
  b.node("f2", "Transpose", {"f1", "swap"});
  b.ints("sizes", {2}, {kSceneClassCount, 4});
  b.ints("axis2", {}, {2});
  b.node("sp", "SplitV", {"f2", "sizes", "axis2"});
  b.node("sg", "Sigmoid", {"sp"});
  b.node("scores", "Identity", {"sg"});
  b.node("boxes", "Identity", {"sp:1"});
  return b;
}

GraphModel smallDetector(int side) {
  // EXPECT rather than ASSERT, since ASSERT can only return from a void function; after a failure
  // the caller still receives whatever the reader left in the graph.
  GraphModel m;
  std::string error;
  EXPECT_TRUE(smallDetectorGraph(side).build({"scores", "boxes"}, &m, &error)) << error;
  return m;
}

struct SceneOutputs {
  std::vector<float> features, scores;
  std::vector<std::vector<float>> levels;  // per level cells x classes, class fastest
};

// The class scores of an N, H, W, C map of `channels` channels: cells x classes.
std::vector<float> classesOf(const std::vector<float>& nhwc, size_t channels) {
  // Keeps the first kSceneClassCount channels of each cell and drops the rest, so `channels` must
  // be at least that many. With 84 channels and 80 classes, cell 1 contributes elements 84 to 163.
  std::vector<float> out;
  for (size_t cell = 0; cell + channels <= nhwc.size(); cell += channels)
    out.insert(out.end(), nhwc.begin() + cell, nhwc.begin() + cell + kSceneClassCount);
  return out;
}

// The converted model in the engine as the label library runs it (NHWC input, blocked layout inside).
bool runConverted(const DnnModel& model, int side, const std::vector<float>& nhwc, SceneOutputs* out) {
  velk::testing::MkldnnRunner runner(velk::testing::kFeaturesBlock8);
  if (!runner.Compile(model, velk::NTensor::TensorLayoutKindNHWC)) return false;
  // Shapes are given in N, H, W, C because the model was compiled with that layout; this also puts
  // the channel count at index 3 of the output shapes read below.
  if (!runner.SetInput(0, velk::testing::Shape({1, side, side, 3}), nhwc) || !runner.Run()) return false;
  out->features = runner.Output(0);
  out->scores = runner.Output(1);
  // Outputs 0 and 1 are the features and scores; levels follow only if the model was converted
  // with `levelOutputs`, otherwise the list stays empty.
  for (size_t k = 2; k < model.outputs.size(); ++k)
    out->levels.push_back(classesOf(runner.Output(k), runner.OutputShape(k).mData[3]));
  return true;
}

// The source graph and the scene head in plain loops on the same input, in the detector's own form.
bool runReference(const GraphModel& graph, const SceneConversion& info, int side, const std::vector<float>& nhwc,
                  SceneOutputs* out, std::string* error) {
  // The label input cannot be fed to the source graph directly: the model's first convolution does
  // this change of form, so the reference has to do it outside the graph.
  const Tensor x = sceneDetectorInput(nhwc, side);
  GraphRunner r(graph);
  if (!r.run(x, error)) return false;
  // `info` must come from converting this same graph, as its names are looked up in the runner and
  // the results used without a check.
  for (const std::string& o : info.levelOutputs) out->levels.push_back(r.tensor(o)->data);
  out->scores = sceneCalibratedScores(sceneLabelScores(out->levels));
  const Tensor* map = r.tensor(info.backboneNode);  // N, C, H, W
  const int channels = map->shape[1], cells = map->shape[2] * map->shape[3];
  // sceneFeatures gets the channels of a cell side by side, while the graph's map stores whole
  // planes. With 8 channels and 16 cells, channel 2 of cell 3 moves from 2 × 16 + 3 = 35 to 3 × 8
  // + 2 = 26.
  std::vector<float> cellsFirst(map->data.size());
  for (int c = 0; c < channels; ++c)
    for (int i = 0; i < cells; ++i) cellsFirst[i * channels + c] = map->data[c * cells + i];
  out->features = sceneFeatures(cellsFirst, channels);
  return true;
}

// Within 1e-3 of the expected values' range.
::testing::AssertionResult withinRange(const std::vector<float>& actual, const std::vector<float>& expected) {
  if (actual.size() != expected.size())
    return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size();
  const auto [lo, hi] = std::minmax_element(expected.begin(), expected.end());
  // Scales with the spread of the expected values: a range of -2 to 3 allows 0.005. The floor
  // keeps a constant expectation from demanding exact equality.
  const float tolerance = 1e-3f * std::max(*hi - *lo, 1e-6f);
  // The comparison inside is negated so that a NaN, which fails every comparison, counts as a
  // mismatch instead of slipping through.
  for (size_t k = 0; k < actual.size(); ++k)
    if (!(std::fabs(actual[k] - expected[k]) <= tolerance))
      return ::testing::AssertionFailure() << "element " << k << ": " << actual[k] << " vs " << expected[k]
                                           << " (tolerance " << tolerance << ")";
  return ::testing::AssertionSuccess();
}

void expectFaithful(const GraphModel& graph, int side, uint32_t seed) {
  DnnModel model;
  SceneConversion info;
  std::string error;
  // The last argument adds the level outputs, without which the cell-by-cell comparison below
  // would have nothing to read.
  ASSERT_TRUE(convertScene(graph, side, &model, &info, &error, true)) << error;
  const std::vector<float> input = seeded(size_t(side) * side * 3, seed, 1.0f);
  SceneOutputs converted, reference;
  ASSERT_TRUE(runConverted(model, side, input, &converted));
  ASSERT_TRUE(runReference(graph, info, side, input, &reference, &error)) << error;
  EXPECT_TRUE(withinRange(converted.scores, reference.scores)) << "scores";
  EXPECT_TRUE(withinRange(converted.features, reference.features)) << "features";
  // The detector itself, cell by cell, where the maxima could hide a fault.
  ASSERT_EQ(converted.levels.size(), reference.levels.size());
  for (size_t k = 0; k < reference.levels.size(); ++k)
    EXPECT_TRUE(withinRange(converted.levels[k], reference.levels[k])) << info.levelOutputs[k];
}

TEST(SceneConverter, ConvertedSmallDetectorMatchesTheSourceGraph) {
  const GraphModel graph = smallDetector(8);
  expectFaithful(graph, 8, 11);
  // The head found the class scores and the concatenation.
  DnnModel model;
  SceneConversion info;
  std::string error;
  // Converted again without level outputs, as in production use of the default argument; the names
  // in `info` are expected all the same.
  ASSERT_TRUE(convertScene(graph, 8, &model, &info, &error)) << error;
  EXPECT_EQ(info.levelOutputs, (std::vector<std::string>{"scores"}));
  EXPECT_EQ(info.backboneNode, "cat");
}

TEST(SceneConverter, ConvertedMobileNetFormsMatchTheSourceGraph) {
  GraphModel graph;
  std::string error;
  ASSERT_TRUE(smallMobileNetGraph(8).build({"scores", "boxes"}, &graph, &error)) << error;
  expectFaithful(graph, 8, 12);
}

TEST(SceneConverter, WritesTheSameBytesTwiceAndTheEngineReadsThem) {
  const GraphModel graph = smallDetector(8);
  std::string first, second, error;
  // Each pass starts from a fresh model, so equal bytes show that neither the conversion nor the
  // writer depends on state left by the first pass.
  for (std::string* bytes : {&first, &second}) {
    DnnModel model;
    SceneConversion info;
    ASSERT_TRUE(convertScene(graph, 8, &model, &info, &error)) << error;
    ASSERT_TRUE(sceneModelBytes(model, bytes, &error)) << error;
  }
  EXPECT_EQ(first, second);
  std::string dir = (std::filesystem::temp_directory_path() / "modelconv-scene-XXXXXX").string();
  // mkdtemp replaces the trailing X's in place, so it needs the string's own writable buffer, and
  // `dir` holds the real name afterwards.
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string path = dir + "/image_label81.velk";
  ASSERT_TRUE(writeWhole(path, first, &error)) << error;
  DnnModel read;
  const bool loaded = read.LoadFromFile(path.c_str(), true);
  // Removed before the load result is asserted, so a failed load leaves no directory behind.
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(read.outputs.size(), 2u);
  // Operands are N, C, H, W, so index 1 is the count of features here and of labels on the next
  // line.
  EXPECT_EQ(read.readWriteOperands[read.outputs[0]].desc.shape.mData[1], kSceneFeatureCount);
  EXPECT_EQ(read.readWriteOperands[read.outputs[1]].desc.shape.mData[1], kSceneLabelCount);
}

TEST(SceneConverter, RefusesWhatTheEngineCannotExpress) {
  struct Case {
    const char* name;
    std::string op, attrs;
    std::vector<std::string> inputs;
  } cases[] = {
      {"unknown operator", "Softmax", "", {"x"}},
      {"resize by three", "ResizeBilinear", kHalfPixel, {"xt", "three"}},
      {"corner-aligned resize", "ResizeBilinear", R"("align_corners":{"b":true})", {"xt", "two"}},
      {"padding the channels", "Pad", "", {"x", "chanpad"}},
  };
  for (const Case& c : cases) {
    GraphBuilder b;
    b.ints("three", {2}, {24, 24});
    b.ints("two", {2}, {16, 16});
    // The second row is the channel axis of "x", which is N, C, H, W: one channel is added in
    // front and the picture's size is unchanged.
    b.ints("chanpad", {4, 2}, {0, 0, 1, 0, 0, 0, 0, 0});
    b.ints("p", {4}, kToNhwc);
    b.node("xt", "Transpose", {"x", "p"});
    b.node("y", c.op, c.inputs, c.attrs);
    GraphModel m;
    std::string error;
    // The reader has to accept the graph, so that the refusal below is the converter's own.
    ASSERT_TRUE(b.build({"y"}, &m, &error)) << c.name << ": " << error;
    DnnModel model;
    SceneConversion info;
    EXPECT_FALSE(convertScene(m, 8, &model, &info, &error)) << c.name;
    // These graphs have no detector head either, so a bare failure would prove little; the error
    // must name the node "y".
    EXPECT_NE(error.find("y ("), std::string::npos) << c.name << ": " << error;
  }
}

// Mutated detectors (the JSON's digits, names and brackets changed or cut, weights changed or cut) are converted or
// refused, never read outside what was given.
TEST(SceneConverter, SurvivesMutatedGraphs) {
  for (const GraphBuilder& b : {smallDetectorGraph(kSceneInputSide), smallMobileNetGraph(kSceneInputSide)}) {
    const std::string json = b.json({"scores", "boxes"}), weights = b.bytes();
    {
      // Guards the test itself: if the unmutated graph were refused, the mutants would hardly get
      // past the first checks.
      DnnModel model;
      SceneConversion info;
      GraphModel graph;
      std::string error;
      ASSERT_TRUE(readGraphModel(json, weights, &graph, &error)) << error;
      ASSERT_TRUE(convertScene(graph, kSceneInputSide, &model, &info, &error)) << error;  // the unmutated one converts
    }
    velk::testing::LogCapture quiet(false);
    // A fixed seed repeats the same mutants on each run. The 400 rounds give 100 of each of the
    // four kinds, for both graphs.
    std::mt19937 rng(20261217);
    for (int round = 0; round < 400; ++round) {
      std::string j = json, w = weights;
      std::uniform_int_distribution<size_t> pos(0, j.size() - 1);
      // Kinds 0 and 1 change or cut the JSON, 2 and 3 the weights. Both cuts pick a length below
      // the current one, so something is always removed.
      switch (round % 4) {
        case 0: j[pos(rng)] = "0123-:,[]{}\"x"[rng() % 13]; break;
        case 1: j.resize(pos(rng)); break;
        case 2: w.resize(rng() % w.size()); break;
        default: w[rng() % w.size()] = static_cast<char>(rng()); break;
      }
      // The input is the JSON's length in four bytes, lowest first, then the JSON, then the
      // weights: 1000 is written as e8 03 00 00. The length is taken after the mutation, so a cut
      // JSON still ends where the weights begin.
      std::string input(4, '\0');
      for (int k = 0; k < 4; ++k) input[k] = static_cast<char>((j.size() >> (8 * k)) & 0xff);
      input += j + w;
      // No result is asserted, as a mutant may be converted or refused; what counts is that the
      // call returns.
      fuzzGraphModel(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    }
  }
}

// The packaged detector converted at the label input size, against its source graph and the scene head on the
// same input. Needs the fetched human-models package.
TEST(SceneConverter, ConvertedPackagedDetectorMatchesTheSourceGraph) {
  const char* root = std::getenv("HALCYRA_MODEL_SOURCES");
  // A std::string must not be built from the null pointer getenv gives for an unset variable,
  // hence the empty fallback; the path then normally does not exist and the test is skipped.
  const std::string path = std::string(root ? root : "") + "/" + sceneSource();
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "model package not fetched (" << path << ")";
  GraphModel graph;
  std::string error;
  ASSERT_TRUE(loadSceneGraph(path, kSceneInputSide, &graph, &error)) << error;
  expectFaithful(graph, kSceneInputSide, 5);
}

// The two packaged detectors as one scene model at the label input size, against their source graphs and the joint
// head on the same input resized as the model resizes it. Needs the fetched human-models package.
TEST(SceneConverter, ConvertedPackagedPairMatchesTheSourceGraphs) {
  const char* root = std::getenv("HALCYRA_MODEL_SOURCES");
  const std::string dir = std::string(root ? root : "") + "/";
  if (!std::filesystem::exists(dir + sceneSource()) || !std::filesystem::exists(dir + sceneSecondSource()))
    GTEST_SKIP() << "model package not fetched (" << dir << ")";
  // The model takes its input at 224 and resizes it to 320 itself, so both graphs are loaded at
  // 320 while the conversion is given both sides.
  constexpr int kSide = kSceneInputSide, kDetector = kSceneDetectorSide;
  GraphModel first, second;
  std::string error;
  ASSERT_TRUE(loadSceneGraph(dir + sceneSource(), kDetector, &first, &error)) << error;
  ASSERT_TRUE(loadSecondSceneGraph(dir + sceneSecondSource(), kDetector, &second, &error)) << error;
  DnnModel model;
  SceneConversion info;
  ASSERT_TRUE(convertScenePair(first, second, kSide, kDetector, &model, &info, &error, true)) << error;
  ASSERT_FALSE(info.levelOutputs.empty());
  // The reference below relies on this order: the first detector's levels, then the second's as
  // the last.
  EXPECT_EQ(info.levelOutputs.back(), kSceneSecondScores);
  const std::vector<float> input = seeded(size_t(kSide) * kSide * 3, 6, 1.0f);
  SceneOutputs converted, reference;
  ASSERT_TRUE(runConverted(model, kSide, input, &converted));
  // The reference: each detector's graph on the resized input in its own form, then the joint head.
  const std::vector<float> resized = sceneResizedInput(input, kSide, kDetector);
  GraphRunner a(first), b(second);
  ASSERT_TRUE(a.run(sceneDetectorInput(resized, kDetector), &error)) << error;
  Tensor pixels{{1, kDetector, kDetector, 3}, resized};
  // Maps [-1, 1] to pixels: -1 gives 0, 0 gives 127.5 and 1 gives 255. The order stays N, H, W, C
  // and R, G, B, unlike the first detector's input.
  for (float& v : pixels.data) v = (v + 1.0f) * 127.5f;
  ASSERT_TRUE(b.run(pixels, &error)) << error;
  // `k + 1 <` leaves out the last name, which belongs to the second graph and is read from `b`
  // instead.
  for (size_t k = 0; k + 1 < info.levelOutputs.size(); ++k) reference.levels.push_back(a.tensor(info.levelOutputs[k])->data);
  std::vector<float> logits = b.tensor(kSceneSecondScores)->data;
  // The second graph is cut before its sigmoid, but the model's last level is compared after it.
  // From here on `logits` holds values in [0, 1].
  for (float& v : logits) v = 1.0f / (1.0f + std::exp(-v));
  reference.levels.push_back(logits);
  // The iterator pair ending one short passes only the first detector's levels; the second's go in
  // separately, so each detector is reduced to its class scores before the two are joined.
  const std::vector<float> joint = sceneJointClassScores(
      sceneClassScores({reference.levels.begin(), reference.levels.end() - 1}), sceneClassScores({logits}));
  reference.scores = sceneCalibratedScores(sceneLabelsOfClasses(joint));
  // The features come from the first detector alone, so the backbone node is looked up in `a`.
  const Tensor* map = a.tensor(info.backboneNode);
  const int channels = map->shape[1], cells = map->shape[2] * map->shape[3];
  std::vector<float> cellsFirst(map->data.size());
  for (int c = 0; c < channels; ++c)
    for (int i = 0; i < cells; ++i) cellsFirst[i * channels + c] = map->data[c * cells + i];
  reference.features = sceneFeatures(cellsFirst, channels);
  EXPECT_TRUE(withinRange(converted.scores, reference.scores)) << "scores";
  EXPECT_TRUE(withinRange(converted.features, reference.features)) << "features";
  ASSERT_EQ(converted.levels.size(), reference.levels.size());
  for (size_t k = 0; k < reference.levels.size(); ++k)
    EXPECT_TRUE(withinRange(converted.levels[k], reference.levels[k])) << info.levelOutputs[k];
}

}  // namespace
}  // namespace modelconv
