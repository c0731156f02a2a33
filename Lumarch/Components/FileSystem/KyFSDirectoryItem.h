#pragma once
// Folder nodes. A `KyFSDirectoryItem` (a favourite folder or one of its subfolders) knows its subfolders and its
// own image and video files, re-reads them on request and says whether anything changed, cheaply: by the
// exclusive-or of the inode numbers of its images and, apart, of its videos, against the previous scan's values,
// and by the size and modification time of each file the previous scan listed under the same inode (a copy listed
// while it was still being written is seen again when it is finished).
// A `KyFSLibraryItem` is a photo-library package: no subfolders, every image and video inside. A
// `KyFSExtDiskDirectoryItem` is a folder on an external disk: it scans itself when first looked at and marks its
// files as external.
//
// Threads: the file-system manager updates folders on its loading queues and the sidebar from the main queue;
// callers must not update one folder from two threads at once. Readers on any thread get whole lists: each list is
// an immutable snapshot replaced at the end of an update (the getters take a short lock). A folder owns its
// subfolder nodes; each adopted subfolder refers back through a weak `parent`.
//
// Change test limits: a file renamed, a file rewritten in place with its size and modification time (in whole
// seconds) put back, and two changes whose inode numbers cancel out are not seen as changes; the lists themselves
// are always current after an update.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/FileSystem/KyFileSystemItem.h"
#include "platform/data/Value.h"

class KyFSImageItem;
class KyFSVideoItem;

class KyFSDirectoryItem : public KyFileSystemItem {
 public:
  static constexpr const char* kClassName = "KyFSDirectoryItem";

  using MediaList = std::vector<std::shared_ptr<KyFileSystemItem>>;
  using ImageList = std::vector<std::shared_ptr<KyFSImageItem>>;
  using VideoList = std::vector<std::shared_ptr<KyFSVideoItem>>;
  using DirectoryList = std::vector<std::shared_ptr<KyFSDirectoryItem>>;
  template <class L>
  using Snapshot = std::shared_ptr<const L>;
  // Called at the end of load() with the subfolders (null for a library) and an empty second argument.
  using CompletionBlock = std::function<void(Snapshot<DirectoryList>, const platform::Value&)>;

  KyFSDirectoryItem() = default;
  explicit KyFSDirectoryItem(const std::filesystem::path& url,
                             const std::shared_ptr<KyFileSystemItem>& parent = nullptr)
      : KyFileSystemItem(url, parent) {}
  explicit KyFSDirectoryItem(const ResolvedPath& resolved) : KyFileSystemItem(resolved) {}
  // Without its tag until readPendingStoredTag() (see KyFileSystemItem's TagReadLater).
  KyFSDirectoryItem(const std::filesystem::path& url, TagReadLater later) : KyFileSystemItem(url, later) {}

  // --- Lists (snapshots; empty lists until the first media scan) ---
  virtual Snapshot<MediaList> loadedMediaFiles();
  virtual Snapshot<ImageList> loadedImages();
  virtual Snapshot<VideoList> loadedVideos();
  // Null until the first subfolder scan.
  virtual Snapshot<DirectoryList> loadedSubDirectories();
  void setLoadedMediaFiles(Snapshot<MediaList> list);
  void setLoadedImages(Snapshot<ImageList> list);
  void setLoadedVideos(Snapshot<VideoList> list);
  void setLoadedSubDirectories(Snapshot<DirectoryList> list);

  // The moment an update last found a change; nothing before the first.
  std::optional<platform::Date> modifyDate() const;
  void setModifyDate(std::optional<platform::Date> date);
  std::uint64_t imageHashTag() const;
  std::uint64_t videoHashTag() const;
  // The sidebar's row for this folder; stored weakly, never read here.
  std::weak_ptr<void> wrapper() const;
  void setWrapper(std::weak_ptr<void> wrapper);
  void setCompletionBlock(CompletionBlock block);
  // The folder lies on an external disk; its file nodes are marked with it.
  virtual bool isExternalDisk() const { return isExternalDisk_.load(); }
  void setIsExternalDisk(bool v) { isExternalDisk_.store(v); }

