#pragma once
#include <functional>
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
// Frame `index` of the animation composited as a player shows it (frame 0 for still images), on the canvas
// chooseGifCanvas() gives.
std::optional<Bitmap> decodeGif(Bytes in, std::size_t index, RowSink& sink, std::string& failure);
// Every frame in order, each composited as a player shows it, decoded once: `each(canvas, index)` after each frame
// (the canvas is valid during the call only); false from it stops. False (with `failure`) when no frame decodes
// or the canvas cannot be held.
bool decodeGifFrames(Bytes in, const std::function<bool(const Bitmap&, std::size_t)>& each, std::string& failure);
// Both of the above: up to frame `index` into `sink`, or every frame into `each` (then `sink` is unused).
std::optional<Bitmap> decodeGifFrames(Bytes in, std::size_t index,
                                      const std::function<bool(const Bitmap&, std::size_t)>& each, RowSink* sink,
                                      std::string& failure);

// The canvas a GIF is drawn on, in screen coordinates. It is the logical screen, unless the screen is huge and
// the frames cover only a small part of it (a 29-byte file can declare 16384 x 16384 around a 1 x 1 frame): then
// the union of the frames' rectangles, so the picture costs what its frames cost. A file without a screen size
// gets the frames' extent. The reported size of the image is this canvas's.
struct GifCanvas {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};
// Canvases above these are refused with an error instead of being allocated; a frame above the pixel limit too
// (its index buffer is one byte a pixel).
inline constexpr std::uint64_t kMaxGifCanvasBytes = std::uint64_t{256} << 20;
inline constexpr std::uint64_t kMaxGifCanvasPixels = kMaxGifCanvasBytes / 4;
// A screen of at most this many pixels is always the canvas, as players draw it.
inline constexpr std::uint64_t kGifSparseScreenPixels = std::uint64_t{4096} * 4096;
// `frames`: the union of the frame rectangles (left, top, right, bottom, exclusive), or all zero without frames.
GifCanvas chooseGifCanvas(int screenWidth, int screenHeight, int framesLeft, int framesTop, int framesRight,
                          int framesBottom);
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
