/*
 * Follows a connected device from opening its session to a finished file list, driven by the
 * device's delegate callbacks and by two timers. openDevice picks the entry point from the
 * device's present state; from there the callbacks lead to loadDeviceMediaFiles, whose one-second
 * poll ends in deliverSnapshot or in timedOut. A set timer_ is the shared sign that a poll is
 * running, and mediaFiles_ holds first the last poll's list and then the sorted result. The
 * manager only keeps the items: letting go of the last reference to one stops its timers and
 * detaches it from the device.
 */
#include "Lumarch/Components/DeviceManager/KyDeviceLoadManager.h"

#include <algorithm>

#include "Lumarch/Common/KyLog.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/DispatchTimer.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

constexpr const char* kConnecting = "正在连接设备";
constexpr const char* kPreparing = "正在准备设备";
constexpr const char* kOpenFailed = "设备访问失败";
constexpr const char* kLoading = "正在加载设备资源...";
constexpr const char* kUnlock = "请解锁你的设备";
constexpr const char* kEmpty = "设备内没有图片 或 设备读取超时";

class SystemClock final : public KyDeviceLoadClock {
 public:
  Handle repeating(double firstAfter, double interval, std::function<void()> tick) override {
    auto t = std::make_shared<platform::DispatchTimer>(platform::DispatchQueue::main());
    t->setEventHandler(std::move(tick));
    t->schedule(firstAfter, interval);
    t->start();
    return t;
  }
  Handle after(double seconds, std::function<void()> fire) override { return repeating(seconds, 0, std::move(fire)); }
};

void logFacts(const char* prefix, const KyCameraDevice& d) {
  KyLogDebug("%s : hasOpenSession %d contentCatalogPercentCompleted %u isAccessRestrictedAppleDevice %d", prefix,
             d.hasOpenSession(), d.contentCatalogPercentCompleted(), d.isAccessRestrictedAppleDevice());
}

}  // namespace

std::shared_ptr<KyDeviceLoadClock> KyDeviceLoadClock::system() {
  // Built at the first call and shared by the managers that are made without a clock of their own.
  static auto clock = std::make_shared<SystemClock>();
  return clock;
}

KyDeviceLoadItem::KyDeviceLoadItem(std::shared_ptr<KyCameraDevice> device, std::shared_ptr<KyDeviceLoadClock> clock)
    : device_(std::move(device)), clock_(std::move(clock)) {}

std::shared_ptr<KyDeviceLoadItem> KyDeviceLoadItem::initWithCameraDevice(std::shared_ptr<KyCameraDevice> device,
                                                                         std::shared_ptr<KyDeviceLoadClock> clock) {
  // The private constructor rules out make_shared, and the delegate can only be set afterwards
  // because that takes a shared pointer to the finished item.
  auto item = std::shared_ptr<KyDeviceLoadItem>(new KyDeviceLoadItem(std::move(device), std::move(clock)));
  if (item->device_) item->device_->setDelegate(item);
  return item;
}

KyDeviceLoadItem::~KyDeviceLoadItem() { resetLoadStatus(); }

// The delegate is cleared before device_ is let go, since the device may live on in other hands.
// The destructor runs this too, so nothing here may call shared_from_this.
void KyDeviceLoadItem::resetLoadStatus() {
  cleanTimer();
  timeouts_.clear();
  observingLock_ = false;
  mediaFiles_.reset();
  if (device_) device_->setDelegate({});
  device_.reset();
}

void KyDeviceLoadItem::cleanTimer() { timer_.reset(); }

void KyDeviceLoadItem::updateLoadStatus(const std::optional<std::string>& status,
                                        const std::shared_ptr<KyCameraDevice>& device) {
  auto payload = std::make_shared<KyDeviceLoadStatus>(KyDeviceLoadStatus{status, device});
  platform::NotificationCenter::defaultCenter().post(Ky_OnDeviceLoadStatusNotification, payload);
}

void KyDeviceLoadItem::openDevice() {
  if (!device_) return;
  logFacts("Device", *device_);
  setStatus("");
  if (device_->hasOpenSession()) {
    // At 100 the files can be polled at once. At 99 the item only shows the loading text, and
    // deviceDidBecomeReadyWithCompleteContentCatalog starts the poll later.
    if (device_->contentCatalogPercentCompleted() > 99) {
      if (device_->isAccessRestrictedAppleDevice()) {
        setStatus(kUnlock);
        // Arms deviceAccessRestrictionDidChange, which starts the load once the device is
        // unlocked.
        observingLock_ = true;
      } else {
        setStatus(kLoading);
        loadDeviceMediaFiles();
      }
    } else {
      setStatus(kLoading);
    }
  } else {
    setStatus(kConnecting);
    device_->requestOpenSession();
  }
  updateLoadStatus(loadStatusString_, device_);
}

void KyDeviceLoadItem::deviceDidOpenSessionWithError(KyCameraDevice& d, const std::optional<platform::Error>& error) {
  logFacts("didOpenSession", d);
  setStatus(error ? kOpenFailed : kPreparing);
  updateLoadStatus(loadStatusString_, device_);
}

void KyDeviceLoadItem::deviceDidBecomeReady(KyCameraDevice&) {
  setStatus(kLoading);
  updateLoadStatus(loadStatusString_, device_);
}

