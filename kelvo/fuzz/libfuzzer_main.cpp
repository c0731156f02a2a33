// libFuzzer entry for the description parser and weight reader (the fuzz preset's kelvo_fuzz). Seeds: fuzz/corpus,
// written by the mutation test (KELVO_FUZZ_SEED_DIR).
#include "kelvo/fuzz/model_fuzz.h"
#include "kelvo/include/kvo_status.h"

namespace {

size_t gAccepted = 0;  // inputs that ran a network to its end (the replay checks its seeds get there)

}  // namespace

extern "C" size_t FuzzReplayAcceptedInputs() { return gAccepted; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (kelvo::fuzz_model_input(data, size) == kelvo::kOk) ++gAccepted;
  return 0;
}
