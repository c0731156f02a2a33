/*
 * Keeps the list of connected devices in step with what a background browser finds, and tells the
 * delegate and notification observers about each change. Browser::scan compares the back end's
 * answer with its own known entries on a serial queue, then posts every difference to the main
 * queue, where addDevice or deviceBrowserDidRemoveDevice applies it if that browser is still the
 * current one. mu_ guards only the manager's fields: methods copy what they need under it and
 * release it before calling the delegate, the load manager or the notification center.
 */
#include "Lumarch/Components/DeviceManager/KyDeviceManager.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KyStartupTimeMonitor.h"
#include "Lumarch/Components/DeviceManager/KyDeviceLoadManager.h"
#include "platform/capture/Camera.h"
#include "platform/capture/HotplugMonitor.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

namespace fs = std::filesystem;
using platform::capture::CameraBackend;
using platform::capture::CameraEntry;

// Looks for cameras on its own serial queue; what it finds is handed to the manager on the main queue.
struct KyDeviceManager::Browser : std::enable_shared_from_this<KyDeviceManager::Browser> {
  KyDeviceManager* manager = nullptr;  // the shared manager outlives every browser
  std::shared_ptr<CameraBackend> backend;
  platform::DispatchQueue queue{"com.orvane.halcyra.device-browser"};
  std::unique_ptr<platform::capture::HotplugMonitor> hotplug;
  std::vector<std::pair<CameraEntry, std::string>> known;  // port entries and their device UUIDs, on `queue`
  bool stopped = false;                                     // on `queue`

  void scan() {
    // Scans already queued when the monitor stops still get their turn and end here.
    if (stopped) return;
    const auto found = backend->detect();
    // Gone.
    for (auto it = known.begin(); it != known.end();) {
      if (std::find(found.begin(), found.end(), it->first) == found.end()) {
        // Copied first, because the erase destroys the element that holds it.
        const std::string uuid = it->second;
        it = known.erase(it);
        platform::DispatchQueue::main().async([m = manager, uuid, self = weak_from_this()] {
          if (!m->isCurrentBrowser(self)) return;
          // The lookup gives null when removeDevice has already taken the device off the list, so
          // an ejected camera that is then unplugged is not announced twice.
          if (auto d = m->deviceWithUUID(uuid)) m->deviceBrowserDidRemoveDevice(d);
        });
      } else {
        ++it;
      }
    }
    // New.
    for (const auto& entry : found) {
      // An ejected device stays in known, so scans do not list it again until one of them has
      // found its entry gone.
      if (std::any_of(known.begin(), known.end(), [&](const auto& k) { return k.first == entry; })) continue;
      platform::Error error;
      // A failed open does not drop the camera: summary keeps its defaults, the UUID is made from
      // those and the port, and the device is created with a null connection.
      auto connection = backend->open(entry, &error);
      platform::capture::CameraSummary summary;
      if (connection) summary = connection->summary();
      const std::string uuid = platform::capture::deviceUUIDString(summary, entry.port);
      // Recorded at once, not when the main queue gets to it, so that a second scan in the
      // meantime does not open and add the same camera again.
      known.emplace_back(entry, uuid);
      std::string name = entry.model;
      // The port "disk:/media/CARD" gives the name "CARD". With a slash at the end the filename
      // part is empty, and the next line falls back to the model.
      if (entry.port.rfind("disk:", 0) == 0) name = fs::path(entry.port.substr(5)).filename().string();
      if (name.empty()) name = entry.model;
      KyLogInfo("deviceBrowser didAddDevice %s %s %s", name.c_str(), uuid.c_str(), entry.port.c_str());
      auto device = KyCameraDevice::create(backend, entry, uuid, name, std::move(connection));
      device->iconName = "device-icon";
      // A stop (and a start) may come before this turn of the main queue: only the running browser adds.
      platform::DispatchQueue::main().async([m = manager, device, self = weak_from_this()] {
        if (m->isCurrentBrowser(self)) m->addDevice(device);
      });
    }
  }
};

KyDeviceManager& KyDeviceManager::sharedManager() {
  // Never deleted, which keeps the browsers' raw manager pointer valid up to the end of the
  // process.
  static auto* shared = new KyDeviceManager();
  return *shared;
}

