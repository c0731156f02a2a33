#include "Lumarch/Components/FileSystem/KyFSDirectoryItem.h"

#include <algorithm>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Database/KyDatabaseDAO.h"
#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyFileSystemUtitlity.h"
#include "Lumarch/Components/FileSystem/LumarchPath.h"
#include "platform/system/FileInfo.h"

namespace fs = std::filesystem;

namespace {

constexpr int kNoPermission = 13;

bool asciiCaseEqual(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

void sortNewestFirst(KyFSDirectoryItem::DirectoryList& list) {
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    return b->createdTime().value_or(platform::Date::distantPast()) <
           a->createdTime().value_or(platform::Date::distantPast());
  });
}

std::shared_ptr<KyFSDirectoryItem> asDirectory(const std::shared_ptr<KyFileSystemItem>& node) {
  return std::dynamic_pointer_cast<KyFSDirectoryItem>(node);
}

// Known files (same inode) whose size or modification time moved since the previous scan: a copy listed while it
// was still being written, or a file rewritten in place. Their stored EXIF summaries were read from what the file
// was, so they are dropped and read again by the next collection. True when there was one.
//
// Also tells (`renamed`) whether a file kept its inode under another name: renamed in its folder, which the folder's
// inode tags cannot show, though its records and the grid name it by its old path, which no longer opens.
bool forgetRewrittenFiles(const KyFSDirectoryItem::MediaList& before, const KyFSDirectoryItem::MediaList& now,
                          bool* renamed) {
  if (before.empty() || now.empty()) return false;
  // Several names of one inode (hard links) each find their own.
  std::unordered_multimap<std::uint64_t, const KyFileSystemItem*> known;
  known.reserve(before.size());
  for (const auto& node : before)
    if (node && node->iNodeNumber() != 0) known.emplace(node->iNodeNumber(), node.get());
  std::unique_ptr<KyDatabaseDAO> summaries;
  bool rewritten = false;
  for (const auto& node : now) {
    if (!node || node->iNodeNumber() == 0) continue;
    const auto [first, last] = known.equal_range(node->iNodeNumber());
    if (first == last) continue;
    const KyFileSystemItem* was = first->second;
    for (auto it = first; it != last; ++it)
      if (it->second->fullPathText() == node->fullPathText()) was = it->second;
    if (was->fullPathText() != node->fullPathText()) *renamed = true;
    if (was->fileSize() == node->fileSize() && was->lastModifyTime() == node->lastModifyTime()) continue;
    rewritten = true;
    if (!summaries) summaries = KyDAOFactory::DAOForClass(KyExifInfoModel::kClassName);
    if (summaries) summaries->removeObjectForKey(KyExifInfoModel::databaseKeyByINode(node->iNodeNumber()));
  }
  return rewritten;
}

}  // namespace

// --- Lists and fields ---

