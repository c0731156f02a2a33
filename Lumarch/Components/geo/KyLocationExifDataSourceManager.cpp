/*
 * Sorts media files into those with a usable stored EXIF position and those that must be read, and
 * passes positions on as adapters to a geo index and a consumer callback. A change notification
 * leads to collect(), which filters files on a global queue; updateGeoIndexWithImageFiles() then
 * hands over the known positions and gives the rest to the resolver, whose reports come back to
 * imageItemExifInfomationResolved(). Every list a report hands over is cumulative: the known
 * positions of the pass plus all batches so far. create() does not register for notifications;
 * addObserveFileChangeNotification() has to be called for that.
 */
#include "Lumarch/Components/geo/KyLocationExifDataSourceManager.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>
#include <utility>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Database/KyDatabaseDAO.h"
#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "platform/data/Value.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

// Steady, so a change of the wall clock cannot stretch or shorten a batch interval.
double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

KyLocationExifDataSourceManager& KyLocationExifDataSourceManager::sharedManager() {
  // Never deleted, so static destruction at exit does not take the manager away from a worker
  // still using it.
  static auto* shared = new std::shared_ptr<KyLocationExifDataSourceManager>(create({}));
  return **shared;
}

std::shared_ptr<KyLocationExifDataSourceManager> KyLocationExifDataSourceManager::create(Environment environment) {
  auto m = std::shared_ptr<KyLocationExifDataSourceManager>(new KyLocationExifDataSourceManager(std::move(environment)));
  // Both calls need a shared_ptr to the manager, which does not exist while the constructor runs,
  // so they are made here.
  m->exifResolveService_ = KyImageExifDataResolveService::serviceWithDelegate(m);
  m->geoService().setDataSource(m);
  return m;
}

KyLocationExifDataSourceManager::KyLocationExifDataSourceManager(Environment environment)
    : env_(std::move(environment)) {
  if (!env_.clock) env_.clock = steadySeconds;
  if (!env_.files) {
    env_.files = []() -> std::optional<Files> {
      auto& fs = KyFSManager::sharedManager();
      // No image list means no answer at all, while a missing video list only leaves the videos
      // out.
      const auto images = fs.totalImages();
      if (!images) return std::nullopt;
      Files files;
      for (const auto& i : *images) files.push_back(i);
      if (const auto videos = fs.totalVideos())
        for (const auto& v : *videos) files.push_back(v);
      return files;
    };
  }
  // Without any folder to load the model never collects: that counts as loaded (nothing), not as loading forever.
  if (!env_.fileSystemLoaded)
    env_.fileSystemLoaded = [] {
      auto& fs = KyFSManager::sharedManager();
      return fs.totalImages() != nullptr || !fs.isLoading();
    };
  inProcessArray_.reserve(200);
}

KyLocationExifDataSourceManager::~KyLocationExifDataSourceManager() {
  // The observer blocks capture a raw this, so they must be gone before the members are.
  platform::NotificationCenter::defaultCenter().removeObserver(this);
}

KyGeoIndexService& KyLocationExifDataSourceManager::geoService() const {
  // A supplied index is held by raw pointer: its owner keeps it alive for as long as the manager
  // may use it.
  return env_.geoService ? *env_.geoService : KyGeoIndexService::defaultService();
}

void KyLocationExifDataSourceManager::setPickedBusiness(Consumer consumer) {
  // The consumer runs with mu_ held, so it must not call back into methods that lock it, such as
  // readyForCalculateArray(). Setting a null consumer leaves a missed list waiting for the next
  // one.
  std::lock_guard lock(mu_);
  pickedBusiness_ = std::move(consumer);
  // Under the mutex, as the resolver's hand-overs are: a newer list cannot reach the consumer before this one.
  if (pickedBusiness_ && missedHandOver_) pickedBusiness_(*std::exchange(missedHandOver_, std::nullopt));
}

