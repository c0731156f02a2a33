/*
 * Keeps one ordered list of albums and rebuilds it at each load: stored albums are read on the
 * calling thread, then a chain of operations on a serial queue appends what it makes from the
 * located files. isLoading_ admits one load at a time; one with located files that is refused
 * waits in pending_ until the load in progress ends. lock_ guards the list and the environment,
 * pendingMu_ the waiting load. prepareWork makes the queue, so without it a load stops after the
 * stored albums.
 */
#include "Lumarch/Components/MemoryAlbum/KyPickedCollectMemoryDataManager.h"

#include <algorithm>
#include <utility>

#include "Lumarch/Components/FileSystem/KyFileSystemItem.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "Lumarch/Components/geo/KyLocationCluster.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"

// The static local makes first use from several threads safe. The object is not deleted, so the
// destructor's wait matters only for managers created separately.
KyPickedCollectMemoryDataManager& KyPickedCollectMemoryDataManager::sharedManager() {
  static auto* shared = new KyPickedCollectMemoryDataManager();  // lives for the process
  return *shared;
}

KyPickedCollectMemoryDataManager::KyPickedCollectMemoryDataManager() = default;

// The chain's completion handler captures this, so a run must end before the members go away.
KyPickedCollectMemoryDataManager::~KyPickedCollectMemoryDataManager() { waitUntilIdle(); }

void KyPickedCollectMemoryDataManager::prepareWork() {
  // A run on the old queue would otherwise append to the list after it was emptied below.
  waitUntilIdle();
  auto queue = std::make_unique<platform::OperationQueue>(kQueueName);
  queue->setMaxConcurrentOperationCount(1);
  queue->setQualityOfService(platform::QualityOfService::Background);
  {
    std::lock_guard lock(lock_);
    albumArray_.clear();
  }
  dailyMemoryQueue_ = std::move(queue);
  {
    std::lock_guard lock(pendingMu_);
    pending_.reset();
  }
  isLoading_.store(false);
}

void KyPickedCollectMemoryDataManager::startPickedBusiness(const Adapters& adapters) {
  // One test-and-set, so that two callers cannot both start a run.
  bool expected = false;
  if (!isLoading_.compare_exchange_strong(expected, true)) {
    // Dropped before the lock, so a load without located files cannot replace a list that is
    // already waiting.
    if (adapters.empty()) return;
    {
      std::lock_guard lock(pendingMu_);
      pending_ = adapters;
    }
    // The run may have ended between the test and the keeping: then nobody else will start the kept load.
    if (!isLoading_.load()) startPendingLoad();
    return;
  }
  {
    std::lock_guard lock(lock_);
    albumArray_.clear();
  }
  loadLocalAlbums({KyPickedLittleThing::kTypeGroupPhotos, KyPickedLittleThing::kTypePerson,
                   KyPickedLittleThing::kTypeGoodImages});
  // No run will clear the flag on these paths; left set, it would turn away later loads. After
  // endWork the stored albums are still listed and only the run is left out.
  if (adapters.empty() || !dailyMemoryQueue_ || ended_.load()) {
    isLoading_.store(false);
    startPendingLoad();  // one kept meanwhile found this load under way
    return;
  }
  std::vector<std::shared_ptr<KyFileSystemItem>> items;
  items.reserve(adapters.size());
  // Null adapters and adapters without a file are skipped, so the run may get fewer items than
  // there are adapters, even none.
  for (const auto& a : adapters)
    if (a && a->fileItem()) items.push_back(a->fileItem());
  loadSystemAlbums(items);
}

void KyPickedCollectMemoryDataManager::startPendingLoad() {
  std::optional<Adapters> next;
  {
    std::lock_guard lock(pendingMu_);
    next = std::exchange(pending_, std::nullopt);
  }
  // Called with pendingMu_ released, because startPickedBusiness may lock it again and std::mutex
  // is not recursive. The exchange hands a kept load to one caller; a second one finds nullopt.
  if (next) startPickedBusiness(*next);
}

void KyPickedCollectMemoryDataManager::loadLocalAlbums(const std::vector<std::uint64_t>& types) {
  auto& store = KyModifiedLittleThingCache::sharedCache();
  for (const auto type : types) {
    Albums albums;
    // The store is read without lock_, so readers of the list wait only for the append. A type
    // with no id list counts as empty.
    for (const auto& uuid : store.getLittleThingIDArray(type).value_or(KyModifiedLittleThingCache::IDList{}))
      if (auto album = store.getLittleThing(uuid, type)) albums.push_back(std::move(album));
    std::lock_guard lock(lock_);
    albumArray_.insert(albumArray_.end(), albums.begin(), albums.end());
  }
}

