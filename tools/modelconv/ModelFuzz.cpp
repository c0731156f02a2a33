/*
 * Drives the converters with arbitrary bytes and discards what they produce. The return value
 * reflects the reading step alone: a conversion that refuses the model still counts as 1.
 */
#include "tools/modelconv/ModelFuzz.h"

#include "tools/modelconv/CascadeConverter.h"
#include "tools/modelconv/GraphModel.h"
#include "tools/modelconv/SceneConverter.h"
#include "tools/modelconv/TfliteModel.h"
#include "Velk/DNN/Model/DnnModel.h"

#include <string>

namespace modelconv {

int fuzzTflite(const uint8_t* data, size_t size) {
  TfModel model;
  std::string error;
  if (!readTflite(std::string(reinterpret_cast<const char*>(data), size), &model, &error)) return 0;
  for (int stage = 0; stage < 3; ++stage) {
    KelvoNet net;
    if (convertCascade(model, static_cast<CascadeStage>(stage), &net, &error)) (void)net.weights();
  }
  return 1;
}

int fuzzGraphModel(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  // The top byte is widened before its shift, because shifting it by 24 as an int could reach the
  // sign bit.
  const size_t length = data[0] | (data[1] << 8) | (data[2] << 16) | (size_t{data[3]} << 24);
  // Subtracting from size, known to be at least 4, cannot wrap as length + 4 might. With size 10,
  // length 6 passes and leaves no weight bytes.
  if (length > size - 4) return 0;
  const std::string json(reinterpret_cast<const char*>(data + 4), length);
  const std::string bytes(reinterpret_cast<const char*>(data + 4 + length), size - 4 - length);
  GraphModel model;
  std::string error;
  if (!readGraphModel(json, bytes, &model, &error)) return 0;
  // Rescaling works on a copy, so a refusal leaves the model as read for the conversion below.
  GraphModel rescaled = model;
  if (rescaleGraphInput(&rescaled, 416, kSceneInputSide, &error)) model = std::move(rescaled);
  velk::dnn::NDnnModel::DnnModel scene;
  SceneConversion info;
  std::string written;
  if (convertScene(model, kSceneInputSide, &scene, &info, &error)) (void)sceneModelBytes(scene, &written, &error);
  return 1;
}

}  // namespace modelconv
