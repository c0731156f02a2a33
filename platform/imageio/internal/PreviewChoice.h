#pragma once
// Which embedded preview may stand in for an image in a thumbnail. Only this library uses it.
#include <cstddef>
#include <optional>
#include <vector>

#include "platform/imageio/Bitmap.h"
#include "platform/imageio/EmbeddedPreview.h"

namespace platform::imageio {

// The smallest preview (cheapest to decode) that covers `minimum` (stored orientation) and shows the whole image:
// its aspect ratio matches the stored size within 1% (a preview of another shape is a crop or a letterbox, and
// face positions found on it would not land on the image). Nothing when no preview qualifies.
std::optional<std::size_t> choosePreview(const std::vector<EmbeddedPreviewInfo>& previews, int storedWidth,
                                         int storedHeight, PixelSize minimum);

// True when a preview of `w` x `h` shows a `storedWidth` x `storedHeight` image whole (aspect within 1%).
bool sameAspect(int w, int h, int storedWidth, int storedHeight);

}  // namespace platform::imageio