void KyPickedCollectMemoryDataManager::loadSystemAlbums(const std::vector<std::shared_ptr<KyFileSystemItem>>& items) {
  isLoading_.store(true);  // before anything is queued, so a run that ends at once cannot leave it set
  KyAlbumPipelineEnvironment environment;
  {
    std::lock_guard lock(lock_);
    // The run gets a copy, so a later setPipelineEnvironment does not change a chain already
    // built.
    environment = environment_;
  }
  auto chain = KyAlbumOperation::makeChain(items, environment.resolved(), [this](KyAlbumOperation::Albums albums) {
    {
      std::lock_guard lock(lock_);
      albumArray_.insert(albumArray_.end(), albums.begin(), albums.end());
    }
    // Cleared after the append, as a load admitted by the cleared flag empties the list. It must
    // also precede startPendingLoad, whose load would otherwise be refused and kept again.
    isLoading_.store(false);
    notifyDataSourceChanged(false);
    startPendingLoad();
  });
  // startPickedBusiness has tested this already; the check serves direct calls before prepareWork.
  if (!dailyMemoryQueue_) {
    isLoading_.store(false);
    return;
  }
  dailyMemoryQueue_->addOperations(chain, false);
}

KyPickedCollectMemoryDataManager::Albums KyPickedCollectMemoryDataManager::provideDataSource() const {
  std::lock_guard lock(lock_);
  // The vector is copied but its albums are shared, so a change to an album shows in earlier
  // snapshots too.
  return albumArray_;
}

KyPickedCollectMemoryDataManager::Albums KyPickedCollectMemoryDataManager::pickedCollectDataForType(
    std::uint64_t mask) const {
  Albums out;
  std::lock_guard lock(lock_);
  // Mask 6 (2 | 4) takes types 2 and 4 and leaves out 8, since 8 & 6 is 0.
  for (const auto& a : albumArray_)
    if (a && (a->type() & mask) != 0) out.push_back(a);
  return out;
}

std::int64_t KyPickedCollectMemoryDataManager::albumCount() const {
  std::lock_guard lock(lock_);
  return static_cast<std::int64_t>(albumArray_.size());
}

void KyPickedCollectMemoryDataManager::setAlbumArray(Albums albums) {
  std::lock_guard lock(lock_);
  albumArray_ = std::move(albums);
}

void KyPickedCollectMemoryDataManager::addLittleThing(const Album& album) {
  if (!album) return;
  {
    std::lock_guard lock(lock_);
    auto same = std::find_if(albumArray_.begin(), albumArray_.end(),
                             [&](const auto& a) { return a && a->isEqual(*album); });
    // With [a, b] listed, adding an equal b keeps the order and swaps the object; adding c gives
    // [c, a, b].
    if (same == albumArray_.end()) albumArray_.insert(albumArray_.begin(), album);
    else *same = album;
    album->setUserAddingTime(platform::Date::now());
  }
  // Posted after the lock is released, so observers do not run while other threads are kept from
  // the list.
  notifyDataSourceChanged(false);
}

void KyPickedCollectMemoryDataManager::removeLittleThing(const Album& album) {
  if (!album) return;
  {
    std::lock_guard lock(lock_);
    auto same = std::find_if(albumArray_.begin(), albumArray_.end(),
                             [&](const auto& a) { return a && a->isEqual(*album); });
    if (same == albumArray_.end()) return;
    albumArray_.erase(same);
  }
  notifyDataSourceChanged(false);
}

void KyPickedCollectMemoryDataManager::notifyDataSourceChanged(bool wait) {
  auto post = [] {
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(kDataChangedNotification);
    center.post(Ky_OnPickedAlbumCountChangeNotification);
  };
  // A sync onto the main queue from the main thread would wait for itself, so the post is made
  // directly there. The lambda captures nothing and may run after the manager is gone.
  if (platform::DispatchQueue::isMainQueueCurrent()) {
    post();
  } else if (wait) {
    platform::DispatchQueue::main().sync(post);
  } else {
    platform::DispatchQueue::main().async(post);
  }
}

void KyPickedCollectMemoryDataManager::setPipelineEnvironment(KyAlbumPipelineEnvironment environment) {
  std::lock_guard lock(lock_);
  environment_ = std::move(environment);
}

void KyPickedCollectMemoryDataManager::endWork() {
  // Set before the cancel, so that a kept load started by the ending run finds it and queues
  // nothing new.
  ended_.store(true);
  if (dailyMemoryQueue_) dailyMemoryQueue_->cancelAllOperations();
  waitUntilIdle();
}

void KyPickedCollectMemoryDataManager::waitUntilIdle() {
  if (dailyMemoryQueue_) dailyMemoryQueue_->waitUntilAllOperationsAreFinished();
}
