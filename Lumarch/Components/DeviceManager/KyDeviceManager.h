#pragma once
// Cameras and phones: the one place where the application learns that a device came or went. A browser looks for
// cameras when monitoring starts and again whenever udev says a USB device came or went; each camera found is
// opened once to learn its serial number (its UUID), listed, given a loading session, and announced to the
// delegate (the sidebar's tree manager) and by KyN_DeviceDidInjectedNotification; a camera no longer found, or
// ejected from the sidebar, goes the other way with KyN_DeviceDidEjectedNotification (userInfo "KyN_DeviceKey":
// std::shared_ptr<KyCameraDevice>).
//
// Threads: list changes, delegate calls and notifications happen on the main thread; removeDevice() from another
// thread waits for the main thread. Device lookups are safe from any thread.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/DeviceManager/KyCameraDevice.h"

namespace platform::capture {
class CameraBackend;
}
class KyDeviceLoadManager;

inline constexpr const char* KyN_DeviceDidInjectedNotification = "KyN_DeviceDidInjectedNotification";
inline constexpr const char* KyN_DeviceDidEjectedNotification = "KyN_DeviceDidEjectedNotification";
inline constexpr const char* KyN_DeviceKey = "KyN_DeviceKey";
// Posted by the page of an empty devices category when a camera or disk appeared (no userInfo).
inline constexpr const char* KyDeviceLinkedNotification = "KyDeviceLinkedNotification";
// The user default naming a folder that is shown as a camera ("Directory Browse"): a debug setting (the
// environment variable HALCYRA_SERVED_CAMERA_FOLDER does the same when the default is not set).
inline constexpr const char* KyDebugServedCameraFolderKey = "KyDebugServedCameraFolder";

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
  // Starts keeping a list (empty) and looking for cameras; stopDeviceMonitor() drops the list and the sessions.
  void startDeviceMonitor();
  void stopDeviceMonitor();
  // A copy of the connected devices in arrival order; nothing while no list is kept.
  std::optional<std::vector<std::shared_ptr<KyCameraDevice>>> devices() const;
  std::shared_ptr<KyCameraDevice> deviceWithUUID(const std::string& uuid) const;
  // The sidebar's eject: the session goes, KyN_DeviceDidEjectedNotification, the device's session is closed, it
  // leaves the list, the delegate is told.
  void removeDevice(const std::shared_ptr<KyCameraDevice>& device);
  // A device was found (the browser, tests): listed, its loading session starts, the delegate is told, then
  // KyN_DeviceDidInjectedNotification.
  void addDevice(const std::shared_ptr<KyCameraDevice>& device);
  // A device is no longer found: its session goes, it leaves the list, the delegate is told, then
  // KyN_DeviceDidEjectedNotification.
  void deviceBrowserDidRemoveDevice(const std::shared_ptr<KyCameraDevice>& device);

  std::shared_ptr<KyDeviceLoadManager> deviceLoadManager() const;
  void addDeviceLoadItem(const std::shared_ptr<KyCameraDevice>& device);

  // The back end the browser asks (default: libgphoto2 with the debug folder, if set). Before startDeviceMonitor.
  void setBackend(std::shared_ptr<platform::capture::CameraBackend> backend);
  // Looks for cameras now (the browser does on start and on udev events). Asynchronous; the changes land on main.
  void rescan();
  // Tests: the load manager to use (its clock).
  void setDeviceLoadManagerForTesting(std::shared_ptr<KyDeviceLoadManager> manager);

 private:
  struct Browser;
  // Whether `browser` is the one running now (a stopped one's findings still on the main queue are dropped).
  bool isCurrentBrowser(const std::weak_ptr<Browser>& browser) const;
  mutable std::mutex mu_;  // guards the members below
  std::weak_ptr<KyDeviceManagerDelegate> delegate_;
  std::optional<std::vector<std::shared_ptr<KyCameraDevice>>> devices_;
  std::shared_ptr<KyDeviceLoadManager> loadManager_;
  std::shared_ptr<platform::capture::CameraBackend> backend_;
  std::shared_ptr<Browser> browser_;
};

// Gives the shared manager its libgphoto2 back end, with the debug setting's folder served as a camera when set.
void KyDeviceManagerUseDefaultBackend();
