#pragma once
// The decoders behind ImageReader, one per format. Each reads an in-memory file, bounded by its size, and hands
// RGBA sRGB rows in the file's stored orientation to a RowSink (Pixels.h); none ever ends the process, throws or
// reads past its buffer: libjpeg's and libpng's fatal errors jump back here, giflib, libtiff, libwebp, libheif and
// LibRaw report failure by value. A failure gives nothing and a reason in `failure`. Only this library uses them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Data.h"
#include "platform/imageio/Bitmap.h"
#include "platform/imageio/internal/Pixels.h"

namespace platform::imageio {

struct Bytes {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// `minimum`: the smallest stored-orientation size the caller needs (0 x 0: full size). Codecs that can decode at
// reduced scale (JPEG's DCT scaling, WebP's scaled decode) deliver the smallest size of theirs that is at least
// this; the sink resamples the rest.
std::optional<Bitmap> decodeJpeg(Bytes in, PixelSize minimum, RowSink& sink, std::string& failure);
std::optional<Bitmap> decodePng(Bytes in, RowSink& sink, std::string& failure);
std::optional<Bitmap> decodeBmp(Bytes in, RowSink& sink, std::string& failure);
std::optional<Bitmap> decodeTiff(Bytes in, RowSink& sink, std::string& failure);
// Frame `index` of the animation composited as a player shows it (frame 0 for still images).
std::optional<Bitmap> decodeGif(Bytes in, std::size_t index, RowSink& sink, std::string& failure);
std::optional<Bitmap> decodeWebp(Bytes in, std::size_t index, PixelSize minimum, RowSink& sink, std::string& failure);

// Animation facts: frame count and each frame's display time in seconds.
struct AnimationFacts {
  std::size_t frames = 1;
  std::vector<double> durations;
};
AnimationFacts gifAnimation(Bytes in);
AnimationFacts webpAnimation(Bytes in);

// HEIF/HEIC/AVIF through libheif: the primary image with its transformations (rotation, mirror, crop) applied, so
// the rows arrive upright. `probeHeif` gives that upright size.
std::optional<PixelSize> probeHeif(Bytes in);
std::optional<Bitmap> decodeHeif(Bytes in, PixelSize minimum, RowSink& sink, std::string& failure);

// Camera RAW through LibRaw. The stored size, the orientation (from LibRaw's flip) and the largest embedded
// preview; the full decode (demosaic, camera white balance, sRGB, 8 bits) arrives upright already.
struct RawFacts {
  int width = 0;   // visible size, before the flip
  int height = 0;
  int orientation = 1;
};
std::optional<RawFacts> probeRaw(Bytes in);
// The largest preview LibRaw finds: JPEG bytes (`jpeg`) or a decoded bitmap (`bitmap`), in stored orientation.
struct RawPreview {
  Data jpeg;
  std::optional<Bitmap> bitmap;
  int width = 0;
  int height = 0;
};
std::optional<RawPreview> extractRawPreview(Bytes in);
std::optional<Bitmap> decodeRawFull(Bytes in, RowSink& sink, std::string& failure);

}  // namespace platform::imageio
