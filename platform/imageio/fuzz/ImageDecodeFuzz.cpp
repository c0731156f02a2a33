// libFuzzer target over decoding: every codec through ImageReader (full decode, thumbnails at a few sizes, the
// frames of animations), embedded previews and the metadata read. The last byte also picks the thumbnail size so
// the reduced-scale paths are all reached; it stays part of the picture, so a plain image file is a seed that
// decodes as it is (a leading selector byte would hide every seed's magic). Seeds: fuzz/corpus.
// Run: build-fuzz/bin/imageio_decode_fuzz -timeout=10 -rss_limit_mb=4096 platform/imageio/fuzz/corpus
#include <cstddef>
#include <cstdint>

#include "platform/imageio/EmbeddedPreview.h"
#include "platform/imageio/ImageMetadata.h"
#include "platform/imageio/ImageReader.h"

namespace {

std::size_t gDecoded = 0;  // inputs that gave a thumbnail (the replay checks its seeds get there)

}  // namespace

extern "C" std::size_t FuzzReplayAcceptedInputs() { return gDecoded; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int maxPixelSize = 1 + data[size - 1] % 64;
  platform::Data bytes(data, data + size);
  (void)platform::ImageMetadata::readData(bytes);
  if (!platform::EmbeddedPreview::list(bytes).empty()) (void)platform::EmbeddedPreview::extract(bytes, 0, true);
  auto reader = platform::ImageReader::createWithData(std::move(bytes));
  if (!reader) return 0;
  if (reader->thumbnail({.maxPixelSize = maxPixelSize})) ++gDecoded;
  // Keep each run small: the fuzzer is after damage, not after large pictures.
  if (std::uint64_t(reader->width()) * std::uint64_t(reader->height()) > (1u << 22)) return 0;
  (void)reader->thumbnail({.maxPixelSize = maxPixelSize, .allowEmbeddedPreview = false});
  (void)reader->decode();
  if (reader->frameCount() > 1) (void)reader->decodeFrame(reader->frameCount() - 1);
  return 0;
}
