/*
 * Draws by walking the destination: each pixel centre goes back through the inverse transform, and
 * the source pixel found there is copied whole, so an enlarged picture has no holes. The second
 * function makes a zeroed bitmap that such drawing can start from.
 */
#include "Lumarch/Components/Image/KyBitmapDrawing.h"

#include <algorithm>
#include <cstring>

void KyDrawBitmap(platform::Bitmap& dst, const platform::Bitmap& src, const KyAffineTransform& transform, double W,
                  double H) {
  KyAffineTransform inverse;
  if (src.isNull() || dst.isNull() || !(W > 0) || !(H > 0) || !transform.inverted(&inverse)) return;
  for (int row = 0; row < dst.height; ++row) {
    const double y = dst.height - row - 0.5;  // pixel centres, y up
    for (int x = 0; x < dst.width; ++x) {
      double u = 0, v = 0;
      inverse.apply(x + 0.5, y, &u, &v);
      if (!(u >= 0 && u < W && v >= 0 && v < H)) continue;
      const int sx = std::min(src.width - 1, static_cast<int>(u * src.width / W));
      // At v = 0 the product is src.height, one row too far; min keeps it on the last row.
      const int sy = std::min(src.height - 1, static_cast<int>((H - v) * src.height / H));
      std::memcpy(dst.pixel(x, row), src.pixel(sx, sy), 4);
    }
  }
}

platform::Bitmap KyMakeBitmap(int width, int height) {
  platform::Bitmap b;
  if (width <= 0 || height <= 0 ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > platform::kMaxBitmapPixels)
    return b;
  b.width = width;
  b.height = height;
  b.hasAlpha = true;
  b.pixels.assign(b.bytesPerRow() * static_cast<std::size_t>(height), 0);
  return b;
}
