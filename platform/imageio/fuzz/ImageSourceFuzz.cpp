// libFuzzer target over the property read: type sniffing, header probes, Exiv2 behind its type check, counts.
// Seeds: fuzz/corpus (one small file of every supported type, and the movie-looking headers that used to hang
// Exiv2). Run: build-fuzz/bin/imageio_source_fuzz -timeout=10 platform/imageio/fuzz/corpus
#include <cstddef>
#include <cstdint>

#include "platform/imageio/ImageSource.h"

namespace {

std::size_t gAccepted = 0;  // inputs that opened as an image source (the replay checks its seeds get there)

}  // namespace

extern "C" std::size_t FuzzReplayAcceptedInputs() { return gAccepted; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto source = platform::ImageSource::createWithData(platform::Data(data, data + size));
  if (source) {
    ++gAccepted;
    (void)source->count();
    (void)source->propertiesAtIndex(0);
  }
  return 0;
}
