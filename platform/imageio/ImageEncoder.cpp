#include "platform/imageio/ImageEncoder.h"

namespace platform {

std::optional<Data> ImageEncoder::jpeg(const Bitmap&, double, bool) { return std::nullopt; }
std::optional<Data> ImageEncoder::png(const Bitmap&) { return std::nullopt; }

}  // namespace platform
