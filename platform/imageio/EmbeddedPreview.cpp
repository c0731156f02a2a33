#include "platform/imageio/EmbeddedPreview.h"

namespace platform {

std::vector<EmbeddedPreviewInfo> EmbeddedPreview::list(const Data&) { return {}; }
std::vector<EmbeddedPreviewInfo> EmbeddedPreview::listAtPath(const std::filesystem::path&) { return {}; }
std::optional<Data> EmbeddedPreview::extract(const Data&, std::size_t, bool) { return std::nullopt; }
std::optional<EmbeddedPreview::SizeAndOrientation> EmbeddedPreview::exiv2SizeAndOrientation(const Data&) {
  return std::nullopt;
}

}  // namespace platform
