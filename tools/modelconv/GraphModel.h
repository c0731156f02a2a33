#pragma once
// A bounded reader of a TensorFlow.js graph model (the form the human-models package ships its detectors in): one
// JSON file and the weight files its manifest names.
//
// model.json: {"format": "graph-model", "modelTopology": {"node": [{"name", "op", "input": [...], "attr": {...}}...]},
// "signature": {"inputs": {name: {...}}, "outputs": {name: {...}}}, "weightsManifest": [groups]}. A node input is
// "node", "node:k" (output k) or "^node" (a control edge, dropped here). Attribute values are TensorFlow's AttrValue
// in JSON: {"i": "3"}, {"f": 0.1}, {"b": true}, {"s": base64}, {"type": "DT_FLOAT"}, {"list": {"i": [...]}}; the
// rest ("shape", "tensor", "func") are kept as absent. Int64 values come as decimal strings. The constants of the
// "Const" nodes are the manifest's weights of the same name (float32, float16-quantised, int32; see
// FaceApiWeights.h). Every input must name a node of the graph, every constant must have its weight, and the
// signature names must be nodes; anything else is refused.
#include "tools/modelconv/FaceApiWeights.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace modelconv {

struct GraphAttr {
  std::vector<int64_t> ints;  // "i", or "list": {"i": [...]}
  std::vector<float> floats;  // "f", or "list": {"f": [...]}
  std::string text;           // "s" (decoded), or "type"
  std::vector<std::string> texts;  // "list": {"s": [...]} (decoded)
  bool flag = false;          // "b"
};

struct GraphInput {
  std::string node;
  int output = 0;
};

struct GraphNode {
  std::string name;
  std::string op;
  std::vector<GraphInput> inputs;
  std::map<std::string, GraphAttr> attrs;
};

struct GraphModel {
  std::vector<GraphNode> nodes;               // in file order
  std::map<std::string, size_t> byName;       // node name to its index
  std::vector<std::string> inputs, outputs;   // node names of the signature (":0" dropped), sorted
  std::map<std::string, WeightArray> weights; // the constants, by node name

  const GraphNode* find(const std::string& name) const;
};

inline constexpr size_t kMaxGraphJsonBytes = 8u << 20;
inline constexpr size_t kMaxGraphNodes = 20000;

// The weight files the model's manifest names, in order (plain file names only).
bool graphModelPaths(const std::string& json, std::vector<std::string>* paths, std::string* error);
// Reads the model, with `bytes` the concatenation of the manifest's files in order. False with `error` set on
// anything malformed.
bool readGraphModel(const std::string& json, const std::string& bytes, GraphModel* model, std::string* error);

// Keeps only what `outputs` (node names) are computed from, and makes them the graph's outputs: an exported graph's
// own decoding after its score maps (top-k, gathers) is then left out. Refused when a name is not a node.
bool keepGraphOutputs(GraphModel* model, const std::vector<std::string>& outputs, std::string* error);

// Runs an exported graph at another square input size: the fixed output sizes of its bilinear resizes (exported for
// `from`) are scaled to `to`. Refused when a size does not scale to a whole number or a size is not a constant.
bool rescaleGraphInput(GraphModel* model, int from, int to, std::string* error);

}  // namespace modelconv
