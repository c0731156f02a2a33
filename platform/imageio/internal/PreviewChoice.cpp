/*
 * Picks, in one pass over the list, the preview with the fewest pixels among those that are large
 * enough and shaped like the stored image.
 */
#include "platform/imageio/internal/PreviewChoice.h"

#include <cstdint>
#include <cstdlib>

namespace platform::imageio {

bool sameAspect(int w, int h, int storedWidth, int storedHeight) {
  if (w <= 0 || h <= 0 || storedWidth <= 0 || storedHeight <= 0) return false;
  // |w/h - W/H| <= 1% of W/H, in integers: |w*H - h*W| * 100 <= h*W.
  const std::int64_t lhs = std::llabs(std::int64_t{w} * storedHeight - std::int64_t{h} * storedWidth) * 100;
  // For a 160 x 120 preview of a 6000 x 4000 image, |640000 - 720000| * 100 = 8000000 exceeds
  // 720000, so it is refused.
  return lhs <= std::int64_t{h} * storedWidth;
}

std::optional<std::size_t> choosePreview(const std::vector<EmbeddedPreviewInfo>& previews, int storedWidth,
                                         int storedHeight, PixelSize minimum) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < previews.size(); ++i) {
    const int w = static_cast<int>(previews[i].width), h = static_cast<int>(previews[i].height);
    if (w < minimum.width || h < minimum.height || !sameAspect(w, h, storedWidth, storedHeight)) continue;
    // Strictly smaller, so the earlier of two equal areas stays.
    if (!best || std::int64_t{w} * h < std::int64_t{previews[*best].width} * previews[*best].height) best = i;
  }
  return best;
}

}  // namespace platform::imageio
