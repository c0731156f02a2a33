// The file-system manager: creation, the launch loading and the collection of the flat lists.
#include "Lumarch/Components/FileSystem/KyFSManager.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Common/KyStartupTimeMonitor.h"
#include "Lumarch/Components/FileSystem/KyFSDirectoryItem.h"
#include "Lumarch/Components/FileSystem/KyFSFSEventPathMonitor.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyMigrationManager.h"
#include "Lumarch/Components/FileSystem/KyPathAuthManager.h"
#include "Lumarch/Components/FileSystem/LumarchPath.h"
#include "Lumarch/Components/FileSystem/Neighbours/KyPhotosLibraryManager.h"
#include "Lumarch/Components/FileSystem/internal/KyTrashTimeStore.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/system/FileInfo.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFilesLoadQueueLabel = "KyFSManagerFilesLoadQueue";
constexpr std::int64_t kBigVideoBytes = 100000000;

template <class T>
std::shared_ptr<const std::vector<std::shared_ptr<T>>> snapshotOf(std::vector<std::shared_ptr<T>> list) {
  return std::make_shared<const std::vector<std::shared_ptr<T>>>(std::move(list));
}

// Newest first by creation time; nodes without one go last. Equal times keep their order.
template <class T>
void sortNewestFirst(std::vector<std::shared_ptr<T>>& list) {
  std::vector<std::pair<double, std::shared_ptr<T>>> keyed;
  keyed.reserve(list.size());
  for (auto& node : list) {
    const auto& created = node->createdTime();
    keyed.emplace_back(created ? created->timeIntervalSince1970() : -1e300, std::move(node));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = 0; i < keyed.size(); ++i) list[i] = std::move(keyed[i].second);
}

void traverseImages(const KyFSDirectoryItem& node, KyFSManager::ImageList& out) {
  const auto images = const_cast<KyFSDirectoryItem&>(node).loadedImages();
  if (images) out.insert(out.end(), images->begin(), images->end());
  if (const auto subs = const_cast<KyFSDirectoryItem&>(node).loadedSubDirectories())
    for (const auto& sub : *subs)
      if (sub) traverseImages(*sub, out);
}

void traverseVideos(const KyFSDirectoryItem& node, KyFSManager::VideoList& out) {
  const auto videos = const_cast<KyFSDirectoryItem&>(node).loadedVideos();
  if (videos) out.insert(out.end(), videos->begin(), videos->end());
  if (const auto subs = const_cast<KyFSDirectoryItem&>(node).loadedSubDirectories())
    for (const auto& sub : *subs)
      if (sub) traverseVideos(*sub, out);
}

// The resolved forms of `paths`, for comparing with node paths (which are resolved).
std::set<std::string> localPaths(const std::vector<std::string>& paths) {
  std::set<std::string> out;
  for (const auto& p : paths) out.insert(LumarchPath::localPath(p));
  return out;
}

}  // namespace

// --- Creation ---

KyFSManager& KyFSManager::sharedManager() {
  // Never torn down: the shared pointer is kept for the whole run, reachable from here.
  static std::shared_ptr<KyFSManager>* shared = [] {
    auto* keep = new std::shared_ptr<KyFSManager>(create());
    KyPathAuthManager::installAsBookmarkStore();
    // A restore into an occupied place moves the occupant into our trash first.
    KyFileSystemItem::setOccupantTrashHandler([](const std::string& path) {
      (void)KyFSManager::sharedManager().deleteFiles({path}, false, true, nullptr);
      std::error_code ec;
      return !fs::exists(fs::symlink_status(path, ec));
    });
    return keep;
  }();
  return **shared;
}

std::shared_ptr<KyFSManager> KyFSManager::create(Environment environment) {
  std::shared_ptr<KyFSManager> manager(new KyFSManager(std::move(environment)));
  manager->start();
  return manager;
}

std::shared_ptr<KyFSManager> KyFSManager::create() { return create(Environment{}); }

