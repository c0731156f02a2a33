#pragma once
// Encoding bitmaps for the caches and the clipboard: JPEG through libjpeg-turbo, PNG through libpng. Safe from any
// thread. Nothing on failure (an empty bitmap, memory exhausted), never an exception.
#include <optional>

#include "platform/foundation/Data.h"
#include "platform/imageio/Bitmap.h"

namespace platform {

class ImageEncoder {
 public:
  // JPEG of the bitmap, alpha dropped (composited on nothing: colour values kept). `quality` is the platform's
  // compression factor 0.0 (smallest) to 1.0 (best), mapped linearly onto libjpeg's 0-100. Baseline unless
  // `progressive`.
  static std::optional<Data> jpeg(const Bitmap& bitmap, double quality, bool progressive = false);
  // PNG of the bitmap: RGBA with straight alpha when it has alpha, else RGB.
  static std::optional<Data> png(const Bitmap& bitmap);
};

}  // namespace platform
