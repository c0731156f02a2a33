/*
 * Collects the records that a given recognizer picks out of the model's images and publishes them
 * in steps while a scan is under way. prepareWork() has to come first, since change notices and
 * rescans do nothing without the queue it creates. Scans run on that serial queue, one after
 * another, and readers on other threads get the latest snapshot under mu_. A scan may lead to a
 * later one, when it met recent images or when a watched folder changes.
 */
#include "Lumarch/Components/Tree/Neighbours/KyOrganisingServices.h"

#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/LumarchPath.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/system/FolderWatcher.h"

KyScreenShotDataManager& KyScreenShotDataManager::sharedManager() {
  static auto* shared = new KyScreenShotDataManager();
  return *shared;
}

KyScreenShotDataManager::KyScreenShotDataManager() = default;

KyScreenShotDataManager::~KyScreenShotDataManager() {
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  std::unique_ptr<platform::FolderWatcher> watcher;
  {
    std::lock_guard lock(mu_);
    watcher = std::move(writeWatcher_);
  }
}

namespace {
// The cast holds because prepareWork() stores nothing but a DispatchQueue there. Callers check for
// null first.
platform::DispatchQueue* queueOf(const std::shared_ptr<void>& q) { return static_cast<platform::DispatchQueue*>(q.get()); }
}  // namespace

void KyScreenShotDataManager::prepareWork(Recognizer recognizer, ImageSource images) {
  // Noted before the default source is filled in, because afterwards the two cases look alike.
  const bool sharedModel = !images;
  if (!images) {
    images = [] {
      auto all = KyFSManager::sharedManager().totalImages();
      return all ? std::vector<std::shared_ptr<KyFSImageItem>>(all->begin(), all->end())
                 : std::vector<std::shared_ptr<KyFSImageItem>>();
    };
  }
  bool observe = false;
  {
    std::lock_guard lock(mu_);
    recognizer_ = std::move(recognizer);
    images_ = std::move(images);
    if (!queue_) queue_ = std::make_shared<platform::DispatchQueue>(platform::DispatchQueue::serial(kQueueLabel));
    // A second call replaces the recognizer and the source but adds no second observer, which
    // would double every scan.
    observe = !observing_;
    observing_ = true;
  }
  prepareLoading_.store(true);
  loading_.store(false);
  if (observe)
    platform::NotificationCenter::defaultCenter().addTargetObserver(
        this, Ky_FileSystemFinishLoadingNotification, nullptr,
        [this](const platform::Notification&) { fileSystemChanged(); });
  // A model that finished loading before the collector was prepared gets its scan now.
  auto& fs = KyFSManager::sharedManager();
  // With a source of the caller's own, nothing is scanned until the next finish-loading
  // notification.
  if (sharedModel && !fs.isLoading() && fs.totalImages()) fileSystemChanged();
}

void KyScreenShotDataManager::fileSystemChanged() {
  std::shared_ptr<void> q;
  {
    std::lock_guard lock(mu_);
    q = queue_;
  }
  if (q) queueOf(q)->async([this] { scan(); });
}

void KyScreenShotDataManager::waitForScans() {
  std::shared_ptr<void> q;
  {
    std::lock_guard lock(mu_);
    q = queue_;
  }
  // An empty block on a serial queue returns once the blocks ahead of it are done. It must not be
  // called from that queue, and a rescan still in its delay is not waited for.
  if (q) queueOf(q)->sync([] {});
}

