#pragma once
// A bounded reader of the weights of a TensorFlow.js layers model as the face-api packages ship it: a JSON manifest
// (read with RapidJSON) and the weight bytes it describes.
//
// Manifest: an array of groups {"paths": [file...], "weights": [{"name", "shape": [...], "dtype": "float32",
// "quantization": {"dtype": "uint8", "scale", "min"} | {"dtype": "float16"}}...]}. The bytes of a group's files,
// concatenated in order, hold its weights one after another: float32 little-endian, or uint8 codes q (value =
// q × scale + min), or binary16 values widened exactly. Every shape, size and the total are checked against the
// bytes given; a manifest that promises more or less than the bytes hold is refused.
#include <rapidjson/fwd.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace modelconv {

struct WeightArray {
  std::vector<int32_t> shape;
  std::vector<float> values;   // float32 weights (also the dequantised forms)
  std::vector<int32_t> ints;   // int32 weights, where the caller allows them (shapes, permutations, axes)
};

inline constexpr size_t kMaxManifestBytes = 4u << 20;

// Reads the weights of every group, with `bytes` the concatenation of all the groups' files in manifest order.
// `paths` receives the files the manifest names (for the caller to load). False with `error` set on anything
// malformed.
bool readFaceApiWeights(const std::string& manifest, const std::string& bytes,
                        std::map<std::string, WeightArray>* weights, std::string* error);
// The same over an already parsed manifest array; `allowInt32` also reads int32 weights (little-endian, unquantised)
// into `ints`, as graph models store their shape and axis constants.
bool readManifestWeights(const rapidjson::Value& manifest, const std::string& bytes, bool allowInt32,
                         std::map<std::string, WeightArray>* weights, std::string* error);
// Only the file names the manifest's groups list, in order.
bool faceApiPaths(const std::string& manifest, std::vector<std::string>* paths, std::string* error);
bool manifestPaths(const rapidjson::Value& manifest, std::vector<std::string>* paths, std::string* error);

}  // namespace modelconv
