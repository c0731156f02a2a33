/*
 * Keeps the device list as an optional whose presence means monitoring is on. Changes are made
 * under the lock, but observers and the delegate are called after it is released, so they can call
 * back into the manager without deadlock.
 */
#include "Lumarch/Components/Tree/Neighbours/KyDeviceManager.h"

#include <algorithm>

#include "platform/foundation/NotificationCenter.h"

KyDeviceManager& KyDeviceManager::sharedManager() {
  // Never destroyed, so it stays usable during program exit.
  static auto* shared = new KyDeviceManager();
  return *shared;
}

void KyDeviceManager::setDelegate(const std::weak_ptr<KyDeviceManagerDelegate>& delegate) {
  std::lock_guard lock(mu_);
  delegate_ = delegate;
}

void KyDeviceManager::startDeviceMonitor() {
  std::lock_guard lock(mu_);
  // A second start keeps the devices already listed.
  if (!devices_) devices_.emplace();
}

void KyDeviceManager::stopDeviceMonitor() {
  std::lock_guard lock(mu_);
  devices_.reset();
}

std::optional<std::vector<std::shared_ptr<KyCameraDevice>>> KyDeviceManager::devices() const {
  std::lock_guard lock(mu_);
  return devices_;
}

void KyDeviceManager::addDevice(const std::shared_ptr<KyCameraDevice>& device) {
  std::shared_ptr<KyDeviceManagerDelegate> delegate;
  {
    std::lock_guard lock(mu_);
    if (!devices_ || !device) return;
    devices_->push_back(device);
    // The strong reference keeps the delegate alive during the call below.
    delegate = delegate_.lock();
  }
  if (delegate) delegate->deviceManagerDidAddedNewDevice(*this, device);
}

void KyDeviceManager::removeDevice(const std::shared_ptr<KyCameraDevice>& device) {
  std::shared_ptr<KyDeviceManagerDelegate> delegate;
  {
    std::lock_guard lock(mu_);
    if (!devices_ || !device) return;
    auto it = std::find(devices_->begin(), devices_->end(), device);
    // An unlisted device is ignored: no notification, no delegate call.
    if (it == devices_->end()) return;
    devices_->erase(it);
    delegate = delegate_.lock();
  }
  platform::NotificationCenter::defaultCenter().post(KyN_DeviceDidEjectedNotification, nullptr,
                                                     {{"KyN_DeviceKey", device}});
  if (delegate) delegate->deviceManagerDidRemovedDevice(*this, device);
}