void KyScreenShotDataManager::scan() {
  Recognizer recognize;
  ImageSource source;
  {
    std::lock_guard lock(mu_);
    // Copied so that the recognizer and the source run without the lock held.
    recognize = recognizer_;
    source = images_;
  }
  loading_.store(true);
  prepareLoading_.store(false);
  const auto images = source ? source() : std::vector<std::shared_ptr<KyFSImageItem>>();
  const double recent = platform::Date::now().timeIntervalSince1970() - kRecentSeconds;
  bool metRecent = false;
  std::vector<Record> found;
  // Readers see an empty list from here on, not the previous scan's result.
  publish(std::make_shared<const std::vector<Record>>());
  std::size_t threshold = kPublishStep;
  for (std::size_t i = 0; i < images.size(); ++i) {
    if (recognize) {
      if (auto record = recognize(images[i])) {
        found.push_back(std::move(record));
      } else if (images[i] && images[i]->lastModifyTime() &&
                 images[i]->lastModifyTime()->timeIntervalSince1970() > recent) {
        // Turned down although recently modified, so the image gets another try in a later scan.
        metRecent = true;
      }
    }
    // At most one record is added per image, so the size cannot jump past the threshold and
    // equality is enough.
    const bool atThreshold = found.size() == threshold;
    if (i % kPublishEveryImages == 0 || atThreshold) {
      // Raised at once; otherwise each following image without a match would find the same size
      // and publish again.
      if (atThreshold) threshold += kPublishStep;
      // Publishes a copy, as found keeps growing while readers hold the snapshot.
      publish(std::make_shared<const std::vector<Record>>(found));
      postUpdateUINotification();
    }
  }
  std::set<std::string> young;
  const double youngSince = platform::Date::now().timeIntervalSince1970() - kYoungWriteSeconds;
  for (const auto& record : found) {
    const auto node = record ? record->fileNode() : nullptr;
    // Folders with freshly written matches are watched, since such a file may still change after
    // it was recorded.
    if (node && node->lastModifyTime() && node->lastModifyTime()->timeIntervalSince1970() > youngSince)
      young.insert(LumarchPath::directory(node->fullPathText()));
  }
  publish(std::make_shared<const std::vector<Record>>(std::move(found)));
  loading_.store(false);
  postUpdateUINotification();
  watchWrites(std::move(young));
  if (metRecent) rescanSoon();
}

void KyScreenShotDataManager::watchWrites(std::set<std::string> folders) {
  std::unique_ptr<platform::FolderWatcher> old;
  {
    std::lock_guard lock(mu_);
    // The same set of folders keeps its running watcher.
    if (folders == watchedFolders_) return;
    watchedFolders_ = folders;
    old = std::move(writeWatcher_);
  }
  old.reset();  // outside the lock: its end waits for a running callback, which takes the lock
  if (folders.empty()) return;
  platform::FolderWatcher::Options options;
  options.latencySeconds = 0.5;
  options.maxDepth = 0;
  auto watcher = std::make_unique<platform::FolderWatcher>(
      std::vector<std::filesystem::path>(folders.begin(), folders.end()),
      [this, life = std::weak_ptr<char>(life_)](const std::vector<std::string>&, std::int64_t) {
        if (!life.expired()) rescanSoon();
      },
      options);
  (void)watcher->start();  // without inotify the screenshot keeps the facts it was listed with, as before
  std::lock_guard lock(mu_);
  // Another call may have changed the folders while the lock was free; then this watcher is not
  // kept. Being declared before the lock, it is destroyed after the unlock.
  if (watchedFolders_ == folders && !writeWatcher_) writeWatcher_ = std::move(watcher);
}

void KyScreenShotDataManager::rescanSoon() {
  std::shared_ptr<void> q;
  {
    std::lock_guard lock(mu_);
    // Requests made while one is pending are merged into it.
    if (rescanQueued_ || !queue_) return;
    rescanQueued_ = true;
    q = queue_;
  }
  queueOf(q)->after(kRescanDelaySeconds, [this, life = std::weak_ptr<char>(life_)] {
    if (life.expired()) return;
    {
      std::lock_guard lock(mu_);
      // Cleared before the scan, not after: scan() may itself call rescanSoon(), which would
      // return early if the flag were still set.
      rescanQueued_ = false;
    }
    scan();
  });
}

void KyScreenShotDataManager::publish(Items items) {
  std::lock_guard lock(mu_);
  // Taken before the move below empties items.
  count_ = items ? static_cast<std::int64_t>(items->size()) : 0;
  items_ = std::move(items);
}

void KyScreenShotDataManager::postUpdateUINotification() {
  // Captures nothing, so it does not depend on this object when it runs. Observers may by then
  // read a newer snapshot than the one that caused the post.
  platform::DispatchQueue::main().async([] {
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(kDataChangedNotification);
    center.post(Ky_OnScreenShotCountChangeNotification);
  });
}

KyScreenShotDataManager::Items KyScreenShotDataManager::screenShotItems() const {
  std::lock_guard lock(mu_);
  return items_;
}

std::int64_t KyScreenShotDataManager::screenShotItemCount() const {
  std::lock_guard lock(mu_);
  return count_;
}

void KyScreenShotDataManager::setState(bool prepareLoading, bool loading, std::int64_t count) {
  prepareLoading_.store(prepareLoading);
  loading_.store(loading);
  std::lock_guard lock(mu_);
  // Sets the count without touching the items, so the two can differ until the next publish().
  count_ = count;
}