KyFSManager::KyFSManager(Environment environment)
    : settings_(environment.settings ? *environment.settings : KySetting::sharedInstance()),
      libraryFinder_(environment.libraryFinder ? environment.libraryFinder : KyPhotosLibraryManager::defaultManager()),
      monitor_(environment.monitor ? environment.monitor : KyFSFSEventPathMonitor::sharedFSEventPathMonitor()),
      session_(environment.session ? environment.session : KyFileOperationSession::sharedSession()),
      clock_(environment.clock),
      startMonitor_(environment.startMonitor),
      loader_(std::make_unique<KyFSLoader>()),
      filesLoadQueue_(platform::DispatchQueue::concurrent(kFilesLoadQueueLabel)),
      trashTimes_(std::make_unique<ky::internal::KyTrashTimeStore>()) {
  commons_ = snapshotOf(DirectoryList{});
  librarys_ = snapshotOf(LibraryList{});
  totalVideos_ = snapshotOf(VideoList{});
  libraryImages_ = snapshotOf(ImageList{});
  allImagesExceptLibrary_ = snapshotOf(ImageList{});
  totalBigVideos_ = snapshotOf(VideoList{});
  trashItems_ = snapshotOf(NodeList{});
  trashMediaItems_ = snapshotOf(NodeList{});
  screenShotImages_ = snapshotOf(ImageList{});
  recordedTrashTimes_ = std::make_shared<const std::map<std::string, double>>();
}

void KyFSManager::start() {
  std::weak_ptr<KyFSManager> weak = weak_from_this();
  loader_->setLoadingObserver([weak](bool loading) {
    if (const auto self = weak.lock()) self->loadingChanged(loading);
  });
  registerObservers();
  session_->setDelegate(shared_from_this());
  monitor_->setChangeHandler([weak](const std::vector<std::string>& paths) {
    if (const auto self = weak.lock()) self->checkPaths(paths);
  });
  monitor_->setUpdateHandler([weak](const std::vector<std::string>& paths) {
    if (const auto self = weak.lock()) self->updatePaths(paths);
  });
  if (startMonitor_) monitor_->startFSEventMonitor();
}

KyFSManager::~KyFSManager() {
  auto& center = platform::NotificationCenter::defaultCenter();
  for (const auto& token : tokens_) center.removeObserver(token);
  loader_->setLoadingObserver(nullptr);
}

double KyFSManager::now() const {
  return clock_ ? clock_() : platform::Date::now().timeIntervalSince1970();
}

void KyFSManager::registerObservers() {
  auto& center = platform::NotificationCenter::defaultCenter();
  std::weak_ptr<KyFSManager> weak = weak_from_this();
  const auto paths = [](const platform::Notification& note, const char* key) {
    const auto* list = note.value<std::vector<std::string>>(key);
    return list ? *list : std::vector<std::string>();
  };
  tokens_.push_back(center.addObserver(Ky_DidAddFavorPathsNotification, nullptr, [weak, paths](const auto& note) {
    const auto self = weak.lock();
    const auto added = paths(note, "paths");
    if (self && !added.empty()) self->addCommonsWithPaths(added);
  }));
  tokens_.push_back(center.addObserver(Ky_DidRemoveFavorPathsNotification, nullptr, [weak, paths](const auto& note) {
    const auto self = weak.lock();
    const auto removed = paths(note, "paths");
    if (self && !removed.empty()) self->removeCommonsWithPaths(removed);
  }));
  tokens_.push_back(center.addObserver(kPhotosLibrariesListUpdated, nullptr, [weak](const auto&) {
    if (const auto self = weak.lock()) self->updatePhotosLibrariesList();
  }));
  tokens_.push_back(center.addObserver(Ky_ShouldDeleteImageNotification, nullptr, [weak](const auto& note) {
    if (const auto self = weak.lock()) self->handleShouldDeleteImage(note);
  }));
  tokens_.push_back(center.addObserver(Ky_DidDeleteDirectoryNotification, nullptr, [weak](const auto& note) {
    if (const auto self = weak.lock()) self->handleDidDeleteDirectory(note);
  }));
  tokens_.push_back(center.addObserver(Ky_ShouldDeleteDirectoryNotification, nullptr, [weak](const auto& note) {
    if (const auto self = weak.lock()) self->handleShouldDeleteDirectory(note);
  }));
  tokens_.push_back(center.addObserver(Ky_TrashFileChangedNotification, nullptr, [weak](const auto&) {
    if (const auto self = weak.lock()) self->updateTrashImage();
  }));
}