void KyDeviceManager::setDelegate(const std::weak_ptr<KyDeviceManagerDelegate>& delegate) {
  std::lock_guard lock(mu_);
  delegate_ = delegate;
}

void KyDeviceManager::setBackend(std::shared_ptr<CameraBackend> backend) {
  std::lock_guard lock(mu_);
  // A running browser keeps the back end it was started with; a new one counts from the next
  // start.
  backend_ = std::move(backend);
}

void KyDeviceManager::setDeviceLoadManagerForTesting(std::shared_ptr<KyDeviceLoadManager> manager) {
  std::lock_guard lock(mu_);
  loadManager_ = std::move(manager);
}

void KyDeviceManager::startDeviceMonitor() {
  std::shared_ptr<Browser> browser;
  {
    std::lock_guard lock(mu_);
    // The list is created even without a back end, so addDevice works then too. A repeated start
    // keeps the list as it is.
    if (!devices_) devices_.emplace();
    if (browser_ || !backend_) return;  // without a back end (the sidebar's tests) nothing is looked for
    browser = browser_ = std::make_shared<Browser>();
    browser->manager = this;
    browser->backend = backend_;
  }
  std::weak_ptr<Browser> weak = browser;
  // The hot-plug monitor (it loads libudev) and the first look (it loads the camera drivers): not before the first
  // window is painted.
  KyStartupTimeMonitor::sharedMonitor().runAfterLaunch([weak] {
    auto b = weak.lock();
    if (!b) return;  // stopped before the launch ended
    // Set up before the first scan is queued, so a device plugged in during that scan still causes
    // another. Several events in a row each queue a scan; the extra ones find nothing new in
    // known.
    b->hotplug = std::make_unique<platform::capture::HotplugMonitor>([weak](bool) {
      // Let a new device settle before it is asked.
      if (auto b1 = weak.lock()) b1->queue.after(0.5, [weak] {
        if (auto b2 = weak.lock()) b2->scan();
      });
    });
    b->queue.async([weak] {
      if (auto b2 = weak.lock()) b2->scan();
    });
  });
}

void KyDeviceManager::rescan() {
  std::shared_ptr<Browser> browser;
  {
    std::lock_guard lock(mu_);
    browser = browser_;
  }
  if (!browser) return;
  std::weak_ptr<Browser> weak = browser;
  browser->queue.async([weak] {
    if (auto b = weak.lock()) b->scan();
  });
}

void KyDeviceManager::stopDeviceMonitor() {
  std::shared_ptr<Browser> browser;
  std::shared_ptr<KyDeviceLoadManager> loads;
  {
    // The members are moved out under the lock and torn down after it, so no destructor or wait
    // below runs while mu_ is held. With browser_ empty, additions and removals still waiting on
    // the main queue are dropped.
    std::lock_guard lock(mu_);
    devices_.reset();
    loads = std::move(loadManager_);
    browser = std::move(browser_);
  }
  if (browser) {
    // The order matters: first no new events, then the flag. The sync waits for a scan in progress
    // to end, so this must not be called from the browser's own queue.
    browser->hotplug.reset();
    browser->queue.sync([&] { browser->stopped = true; });
  }
  loads.reset();  // ends every session object (on this thread, the main one)
}

bool KyDeviceManager::isCurrentBrowser(const std::weak_ptr<Browser>& browser) const {
  const auto alive = browser.lock();
  std::lock_guard lock(mu_);
  // The alive test is needed because after a stop both an expired browser and browser_ are null
  // and would compare equal.
  return alive && alive == browser_;
}

std::optional<std::vector<std::shared_ptr<KyCameraDevice>>> KyDeviceManager::devices() const {
  std::lock_guard lock(mu_);
  return devices_;
}

std::shared_ptr<KyCameraDevice> KyDeviceManager::deviceWithUUID(const std::string& uuid) const {
  std::lock_guard lock(mu_);
  // An empty UUID matches no device, even one whose own UUID is empty.
  if (!devices_ || uuid.empty()) return nullptr;
  for (const auto& d : *devices_)
    if (d->UUIDString() == uuid) return d;
  return nullptr;
}

std::shared_ptr<KyDeviceLoadManager> KyDeviceManager::deviceLoadManager() const {
  std::lock_guard lock(mu_);
  return loadManager_;
}

