// The file-system manager: favourites added and removed, library changes, folder-change batches, refreshes after
// file operations, and the queries over the folder trees.
#include <algorithm>
#include <set>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/FileSystem/KyFSDirectoryItem.h"
#include "Lumarch/Components/FileSystem/KyFSFSEventPathMonitor.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/LumarchPath.h"
#include "Lumarch/Components/FileSystem/Neighbours/KyDiskMonitor.h"
#include "Lumarch/Components/FileSystem/Neighbours/KyPhotosLibraryManager.h"
#include "Lumarch/Components/FileSystem/Operations/KyFileOperationCopyTask.h"
#include "Lumarch/Components/FileSystem/Operations/KyFileOperationMoveTask.h"
#include "platform/system/DateFormatter.h"
#include "platform/system/FileInfo.h"

namespace fs = std::filesystem;

namespace {

// The size test comes first because the unsigned subtraction would wrap for a text shorter than
// the suffix.
bool endsWith(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Returns only after the observers have run on the main thread, so two calls in a row are
// delivered in that order and the calling queue task stays occupied meanwhile.
void postOnMainAndWait(const char* name) {
  platform::DispatchQueue::runOnMainSync([name] { platform::NotificationCenter::defaultCenter().post(name); });
}

}  // namespace

// --- Favourites and libraries ---

void KyFSManager::addCommonsWithPaths(const std::vector<std::string>& paths) {
  // Works on a copy, since readers may still hold the current snapshot.
  DirectoryList nodes = *commons();
  DirectoryList added;
  for (const auto& path : paths) added.push_back(std::make_shared<KyFSDirectoryItem>(fs::path(path)));
  nodes.insert(nodes.end(), added.begin(), added.end());
  // The list first: a pass that ends before the list is set would collect without the new folders.
  setCommons(std::make_shared<const DirectoryList>(std::move(nodes)));
  // Only the new nodes are loaded; the folders already listed keep the trees they have.
  handBatchToLoader(added);
}

void KyFSManager::removeCommonsWithPaths(const std::vector<std::string>& paths) {
  std::set<std::string> removed;
  // Paths are brought into the form localPath gives before they are compared with the nodes' text.
  // The match is exact: removing "/a" leaves a favourite "/a/b" in the list.
  for (const auto& p : paths) removed.insert(LumarchPath::localPath(p));
  DirectoryList kept;
  const auto folders = commons();
  for (const auto& node : *folders)
    if (removed.count(node->fullPathText()) == 0) kept.push_back(node);
  setCommons(std::make_shared<const DirectoryList>(std::move(kept)));
  // Nothing goes to the loader here, so no load pass would end in a collection; it has to be
  // queued directly for the removed folder's files to leave the flat lists.
  loadImagesAndVideos();
}

void KyFSManager::updatePhotosLibrariesList() {
  // The queued task holds only a weak pointer, so waiting work does not keep the manager alive;
  // once locked, it stays alive until the task ends.
  std::weak_ptr<KyFSManager> weak = weak_from_this();
  filesLoadQueue_.barrierAsync([weak] {
    const auto self = weak.lock();
    if (!self) return;
    LibraryList nodes;
    for (const auto& library : self->libraryFinder_->libraries())
      if (library.accessable) nodes.push_back(std::make_shared<KyFSLibraryItem>(fs::path(library.path)));
    // The list must be set before updateLibrarys, which reads librarys() to decide what to load.
    // The nodes are all new, so nothing is carried over from the earlier library trees.
    self->setLibrarys(std::make_shared<const LibraryList>(std::move(nodes)));
    self->updateLibrarys();
  });
}

void KyFSManager::updateLibrarys() {
  KyLogDebug("update library 图库");
  // The temporary snapshot lives until the call returns, so replacing the list meanwhile cannot
  // invalidate the nodes being handed out.
  handBatchToLoader(*librarys());
}

// --- Folder-change batches ---

void KyFSManager::checkPaths(const std::vector<std::string>& paths) {
  std::weak_ptr<KyFSManager> weak = weak_from_this();
  filesLoadQueue_.barrierAsync([weak, paths] {
    const auto self = weak.lock();
    if (!self) return;
    // The block runs before checkLibraryPaths returns, which is why it may capture the local
    // `self` by reference.
    self->checkLibraryPaths(paths, [&self](bool libraryChanged, const std::vector<std::string>& folders) {
      // Libraries go first: if handing them out makes isLoading() true, updatePaths parks the
      // folders until that load is over.
      if (libraryChanged) self->updateLibrarys();
      if (!folders.empty()) self->updatePaths(folders);
    });
  });
}

// With the library folder at "/P/L", the batch "/P/L/x", "/P/L2", "/Q" answers true with "/P/L2"
// and "/Q". When no library path is known, every path counts as a folder. The block is called
// once, even for an empty batch.
void KyFSManager::checkLibraryPaths(
    const std::vector<std::string>& paths,
    const std::function<void(bool libraryChanged, const std::vector<std::string>& folders)>& block) {
  std::optional<std::string> library;
  if (const auto masters = LumarchPath::photosLibraryPath()) library = LumarchPath::directory(*masters);
  bool libraryChanged = false;
  std::vector<std::string> folders;
  for (const auto& path : paths) {
    // Whole components: a folder merely named like the start of the library's path is no library change.
    if (library && !library->empty() && platform::pathIsSameOrInside(path, *library)) {
      libraryChanged = true;
    } else {
      folders.push_back(path);
    }
  }
  if (block) block(libraryChanged, folders);
}

void KyFSManager::updatePaths(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  {
    // While a load runs the folders wait; the collection that ends it re-scans them (drainPendingPaths).
    std::lock_guard lock(pendingMu_);
    // The loading test and the parking happen under one lock, so no other holder of pendingMu_ can
    // come between them. A path already waiting is not added again.
    if (isLoading()) {
      for (const auto& p : paths)
        if (std::find(pendingPaths_.begin(), pendingPaths_.end(), p) == pendingPaths_.end()) pendingPaths_.push_back(p);
      return;
    }
  }
  std::weak_ptr<KyFSManager> weak = weak_from_this();
  filesLoadQueue_.barrierAsync([weak, paths] {
    const auto self = weak.lock();
    if (!self) return;
    if (self->updateDirectory(paths).empty()) return;
    // This only queues a further barrier task, which cannot start before the present one ends.
    // Observers of the two notifications below therefore see re-scanned trees, while the flat
    // lists are replaced later.
    self->loadImagesAndVideos();
    postOnMainAndWait(Ky_FSEventRefreshNotification);
    postOnMainAndWait(Ky_NeedUpdateSelectedNodeNotification);
  });
}

// A folder lying in two favourite trees has a node in each; both are re-scanned and both are
// listed if changed. Paths without a node are passed over silently.
KyFSManager::DirectoryList KyFSManager::updateDirectory(const std::vector<std::string>& paths) {
  DirectoryList changed;
  for (const auto& path : paths) {
    const auto nodes = findDirectory(path);
    if (!nodes) continue;
    for (const auto& node : *nodes)
      if (node && node->updateDirectory()) changed.push_back(node);
  }
  return changed;
}

// The ending of the text alone picks the branch: "/P/L.photoslibrary" is looked up in the
// libraries, "/P/L.photoslibrary/x" in the favourites. Callers must tell the two misses apart: no
// value for a library, an empty list for a folder.
std::optional<KyFSManager::DirectoryList> KyFSManager::findDirectory(const std::string& path) {
  if (endsWith(path, "photoslibrary")) {
    const auto libraries = librarys();
    for (const auto& library : *libraries)
      if (auto hit = library->findDirectory(path)) return DirectoryList{hit};
    return std::nullopt;
  }
  DirectoryList found;
  const auto folders = commons();
  for (const auto& node : *folders)
    if (auto hit = node->findDirectory(path)) found.push_back(std::move(hit));
  return found;
}

// --- Queries ---

KyFSManager::ImageList KyFSManager::totalImages(const std::shared_ptr<KyFSDirectoryItem>& node) {
  ImageList images;
  if (!node) return images;
  // The re-scan must precede the reads below, or they would return the lists of the previous scan.
  node->updateDirectory();
  const auto own = node->loadedImages();
  if (own) images.insert(images.end(), own->begin(), own->end());
  // Depth first: a folder holding a and b with a subfolder holding c gives a, b, c. The result is
  // in tree order, not sorted by date.
  if (const auto subs = node->loadedSubDirectories())
    for (const auto& sub : *subs) {
      auto below = totalImages(sub);
      images.insert(images.end(), below.begin(), below.end());
    }
  return images;
}

KyFSManager::ImageList KyFSManager::imagesFromEDisk(const std::string& volumePath) {
  if (volumePath.empty()) return {};
  std::shared_ptr<KyFSExtDiskDirectoryItem> root;
  bool matched = false;
  for (const auto& disk : KyDiskMonitor::sharedInstance().mountedDisks()) {
    // Compared as plain text, so a trailing slash on one side is enough to miss the disk.
    if (disk.volumPath.string() == volumePath) {
      matched = true;
      root = disk.diskRootItem;  // the last matching disk counts
    }
  }
  if (!matched || !root) return {};
  return totalImages(root);
}

// --- After file operations ---

void KyFSManager::fileOperationSessionTaskDidBegan(KyFileOperationSession&, KyFileOperationTask&) {}

void KyFSManager::fileOperationSessionTaskDidFinished(KyFileOperationSession&, KyFileOperationTask& task) {
  refreshFileSystemAfterTaskFinished(task);
}

// Treated like a finished task, since files may already have been moved or copied before the
// cancel.
void KyFSManager::fileOperationSessionTaskDidCancelled(KyFileOperationSession&, KyFileOperationTask& task) {
  refreshFileSystemAfterTaskFinished(task);
}

void KyFSManager::refreshFileSystemAfterTaskFinished(KyFileOperationTask& task) {
  // The pointer form of dynamic_cast gives null for another task type, so tasks that are neither
  // move nor copy end here without a refresh.
  const bool isMove = dynamic_cast<KyFileOperationMoveTask*>(&task) != nullptr;
  const bool isCopy = dynamic_cast<KyFileOperationCopyTask*>(&task) != nullptr;
  if (!isMove && !isCopy) return;
  // Flushed before the barrier task is queued, so whatever the flush itself puts on the load queue
  // stands ahead of it. A copy needs nothing beyond this.
  monitor_->flushSync();
  if (!isMove) return;
  // The barrier serves only as a place in the queue: the notification goes out after the work
  // queued earlier. It is posted without waiting, so the load queue is not held up.
  filesLoadQueue_.barrierAsync([] {
    platform::DispatchQueue::main().async(
        [] { platform::NotificationCenter::defaultCenter().post(Ky_NeedUpdateSelectedNodeNotification); });
  });
}

// --- Searches ---

std::vector<std::map<std::string, KyFSManager::ImageList>> KyFSManager::searchByKyFSManagerwithInputStr(
    const std::string& text) {
  if (isLoading()) return {};
  const auto images = totalImages();
  if (!images) return {};
  const platform::DateFormatter dayFormat("yyyy年MM月dd日");
  std::map<std::string, ImageList> days;
  for (const auto& image : *images) {
    // A case-sensitive substring test on the name with its extension; an empty text matches every
    // name.
    if (LumarchPath::lastPathComponentOfText(image->fileURLText()).find(text) == std::string::npos) continue;
    // An image without a creation date belongs to no day and is left out.
    const auto& created = image->createdTime();
    if (!created) continue;
    days[dayFormat.string(*created)].push_back(image);
  }
  return sortArrayByNSDate(days);
}

std::vector<std::map<std::string, KyFSManager::ImageList>> KyFSManager::sortArrayByNSDate(
    const std::map<std::string, ImageList>& days) {
  const platform::DateFormatter dayFormat("yyyy年MM月dd日");
  // Points into `days`, which outlives this function's use of it, so image lists are copied only
  // for the days that are kept.
  std::vector<std::pair<double, const std::pair<const std::string, ImageList>*>> keyed;
  for (const auto& entry : days) {
    const auto date = dayFormat.date(entry.first);
    // A key that does not parse as a day gets a time before any real date and so sorts last.
    keyed.emplace_back(date ? date->timeIntervalSince1970() : -1e300, &entry);
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::map<std::string, ImageList>> out;
  for (const auto& [key, entry] : keyed) {
    // Of 12 days, the newest 10 are kept and the 2 oldest dropped. Each day gets a map of its own
    // because a single map would order the days by key again.
    if (out.size() == 10) break;
    out.push_back({{entry->first, entry->second}});
  }
  return out;
}

std::vector<std::map<std::string, KyFSManager::ImageList>> KyFSManager::searchDateByKyFSManagerwithInputStr(
    const std::string& text) {
  if (isLoading()) return {};
  const auto images = totalImages();
  if (!images) return {};
  static const char* const kPatterns[] = {"yyyy-MM-dd", "yyyy年MM月dd日", "yyyy年", "yyyy年MM月", "yyyy M"};
  std::vector<std::unique_ptr<platform::DateFormatter>> formats;
  // Built once per search instead of once per image.
  for (const char* pattern : kPatterns) formats.push_back(std::make_unique<platform::DateFormatter>(pattern));
  std::map<std::string, ImageList> found;
  for (const auto& image : *images) {
    const auto& created = image->createdTime();
    if (!created) continue;
    for (const auto& format : formats) {
      const std::string rendering = format->string(*created);
      // The whole rendering must equal the text. For an image created on 5 May 2024, "2024年",
      // "2024年05月" and "2024-05-05" all match, but "2024-05" does not.
      if (rendering == text) {
        found[rendering].push_back(image);
        // Stops at the first matching pattern, so an image is listed once.
        break;
      }
    }
  }
  std::vector<std::map<std::string, ImageList>> out;
  // Every key equals the searched text, so the answer holds one map or none.
  for (auto& [rendering, list] : found) out.push_back({{rendering, std::move(list)}});
  return out;
}
