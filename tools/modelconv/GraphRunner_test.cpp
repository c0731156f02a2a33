/*
 * Checks the graph runner on one-operator graphs built in memory and on two real detector networks
 * read from disk. The small graphs go through the same reader as real ones: JSON text and weight
 * bytes are assembled, parsed and run, and the result is compared with a table or expected to be
 * refused. The detector tests skip when their files are absent, and otherwise run read, optional
 * cut or rescale, then run, and check output shapes and score ranges. A runner refers to its
 * model, so the model must outlive it.
 */
#include "tools/modelconv/GraphRunner.h"

#include "tools/modelconv/ModelFiles.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace modelconv {
namespace {

// A graph of one operator on input "x" (shape `shape`), its constants given as (name, shape, float or int values).
struct Constant {
  // Goes into both the Const node and its manifest entry, and is how a case's input list refers to
  // the constant.
  std::string name;
  // Empty for a scalar, such as an axis or a pad value.
  std::vector<int> shape;
  std::vector<float> floats;
  // When not empty, these values decide the dtype (int32) and `floats` is ignored.
  std::vector<int32_t> ints;
};

// Names the operator node "y" and returns its first output. Because it returns false when either
// the reader or the runner refuses, a refusal case passes whichever of the two stops it.
bool buildAndRun(const std::string& op, const std::string& attrs, const std::vector<Constant>& constants,
                 const std::string& extraInputs, const Tensor& x, Tensor* y, std::string* error) {
  // The node list already holds x, so each later node can start with a comma; the manifest starts
  // empty and has to test for its first entry.
  std::string nodes = R"({"name":"x","op":"Placeholder"})", manifest, bytes;
  for (const Constant& c : constants) {
    nodes += R"(,{"name":")" + c.name + R"(","op":"Const"})";
    std::string shape;
    for (int d : c.shape) shape += (shape.empty() ? "" : ",") + std::to_string(d);
    manifest += std::string(manifest.empty() ? "" : ",") + R"({"name":")" + c.name + R"(","shape":[)" + shape +
                R"(],"dtype":")" + (c.ints.empty() ? "float32" : "int32") + R"("})";
    const size_t n = c.ints.empty() ? c.floats.size() : c.ints.size();
    // Both dtypes take 4 bytes per value, so one size formula serves either.
    std::string b(n * 4, '\0');
    // The cast gives the two branches a common pointer type; float and int32_t pointers have none.
    std::memcpy(b.data(), c.ints.empty() ? static_cast<const void*>(c.floats.data()) : c.ints.data(), b.size());
    // Manifest entries carry no offsets, so the bytes must be joined in the same order as the
    // entries, without gaps.
    bytes += b;
  }
  // `extraInputs` follows "x" directly and so brings its own leading comma, or is empty for an
  // operator with one input.
  nodes += R"(,{"name":"y","op":")" + op + R"(","input":["x")" + extraInputs + R"(],"attr":{)" + attrs + "}}";
  const std::string json = R"({"modelTopology":{"node":[)" + nodes +
                           R"(]},"signature":{"inputs":{"x:0":{}},"outputs":{"y:0":{}}},"weightsManifest":[{"paths":[],"weights":[)" +
                           manifest + "]}]}";
  GraphModel m;
  if (!readGraphModel(json, bytes, &m, error)) return false;
  // Holds a reference to m, which is why the result is copied into y before both go out of scope.
  GraphRunner r(m);
  if (!r.run(x, error)) return false;
  *y = *r.tensor("y");
  return true;
}

TEST(GraphRunner, ComputesEachOperatorInItsOwnLayout) {
  // Sized for a 1×4×4×2 input and a 3×3×2×2 kernel. With cycles of 7 and 5, neighbours along each
  // axis differ, so a mixed-up axis shows in the sums; the quarter steps are exact in float.
  std::vector<float> x4(32), k4(36);
  for (int i = 0; i < 32; ++i) x4[i] = float(i % 7 - 3);
  for (int i = 0; i < 36; ++i) k4[i] = float(i % 5 - 2) * 0.25f;
  // Strides are listed in N, H, W, C order, so only the two middle ones move the window. They are
  // strings because protobuf's JSON form writes 64-bit integers that way.
  const std::string same2 = R"("padding":{"s":"U0FNRQ=="},"strides":{"list":{"i":["1","2","2","1"]}})";
  const std::string valid1 = R"("padding":{"s":"VkFMSUQ="},"strides":{"list":{"i":["1","1","1","1"]}})";
  // Starts with a comma because it is appended to other attributes. The bias comes before the
  // clamp: the depthwise case without bias begins 0, 2.5, -3.75, and biases 0.5, -1, 2 turn that
  // into 0.5, 1.5 and 0.
  const std::string biasRelu6 = R"(,"fused_ops":{"list":{"s":["Qmlhc0FkZA==","UmVsdTY="]}})";
  // In the fused convolution case, pixel (4, 5, 6) gives 4 + 2.5 = 6.5 on the first output
  // channel, less 4 is 2.5; the second gives -12 + 1, which is cut to 0.
  const std::string biasRelu = R"(,"fused_ops":{"list":{"s":["Qmlhc0FkZA==","UmVsdQ=="]}})";
  // Distinct values show which cells a window read. SAME with a 2×2 kernel at stride 2 needs one
  // row and one column of padding, so the last window sees only the 9.
  const Tensor grid{{1, 3, 3, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9}};
  // Both bilinear cases enlarge these four values from 2 to 4 columns, and column 1 tells them
  // apart: half-pixel reads at 1.5 / 2 - 0.5 = 0.25, legacy at 1 / 2 = 0.5.
  const Tensor square{{1, 2, 2, 1}, {0, 1, 2, 3}};
  // Two pixels, (1, 2, 3) and (4, 5, 6). The HWIO case's kernel picks channels 0 and 1, giving 1,
  // 2, 4, 5; read with the output channel first, the same six numbers would give 1, 1, 4, 4.
  const Tensor rgb{{1, 1, 2, 3}, {1, 2, 3, 4, 5, 6}};
  // Ends with a comma because it is put in front of other attributes. The depthwise and fused
  // cases leave it out and must still run.
  const std::string nhwc = R"("data_format":{"s":"TkhXQw=="},)";
  struct Case {
    const char* name;
    std::string op, attrs;
    std::vector<Constant> constants;
    // Text placed after "x" in the node's input list. It may name "x" again, as the concatenation
    // does to join the input to itself.
    std::string inputs;
    Tensor x, expected;
  } cases[] = {
      // SAME at stride 2 pads only after: windows {1,2,4,5}, {3,6}, {7,8}, {9}.
      {"convolution SAME stride 2", "Conv2D", nhwc + R"("padding":{"s":"U0FNRQ=="},"strides":{"list":{"i":["1","2","2","1"]}})",
       {{"k", {2, 2, 1, 1}, {1, 1, 1, 1}, {}}}, R"(,"k")", grid, {{1, 2, 2, 1}, {12, 9, 15, 9}}},
      // HWIO: input channel before output channel.
      {"convolution HWIO order", "Conv2D", nhwc + R"("padding":{"s":"VkFMSUQ="},"strides":{"list":{"i":["1","1","1","1"]}})",
       {{"k", {1, 1, 3, 2}, {1, 0, 0, 1, 0, 0}, {}}}, R"(,"k")", rgb, {{1, 1, 2, 2}, {1, 2, 4, 5}}},
      {"max pool VALID", "MaxPool", nhwc + R"("padding":{"s":"VkFMSUQ="},"ksize":{"list":{"i":["1","2","2","1"]}},"strides":{"list":{"i":["1","1","1","1"]}})",
       {}, "", grid, {{1, 2, 2, 1}, {5, 6, 8, 9}}},
      {"transpose to channels first", "Transpose", "", {{"p", {4}, {}, {0, 3, 1, 2}}}, R"(,"p")", rgb,
       {{1, 3, 1, 2}, {1, 4, 2, 5, 3, 6}}},
      {"pad", "Pad", "", {{"p", {4, 2}, {}, {0, 0, 1, 0, 0, 1, 0, 0}}}, R"(,"p")", square,
       {{1, 3, 3, 1}, {0, 0, 0, 0, 1, 0, 2, 3, 0}}},
      {"pad with a value", "PadV2", "", {{"p", {4, 2}, {}, {0, 0, 0, 0, 1, 0, 0, 0}}, {"v", {}, {-9}, {}}}, R"(,"p","v")",
       square, {{1, 2, 3, 1}, {-9, 0, 1, -9, 2, 3}}},
      {"broadcast add", "Add", "", {{"b", {3}, {10, 20, 30}, {}}}, R"(,"b")", rgb, {{1, 1, 2, 3}, {11, 22, 33, 14, 25, 36}}},
      {"leaky relu", "LeakyRelu", R"("alpha":{"f":0.5})", {}, "", Tensor{{2}, {-2, 3}}, {{2}, {-1, 3}}},
      {"sigmoid", "Sigmoid", "", {}, "", Tensor{{1}, {0}}, {{1}, {0.5f}}},
      {"reshape with an open size", "Reshape", "", {{"s", {2}, {}, {-1, 2}}}, R"(,"s")", rgb, {{3, 2}, {1, 2, 3, 4, 5, 6}}},
      {"concatenate on the last axis", "ConcatV2", "", {{"a", {}, {}, {-1}}}, R"(,"x","a")", Tensor{{2, 1}, {1, 2}},
       {{2, 2}, {1, 1, 2, 2}}},
      {"split, open size last", "SplitV", "", {{"s", {2}, {}, {1, -1}}, {"a", {}, {}, {3}}}, R"(,"s","a")", rgb,
       {{1, 1, 2, 1}, {1, 4}}},
      // Half-pixel centres: the first output row and column clamp to the source's first.
      {"bilinear half-pixel", "ResizeBilinear", R"("half_pixel_centers":{"b":true})", {{"s", {2}, {}, {4, 4}}}, R"(,"s")",
       square, {{1, 4, 4, 1}, {0, 0.25f, 0.75f, 1, 0.5f, 0.75f, 1.25f, 1.5f, 1.5f, 1.75f, 2.25f, 2.5f, 2, 2.25f, 2.75f, 3}}},
      // The second detector's operators (a MobileNetV3 backbone: depthwise convolutions, the exporter's fused
      // convolutions, hard-swish and squeeze-excite built of Mul, Relu6 and Mean; legacy bilinear upsampling).
      // Expected values computed with NumPy from the same inputs. Two channels, multiplier 2: output channel c × 2 + m reads channel c with kernel column (c, m).
      {"depthwise, multiplier 2, SAME stride 2, bias and Relu6", "FusedDepthwiseConv2dNative", same2 + biasRelu6,
       {{"k", {3, 3, 2, 2}, k4, {}}, {"b", {4}, {0.5f, -1, 2, 1}, {}}}, R"(,"k","b")", Tensor{{1, 4, 4, 2}, x4},
       {{1, 2, 2, 4}, {0.5f, 1.5f, 0, 2.75f, 3.25f, 0, 5, 0, 3.25f, 1, 4.25f, 2.25f, 0, 0, 1.25f, 1.25f}}},
      {"depthwise without bias", "DepthwiseConv2dNative", same2, {{"k", {3, 3, 2, 2}, k4, {}}}, R"(,"k")",
       Tensor{{1, 4, 4, 2}, x4},
       {{1, 2, 2, 4}, {0, 2.5f, -3.75f, 1.75f, 2.75f, -3.75f, 3, -1.75f, 2.75f, 2, 2.25f, 1.25f, -2.25f, -0.5f, -0.75f, 0.25f}}},
      {"fused convolution, bias and Relu", "_FusedConv2D", valid1 + biasRelu,
       {{"k", {1, 1, 3, 2}, {1, -1, 0.5f, 2, 0, -3}, {}}, {"b", {2}, {-4, 1}, {}}}, R"(,"k","b")", rgb,
       {{1, 1, 2, 2}, {0, 0, 2.5f, 0}}},
      {"channel scale by broadcast", "Mul", "", {{"s", {1, 1, 1, 3}, {2, 0.5f, -1}, {}}}, R"(,"s")", rgb,
       {{1, 1, 2, 3}, {2, 1, -3, 8, 2.5f, -6}}},
      {"relu6", "Relu6", "", {}, "", Tensor{{3}, {-1, 3, 8}}, {{3}, {0, 3, 6}}},
      {"relu", "Relu", "", {}, "", Tensor{{2}, {-1, 3}}, {{2}, {0, 3}}},
      {"spatial mean, kept", "Mean", R"("keep_dims":{"b":true})", {{"a", {2}, {}, {1, 2}}}, R"(,"a")", rgb,
       {{1, 1, 1, 3}, {2.5f, 3.5f, 4.5f}}},
      // Neither corners nor half-pixel centres: output row r reads source row r / 2, the last repeats its source.
      {"bilinear, legacy", "ResizeBilinear", "", {{"s", {2}, {}, {4, 4}}}, R"(,"s")", Tensor{{1, 2, 2, 1}, {0, 1, 2, 3}},
       {{1, 4, 4, 1}, {0, 0.5f, 1, 1, 1, 1.5f, 2, 2, 2, 2.5f, 3, 3, 2, 2.5f, 3, 3}}},
  };
  for (const Case& c : cases) {
    Tensor y;
    std::string error;
    // Stops the whole test at the first operator that fails to run, since there would be no output
    // to compare.
    ASSERT_TRUE(buildAndRun(c.op, c.attrs, c.constants, c.inputs, c.x, &y, &error)) << c.name << ": " << error;
    EXPECT_EQ(y.shape, c.expected.shape) << c.name;
    // Must hold before the loop below, which indexes the expected data by the output's size.
    ASSERT_EQ(y.data.size(), c.expected.data.size()) << c.name;
    // The tolerance is absolute. Floats above 16 are spaced wider than 1e-6, so results such as 36
    // have to match exactly.
    for (size_t k = 0; k < y.data.size(); ++k) EXPECT_NEAR(y.data[k], c.expected.data[k], 1e-6) << c.name << " at " << k;
  }
}

TEST(GraphRunner, RefusesWhatItCannotRun) {
  // Each refusal depends on this shape: a 3×3 VALID window leaves 2 - 3 + 1 = 0 positions, a
  // reshape to 5 does not hold 4 values, split sizes 1 + 2 exceed an axis of 2, and a broadcast
  // axis of 3 meets one of 2.
  const Tensor x{{1, 2, 2, 1}, {0, 1, 2, 3}};
  struct Case {
    const char* name;
    std::string op, attrs;
    std::vector<Constant> constants;
    std::string inputs;
  } cases[] = {
      {"unknown operator", "Softmax", "", {}, ""},
      {"permutation repeats an axis", "Transpose", "", {{"p", {4}, {}, {0, 0, 1, 2}}}, R"(,"p")"},
      {"reshape to another count", "Reshape", "", {{"s", {1}, {}, {5}}}, R"(,"s")"},
      {"kernel larger than the input", "Conv2D", R"("padding":{"s":"VkFMSUQ="},"strides":{"list":{"i":["1","1","1","1"]}})",
       {{"k", {3, 3, 1, 1}, std::vector<float>(9, 1), {}}}, R"(,"k")"},
      {"channels first", "Conv2D", R"("data_format":{"s":"TkNIVw=="},"padding":{"s":"VkFMSUQ="},"strides":{"list":{"i":["1","1","1","1"]}})",
       {{"k", {1, 1, 1, 1}, {1}, {}}}, R"(,"k")"},
      {"shapes that do not broadcast", "Add", "", {{"b", {3, 1}, {1, 2, 3}, {}}}, R"(,"b")"},
      {"split sizes that do not add up", "SplitV", "", {{"s", {2}, {}, {1, 2}}, {"a", {}, {}, {1}}}, R"(,"s","a")"},
      {"a fused operation it does not know", "_FusedConv2D",
       R"("padding":{"s":"VkFMSUQ="},"strides":{"list":{"i":["1","1","1","1"]}},"fused_ops":{"list":{"s":["Qmlhc0FkZA==","RWx1"]}})",
       {{"k", {1, 1, 1, 1}, {1}, {}}, {"b", {1}, {0}, {}}}, R"(,"k","b")"},
      {"a mean over channels", "Mean", R"("keep_dims":{"b":true})", {{"a", {1}, {}, {3}}}, R"(,"a")"},
  };
  for (const Case& c : cases) {
    Tensor y;
    // Fresh for each row, so a message left by an earlier refusal cannot satisfy the check for a
    // later one.
    std::string error;
    EXPECT_FALSE(buildAndRun(c.op, c.attrs, c.constants, c.inputs, x, &y, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

// Declared here because the first test using it comes before its definition. Deducing the argument
// as an array reference keeps its length for the range-for and accepts the callers' unnamed row
// types.
template <typename Outputs>
void checkOutputs(const GraphRunner& r, const Outputs& outputs);

// The packaged scene detector runs end to end: per-level class scores (sigmoid, so within [0, 1]) for every cell.
TEST(GraphRunner, RunsThePackagedSceneDetector) {
  const char* root = std::getenv("HALCYRA_MODEL_SOURCES");
  // Building a std::string from a null pointer is undefined, so an unset variable becomes an empty
  // root, and the existence check then decides whether to skip.
  const std::string dir = std::string(root ? root : "") + "/human-models/package/models/";
  if (!std::filesystem::exists(dir + "nanodet.json")) GTEST_SKIP() << "model package not fetched (" << dir << ")";
  std::string json, bytes, error;
  ASSERT_TRUE(readWhole(dir + "nanodet.json", kMaxGraphJsonBytes, &json, &error)) << error;
  ASSERT_TRUE(readWhole(dir + "nanodet.bin", 64u << 20, &bytes, &error)) << error;
  GraphModel m;
  ASSERT_TRUE(readGraphModel(json, bytes, &m, &error)) << error;
  // Channels first, as this graph takes its input; the second detector takes channels last.
  Tensor x{{1, 3, 416, 416}, std::vector<float>(3 * 416 * 416)};
  // A repeatable pattern between -0.5 and 0.5. 7919 shares no factor with 255, so each run of 255
  // samples visits every level once.
  for (size_t k = 0; k < x.data.size(); ++k) x.data[k] = static_cast<float>((k * 7919) % 255) / 255.0f - 0.5f;
  GraphRunner r(m);
  ASSERT_TRUE(r.run(x, &error)) << error;
  // Cells are squares of the grid side: 52, 26 and 13, which is 416 divided by 8, 16 and 32. The
  // 44-wide output shares the finest grid.
  const struct {
    const char* name;
    int32_t cells, width;
  } outputs[] = {{"Identity", 2704, 80}, {"Identity_1", 676, 80}, {"Identity_2", 169, 80}, {"Identity_3", 2704, 44}};
  // The same divisions of 224 give sides of 28, 14 and 7.
  const struct {
    const char* name;
    int32_t cells, width;
  } small[] = {{"Identity", 784, 80}, {"Identity_1", 196, 80}, {"Identity_2", 49, 80}, {"Identity_3", 784, 44}};
  checkOutputs(r, outputs);
  // At the label library's 224 once the resizes follow the input.
  ASSERT_FALSE(rescaleGraphInput(&m, 416, 300, &error));  // 26 × 300 / 416 is not whole
  // Starts from 416 again, so the refused call above must have left the model at its old size.
  // Here 26 × 224 / 416 = 14 is whole.
  ASSERT_TRUE(rescaleGraphInput(&m, 416, 224, &error)) << error;
  Tensor x224{{1, 3, 224, 224}, std::vector<float>(3 * 224 * 224, 0.25f)};
  // The same runner sees the rescaled model through its reference. Values left over from the first
  // run would fail the cell counts below.
  ASSERT_TRUE(r.run(x224, &error)) << error;
  checkOutputs(r, small);
}

// Returns void because gtest's ASSERT macros need it. A failed one leaves only this helper, and
// the calling test carries on.
template <typename Outputs>
void checkOutputs(const GraphRunner& r, const Outputs& outputs) {
  for (const auto& o : outputs) {
    const Tensor* t = r.tensor(o.name);
    ASSERT_NE(t, nullptr) << o.name;
    EXPECT_EQ(t->shape, (std::vector<int32_t>{1, o.cells, o.width})) << o.name;
    // Only the 80-wide outputs are class scores; the 44-wide one has no such range to check.
    if (o.width != 80) continue;
    // A NaN fails both comparisons, so it is caught too.
    for (float v : t->data) ASSERT_TRUE(v >= 0 && v <= 1) << o.name;
  }
}

// The package's second detector (a MobileNetV3 CenterNet exported at 512, its own top-k decoding cut off) runs at
// the label library's 224 on R, G, B samples of 0 .. 255: one class-score map at a quarter of the input, within
// [0, 1], whose best class on darknet's eagle is the bird (class 14), which the first detector misses at this size.
TEST(GraphRunner, RunsThePackagedSecondDetectorAtTheLabelSize) {
  constexpr int kSide = 224;
  const char* root = std::getenv("HALCYRA_MODEL_SOURCES");
  const std::string dir = std::string(root ? root : "") + "/human-models/package/models/";
  if (!std::filesystem::exists(dir + "centernet.json")) GTEST_SKIP() << "model package not fetched (" << dir << ")";
  if (!std::filesystem::exists("/usr/share/darknet/data/eagle.jpg")) GTEST_SKIP() << "darknet's data images absent";
  std::string json, bytes, error;
  ASSERT_TRUE(readWhole(dir + "centernet.json", kMaxGraphJsonBytes, &json, &error)) << error;
  ASSERT_TRUE(readWhole(dir + "centernet.bin", 64u << 20, &bytes, &error)) << error;
  GraphModel m;
  ASSERT_TRUE(readGraphModel(json, bytes, &m, &error)) << error;
  // Has to come before the run, because the runner refuses operators it does not know, and the
  // decoding goes beyond them.
  ASSERT_TRUE(keepGraphOutputs(&m, {"tower_0/keypoints"}, &error)) << error;
  ASSERT_TRUE(rescaleGraphInput(&m, 512, kSide, &error)) << error;
  cv::Mat bgr = cv::imread("/usr/share/darknet/data/eagle.jpg", cv::IMREAD_COLOR), small;
  // imread reports failure by an empty image, and a file that exists may still not decode.
  ASSERT_FALSE(bgr.empty());
  // Stretches the picture to a square without keeping its proportions.
  cv::resize(bgr, small, cv::Size(kSide, kSide), 0, 0, cv::INTER_LINEAR);
  Tensor x{{1, kSide, kSide, 3}, std::vector<float>(3 * kSide * kSide)};
  // resize allocates `small` as one continuous block, so a flat pixel index works. OpenCV stores
  // B, G, R, and 2 - k reverses that to R, G, B.
  for (int i = 0; i < kSide * kSide; ++i)
    for (int k = 0; k < 3; ++k) x.data[i * 3 + k] = small.data[i * 3 + (2 - k)];
  GraphRunner r(m);
  ASSERT_TRUE(r.run(x, &error)) << error;
  const Tensor* scores = r.tensor("tower_0/keypoints");
  ASSERT_NE(scores, nullptr);
  EXPECT_EQ(scores->shape, (std::vector<int32_t>{1, kSide / 4, kSide / 4, 80}));
  // Zero is a sound start for the maximum because the loop rejects negative scores.
  std::vector<float> best(80, 0.0f);
  for (size_t k = 0; k < scores->data.size(); ++k) {
    ASSERT_GE(scores->data[k], 0.0f);
    ASSERT_LE(scores->data[k], 1.0f);
    // Channels are last, so k % 80 is the class and k / 80 the cell: k = 174 is class 14 in cell
    // 2.
    best[k % 80] = std::max(best[k % 80], scores->data[k]);
  }
  EXPECT_EQ(std::max_element(best.begin(), best.end()) - best.begin(), 14) << "bird " << best[14] << ", dog " << best[16];
  // Being the largest is not enough: without a floor, a map of uniformly weak scores could still
  // put class 14 first.
  EXPECT_GT(best[14], 0.5f);
}

}  // namespace
}  // namespace modelconv