void KyLocationExifDataSourceManager::addObserveFileChangeNotification() {
  auto& center = platform::NotificationCenter::defaultCenter();
  for (const char* name : {Ky_FileSystemFinishLoadingNotification, KyPeopleGroupClusterChanged})
    center.addTargetObserver(this, name, nullptr, [this](const platform::Notification&) { fileSystemChanged(); });
}

bool KyLocationExifDataSourceManager::isLocatableImage(const KyFileSystemItem& item) {
  std::string ext = item.fullPath().extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  // tolower is undefined for negative char values, hence the unsigned char. "a.JPG" ends up as
  // "jpg"; a name without an extension stays empty and matches nothing.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* e : {"jpg", "jpeg", "arw", "raw", "nef", "heic", "dng"})
    if (ext == e) return true;
  return false;
}

void KyLocationExifDataSourceManager::fileSystemChanged() {
  KyLogInfo("%s", __func__);
  // A collection now would replace the arrays the running pass is still filling. Several changes
  // during one pass set the same flag and are answered by one collection.
  if (exifResolveService_->itemCountInQueue() != 0) {
    fileSystemChanged_ = true;
    return;
  }
  collect();
}

void KyLocationExifDataSourceManager::collect() {
  // Counted before the block is queued, so isCollecting() is true while it still waits for a
  // thread.
  ++collecting_;
  // A queued block does not keep the manager alive; if it is gone by then, the block does nothing.
  const std::weak_ptr<KyLocationExifDataSourceManager> weak = weak_from_this();
  platform::DispatchQueue::global().async([weak] {
    const auto self = weak.lock();
    if (!self) return;
    Files located;
    // Without an answer the list stays empty and the update still runs, clearing the ready list.
    if (const auto files = self->env_.files()) {
      std::size_t images = 0;
      for (const auto& f : *files) {
        if (!f) continue;
        if (std::dynamic_pointer_cast<KyFSVideoItem>(f)) {
          located.push_back(f);
        } else if (isLocatableImage(*f)) {
          located.push_back(f);
          ++images;
        }
      }
      KyLogInfo("%s jpg image count %zu", "collect", images);
    }
    self->updateGeoIndexWithImageFiles(located);
    // Comes last, so the count still covers the call that gives files to the resolver.
    --self->collecting_;
  });
}

void KyLocationExifDataSourceManager::updateGeoIndexWithImageFiles(const Files& files) {
  // Without a DAO no record is found and every file goes to the resolver.
  const auto dao = KyDAOFactory::DAOForClass(KyExifInfoModel::kClassName);
  Files unresolved;
  Adapters ready;
  for (const auto& f : files) {
    const auto record =
        dao ? dao->objectForKey(KyExifInfoModel::databaseKeyByINode(f->iNodeNumber())).object<KyExifInfoModel>() : nullptr;
    // A summary read from an earlier file under the inode, or from this file before it was changed, is read again.
    if (!record || record->resolvedState == KyExifInfoModel::kNeverResolved || (record->location && !record->latRef) ||
        !record->describesFile(f->fileSize(), f->birthTime())) {
      // A current record resolved without a location matches neither branch: the file is not read
      // again and not handed over.
      unresolved.push_back(f);
    } else if (record->resolvedState == KyExifInfoModel::kResolved && record->location) {
      ready.push_back(KyLocationClusterAdapter::createAdapter(f, record));
    }
  }
  {
    // In place before the resolver's first callback of this pass can use them.
    std::lock_guard lock(mu_);
    unresolvedImageArray_ = unresolved;
    // Replaced, not appended to: files that have disappeared since the last pass drop out here.
    readyForCalculateArray_ = ready;
    if (!unresolved.empty()) totalImageCount_ = 0;
  }
  // The known positions go first: the resolver's last report hands over everything ready so far, and the index
  // keeps only the newest run, so a hand-over of the known ones arriving after it would drop what it found.
  callOtherBusinessToCalculate(ready);
  if (!unresolved.empty()) exifResolveService_->resolveImagesExif(unresolved);
}