void KyDeviceManager::addDeviceLoadItem(const std::shared_ptr<KyCameraDevice>& device) {
  std::shared_ptr<KyDeviceLoadManager> loads;
  {
    std::lock_guard lock(mu_);
    if (!loadManager_) loadManager_ = std::make_shared<KyDeviceLoadManager>();
    loads = loadManager_;
  }
  // Called without mu_, because opening the device posts a status: an observer that calls
  // devices() within that post would lock the same non-recursive mutex again.
  loads->addDeviceToLoadList(device);
}

void KyDeviceManager::addDevice(const std::shared_ptr<KyCameraDevice>& device) {
  std::shared_ptr<KyDeviceManagerDelegate> delegate;
  {
    std::lock_guard lock(mu_);
    // Without a kept list, before a start or after a stop, the device is ignored and nobody is
    // told.
    if (!devices_ || !device) return;
    devices_->push_back(device);
    delegate = delegate_.lock();
  }
  // Comes after the listing and before the announcements, so the delegate and observers can
  // already find both the device and its loading session.
  addDeviceLoadItem(device);
  if (delegate) delegate->deviceManagerDidAddedNewDevice(*this, device);
  platform::NotificationCenter::defaultCenter().post(KyN_DeviceDidInjectedNotification, this,
                                                     {{KyN_DeviceKey, device}});
}

void KyDeviceManager::deviceBrowserDidRemoveDevice(const std::shared_ptr<KyCameraDevice>& device) {
  if (!device) return;
  KyLogInfo("deviceBrowser didRemoveDevice %s %s", device->name.c_str(), device->UUIDString().c_str());
  std::shared_ptr<KyDeviceManagerDelegate> delegate;
  std::shared_ptr<KyDeviceLoadManager> loads;
  {
    std::lock_guard lock(mu_);
    loads = loadManager_;
    if (devices_) std::erase(*devices_, device);
    delegate = delegate_.lock();
  }
  // Dropping the session item first detaches it from the device, unless someone else still holds
  // the item, so it does not react to deviceWasRemoved.
  if (loads) loads->removeDeviceFromLoadList(device);
  device->deviceWasRemoved();
  if (delegate) delegate->deviceManagerDidRemovedDevice(*this, device);
  platform::NotificationCenter::defaultCenter().post(KyN_DeviceDidEjectedNotification, this, {{KyN_DeviceKey, device}});
}

void KyDeviceManager::removeDevice(const std::shared_ptr<KyCameraDevice>& device) {
  if (!device) return;
  // The closure holds its own reference to the device. A caller on another thread must not hold a
  // lock that the main thread may want, since it waits here.
  platform::DispatchQueue::runOnMainSync([this, device] {
    std::shared_ptr<KyDeviceLoadManager> loads;
    {
      std::lock_guard lock(mu_);
      loads = loadManager_;
    }
    if (loads) loads->removeDeviceFromLoadList(device);
    // Unlike in deviceBrowserDidRemoveDevice, the device is still in devices_ when this is posted.
    // The lock is taken twice so that the post and the closing of the session run without it.
    platform::NotificationCenter::defaultCenter().post(KyN_DeviceDidEjectedNotification, this,
                                                       {{KyN_DeviceKey, device}});
    device->requestCloseSession();
    std::shared_ptr<KyDeviceManagerDelegate> delegate;
    {
      std::lock_guard lock(mu_);
      if (devices_) std::erase(*devices_, device);
      delegate = delegate_.lock();
    }
    // Covers a session item that is still referenced elsewhere and so has not detached itself.
    device->setDelegate({});
    if (delegate) delegate->deviceManagerDidRemovedDevice(*this, device);
  });
}

void KyDeviceManagerUseDefaultBackend() {
  std::vector<std::string> served;
  // The user default wins over the environment variable, and an empty default counts as not set.
  // At most one folder is served; with neither set the list stays empty.
  if (auto folder = platform::UserDefaults::standardUserDefaults().stringForKey(KyDebugServedCameraFolderKey);
      folder && !folder->empty())
    served.push_back(*folder);
  else if (const char* env = std::getenv("HALCYRA_SERVED_CAMERA_FOLDER"); env && *env)
    served.push_back(env);
  KyDeviceManager::sharedManager().setBackend(platform::capture::makeGphoto2Backend(std::move(served)));
}
