#include "tools/modelconv/ModelFuzz.h"

#include "tools/modelconv/CascadeConverter.h"
#include "tools/modelconv/TfliteModel.h"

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
  return 0;
}

}  // namespace modelconv
