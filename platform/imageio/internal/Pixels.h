#pragma once
// The pixel plumbing every decoder shares. A decoder hands its rows (RGBA, sRGB, straight alpha, in the file's
// stored orientation, top row first) to a RowSink; the sink either places them upright into a full bitmap, or
// shrinks them on the fly into a thumbnail without ever holding the full image. Only this library uses it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/imageio/Bitmap.h"

namespace platform::imageio {

// `pixels` made `bytes` zeros long in a fresh buffer, a large one asked for in huge pages where the system has them;
// false when memory runs out (`pixels` is then unchanged).
bool zeroFilledPixels(std::vector<std::uint8_t>& pixels, std::size_t bytes);

// A zero-filled pixel buffer of width x height x 4 bytes; nothing when the size is not positive, exceeds
// kMaxBitmapPixels, or memory runs out.
std::optional<Bitmap> allocateBitmap(int width, int height);
// The same for a caller that writes every byte before any is read: a buffer recyclePixels() keeps where its size
// fits (its old bytes stay until written over), a zero-filled one otherwise.
std::optional<Bitmap> bitmapToOverwrite(int width, int height);

// The upright size of a stored size under EXIF orientation 1-8 (5-8 swap the sides).
PixelSize orientedSize(int storedWidth, int storedHeight, int orientation);

// A new bitmap holding `stored` turned upright under EXIF orientation `orientation`; the same bitmap for 1 (or any
// value outside 2-8). Nothing when memory runs out.
std::optional<Bitmap> applyOrientation(Bitmap stored, int orientation);

class RowSink {
 public:
  virtual ~RowSink() = default;
  // Announces the rows that follow: `width` x `height` in stored orientation. False: stop decoding (too large,
  // out of memory).
  virtual bool begin(int width, int height, bool hasAlpha) = 0;
  // Row `y` (0 to height-1, each once, in increasing order) of width x 4 bytes.
  virtual void row(int y, const std::uint8_t* rgba) = 0;
  // The finished, upright bitmap; nothing when begin() failed or not every row arrived.
  virtual std::optional<Bitmap> finish() = 0;
  // True once the sink wants no more rows: a decoder may stop early (finish() then gives nothing).
  virtual bool stopped() const { return false; }
};

// Two opaque rows of `width` pixels (an even number) to one of width / 2, each pixel the rounded mean of a 2 x 2
// block: the halving step of scaledBitmap().
void halveRows(const std::uint8_t* top, const std::uint8_t* bottom, int width, std::uint8_t* out);

// Places rows upright into a full-size bitmap (orientation applied while placing, so no second copy). With
// `halved`, an upright opaque picture of even sides is also halved row pair by row pair while the rows are fresh,
// into *halved (left empty otherwise), as scaledBitmap() halves it.
std::unique_ptr<RowSink> makeFullSink(int orientation, Bitmap* halved = nullptr);

// Shrinks rows into a bitmap whose upright size is `uprightTarget` (the frame the caller computed), averaging
// each output pixel over the source area it covers (alpha-weighted), then turns it upright. Holds two rows of
// accumulators, never the source image.
std::unique_ptr<RowSink> makeResamplingSink(PixelSize uprightTarget, int orientation);

// Feeds a whole stored-orientation bitmap to a sink row by row (for codecs that only decode whole pictures).
std::optional<Bitmap> feedBitmap(const Bitmap& stored, RowSink& sink);

// Resamples a whole upright bitmap to `target` (area average). Same bitmap when the size already matches. The
// result's bytes are in `order` (the source's are RGBA).
std::optional<Bitmap> resampleBitmap(const Bitmap& upright, PixelSize target, ByteOrder order = ByteOrder::RGBA);
// The same pixels, made in `upright`'s own buffer where the result is no larger either way and keeps at least
// three quarters of its bytes (no second picture in memory, no fresh pages to fault in); a new buffer otherwise.
// `upright` is left empty.
std::optional<Bitmap> resampleBitmap(Bitmap&& upright, PixelSize target, ByteOrder order = ByteOrder::RGBA);
// An opaque bitmap of even sides halved (halveRows on each pair of rows), then resampled to `target`: the pixels of
// resampleBitmap on the halved bitmap, with only one halved row held at a time. Nothing for a bitmap with alpha or
// an odd side, or when memory runs out.
std::optional<Bitmap> resampleHalvedBitmap(const Bitmap& upright, PixelSize target,
                                           ByteOrder order = ByteOrder::RGBA);

}  // namespace platform::imageio
