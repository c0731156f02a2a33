#pragma once
// One media file of a connected camera or phone: its name and folder on the device, size, date and kind, and what
// the pages need of its copy on the computer (the device cache folder) and of its preview. A file is known by its
// device's UUID and its camera path; two files of one name in different camera folders are two files.
//
// Threads: the camera facts are fixed at creation; the thumbnail and its callback are guarded and may be used from
// any thread (the callback runs on the thread that sets the thumbnail: the main thread).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/capture/Camera.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"

class KyCameraDevice;

inline constexpr const char* kKyUTTypeImage = "public.image";
inline constexpr const char* kKyUTTypeMovie = "public.movie";

class KyCameraFile : public std::enable_shared_from_this<KyCameraFile> {
 public:
  using ThumbnailCallback = std::function<void(KyCameraFile& file, const platform::Data& image)>;

  KyCameraFile(std::weak_ptr<KyCameraDevice> device, platform::capture::FileEntry entry);
  virtual ~KyCameraFile() = default;

  // The more marker of the month sections (a placeholder, never a real file).
  virtual bool isMoreMarker() const { return false; }

  const platform::capture::FileEntry& entry() const { return entry_; }
  const std::string& name() const { return entry_.name; }
  std::string cameraPath() const { return entry_.cameraPath(); }
  std::uint64_t fileSize() const { return entry_.size; }
  // The camera's date of the file; the epoch when the camera tells none.
  platform::Date creationDate() const;
  // "public.image" for images, "public.movie" for everything else the camera lists.
  std::string UTI() const;
  std::string UTIType() const { return UTI(); }
  bool isImage() const { return UTI() == kKyUTTypeImage; }
  std::shared_ptr<KyCameraDevice> device() const { return device_.lock(); }
  const std::string& deviceUUID() const { return deviceUUID_; }
  // "<device UUID>|<camera path>": how downloads, caches and the pages tell files apart.
  std::string identity() const { return deviceUUID_ + "|" + cameraPath(); }

  // An image whose own name is not an image name gets "<base>.png" here; nothing for every other file.
  std::optional<std::string> downloadedName() const;
  // The lower-case extension of downloadedName() when it is an image name, else of name().
  std::string fileExtension() const;
  // Where the cache copy is: the device cache folder, the camera folders below it, the name (downloadedName() when
  // it is an image name). Names are made safe single components.
  std::filesystem::path cachePath() const;
  // cachePath() when a file is there.
  std::optional<std::filesystem::path> localPath() const;

  // The camera's own preview (often a small JPEG), once fetched.
  std::optional<platform::Data> thumbnailIfAvailable() const;
  void setThumbnail(platform::Data data);
  // Remembers `callback` (none: forgets it); when a preview is already there, calls it at once.
  void setThumbnailImageUpdateCallBack(ThumbnailCallback callback);
  ThumbnailCallback thumbnailImageUpdateCallback() const;

 private:
  std::weak_ptr<KyCameraDevice> device_;
  std::string deviceUUID_;
  std::string deviceCacheFolder_;
  platform::capture::FileEntry entry_;
  mutable std::mutex mu_;  // guards the two members below
  std::optional<platform::Data> thumbnail_;
  ThumbnailCallback callback_;
};

// The marker at the end of a folded month section.
class KyICCameraMoreFile final : public KyCameraFile {
 public:
  KyICCameraMoreFile() : KyCameraFile({}, {}) {}
  bool isMoreMarker() const override { return true; }
};

namespace KyDeviceNames {
// `name` as one safe file-name component: no "/", NUL or control characters, not "." or "..", at most 200 bytes
// (cut at a character boundary); an empty result becomes `fallback`.
std::string safeComponent(const std::string& name, const std::string& fallback = "file");
// The device cache folder root: "<application support>/DevicePhotos".
std::filesystem::path cacheRoot();
}  // namespace KyDeviceNames
