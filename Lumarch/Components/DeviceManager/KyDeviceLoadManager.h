#pragma once
// Loading sessions: one KyDeviceLoadItem per connected device takes it from connecting to a settled media list,
// keeps a status text for the page and announces progress (Ky_OnDeviceLoadStatusNotification, object: a map with
// "device_load_status" and "device") and completion (Ky_OnDeviceLoadedNotification, object: the device). The list
// counts as complete when two polls one second apart see the same non-zero number of files; after 60 s the poll
// gives up ("设备内没有图片 或 设备读取超时" when nothing came, else the files seen so far).
//
// Threads: main thread only. Timers come from a KyDeviceLoadClock (a fake one in tests).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/DeviceManager/KyCameraDevice.h"

inline constexpr const char* Ky_OnDeviceLoadStatusNotification = "Ky_OnDeviceLoadStatusNotification";
inline constexpr const char* Ky_OnDeviceLoadedNotification = "Ky_OnDeviceLoadedNotification";

// The object of Ky_OnDeviceLoadStatusNotification.
struct KyDeviceLoadStatus {
  std::optional<std::string> status;       // "device_load_status"
  std::shared_ptr<KyCameraDevice> device;  // "device"
};

// Timers on the main queue; cancelled when the returned handle goes.
class KyDeviceLoadClock {
 public:
  virtual ~KyDeviceLoadClock() = default;
  using Handle = std::shared_ptr<void>;
  virtual Handle repeating(double firstAfter, double interval, std::function<void()> tick) = 0;
  virtual Handle after(double seconds, std::function<void()> fire) = 0;
  // Dispatch timers on the main queue.
  static std::shared_ptr<KyDeviceLoadClock> system();
};

class KyDeviceLoadItem : public KyCameraDeviceDelegate, public std::enable_shared_from_this<KyDeviceLoadItem> {
 public:
  static std::shared_ptr<KyDeviceLoadItem> initWithCameraDevice(std::shared_ptr<KyCameraDevice> device,
                                                                std::shared_ptr<KyDeviceLoadClock> clock);
  ~KyDeviceLoadItem() override;

  void openDevice();
  void loadDeviceMediaFiles();
  void updateLoadStatus(const std::optional<std::string>& status, const std::shared_ptr<KyCameraDevice>& device);
  void cleanTimer();
  void resetLoadStatus();

  const std::shared_ptr<KyCameraDevice>& device() const { return device_; }
  const std::optional<KyCameraDevice::Files>& mediaFiles() const { return mediaFiles_; }
  const std::string& loadStatusString() const { return loadStatusString_; }
  bool isPolling() const { return timer_ != nullptr; }

  void deviceDidOpenSessionWithError(KyCameraDevice&, const std::optional<platform::Error>& error) override;
  void deviceDidBecomeReady(KyCameraDevice&) override;
  void deviceDidBecomeReadyWithCompleteContentCatalog(KyCameraDevice&) override;
  void deviceDidCloseSessionWithError(KyCameraDevice&, const std::optional<platform::Error>&) override;
  void didRemoveDevice(KyCameraDevice&) override;
  void cameraDeviceDidRemoveItems(KyCameraDevice&, const std::vector<std::shared_ptr<KyCameraFile>>& items) override;
  void deviceAccessRestrictionDidChange(KyCameraDevice&, bool restricted) override;

 private:
  KyDeviceLoadItem(std::shared_ptr<KyCameraDevice> device, std::shared_ptr<KyDeviceLoadClock> clock);
  void pollOnce();
  void timedOut();
  void deliverSnapshot();
  void setStatus(const std::string& s) { loadStatusString_ = s; }

  std::shared_ptr<KyCameraDevice> device_;
  std::shared_ptr<KyDeviceLoadClock> clock_;
  std::optional<KyCameraDevice::Files> mediaFiles_;
  std::string loadStatusString_;
  KyDeviceLoadClock::Handle timer_;
  std::vector<KyDeviceLoadClock::Handle> timeouts_;
  bool observingLock_ = false;
};

class KyDeviceLoadManager {
 public:
  explicit KyDeviceLoadManager(std::shared_ptr<KyDeviceLoadClock> clock = KyDeviceLoadClock::system())
      : clock_(std::move(clock)) {}
  void addDeviceToLoadList(const std::shared_ptr<KyCameraDevice>& device);
  void removeDeviceFromLoadList(const std::shared_ptr<KyCameraDevice>& device);
  // The device's files as last seen by its session; nothing for a device without one.
  std::optional<KyCameraDevice::Files> getMediaFilesWithDevice(const std::shared_ptr<KyCameraDevice>& device) const;
  std::shared_ptr<KyDeviceLoadItem> itemForDevice(const std::shared_ptr<KyCameraDevice>& device) const;
  const std::vector<std::shared_ptr<KyDeviceLoadItem>>& deviceLoadList() const { return list_; }

 private:
  std::shared_ptr<KyDeviceLoadClock> clock_;
  std::vector<std::shared_ptr<KyDeviceLoadItem>> list_;
};
