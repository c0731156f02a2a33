#include "platform/imageio/ImageMetadata.h"

namespace platform {

std::optional<ImageMetadata> ImageMetadata::readAtPath(const std::filesystem::path&, Error*) { return std::nullopt; }
std::optional<ImageMetadata> ImageMetadata::readData(const Data&, Error*) { return std::nullopt; }

}  // namespace platform
