#include "Lumarch/Components/Cloud/Upload/DataProvider/KyImageUploadDataProvider.h"

#include <algorithm>
#include <cctype>

namespace {
std::string lowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}
}  // namespace

KyImageUploadFormat KyImageUploadFormatForPath(const std::string& filePath) {
  const std::string ext = lowerExtension(filePath);
  if (ext == "jpg" || ext == "jpeg") return KyImageUploadFormatJPG;
  if (ext == "png") return KyImageUploadFormatPNG;
  if (ext == "gif") return KyImageUploadFormatGIF;
  if (ext == "heic") return KyImageUploadFormatHEIC;
  if (ext == "webp") return KyImageUploadFormatWEBP;
  return KyImageUploadFormatOther;
}

std::shared_ptr<KyImageUploadDataProvider> KyImageUploadDataProvider::dataProviderWithFilePath(
    const std::string& filePath) {
  return std::make_shared<KyUniversalImageUploadDataProvider>(filePath);
}

KyImageUploadDataProvider::KyImageUploadDataProvider(std::string filePath) : filePath_(std::move(filePath)) {}
KyImageUploadDataProvider::~KyImageUploadDataProvider() = default;

const platform::Data* KyImageUploadDataProvider::imageData() { return data_ ? &*data_ : nullptr; }
std::uint64_t KyImageUploadDataProvider::fileLength() { return data_ ? data_->size() : 0; }
std::optional<std::string> KyImageUploadDataProvider::md5Hash() { return md5String_; }
std::string KyImageUploadDataProvider::fileName() const {
  return std::filesystem::path(filePath_).filename().string();
}
std::string KyImageUploadDataProvider::mimeType() const { return "image/"; }
std::optional<std::string> KyImageUploadDataProvider::exifTime() const { return std::nullopt; }
std::optional<platform::Data> KyImageUploadDataProvider::jpegReencoding(const platform::Bitmap&, std::uint64_t,
                                                                       std::vector<double>*) {
  return std::nullopt;
}
std::optional<platform::Data> KyImageUploadDataProvider::jpegReencodingOfFile(const std::filesystem::path&) {
  return std::nullopt;
}
std::optional<platform::Data> KyImageUploadDataProvider::jpegReencodingOfData(platform::Data) { return std::nullopt; }
void KyImageUploadDataProvider::buildAsRead() {}
void KyImageUploadDataProvider::buildReencoded() {}
void KyImageUploadDataProvider::setBuilt(platform::Data data, Source source, std::string extension) {
  data_ = std::move(data);
  source_ = source;
  builtExtension_ = std::move(extension);
}
void KyRAWImageUploadDataProvider::buildImageData() {}
std::optional<std::size_t> KyRAWImageUploadDataProvider::choosePreview(
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>&, std::uint32_t, std::uint32_t) {
  return std::nullopt;
}
void KyRAWImageUploadDataProvider::setPreviewSizeLimitForTesting(std::uint64_t) {}
