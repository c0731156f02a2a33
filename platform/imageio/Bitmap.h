#pragma once
// A decoded picture: 8-bit RGBA pixels in sRGB, rows top first, four bytes a pixel (red, green, blue, alpha),
// alpha straight (not premultiplied). Every decoder of this library hands out this one form; embedded colour
// profiles are already applied. A plain value: copy or move it freely; immutable once handed out by convention.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

struct Bitmap {
  int width = 0;
  int height = 0;
  // width * height * 4 bytes, row after row with no padding.
  std::vector<std::uint8_t> pixels;
  // True when any pixel may be less than opaque (the source had an alpha channel); false means every alpha is 255.
  bool hasAlpha = false;

  bool isNull() const { return width <= 0 || height <= 0 || pixels.empty(); }
  std::size_t bytesPerRow() const { return static_cast<std::size_t>(width) * 4; }
  const std::uint8_t* pixel(int x, int y) const { return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
  std::uint8_t* pixel(int x, int y) { return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
};

// The largest picture any decoder of this library makes: 2^28 pixels (1 GiB of RGBA). Larger images are
// refused (decoding gives nothing) rather than risking an allocation that takes the machine down.
inline constexpr std::uint64_t kMaxBitmapPixels = std::uint64_t{1} << 28;

// The size of the frame that a thumbnail of longest side `maxPixelSize` has for an oriented image of
// `width` x `height`: the longest side becomes exactly min(maxPixelSize, longest side), the other is scaled by the
// same factor and rounded to the nearest pixel (at least 1). 0 or less for `maxPixelSize` means the full size.
// Face rectangles found on a thumbnail scale back to the full image by longest side / thumbnail longest side.
struct PixelSize {
  int width = 0;
  int height = 0;
  bool operator==(const PixelSize&) const = default;
};
PixelSize thumbnailFrameSize(int width, int height, int maxPixelSize);

// Fits `width` x `height` into the box `maxWidth` x `maxHeight` keeping the aspect ratio, never enlarging; the
// limiting side becomes exactly its box side. A box side of 0 or less leaves that side free.
PixelSize fitPixelSize(int width, int height, int maxWidth, int maxHeight);

// The part of `source` inside the rectangle (x, y, width, height), in pixels from its top-left corner, clipped to
// the source: a rectangle reaching past an edge gives the smaller part inside. Nothing when no pixel is inside or
// memory runs out. Any int values are accepted (no overflow).
std::optional<Bitmap> cropBitmap(const Bitmap& source, std::int64_t x, std::int64_t y, std::int64_t width,
                                 std::int64_t height);

// The order of a pixel's four bytes. Decoders hand out RGBA; a copy made only to be drawn may be asked for in BGRA,
// the byte order of the 32-bit pixels screens draw on little-endian machines, so it needs no conversion first.
enum class ByteOrder { RGBA, BGRA };

// `upright` shrunk or stretched to `size`, each pixel the average of the area it covers (alpha-weighted); the same
// bitmap when the size already matches. Nothing for a null source, a size that is not positive, or no memory.
// With ByteOrder::BGRA the result holds the same pixels with red and blue bytes swapped.
std::optional<Bitmap> scaledBitmap(const Bitmap& upright, PixelSize size, ByteOrder order = ByteOrder::RGBA);
// The same pixels from a bitmap the caller gives up: a reduction is written over its own buffer where that keeps
// most of it (no second picture in memory, no fresh pages). `upright` is left in an unspecified state.
std::optional<Bitmap> scaledBitmap(Bitmap&& upright, PixelSize size, ByteOrder order = ByteOrder::RGBA);

// The halved copy scaledBitmap() reaches on its way from `upright` to any size within `floor`: reducing it with
// scaledBitmap() to a size no larger than `floor` each way gives exactly what reducing `upright` gives, at a
// fraction of the cost, so several reductions of one large picture share its costliest steps. Nothing when
// scaledBitmap() would not halve `upright` for `floor` (alpha, an odd side, or no room), or no memory.
std::optional<Bitmap> halvedToward(const Bitmap& upright, PixelSize floor);

// Hands back the pixels of a picture no longer used, so that the next large picture of about the same size (the next
// photo's halved copy while paging, once the view's copy of the last one goes) takes their pages instead of fresh
// ones the kernel must clear first. Two buffers of 8 MiB or more are kept, each for about a second; smaller ones
// are freed at once. Safe from any thread.
void recyclePixels(std::vector<std::uint8_t>&& pixels);

}  // namespace platform
