// libFuzzer entry for the crash reporter's decoders (the fuzz preset's crashreporter_fuzz). Seeds: fuzz/corpus,
// written by the decoders test (FENLOW_FUZZ_SEED_DIR) from the records' own encoders.
#include <cstddef>
#include <cstdint>

#include "crashreporter/FenlowLog.h"
#include "crashreporter/testing/DecoderDriver.h"

namespace {

std::size_t gAccepted = 0;  // inputs at least one decoder read (the replay checks its seeds get there)

}  // namespace

extern "C" std::size_t FuzzReplayAcceptedInputs() { return gAccepted; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fenlow::setLogSinkForTesting([](const std::string&) {});
  if (fenlow::testing::decodeEverything(data, size) > 0) ++gAccepted;
  return 0;
}