void KyDeviceLoadItem::deviceDidBecomeReadyWithCompleteContentCatalog(KyCameraDevice& d) {
  logFacts("catalogComplete", d);
  if (d.isAccessRestrictedAppleDevice()) {
    setStatus(kUnlock);
    observingLock_ = true;
    updateLoadStatus(loadStatusString_, device_);
  } else {
    loadDeviceMediaFiles();
  }
}

void KyDeviceLoadItem::deviceAccessRestrictionDidChange(KyCameraDevice& d, bool restricted) {
  // Reacts only while an unlock is awaited, for this item's own device, and to the change to
  // unrestricted.
  if (!observingLock_ || &d != device_.get() || restricted) return;
  logFacts("unlocked", d);
  setStatus(kLoading);
  loadDeviceMediaFiles();
  // Disarmed after the first unlock, so locking and unlocking the device again does not start
  // another poll.
  observingLock_ = false;
  updateLoadStatus(loadStatusString_, device_);
}

void KyDeviceLoadItem::deviceDidCloseSessionWithError(KyCameraDevice& d, const std::optional<platform::Error>&) {
  if (&d != device_.get()) return;
  cleanTimer();
  observingLock_ = false;
  mediaFiles_.reset();
}

void KyDeviceLoadItem::didRemoveDevice(KyCameraDevice&) {
  mediaFiles_.reset();
  cleanTimer();
}

void KyDeviceLoadItem::cameraDeviceDidRemoveItems(KyCameraDevice&, const std::vector<std::shared_ptr<KyCameraFile>>& items) {
  if (!mediaFiles_) return;
  // Files are matched by pointer, not by name. This also feeds the poll's size comparison: if 2 of
  // 10 files go between polls and the device then reports 8, the list counts as settled.
  std::erase_if(*mediaFiles_, [&](const std::shared_ptr<KyCameraFile>& f) {
    return std::find(items.begin(), items.end(), f) != items.end();
  });
}

void KyDeviceLoadItem::loadDeviceMediaFiles() {
  cleanTimer();
  // Weak, because the item owns the timers and they own these closures: a shared pointer would
  // form a cycle, and the destructor would never run to cancel them.
  std::weak_ptr<KyDeviceLoadItem> weak = shared_from_this();
  timer_ = clock_->repeating(1.0, 1.0, [weak] {
    if (auto self = weak.lock()) self->pollOnce();
  });
  timeouts_.push_back(clock_->after(60.0, [weak] {
    if (auto self = weak.lock()) self->timedOut();
  }));
}

void KyDeviceLoadItem::pollOnce() {
  if (!device_) return;
  const auto now = device_->mediaFiles();
  // With polls that see 0, 12, 40 and 40 files, the fourth one settles. The first poll of a fresh
  // item cannot, as mediaFiles_ holds nothing yet.
  if (!now.empty() && mediaFiles_ && now.size() == mediaFiles_->size()) {
    // Stopped before the delivery, so isPolling() is already false when observers hear of the
    // loaded list.
    cleanTimer();
    deliverSnapshot();
    return;
  }
  KyLogDebug("load images ...");
  mediaFiles_ = now;
  setStatus("正在读取第 " + std::to_string(now.empty() ? 1 : now.size()) + " 项…");
  updateLoadStatus(loadStatusString_, device_);
}

// The snapshot goes out newest first, whether the list settled or the time-out cut it short.
void KyDeviceLoadItem::deliverSnapshot() {
  // Needs a value in mediaFiles_; both callers check that. The stable sort leaves files with equal
  // dates in the order the device gave them.
  auto sorted = *mediaFiles_;
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return a->creationDate() > b->creationDate();
  });
  mediaFiles_ = std::move(sorted);
  platform::NotificationCenter::defaultCenter().post(Ky_OnDeviceLoadedNotification, device_);
}

void KyDeviceLoadItem::timedOut() {
  // A load that has settled leaves no timer_, so its timeout does nothing when it fires.
  if (!timer_) return;
  cleanTimer();
  if (mediaFiles_ && !mediaFiles_->empty()) {
    deliverSnapshot();
  } else {
    setStatus(kEmpty);
    updateLoadStatus(loadStatusString_, device_);
  }
}

void KyDeviceLoadManager::addDeviceToLoadList(const std::shared_ptr<KyCameraDevice>& device) {
  auto item = KyDeviceLoadItem::initWithCameraDevice(device, clock_);
  item->openDevice();
  list_.push_back(std::move(item));
}

void KyDeviceLoadManager::removeDeviceFromLoadList(const std::shared_ptr<KyCameraDevice>& device) {
  for (auto it = list_.rbegin(); it != list_.rend(); ++it) {
    if ((*it)->device() == device) {
      // A reverse iterator's base() points one past its element, so the next one's base() is the
      // element itself: with three items and a match on the last, this erases index 2. The erase
      // invalidates the iterators, hence the return.
      list_.erase(std::next(it).base());
      return;
    }
  }
}

std::shared_ptr<KyDeviceLoadItem> KyDeviceLoadManager::itemForDevice(const std::shared_ptr<KyCameraDevice>& device) const {
  for (const auto& item : list_)
    if (item->device() == device) return item;
  return nullptr;
}

std::optional<KyCameraDevice::Files> KyDeviceLoadManager::getMediaFilesWithDevice(
    const std::shared_ptr<KyCameraDevice>& device) const {
  auto item = itemForDevice(device);
  // Nothing can also mean that the item exists but has not stored a poll yet. The caller gets a
  // copy, which later polls do not change.
  if (!item) return std::nullopt;
  return item->mediaFiles();
}
