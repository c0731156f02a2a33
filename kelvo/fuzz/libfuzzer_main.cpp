// libFuzzer entry for the description parser and weight reader (the fuzz preset's kelvo_fuzz).
#include "kelvo/fuzz/model_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelvo::fuzz_model_input(data, size);
  return 0;
}
