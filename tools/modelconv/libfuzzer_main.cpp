// libFuzzer entry point over the converter's TFLite reader and cascade conversion.
#include "tools/modelconv/ModelFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return modelconv::fuzzTflite(data, size); }
