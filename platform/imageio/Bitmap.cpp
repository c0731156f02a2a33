#include "platform/imageio/Bitmap.h"

#include "platform/imageio/internal/Pixels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace platform {
namespace {

// round(value * num / den) for non-negative integers, at least 1; 64-bit so no product overflows.
int scaledSide(std::int64_t value, std::int64_t num, std::int64_t den) {
  const std::int64_t r = (value * num * 2 + den) / (den * 2);
  return static_cast<int>(std::max<std::int64_t>(1, r));
}

}  // namespace

PixelSize thumbnailFrameSize(int width, int height, int maxPixelSize) {
  if (width <= 0 || height <= 0) return {};
  const int longest = std::max(width, height);
  if (maxPixelSize <= 0 || maxPixelSize >= longest) return {width, height};
  if (width >= height) return {maxPixelSize, scaledSide(height, maxPixelSize, width)};
  return {scaledSide(width, maxPixelSize, height), maxPixelSize};
}

PixelSize fitPixelSize(int width, int height, int maxWidth, int maxHeight) {
  if (width <= 0 || height <= 0) return {};
  const bool widthFits = maxWidth <= 0 || width <= maxWidth;
  const bool heightFits = maxHeight <= 0 || height <= maxHeight;
  if (widthFits && heightFits) return {width, height};
  bool widthLimited;
  if (maxHeight <= 0) widthLimited = true;
  else if (maxWidth <= 0) widthLimited = false;
  else widthLimited = std::int64_t{width} * maxHeight > std::int64_t{height} * maxWidth;
  if (widthLimited) return {maxWidth, scaledSide(height, maxWidth, width)};
  return {scaledSide(width, maxHeight, height), maxHeight};
}

std::optional<Bitmap> cropBitmap(const Bitmap& source, std::int64_t x, std::int64_t y, std::int64_t width,
                                 std::int64_t height) {
  if (source.isNull() || width <= 0 || height <= 0) return std::nullopt;
  // Clip in 64 bits; the rectangle's far edges saturate instead of overflowing.
  const std::int64_t left = std::max<std::int64_t>(x, 0);
  const std::int64_t top = std::max<std::int64_t>(y, 0);
  const std::int64_t right = std::min<std::int64_t>(source.width, x > INT64_MAX - width ? INT64_MAX : x + width);
  const std::int64_t bottom = std::min<std::int64_t>(source.height, y > INT64_MAX - height ? INT64_MAX : y + height);
  if (right <= left || bottom <= top) return std::nullopt;
  Bitmap out;
  out.width = static_cast<int>(right - left);
  out.height = static_cast<int>(bottom - top);
  out.hasAlpha = source.hasAlpha;
  try {
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  for (int row = 0; row < out.height; ++row) {
    std::memcpy(out.pixel(0, row), source.pixel(static_cast<int>(left), static_cast<int>(top) + row), out.bytesPerRow());
  }
  return out;
}

namespace {

// An opaque bitmap at half its size, each pixel the mean of a 2 x 2 block (an odd last row or column is left out).
// Integer work only: far cheaper a pixel than the general area average, which then has a quarter of the pixels.
std::optional<Bitmap> halved(const Bitmap& src) {
  Bitmap out;
  out.width = src.width / 2;
  out.height = src.height / 2;
  if (!imageio::zeroFilledPixels(out.pixels, out.bytesPerRow() * static_cast<std::size_t>(out.height)))
    return std::nullopt;
  for (int y = 0; y < out.height; ++y)
    imageio::halveRows(src.pixel(0, 2 * y), src.pixel(0, 2 * y + 1), out.width * 2, out.pixel(0, y));
  return out;
}

}  // namespace

namespace {

// Whether scaledBitmap() halves `source` once more on its way to `size`.
bool halvesFor(const Bitmap& source, PixelSize size) {
  return !source.hasAlpha && source.width % 2 == 0 && source.height % 2 == 0 && source.width / 2 >= size.width &&
         source.height / 2 >= size.height;
}

}  // namespace

std::optional<Bitmap> halvedToward(const Bitmap& upright, PixelSize floor) {
  if (upright.isNull() || floor.width <= 0 || floor.height <= 0 || !halvesFor(upright, floor)) return std::nullopt;
  std::optional<Bitmap> reduced = halved(upright);
  while (reduced && halvesFor(*reduced, floor)) reduced = halved(*reduced);
  return reduced;
}

std::optional<Bitmap> scaledBitmap(const Bitmap& upright, PixelSize size, ByteOrder order) {
  if (upright.isNull() || size.width <= 0 || size.height <= 0) return std::nullopt;
  // Reductions of opaque pictures of even sides (camera sizes, down to a few hundred pixels) go by halving first
  // while the result still has the pixels needed each way, so the weighted averaging runs on a picture less than
  // twice the target. An odd side would lose its last row or column, and alpha needs the weighted path: both
  // take the exact average from where they stand.
  if (halvesFor(upright, size)) {
    // Every halving but the last makes a picture; the last one's rows go straight into the averaging, so that
    // the largest halved copy is never held whole (the same pixels).
    std::optional<Bitmap> reduced;
    const Bitmap* from = &upright;
    for (;;) {
      const PixelSize half{from->width / 2, from->height / 2};
      const bool again = half.width % 2 == 0 && half.height % 2 == 0 && half.width / 2 >= size.width &&
                         half.height / 2 >= size.height;
      if (!again) {
        if (half == size) break;  // the last halving is the result itself
        return imageio::resampleHalvedBitmap(*from, size, order);
      }
      reduced = halved(*from);
      if (!reduced) return std::nullopt;
      from = &*reduced;
    }
    reduced = halved(*from);
    if (!reduced) return std::nullopt;
    return imageio::resampleBitmap(std::move(*reduced), size, order);  // the halved copy is ours to write over
  }
  return imageio::resampleBitmap(upright, size, order);
}

std::optional<Bitmap> scaledBitmap(Bitmap&& upright, PixelSize size, ByteOrder order) {
  if (upright.isNull() || size.width <= 0 || size.height <= 0) return std::nullopt;
  if (halvesFor(upright, size)) return scaledBitmap(static_cast<const Bitmap&>(upright), size, order);
  return imageio::resampleBitmap(std::move(upright), size, order);
}

}  // namespace platform