KyFSDirectoryItem::Snapshot<KyFSDirectoryItem::MediaList> KyFSDirectoryItem::loadedMediaFiles() {
  std::lock_guard lock(mu_);
  return loadedMediaFiles_;
}
KyFSDirectoryItem::Snapshot<KyFSDirectoryItem::ImageList> KyFSDirectoryItem::loadedImages() {
  std::lock_guard lock(mu_);
  return loadedImages_;
}
KyFSDirectoryItem::Snapshot<KyFSDirectoryItem::VideoList> KyFSDirectoryItem::loadedVideos() {
  std::lock_guard lock(mu_);
  return loadedVideos_;
}
KyFSDirectoryItem::Snapshot<KyFSDirectoryItem::DirectoryList> KyFSDirectoryItem::loadedSubDirectories() {
  std::lock_guard lock(mu_);
  return loadedSubDirectories_;
}
void KyFSDirectoryItem::setLoadedMediaFiles(Snapshot<MediaList> list) {
  std::lock_guard lock(mu_);
  loadedMediaFiles_ = list ? std::move(list) : std::make_shared<const MediaList>();
}
void KyFSDirectoryItem::setLoadedImages(Snapshot<ImageList> list) {
  std::lock_guard lock(mu_);
  loadedImages_ = list ? std::move(list) : std::make_shared<const ImageList>();
}
void KyFSDirectoryItem::setLoadedVideos(Snapshot<VideoList> list) {
  std::lock_guard lock(mu_);
  loadedVideos_ = list ? std::move(list) : std::make_shared<const VideoList>();
}
void KyFSDirectoryItem::setLoadedSubDirectories(Snapshot<DirectoryList> list) {
  std::lock_guard lock(mu_);
  loadedSubDirectories_ = std::move(list);
}
std::optional<platform::Date> KyFSDirectoryItem::modifyDate() const {
  std::lock_guard lock(mu_);
  return modifyDate_;
}
void KyFSDirectoryItem::setModifyDate(std::optional<platform::Date> date) {
  std::lock_guard lock(mu_);
  modifyDate_ = date;
}
std::uint64_t KyFSDirectoryItem::imageHashTag() const {
  std::lock_guard lock(mu_);
  return imageHashTag_;
}
std::uint64_t KyFSDirectoryItem::videoHashTag() const {
  std::lock_guard lock(mu_);
  return videoHashTag_;
}
std::weak_ptr<void> KyFSDirectoryItem::wrapper() const {
  std::lock_guard lock(mu_);
  return wrapper_;
}
void KyFSDirectoryItem::setWrapper(std::weak_ptr<void> wrapper) {
  std::lock_guard lock(mu_);
  wrapper_ = std::move(wrapper);
}
void KyFSDirectoryItem::setCompletionBlock(CompletionBlock block) {
  std::lock_guard lock(mu_);
  completionBlock_ = std::move(block);
}
KyFSDirectoryItem::CompletionBlock KyFSDirectoryItem::completionBlock() const {
  std::lock_guard lock(mu_);
  return completionBlock_;
}

void KyFSDirectoryItem::markChanged() {
  std::lock_guard lock(mu_);
  modifyDate_ = platform::Date::now();
}

void KyFSDirectoryItem::logNoPermission(const char* operation) const {
  KyLogDebug("%s path:%s do not have permission", operation, fullPathText().c_str());
}

// --- Updates ---

void KyFSDirectoryItem::load() {
  if (fullPathText().empty()) return;
  updateDirectory();
  if (const auto block = completionBlock()) block(loadedSubDirectories(), platform::Value());
}

bool KyFSDirectoryItem::updateDirectory() {
  const bool folders = updateSubDirectories();
  const bool media = updateImages();
  return folders || media;
}

void KyFSDirectoryItem::adoptFirstScan(const std::vector<std::shared_ptr<KyFileSystemItem>>& scanned) {
  const auto self = std::static_pointer_cast<KyFileSystemItem>(weak_from_this().lock());
  auto list = std::make_shared<DirectoryList>();
  list->reserve(scanned.size());
  std::unordered_set<std::string> seen;
  for (const auto& node : scanned) {
    auto dir = asDirectory(node);
    if (!dir || !seen.insert(dir->fileURLText()).second) continue;
    dir->setParent(self);
    list->push_back(std::move(dir));
  }
  setLoadedSubDirectories(std::move(list));
}

bool KyFSDirectoryItem::updateSubDirectories() {
  platform::Error error;
  auto scanned = KyFileSystemUtitlity::searchInDirectory(fullPath(), KyFileSystemUtitlity::kSubfolders, &error);
  if (!scanned && error.code == kNoPermission) {
    logNoPermission(__func__);
    return false;
  }
  if (!scanned) scanned.emplace();  // another failure: the folder has nothing now

  const auto old = loadedSubDirectories();
  if (!old) {
    adoptFirstScan(*scanned);
    return true;
  }
  // Folder nodes are equal when their URLs are (same class), so paths identify them here.
  std::unordered_set<std::string> scannedPaths;
  for (const auto& n : *scanned) scannedPaths.insert(n->fileURLText());
  bool changed = false;
  auto list = std::make_shared<DirectoryList>();
  std::unordered_set<std::string> kept;
  for (const auto& dir : *old) {
    if (scannedPaths.count(dir->fileURLText()) == 0) {
      changed = true;
      continue;
    }
    kept.insert(dir->fileURLText());
    list->push_back(dir);
  }
  const auto self = std::static_pointer_cast<KyFileSystemItem>(weak_from_this().lock());
  for (const auto& node : *scanned) {
    auto dir = asDirectory(node);
    if (!dir || !kept.insert(dir->fileURLText()).second) continue;
    dir->setParent(self);
    dir->updateDirectory();  // a new folder is listed at once, one level deep
    list->push_back(std::move(dir));
    changed = true;
  }
  sortNewestFirst(*list);
  setLoadedSubDirectories(std::move(list));
  if (changed) markChanged();
  return changed;
}

