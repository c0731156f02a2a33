#include "Lumarch/Components/PhotoAlbum/KyTotalPhotoAlbum.h"

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSItemUtitlity.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/LumarchPath.h"

namespace {

constexpr const char* kPhotosLibraryMark = "photoslibrary";

// The shared manager is never torn down: a non-owning handle to it is safe.
std::shared_ptr<KyFSManager> sharedFileSystemManager() {
  return std::shared_ptr<KyFSManager>(&KyFSManager::sharedManager(), [](KyFSManager*) {});
}

template <class Node>
std::int64_t totalSize(const std::vector<std::shared_ptr<Node>>& nodes) {
  std::int64_t sum = 0;
  for (const auto& node : nodes) sum += node->fileSize();
  return sum;
}

}  // namespace

std::shared_ptr<KyTotalPhotoAlbum> KyTotalPhotoAlbum::photoAlbumWithImages(const std::optional<ImageList>& images,
                                                                           std::string name) {
  return makeAlbum<KyTotalPhotoAlbum>(images, std::move(name));
}

KyTotalPhotoAlbum::KyTotalPhotoAlbum() { setCanBeSyncToDatabase(false); }

void KyTotalPhotoAlbum::setFileSystemManager(std::shared_ptr<KyFSManager> manager) {
  std::lock_guard lock(managerMu_);
  manager_ = std::move(manager);
}

std::shared_ptr<KyFSManager> KyTotalPhotoAlbum::manager() const {
  {
    std::lock_guard lock(managerMu_);
    if (manager_) return manager_;
  }
  return sharedFileSystemManager();
}

bool KyTotalPhotoAlbum::isLoadingImages() const { return manager()->isLoading(); }

std::vector<std::shared_ptr<KyFSImageItem>> KyTotalPhotoAlbum::largeImageFileItems() const {
  std::vector<std::shared_ptr<KyFSImageItem>> out;
  if (const auto images = manager()->totalImages()) {
    for (const auto& image : *images)
      if (image && image->fileSize() > kLargeImageMinimumBytes) out.push_back(image);
  }
  return out;
}

std::int64_t KyTotalPhotoAlbum::largeImageCount() const {
  return static_cast<std::int64_t>(largeImageFileItems().size());
}

std::int64_t KyTotalPhotoAlbum::largeImageDiskUsage() const { return totalSize(largeImageFileItems()); }

std::vector<std::shared_ptr<KyFileSystemItem>> KyTotalPhotoAlbum::tagImageFileItemsWithGrade(std::int64_t grade) const {
  const std::int32_t tag = KyFSItemUtitlity::getFileItemTagWithImageGrade(grade);
  const auto m = manager();
  std::vector<std::shared_ptr<KyFileSystemItem>> out;
  if (const auto images = m->totalImages()) {
    for (const auto& image : *images)
      if (image && image->fileTag() == tag) out.push_back(image);
  }
  if (const auto videos = m->totalVideos()) {
    for (const auto& video : *videos)
      if (video && video->fileTag() == tag) out.push_back(video);
  }
  return out;
}

std::int64_t KyTotalPhotoAlbum::tagImageCountWithGrade(std::int64_t grade) const {
  return static_cast<std::int64_t>(tagImageFileItemsWithGrade(grade).size());
}

std::int64_t KyTotalPhotoAlbum::tagImageDiskUsageWithGrade(std::int64_t grade) const {
  return totalSize(tagImageFileItemsWithGrade(grade));
}

std::int64_t KyTotalPhotoAlbum::tagImageCountWithDir(const std::string& dir, std::int64_t grade) const {
  const bool dirInLibrary = dir.find(kPhotosLibraryMark) != std::string::npos;
  std::int64_t count = 0;
  for (const auto& item : tagImageFileItemsWithGrade(grade)) {
    const std::string fileDir = LumarchPath::directory(item->fileURLText());
    KyLogDebug("fileDir:%s   dir:%s", fileDir.c_str(), dir.c_str());
    if (LumarchPath::isEqualToDir(fileDir, dir) ||
        (dirInLibrary && fileDir.find(kPhotosLibraryMark) != std::string::npos))
      ++count;
  }
  return count;
}
