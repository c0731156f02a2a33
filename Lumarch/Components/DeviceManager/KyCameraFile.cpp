#include "Lumarch/Components/DeviceManager/KyCameraFile.h"

#include <algorithm>
#include <system_error>

#include "Lumarch/Common/DirectoryLocations.h"
#include "Lumarch/Common/MediaFile.h"
#include "Lumarch/Components/DeviceManager/KyCameraDevice.h"

namespace fs = std::filesystem;

namespace KyDeviceNames {

std::string safeComponent(const std::string& name, const std::string& fallback) {
  std::string out;
  for (unsigned char c : name) {
    if (c == '/' || c < 0x20 || c == 0x7f) out.push_back('_');
    else out.push_back(static_cast<char>(c));
  }
  if (out.size() > 200) {
    std::size_t cut = 200;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    out.resize(cut);
  }
  if (out.empty() || out == "." || out == "..") return fallback;
  return out;
}

fs::path cacheRoot() {
  const auto support = DirectoryLocations::applicationSupportDirectory();
  return fs::path(support ? *support : "/tmp") / "DevicePhotos";
}

}  // namespace KyDeviceNames

KyCameraFile::KyCameraFile(std::weak_ptr<KyCameraDevice> device, platform::capture::FileEntry entry)
    : device_(std::move(device)), entry_(std::move(entry)) {
  if (auto d = device_.lock()) {
    deviceUUID_ = d->UUIDString();
    deviceCacheFolder_ = d->localCachePath().string();
  }
}

platform::Date KyCameraFile::creationDate() const {
  return entry_.date ? *entry_.date : platform::Date::fromTimeIntervalSince1970(0);
}

std::string KyCameraFile::UTI() const {
  if (entry_.mimeType.rfind("image/", 0) == 0) return kKyUTTypeImage;
  if (entry_.mimeType.empty() && MediaFile::isSupportedImageFile(entry_.name)) return kKyUTTypeImage;
  return kKyUTTypeMovie;
}

std::optional<std::string> KyCameraFile::downloadedName() const {
  if (UTI() != kKyUTTypeImage || MediaFile::isSupportedImageFile(entry_.name) || entry_.name.empty())
    return std::nullopt;
  return fs::path(entry_.name).stem().string() + ".png";
}

std::string KyCameraFile::fileExtension() const {
  const auto downloaded = downloadedName();
  const std::string from = downloaded && MediaFile::isSupportedImageFile(*downloaded) ? *downloaded : entry_.name;
  std::string ext = fs::path(from).extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

fs::path KyCameraFile::cachePath() const {
  fs::path p = deviceCacheFolder_.empty() ? KyDeviceNames::cacheRoot() / "unknown" : fs::path(deviceCacheFolder_);
  for (const auto& part : fs::path(entry_.folder)) {
    const std::string s = part.string();
    if (s.empty() || s == "/") continue;
    p /= KyDeviceNames::safeComponent(s, "_");
  }
  const auto downloaded = downloadedName();
  return p / KyDeviceNames::safeComponent(downloaded ? *downloaded : entry_.name);
}

std::optional<fs::path> KyCameraFile::localPath() const {
  if (isMoreMarker()) return std::nullopt;
  const fs::path p = cachePath();
  std::error_code ec;
  if (fs::is_regular_file(p, ec)) return p;
  return std::nullopt;
}

std::optional<platform::Data> KyCameraFile::thumbnailIfAvailable() const {
  std::lock_guard lock(mu_);
  return thumbnail_;
}

void KyCameraFile::setThumbnail(platform::Data data) {
  ThumbnailCallback callback;
  {
    std::lock_guard lock(mu_);
    thumbnail_ = data;
    callback = callback_;
  }
  if (callback) callback(*this, data);
}

void KyCameraFile::setThumbnailImageUpdateCallBack(ThumbnailCallback callback) {
  std::optional<platform::Data> now;
  {
    std::lock_guard lock(mu_);
    callback_ = callback;
    now = thumbnail_;
  }
  if (callback && now) callback(*this, *now);
}

KyCameraFile::ThumbnailCallback KyCameraFile::thumbnailImageUpdateCallback() const {
  std::lock_guard lock(mu_);
  return callback_;
}