// --- Lists and observers ---

#define KY_SNAPSHOT_GETTER(Type, name)               \
  KyFSManager::Snapshot<Type> KyFSManager::name() const { \
    std::lock_guard lock(listsMu_);                  \
    return name##_;                                  \
  }
KY_SNAPSHOT_GETTER(KyFSDirectoryItem, commons)
KY_SNAPSHOT_GETTER(KyFSLibraryItem, librarys)
KY_SNAPSHOT_GETTER(KyFSImageItem, totalImages)
KY_SNAPSHOT_GETTER(KyFSVideoItem, totalVideos)
KY_SNAPSHOT_GETTER(KyFSImageItem, libraryImages)
KY_SNAPSHOT_GETTER(KyFSImageItem, allImagesExceptLibrary)
KY_SNAPSHOT_GETTER(KyFSVideoItem, totalBigVideos)
KY_SNAPSHOT_GETTER(KyFileSystemItem, trashItems)
KY_SNAPSHOT_GETTER(KyFileSystemItem, trashMediaItems)
KY_SNAPSHOT_GETTER(KyFSImageItem, screenShotImages)
#undef KY_SNAPSHOT_GETTER

void KyFSManager::setScreenShotImages(Snapshot<KyFSImageItem> images) {
  if (!images) images = snapshotOf(ImageList{});
  std::lock_guard lock(listsMu_);
  screenShotImages_ = std::move(images);
}

void KyFSManager::setCommons(Snapshot<KyFSDirectoryItem> commons) {
  {
    std::lock_guard lock(listsMu_);
    commons_ = std::move(commons);
  }
  notifyField(Field::kCommons);
}

void KyFSManager::setLibrarys(Snapshot<KyFSLibraryItem> librarys) {
  {
    std::lock_guard lock(listsMu_);
    librarys_ = std::move(librarys);
  }
  notifyField(Field::kLibrarys);
}

std::uint64_t KyFSManager::addFieldObserver(Field field, FieldObserver observer) {
  std::lock_guard lock(observersMu_);
  const std::uint64_t id = nextObserverId_++;
  fieldObservers_.emplace(id, std::make_pair(field, std::move(observer)));
  return id;
}

void KyFSManager::removeFieldObserver(std::uint64_t id) {
  std::lock_guard lock(observersMu_);
  fieldObservers_.erase(id);
}

void KyFSManager::notifyField(Field field) {
  std::vector<FieldObserver> toCall;
  {
    std::lock_guard lock(observersMu_);
    for (const auto& [id, entry] : fieldObservers_)
      if (entry.first == field) toCall.push_back(entry.second);
  }
  for (const auto& observer : toCall) observer(field);
}

bool KyFSManager::isLoading() const { return loader_->loading() || isProcessImages_.load(); }

std::vector<std::string> KyFSManager::pendingPaths() const {
  std::lock_guard lock(pendingMu_);
  return pendingPaths_;
}

// --- Launch ---

void KyFSManager::preloadFileSystem() {
  loadCommonsInitial();
  std::weak_ptr<KyFSManager> weak = weak_from_this();
  libraryFinder_->scanPhotosLibrariesWithCompletionHandler([weak](const std::vector<KyPhotosLibrary>& libraries) {
    if (const auto self = weak.lock()) self->loadLibs(libraries);
  });
  // Libraries made, moved or removed later change the list (kPhotosLibrariesListUpdated).
  libraryFinder_->startWatching();
  wholeLoadTrash();
}

void KyFSManager::loadCommonsInitial() {
  const auto favourites = settings_.favorPaths();
  for (const auto& path : favourites) KyLogInfo("favorPath: %s", path.c_str());
  if (favourites.empty()) return;
  DirectoryList nodes;
  // Made before the first window shows, which draws no folder's own tag: the tags are read once it is painted, off
  // the main thread, so that the key-value store need not be open for it.
  for (const auto& path : favourites)
    nodes.push_back(std::make_shared<KyFSDirectoryItem>(fs::path(path), KyFileSystemItem::TagReadLater{}));
  auto made = snapshotOf(std::move(nodes));
  KyStartupTimeMonitor::sharedMonitor().runAfterLaunch([made] {
    platform::DispatchQueue::global(platform::kDispatchPriorityBackground).async([made] {
      for (const auto& node : *made) node->readPendingStoredTag();
    });
  });
  setCommons(std::move(made));
}

