// libFuzzer entry for the crash reporter's decoders (the fuzz preset's crashreporter_fuzz).
#include <cstddef>
#include <cstdint>

#include "crashreporter/FenlowLog.h"
#include "crashreporter/testing/DecoderDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fenlow::setLogSinkForTesting([](const std::string&) {});
  fenlow::testing::decodeEverything(data, size);
  return 0;
}
