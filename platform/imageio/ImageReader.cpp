#include "platform/imageio/ImageReader.h"

namespace platform {

struct ImageReader::Impl {
  std::string type;
};

ImageReader::ImageReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ImageReader::~ImageReader() = default;

std::unique_ptr<ImageReader> ImageReader::createWithPath(const std::filesystem::path&, Error*) { return nullptr; }
std::unique_ptr<ImageReader> ImageReader::createWithData(Data, Error*) { return nullptr; }
const std::string& ImageReader::typeIdentifier() const { return impl_->type; }
bool ImageReader::isCameraRaw() const { return false; }
int ImageReader::storedWidth() const { return 0; }
int ImageReader::storedHeight() const { return 0; }
int ImageReader::orientation() const { return 1; }
int ImageReader::width() const { return 0; }
int ImageReader::height() const { return 0; }
std::size_t ImageReader::frameCount() const { return 1; }
double ImageReader::frameDuration(std::size_t) const { return 0; }
std::optional<Bitmap> ImageReader::decode(Error*) const { return std::nullopt; }
std::optional<Bitmap> ImageReader::decodeFrame(std::size_t, Error*) const { return std::nullopt; }
std::optional<Bitmap> ImageReader::thumbnail(const ThumbnailOptions&, Error*) const { return std::nullopt; }

std::optional<Bitmap> createThumbnailAtPath(const std::filesystem::path&, int, Error*) { return std::nullopt; }
std::optional<Bitmap> decodeImageAtPath(const std::filesystem::path&, Error*) { return std::nullopt; }

}  // namespace platform