bool KyFSDirectoryItem::storeMedia(Snapshot<MediaList> media, Snapshot<ImageList> images, Snapshot<VideoList> videos,
                                   std::optional<std::uint64_t> imageTag, std::optional<std::uint64_t> videoTag) {
  std::lock_guard lock(mu_);
  bool changed = false;
  if (imageTag && *imageTag != imageHashTag_) {
    imageHashTag_ = *imageTag;
    changed = true;
  }
  if (videoTag && *videoTag != videoHashTag_) {
    videoHashTag_ = *videoTag;
    changed = true;
  }
  loadedMediaFiles_ = std::move(media);
  loadedImages_ = std::move(images);
  loadedVideos_ = std::move(videos);
  if (changed) modifyDate_ = platform::Date::now();
  return changed;
}

bool KyFSDirectoryItem::updateImages() {
  platform::Error error;
  const auto scanned =
      KyFileSystemUtitlity::searchResInDirectory(fullPath(), KyFileSystemUtitlity::kImagesAndVideos, &error);
  if (!scanned && error.code == kNoPermission) {
    logNoPermission(__func__);
    return false;
  }
  auto media = std::make_shared<MediaList>();
  auto images = std::make_shared<ImageList>();
  auto videos = std::make_shared<VideoList>();
  std::uint64_t imageTag = 0;
  std::uint64_t videoTag = 0;
  const bool external = isExternalDisk();
  // This class's own list: a disk folder's override would scan it first.
  const auto before = KyFSDirectoryItem::loadedMediaFiles();
  if (scanned) {
    media->reserve(scanned->size());
    for (const auto& node : *scanned) {
      node->setIsExternalDeviceFile(external);
      if (auto image = std::dynamic_pointer_cast<KyFSImageItem>(node)) {
        imageTag ^= image->iNodeNumber();
        images->push_back(std::move(image));
      } else if (auto video = std::dynamic_pointer_cast<KyFSVideoItem>(node)) {
        videoTag ^= video->iNodeNumber();
        videos->push_back(std::move(video));
      }
      media->push_back(node);
    }
  }
  bool renamed = false;
  const bool rewritten = before && forgetRewrittenFiles(*before, *media, &renamed);
  const bool listChanged = storeMedia(std::move(media), std::move(images), std::move(videos), imageTag, videoTag);
  if ((rewritten || renamed) && !listChanged) markChanged();
  return listChanged || rewritten || renamed;
}

// --- Queries ---

std::shared_ptr<KyFSDirectoryItem> KyFSDirectoryItem::findDirectory(const std::string& path) {
  return findDirectoryResolved(LumarchPath::localPath(path));
}

std::shared_ptr<KyFSDirectoryItem> KyFSDirectoryItem::findDirectoryResolved(const std::string& resolved) {
  if (resolved.empty()) return nullptr;
  if (asciiCaseEqual(fullPathText(), resolved))
    return std::static_pointer_cast<KyFSDirectoryItem>(weak_from_this().lock());
  if (!platform::pathIsSameOrInside(resolved, fullPath())) return nullptr;
  const auto subs = loadedSubDirectories();
  if (!subs) return nullptr;
  for (const auto& dir : *subs)
    if (auto hit = dir->findDirectoryResolved(resolved)) return hit;
  return nullptr;
}

std::shared_ptr<KyFSImageItem> KyFSDirectoryItem::findImage(const std::string& path) {
  if (path.empty() || !platform::pathIsSameOrInside(path, fullPath())) return nullptr;
  const auto images = loadedImages();  // held for the loop: a reload may replace the list meanwhile
  for (const auto& image : *images)
    if (image->fullPath() == path) return image;
  if (const auto subs = loadedSubDirectories())
    for (const auto& dir : *subs)
      if (auto hit = dir->findImage(path)) return hit;
  return nullptr;
}

bool KyFSDirectoryItem::isEqualToItem(const KyFileSystemItem& other) const {
  return this == &other || (typeid(*this) == typeid(other) && fileURLText() == other.fileURLText());
}

