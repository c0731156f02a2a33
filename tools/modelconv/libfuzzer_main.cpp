// libFuzzer entry point over the converter's TFLite reader and cascade conversion and its graph-model reader.
// Seeds: fuzz/corpus (graph models made from the reader's test graphs).
#include "tools/modelconv/ModelFuzz.h"

namespace {

size_t gAccepted = 0;  // inputs the reader took as a model (the replay checks its seeds get there)

}  // namespace

extern "C" size_t FuzzReplayAcceptedInputs() { return gAccepted; }

// The first byte picks the reader: even the TFLite file, odd the graph model.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 ? modelconv::fuzzGraphModel(data + 1, size - 1) : modelconv::fuzzTflite(data + 1, size - 1)) ++gAccepted;
  return 0;
}