  // --- Updates (run on the caller's thread) ---
  // updateDirectory(), then the completion block when set. Nothing for a node without a path.
  virtual void load();
  // updateSubDirectories() and updateImages(), both always; true when either changed something.
  virtual bool updateDirectory();
  // Re-reads the subfolders: the first scan adopts them (unscanned); later scans drop vanished ones and adopt and
  // scan new ones (one level deep), keeping the surviving nodes with all they loaded. No permission: logged, false,
  // nothing changed.
  virtual bool updateSubDirectories();
  // Re-reads the media files; true when the inode values changed or a file already listed (same inode) has another
  // size or modification time, whose stored EXIF summary is then dropped. The lists are replaced in every case
  // except no permission (logged, false, nothing changed).
  virtual bool updateImages();

  // --- Queries over the loaded lists (nothing is scanned) ---
  // This folder when `path` names it (letter case ignored); else the first match among the subfolders below it.
  std::shared_ptr<KyFSDirectoryItem> findDirectory(const std::string& path);
  // The loaded image at exactly `path`, here or in a subfolder.
  std::shared_ptr<KyFSImageItem> findImage(const std::string& path);
  // Same object, or a node of exactly this class with an equal URL.
  bool isEqualToItem(const KyFileSystemItem& other) const override;
  std::size_t hash() const override;
  // The node's URL equals the URL of `path` (not resolved); false for an empty path.
  bool isEqualToPath(const std::string& path) const;

  std::string className() const override { return kClassName; }

 protected:
  // The permission line shared by the updates.
  void logNoPermission(const char* operation) const;
  // Stores the scanned media and the new inode values; true when a value changed.
  bool storeMedia(Snapshot<MediaList> media, Snapshot<ImageList> images, Snapshot<VideoList> videos,
                  std::optional<std::uint64_t> imageTag, std::optional<std::uint64_t> videoTag);
  void markChanged();
  // Adopts each scanned folder not yet in the list (by equality) and stores the list.
  void adoptFirstScan(const std::vector<std::shared_ptr<KyFileSystemItem>>& scanned);
  // Finds below an already resolved path.
  std::shared_ptr<KyFSDirectoryItem> findDirectoryResolved(const std::string& resolved);

  CompletionBlock completionBlock() const;

 private:
  std::atomic<bool> isExternalDisk_{false};
  mutable std::mutex mu_;  // guards the members below
  Snapshot<MediaList> loadedMediaFiles_ = std::make_shared<const MediaList>();
  Snapshot<ImageList> loadedImages_ = std::make_shared<const ImageList>();
  Snapshot<VideoList> loadedVideos_ = std::make_shared<const VideoList>();
  Snapshot<DirectoryList> loadedSubDirectories_;
  CompletionBlock completionBlock_;
  std::optional<platform::Date> modifyDate_;
  std::weak_ptr<void> wrapper_;
  std::uint64_t imageHashTag_ = 0;
  std::uint64_t videoHashTag_ = 0;
};

// A photo-library package: all its images and videos (below its "Masters" folder when it has one), no subfolders.
class KyFSLibraryItem : public KyFSDirectoryItem {
 public:
  static constexpr const char* kClassName = "KyFSLibraryItem";

  using KyFSDirectoryItem::KyFSDirectoryItem;

  Snapshot<DirectoryList> loadedSubDirectories() override { return nullptr; }
  bool updateSubDirectories() override { return false; }
  void load() override;
  // True unless the package cannot be read for lack of permission. No change test.
  bool updateImages() override;

  std::string className() const override { return kClassName; }
};

// A folder on an external disk. Its lists are read on first access (one full scan); later updates only drop
// subfolders that vanished (new ones appear when the disk's tree is built again). Its files are always external.
class KyFSExtDiskDirectoryItem : public KyFSDirectoryItem {
 public:
  static constexpr const char* kClassName = "KyFSExtDiskDirectoryItem";

  using KyFSDirectoryItem::KyFSDirectoryItem;

  Snapshot<MediaList> loadedMediaFiles() override;
  Snapshot<ImageList> loadedImages() override;
  Snapshot<VideoList> loadedVideos() override;
  Snapshot<DirectoryList> loadedSubDirectories() override;
  bool updateDirectory() override;
  bool updateSubDirectories() override;
  bool isExternalDisk() const override { return true; }
  bool isExternalDeviceFile() const override { return true; }
  bool scanned() const { return scanned_.load(); }
  void setScanned(bool v) { scanned_.store(v); }

  std::string className() const override { return kClassName; }

 private:
  void scanOnce();

  std::atomic<bool> scanned_{false};
};