template <class List>
void KyFSManager::handBatchToLoader(const List& nodes) {
  if (nodes.empty()) return;
  // Without this hold, the first folder's load could finish (count back to 0, pass over) before the next folder
  // is handed out, splitting one pass into several, each with its own collection of partial lists.
  loader_->increaseLoadingCount();
  for (const auto& node : nodes) handToLoader(node);
  loader_->decreaseLoadingCount();
}
template void KyFSManager::handBatchToLoader(const DirectoryList&);
template void KyFSManager::handBatchToLoader(const LibraryList&);

void KyFSManager::loadLibs(const std::vector<KyPhotosLibrary>& libraries) {
  LibraryList nodes;
  for (const auto& library : libraries)
    if (library.accessable) nodes.push_back(std::make_shared<KyFSLibraryItem>(fs::path(library.path)));
  if (nodes.empty()) {
    hasPhotoLibrary_.store(false);
    // The favourites are loaded in place of the libraries; this pass then counts as the favourites phase.
    favouritesLoadedInLibraryPhase_.store(!settings_.favorPaths().empty() && !commons()->empty());
    loadCommonsFinial();
    return;
  }
  hasPhotoLibrary_.store(true);
  setLibrarys(snapshotOf(nodes));
  handBatchToLoader(nodes);
}

void KyFSManager::loadCommonsFinial() {
  // The test is on the settings, not on `commons`.
  if (settings_.favorPaths().empty()) return;
  handBatchToLoader(*commons());
}

void KyFSManager::handToLoader(const std::shared_ptr<KyFSDirectoryItem>& node) {
  auto operation = std::make_shared<KyFSLoadOperation>(node, shared_from_this());
  loader_->increaseLoadingCount();
  loader_->executeLoadOperation(operation);
}

void KyFSManager::finishLoadingItem(const std::shared_ptr<KyFSDirectoryItem>& item) {
  // Subfolders are handed out before this folder's count is released, so the count reaches 0 only when the last
  // folder of the pass has been loaded.
  if (item) {
    if (const auto subs = item->loadedSubDirectories())
      for (const auto& sub : *subs)
        if (sub) handToLoader(sub);
  }
  loader_->decreaseLoadingCount();
}

void KyFSManager::loadingChanged(bool loading) {
  if (loading) return;
  if (!loadedLibrary_.load()) {
    // `loading` may be announced false twice in a race; the library phase ends once.
    if (endingLibraryPhase_.exchange(true)) return;
    loadLibraryImages();
    loadedLibrary_.store(true);
    notifyField(Field::kLoadedLibrary);
    if (favouritesLoadedInLibraryPhase_.load()) {
      // The pass that just ended loaded the favourites already: loading them a second time straight away would
      // only double the launch, so collect now (with the migration check, as after a favourites phase).
      loadImagesAndVideosAndMigrate();
    } else if (!commons()->empty()) {
      loadCommonsFinial();
    } else {
      loadImagesAndVideos();
    }
    return;
  }
  loadImagesAndVideosAndMigrate();
}

void KyFSManager::loadImagesAndVideosAndMigrate() {
  loadImagesAndVideos();
  // Behind the collection step, so the migration sees the lists it stored.
  std::weak_ptr<KyFSManager> weak = weak_from_this();
  filesLoadQueue_.barrierAsync([weak] {
    const auto self = weak.lock();
    if (!self) return;
    const auto images = self->totalImages();
    const auto videos = self->totalVideos();
    KyMigrationManager::doFileTagMigrateIfNeed(images ? *images : ImageList{}, videos ? *videos : VideoList{});
  });
}

void KyFSManager::loadLibraryImages() {
  ImageList images;
  const auto libraries = librarys();
  for (const auto& library : *libraries) traverseImages(*library, images);
  sortNewestFirst(images);
  if (!images.empty()) {
    std::lock_guard lock(listsMu_);
    libraryImages_ = snapshotOf(std::move(images));
  }
  platform::NotificationCenter::defaultCenter().post(Ky_PhotoLibraryFinishLoadingNotification);
}

