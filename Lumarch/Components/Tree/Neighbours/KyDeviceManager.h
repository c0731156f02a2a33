#pragma once
// Cameras and phones, as far as the sidebar needs them: the connected devices in arrival order, a delegate told of
// arrivals and departures, and ejecting. The devices subsystem fills it (and tests do); until then no device is
// ever connected. Safe from any thread; the delegate is called on the thread that changed the list.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Posted when a device was ejected: userInfo "KyN_DeviceKey" (std::shared_ptr<KyCameraDevice>).
inline constexpr const char* KyN_DeviceDidEjectedNotification = "KyN_DeviceDidEjectedNotification";
// Posted by the page of an empty devices category when a camera or disk appeared (no userInfo).
inline constexpr const char* KyDeviceLinkedNotification = "KyDeviceLinkedNotification";

// One connected camera or phone.
struct KyCameraDevice {
  std::string name;
  std::string iconName;  // a named image of the application; empty: the generic device icon
};

class KyDeviceManager;

class KyDeviceManagerDelegate {
 public:
  virtual ~KyDeviceManagerDelegate() = default;
  virtual void deviceManagerDidAddedNewDevice(KyDeviceManager& manager,
                                              const std::shared_ptr<KyCameraDevice>& device) = 0;
  virtual void deviceManagerDidRemovedDevice(KyDeviceManager& manager,
                                             const std::shared_ptr<KyCameraDevice>& device) = 0;
};

class KyDeviceManager {
 public:
  static KyDeviceManager& sharedManager();

  void setDelegate(const std::weak_ptr<KyDeviceManagerDelegate>& delegate);
  // Starts keeping a list (empty); stopDeviceMonitor() drops it.
  void startDeviceMonitor();
  void stopDeviceMonitor();
  // A copy of the connected devices in arrival order; nothing while no list is kept.
  std::optional<std::vector<std::shared_ptr<KyCameraDevice>>> devices() const;
  // Drops the device, posts KyN_DeviceDidEjectedNotification and tells the delegate.
  void removeDevice(const std::shared_ptr<KyCameraDevice>& device);
  // A device was connected (the devices subsystem, tests): listed, then the delegate is told.
  void addDevice(const std::shared_ptr<KyCameraDevice>& device);

 private:
  mutable std::mutex mu_;  // guards the members below
  std::weak_ptr<KyDeviceManagerDelegate> delegate_;
  std::optional<std::vector<std::shared_ptr<KyCameraDevice>>> devices_;
};
