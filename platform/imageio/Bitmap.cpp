#include "platform/imageio/Bitmap.h"

#include <algorithm>
#include <cstdint>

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

}  // namespace platform