// --- Collection ---

void KyFSManager::loadImagesAndVideos() {
  std::weak_ptr<KyFSManager> weak = weak_from_this();
  filesLoadQueue_.barrierAsync([weak] {
    if (const auto self = weak.lock()) self->collectImagesAndVideos();
  });
}

void KyFSManager::collectImagesAndVideos() {
  pruneSupportFolder();
  loadTotalImages();
  loadTotalVideos();
  platform::DispatchQueue::runOnMainSync(
      [] { platform::NotificationCenter::defaultCenter().post(Ky_FileSystemFinishLoadingNotification); });
  drainPendingPaths();
}

void KyFSManager::pruneSupportFolder() {
  const auto trash = KySetting::appTrashPath();
  if (!trash) return;
  // The application's own folder (the trash among its contents) is kept out of the lists when a favourite folder
  // holds it.
  const fs::path support = LumarchPath::localPath(fs::path(*trash).parent_path().string());
  auto worklist = *commons();
  while (!worklist.empty()) {
    const auto node = worklist.back();
    worklist.pop_back();
    const auto subs = node->loadedSubDirectories();
    if (!subs) continue;
    for (const auto& sub : *subs) {
      if (sub->fullPath() == support) {
        DirectoryList kept;
        for (const auto& s : *subs)
          if (s != sub) kept.push_back(s);
        node->setLoadedSubDirectories(std::make_shared<const DirectoryList>(std::move(kept)));
        break;
      }
      if (platform::pathIsSameOrInside(support, sub->fullPath())) {
        worklist.push_back(sub);
        break;
      }
    }
  }
}

void KyFSManager::loadTotalImages() {
  isProcessImages_.store(true);
  const auto roots = localPaths(LumarchPath::rootPathsOfPaths(settings_.favorPaths()));
  ImageList images;
  const auto folders = commons();
  for (const auto& node : *folders)
    if (roots.count(node->fullPathText()) != 0) traverseImages(*node, images);
  ImageList exceptLibrary = images;
  sortNewestFirst(exceptLibrary);
  // Every library's path belongs to the roots.
  const auto libraries = librarys();
  for (const auto& library : *libraries) traverseImages(*library, images);
  sortNewestFirst(images);
  std::size_t count = 0;
  {
    std::lock_guard lock(listsMu_);
    allImagesExceptLibrary_ = snapshotOf(std::move(exceptLibrary));
    if (!images.empty() || totalImages_) totalImages_ = snapshotOf(std::move(images));
    count = totalImages_ ? totalImages_->size() : 0;
  }
  isProcessImages_.store(false);
  KyLogInfo("all images loaded, totally %zu", count);
}

void KyFSManager::loadTotalVideos() {
  std::vector<std::string> paths = settings_.favorPaths();
  const auto libraries = librarys();
  for (const auto& library : *libraries) paths.push_back(library->fullPathText());
  const auto roots = localPaths(LumarchPath::rootPathsOfPaths(paths));
  VideoList videos;
  const auto folders = commons();
  for (const auto& node : *folders)
    if (roots.count(node->fullPathText()) != 0) traverseVideos(*node, videos);
  for (const auto& library : *libraries) traverseVideos(*library, videos);
  sortNewestFirst(videos);
  VideoList big;
  for (const auto& video : videos)
    if (video->fileSize() > kBigVideoBytes) big.push_back(video);
  const std::size_t count = videos.size();
  {
    std::lock_guard lock(listsMu_);
    totalVideos_ = snapshotOf(std::move(videos));
    totalBigVideos_ = snapshotOf(std::move(big));
  }
  KyLogInfo("total videos count %zu", count);
}

void KyFSManager::drainPendingPaths() {
  std::vector<std::string> paths;
  {
    std::lock_guard lock(pendingMu_);
    if (isLoading()) return;  // a new pass began: its own collection drains them
    paths.swap(pendingPaths_);
  }
  if (!paths.empty()) updatePaths(paths);
}