std::size_t KyFSDirectoryItem::hash() const { return std::hash<std::string>()(fileURLText()); }

bool KyFSDirectoryItem::isEqualToPath(const std::string& path) const {
  if (path.empty()) return false;
  std::string p = fs::path(path).lexically_normal().native();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return fileURLText() == p;
}

// --- Photo library ---

void KyFSLibraryItem::load() {
  if (fullPathText().empty()) return;
  updateDirectory();
  if (const auto block = completionBlock()) block(nullptr, platform::Value());
}

bool KyFSLibraryItem::updateImages() {
  std::error_code ec;
  const fs::path masters = fullPath() / "Masters";
  const fs::path root = fs::is_directory(masters, ec) ? masters : fullPath();
  platform::Error error;
  const auto found = KyFileSystemUtitlity::searchResInLibrary(root, &error);
  if (!found && error.code == kNoPermission) {
    logNoPermission(__func__);
    return false;
  }
  auto images = std::make_shared<ImageList>();
  auto videos = std::make_shared<VideoList>();
  auto media = std::make_shared<MediaList>();
  if (found) {
    if (const auto it = found->find(KyFileSystemUtitlity::kLibraryImagesKey); it != found->end())
      for (const auto& n : it->second)
        if (auto image = std::dynamic_pointer_cast<KyFSImageItem>(n)) images->push_back(std::move(image));
    if (const auto it = found->find(KyFileSystemUtitlity::kLibraryVideosKey); it != found->end())
      for (const auto& n : it->second)
        if (auto video = std::dynamic_pointer_cast<KyFSVideoItem>(n)) videos->push_back(std::move(video));
  }
  media->insert(media->end(), images->begin(), images->end());
  media->insert(media->end(), videos->begin(), videos->end());
  storeMedia(std::move(media), std::move(images), std::move(videos), std::nullopt, std::nullopt);
  return true;
}

// --- External disk ---

void KyFSExtDiskDirectoryItem::scanOnce() {
  if (!scanned_.exchange(true)) updateDirectory();
}

KyFSDirectoryItem::Snapshot<KyFSDirectoryItem::MediaList> KyFSExtDiskDirectoryItem::loadedMediaFiles() {
  scanOnce();
  return KyFSDirectoryItem::loadedMediaFiles();
}
KyFSDirectoryItem::Snapshot<KyFSDirectoryItem::ImageList> KyFSExtDiskDirectoryItem::loadedImages() {
  scanOnce();
  return KyFSDirectoryItem::loadedImages();
}
KyFSDirectoryItem::Snapshot<KyFSDirectoryItem::VideoList> KyFSExtDiskDirectoryItem::loadedVideos() {
  scanOnce();
  return KyFSDirectoryItem::loadedVideos();
}
KyFSDirectoryItem::Snapshot<KyFSDirectoryItem::DirectoryList> KyFSExtDiskDirectoryItem::loadedSubDirectories() {
  scanOnce();
  return KyFSDirectoryItem::loadedSubDirectories();
}

bool KyFSExtDiskDirectoryItem::updateDirectory() {
  const bool folders = updateSubDirectories();
  const bool media = updateImages();
  scanned_.store(true);
  return folders || media;
}

bool KyFSExtDiskDirectoryItem::updateSubDirectories() {
  platform::Error error;
  auto scanned = KyFileSystemUtitlity::searchInExternalDirectory(fullPath(), &error);
  if (!scanned && error.code == kNoPermission) {
    logNoPermission(__func__);
    return false;
  }
  if (!scanned) scanned.emplace();
  const auto old = loadedSubDirectories();  // an unscanned folder is scanned in full by this read
  if (!old) {
    adoptFirstScan(*scanned);
    return true;
  }
  std::unordered_set<std::string> scannedPaths;
  for (const auto& n : *scanned) scannedPaths.insert(n->fileURLText());
  auto list = std::make_shared<DirectoryList>();
  for (const auto& dir : *old)
    if (scannedPaths.count(dir->fileURLText()) != 0) list->push_back(dir);
  const bool changed = list->size() != old->size();
  setLoadedSubDirectories(std::move(list));
  if (changed) markChanged();
  return changed;
}
