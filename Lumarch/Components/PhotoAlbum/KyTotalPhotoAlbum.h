#pragma once
// The album of all images ("totalPhotoAlbum"): grows as the sidebar loads folders, never mirrored into the album
// database. Its counts and sizes are computed afresh on every call from the file-system manager's image and video
// lists (filters over all of them), on the caller's thread.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/PhotoAlbum/KyPhotoAlbum.h"

class KyFileSystemItem;
class KyFSImageItem;
class KyFSManager;

class KyTotalPhotoAlbum : public KyPhotoAlbum {
 public:
  // Images larger than this many bytes (6,000,000, not 6 MiB) are large images.
  static constexpr std::int64_t kLargeImageMinimumBytes = 6000000;

  static std::shared_ptr<KyTotalPhotoAlbum> photoAlbumWithImages(const std::optional<ImageList>& images,
                                                                 std::string name);

  // Not mirrored.
  KyTotalPhotoAlbum();

  // The file-system manager the counts come from; null (the default) means the shared one. The manager must stay
  // alive while the album uses it (the album holds it).
  void setFileSystemManager(std::shared_ptr<KyFSManager> manager);

  // The manager is loading.
  bool isLoadingImages() const;
  // The manager's images above kLargeImageMinimumBytes, in its order; their number and their total size.
  std::vector<std::shared_ptr<KyFSImageItem>> largeImageFileItems() const;
  std::int64_t largeImageCount() const;
  std::int64_t largeImageDiskUsage() const;
  // The manager's images, then its videos, whose tag equals the tag of `grade` (good 1, medium 2, poor 4, any other
  // value 0, so an unknown grade lists the items without a grade). A tag holding two grades matches neither.
  std::vector<std::shared_ptr<KyFileSystemItem>> tagImageFileItemsWithGrade(std::int64_t grade) const;
  std::int64_t tagImageCountWithGrade(std::int64_t grade) const;
  std::int64_t tagImageDiskUsageWithGrade(std::int64_t grade) const;
  // How many of tagImageFileItemsWithGrade lie directly in the folder `dir` (paths compared without regard to
  // case). Photos libraries count as one place: for a folder inside a library, every tagged item of every library
  // counts.
  std::int64_t tagImageCountWithDir(const std::string& dir, std::int64_t grade) const;

 private:
  std::shared_ptr<KyFSManager> manager() const;

  mutable std::mutex managerMu_;  // guards manager_
  std::shared_ptr<KyFSManager> manager_;
};
