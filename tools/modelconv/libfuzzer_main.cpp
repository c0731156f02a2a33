// libFuzzer entry point over the converter's TFLite reader and cascade conversion and its graph-model reader.
#include "tools/modelconv/ModelFuzz.h"

// The first byte picks the reader: even the TFLite file, odd the graph model.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  return data[0] % 2 ? modelconv::fuzzGraphModel(data + 1, size - 1) : modelconv::fuzzTflite(data + 1, size - 1);
}