void KyLocationExifDataSourceManager::callOtherBusinessToCalculate(const Adapters& adapters) {
  geoService().startBusiness(adapters);
  Consumer picked;
  {
    std::lock_guard lock(mu_);  // not called with the mutex held: callbacks hand over themselves
    picked = pickedBusiness_;
    // An empty list is not kept, so it cannot displace an earlier list that still waits for its
    // consumer.
    if (!picked && !adapters.empty()) missedHandOver_ = adapters;
  }
  if (picked) picked(adapters);
}

void KyLocationExifDataSourceManager::imageItemExifInfomationResolved(const std::shared_ptr<KyFileSystemItem>& item,
                                                                       const std::shared_ptr<KyExifInfoModel>& exifInfo,
                                                                       bool moreOnGoing) {
  Adapters handOver;
  Consumer picked;
  {
    std::lock_guard lock(mu_);
    // Counts every report, with or without a position.
    ++totalImageCount_;
    if (!moreOnGoing || totalImageCount_ % 1000 == 0) {
      KyLogInfo("图片地理位置信息处理 %lld/%zu 地理位置 %zu more on going %d time %d",
                static_cast<long long>(totalImageCount_), unresolvedImageArray_.size(),
                readyForCalculateArray_.size() + inProcessArray_.size(), moreOnGoing ? 1 : 0,
                lastClusterTime_ && env_.clock() - *lastClusterTime_ > kBatchSeconds ? 1 : 0);
    }
    if (item && exifInfo && exifInfo->location) inProcessArray_.push_back(KyLocationClusterAdapter::createAdapter(item, exifInfo));
    // With reports at 1000, 1005, 1010 and 1010.5 seconds, the first starts the clock, the third
    // is exactly 10 seconds on and still waits, and the fourth hands over. A last report does not
    // wait for the interval.
    const double now = env_.clock();
    if (!lastClusterTime_ && moreOnGoing) {
      lastClusterTime_ = now;  // the clock starts; nothing handed over yet
    } else if ((!moreOnGoing || now - *lastClusterTime_ > kBatchSeconds) && !inProcessArray_.empty()) {
      readyForCalculateArray_.insert(readyForCalculateArray_.end(), inProcessArray_.begin(), inProcessArray_.end());
      inProcessArray_.clear();
      inProcessArray_.reserve(200);
      // The whole list goes out, not just the new batch: after 3 adapters, a batch of 1 hands over
      // 4.
      handOver = readyForCalculateArray_;
      picked = pickedBusiness_;
      lastClusterTime_ = now;
    }
    // Still unset only if the very first report is also the last and brought no position.
    if (!lastClusterTime_) lastClusterTime_ = now;
    // The hand-over happens under the mutex, so batches reach the index in order; the index only queues a run.
    if (!handOver.empty()) {
      geoService().startBusiness(handOver);
      if (picked)
        picked(handOver);
      else
        missedHandOver_ = handOver;  // handed to the consumer when it is set
    }
  }
  // The exchange reads and clears the flag in one step, so a noted change starts one collection.
  // It runs after mu_ is released.
  if (!moreOnGoing && fileSystemChanged_.exchange(false)) collect();
}

bool KyLocationExifDataSourceManager::isCollecting() const {
  return exifResolveService_->itemCountInQueue() != 0 || collecting_.load() > 0 || !env_.fileSystemLoaded();
}

KyLocationExifDataSourceManager::Adapters KyLocationExifDataSourceManager::readyForCalculateArray() const {
  // Returns a copy, so the caller can walk it while reports extend the original.
  std::lock_guard lock(mu_);
  return readyForCalculateArray_;
}

void KyLocationExifDataSourceManager::waitUntilIdleForTesting() {
  // The resolver's last report may start a collection, and that may feed the resolver again, so
  // both are checked after each wait.
  for (;;) {
    exifResolveService_->waitUntilIdleForTesting();
    if (collecting_.load() == 0 && exifResolveService_->itemCountInQueue() == 0) return;
    std::this_thread::yield();
  }
}
