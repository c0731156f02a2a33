/*
 * Checks the graph model reader and its two edits on small hand-written graphs, on mutated copies
 * of one, and on a real detector when its package is present. The model helper wraps a node list
 * in a full JSON document with input x and output y, and ints supplies the matching weight bytes.
 * Tests that change the node list must therefore still provide x and y, unless their absence is
 * what they test.
 */
#include "tools/modelconv/GraphModel.h"

#include "tools/modelconv/ModelFiles.h"
#include "tools/modelconv/ModelFuzz.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

namespace modelconv {
namespace {

// Copies the values in the machine's own byte order, four bytes each, as the contents of the
// weight file.
std::string ints(std::initializer_list<int32_t> v) {
  std::string s(v.size() * 4, '\0');
  std::memcpy(s.data(), v.begin(), s.size());
  return s;
}

// A two-node graph: x (placeholder) padded by a constant, then strided convolution attributes to read back.
std::string model(const std::string& nodes, const std::string& weights = R"({"name":"p","shape":[2],"dtype":"int32"})") {
  // The signature and the single weight file are fixed; only the nodes and the weight entries
  // vary.
  return R"({"format":"graph-model","modelTopology":{"node":[)" + nodes +
         R"(]},"signature":{"inputs":{"x:0":{}},"outputs":{"y:0":{}}},"weightsManifest":[{"paths":["m.bin"],"weights":[)" +
         weights + "]}]}";
}

// Covers each attribute form that the reader stores, and the three forms of input: plain name,
// name with an output index, and control edge. Output 1 of the constant is only parsed here; no
// runner evaluates this graph.
const char* kNodes =
    R"({"name":"x","op":"Placeholder"},{"name":"p","op":"Const"},)"
    R"({"name":"y","op":"Conv2D","input":["x","p:1","^x"],"attr":{"padding":{"s":"VkFMSUQ="},)"
    R"("strides":{"list":{"i":["1","2","2","1"]}},"alpha":{"f":0.5},"T":{"type":"DT_FLOAT"},"b":{"b":true},)"
    R"("fused_ops":{"list":{"s":["Qmlhc0FkZA==","UmVsdQ=="]}}}})";

TEST(GraphModel, ReadsNodesAttributesAndConstants) {
  GraphModel m;
  std::string error;
  ASSERT_TRUE(readGraphModel(model(kNodes), ints({3, -4}), &m, &error)) << error;
  ASSERT_EQ(m.nodes.size(), 3u);
  const GraphNode* y = m.find("y");
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->op, "Conv2D");
  // Three inputs are written in the JSON, and "^x" must not be counted.
  ASSERT_EQ(y->inputs.size(), 2u);  // the control edge dropped
  EXPECT_EQ(y->inputs[1].node, "p");
  EXPECT_EQ(y->inputs[1].output, 1);
  EXPECT_EQ(y->attrs.at("padding").text, "VALID");
  EXPECT_EQ(y->attrs.at("strides").ints, (std::vector<int64_t>{1, 2, 2, 1}));
  EXPECT_EQ(y->attrs.at("alpha").floats, (std::vector<float>{0.5f}));
  EXPECT_EQ(y->attrs.at("T").text, "DT_FLOAT");
  EXPECT_TRUE(y->attrs.at("b").flag);
  EXPECT_EQ(y->attrs.at("fused_ops").texts, (std::vector<std::string>{"BiasAdd", "Relu"}));
  EXPECT_EQ(m.weights.at("p").ints, (std::vector<int32_t>{3, -4}));
  EXPECT_EQ(m.inputs, (std::vector<std::string>{"x"}));
  EXPECT_EQ(m.outputs, (std::vector<std::string>{"y"}));
  std::vector<std::string> paths;
  // The same JSON must give its weight file list without any weight bytes at hand.
  ASSERT_TRUE(graphModelPaths(model(kNodes), &paths, &error)) << error;
  EXPECT_EQ(paths, (std::vector<std::string>{"m.bin"}));
}

// Cutting a graph at a value: what it is computed from stays, the rest (with its constants) goes.
TEST(GraphModel, KeepsWhatTheChosenOutputsAreComputedFrom) {
  // Adds z, computed from y and a second constant q. Cutting at y must remove both z and q.
  const std::string nodes = std::string(kNodes) + R"(,{"name":"q","op":"Const"},{"name":"z","op":"Add","input":["y","q"]})";
  const std::string weights = R"({"name":"p","shape":[2],"dtype":"int32"},{"name":"q","shape":[1],"dtype":"int32"})";
  GraphModel m;
  std::string error;
  // Both weights share one file, so the third integer belongs to q, after the two of p.
  ASSERT_TRUE(readGraphModel(model(nodes, weights), ints({3, -4, 7}), &m, &error)) << error;
  ASSERT_TRUE(keepGraphOutputs(&m, {"y"}, &error)) << error;
  EXPECT_EQ(m.nodes.size(), 3u);
  EXPECT_EQ(m.find("z"), nullptr);
  EXPECT_FALSE(m.weights.count("q"));
  // The lookup goes through the rebuilt index, so it would show stale positions left from before
  // the cut.
  EXPECT_EQ(m.find("y")->inputs[1].node, "p");
  EXPECT_EQ(m.outputs, (std::vector<std::string>{"y"}));
  EXPECT_EQ(m.inputs, (std::vector<std::string>{"x"}));
  // z went with the first cut, so asking for it now must be refused, with a message.
  EXPECT_FALSE(keepGraphOutputs(&m, {"z"}, &error));
  EXPECT_FALSE(error.empty());
}

TEST(GraphModel, RefusesMalformedGraphs) {
  // Eight bytes, exactly what a two-element int32 weight p needs, so that cases using it with the
  // standard weight entry fail because of their JSON.
  const std::string two = ints({1, 2});
  struct Case {
    const char* name;
    std::string json, bytes;
  } cases[] = {
      {"not JSON", "{", two},
      {"no manifest", R"({"modelTopology":{"node":[]}})", two},
      {"no nodes", R"({"weightsManifest":[{"paths":[],"weights":[{"name":"p","shape":[2],"dtype":"int32"}]}]})", two},
      {"weights short", model(kNodes), ints({1})},
      {"input not in graph", model(R"({"name":"x","op":"Placeholder"},{"name":"p","op":"Const"},{"name":"y","op":"Add","input":["x","z"]})"), two},
      {"constant without weight", model(R"({"name":"x","op":"Placeholder"},{"name":"q","op":"Const"},{"name":"y","op":"Identity","input":["x"]})"), two},
      {"node named twice", model(R"({"name":"x","op":"Placeholder"},{"name":"x","op":"Placeholder"},{"name":"y","op":"Identity","input":["x"]})"), two},
      {"bad output index", model(R"({"name":"x","op":"Placeholder"},{"name":"y","op":"Identity","input":["x:a"]})"), two},
      {"bad base64", model(R"({"name":"x","op":"Placeholder"},{"name":"y","op":"Identity","input":["x"],"attr":{"s":{"s":"%%"}}})"), two},
      {"bad integer", model(R"({"name":"x","op":"Placeholder"},{"name":"y","op":"Identity","input":["x"],"attr":{"k":{"i":"3x"}}})"), two},
      {"signature not in graph", model(R"({"name":"x","op":"Placeholder"},{"name":"z","op":"Identity","input":["x"]})"), two},
      {"quantised int32", model(kNodes, R"({"name":"p","shape":[2],"dtype":"int32","quantization":{"dtype":"float16"}})"), two},
      {"weight named twice", model(kNodes, R"({"name":"p","shape":[1],"dtype":"int32"},{"name":"p","shape":[1],"dtype":"int32"})"), two},
  };
  // Each case must return false, set a message and leave the model empty, even when the fault
  // shows only after weights or nodes have been read.
  for (const Case& c : cases) {
    GraphModel m;
    std::string error;
    EXPECT_FALSE(readGraphModel(c.json, c.bytes, &m, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    EXPECT_TRUE(m.nodes.empty() && m.weights.empty()) << c.name;
  }
}

// Mutated graphs (bytes changed, cut, or the JSON's digits and brackets swapped) end in a refusal or a model,
// never a read outside the input.
TEST(GraphModel, SurvivesMutatedFiles) {
  // The added resize takes its size from p, which gives rescaleGraphInput something to work on at
  // the end.
  const std::string json = model(kNodes + std::string(R"(,{"name":"r","op":"ResizeBilinear","input":["x","p"]})"));
  const std::string weights = ints({26, 26});
  // A fixed seed repeats the same mutations on every run, so a failing round can be reproduced.
  std::mt19937 rng(20261217);
  for (int round = 0; round < 600; ++round) {
    std::string j = json, w = weights;
    std::uniform_int_distribution<size_t> pos(0, j.size() - 1);
    // The four mutations take turns, 150 rounds each.
    switch (round % 4) {
      // The string holds 13 characters that matter to JSON syntax or numbers, so many mutations
      // get past the first parsing steps.
      case 0: j[pos(rng)] = "0129-:,[]{}\"\\"[rng() % 13]; break;
      case 1: j.resize(pos(rng)); break;
      // The remainder is 0 to 7 for the eight weight bytes, so the file always ends up shorter.
      case 2: w.resize(rng() % w.size()); break;
      default: w[rng() % w.size()] = static_cast<char>(rng()); break;
    }
    // The input is the JSON length in four bytes, lowest first, then the JSON, then the weights. A
    // length of 300 is written as 44, 1, 0, 0. It is taken after the mutation, so it fits a cut
    // JSON too.
    std::string input(4, '\0');
    for (int k = 0; k < 4; ++k) input[k] = static_cast<char>((j.size() >> (8 * k)) & 0xff);
    input += j + w;
    // Nothing is asserted about the result; a round passes when the call returns normally.
    fuzzGraphModel(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
  // The unmutated pair must still read, otherwise the rounds above would only have exercised
  // refusals. Each size then becomes 26 × 224 / 416 = 14.
  GraphModel m;
  std::string error;
  ASSERT_TRUE(readGraphModel(json, weights, &m, &error)) << error;
  ASSERT_TRUE(rescaleGraphInput(&m, 416, 224, &error)) << error;
  EXPECT_EQ(m.weights.at("p").ints, (std::vector<int32_t>{14, 14}));
}

// Reads the packaged scene detector and finds what its conversion relies on. Needs the fetched human-models package.
TEST(GraphModel, ReadsThePackagedSceneDetector) {
  // With the variable unset the path starts at the root directory, and the test is skipped unless
  // the file happens to exist there.
  const char* root = std::getenv("HALCYRA_MODEL_SOURCES");
  const std::string dir = std::string(root ? root : "") + "/human-models/package/models/";
  if (!std::filesystem::exists(dir + "nanodet.json")) GTEST_SKIP() << "model package not fetched (" << dir << ")";
  std::string json, bytes, part, error;
  ASSERT_TRUE(readWhole(dir + "nanodet.json", kMaxGraphJsonBytes, &json, &error)) << error;
  std::vector<std::string> paths;
  ASSERT_TRUE(graphModelPaths(json, &paths, &error)) << error;
  // The order of the paths matters: the reader takes the bytes as one run in manifest order.
  for (const std::string& p : paths) {
    ASSERT_TRUE(readWhole(dir + p, 64u << 20, &part, &error)) << error;
    bytes += part;
  }
  GraphModel m;
  ASSERT_TRUE(readGraphModel(json, bytes, &m, &error)) << error;
  EXPECT_EQ(m.inputs, (std::vector<std::string>{"input_1"}));
  EXPECT_EQ(m.outputs.size(), 6u);
  size_t convolutions = 0;
  for (const GraphNode& n : m.nodes) {
    if (n.op != "Conv2D") continue;
    ++convolutions;
    const WeightArray* k = nullptr;
    // k stays null when the kernel is not a constant, and the assertion then stops the test before
    // k is used.
    if (const GraphNode* w = m.find(n.inputs.at(1).node); w && w->op == "Const") k = &m.weights.at(w->name);
    ASSERT_NE(k, nullptr) << n.name;
    EXPECT_EQ(k->shape.size(), 4u) << n.name;  // HWIO
    EXPECT_EQ(n.attrs.at("data_format").text, "NHWC") << n.name;
  }
  // Without this, a graph with no Conv2D at all would pass the loop unchecked.
  EXPECT_GT(convolutions, 10u);
}

}  // namespace
}  // namespace modelconv
