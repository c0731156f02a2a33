#include "platform/imageio/QuickLook.h"

namespace platform {

std::optional<Bitmap> QuickLook::thumbnail(const std::filesystem::path&, int, int, const QuickLookOptions&, Error*) {
  return std::nullopt;
}
std::optional<Bitmap> QuickLook::videoFrame(const std::filesystem::path&, int, int, Error*) { return std::nullopt; }
Bitmap QuickLook::genericFileIcon(int) { return {}; }

}  // namespace platform
