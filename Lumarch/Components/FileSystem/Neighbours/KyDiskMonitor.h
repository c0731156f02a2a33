#pragma once
// The mounted external disks: USB disks and memory cards, watched through the mount table (disk images and network
// mounts never appear). Each mounted volume is one KyDisk with its root folder node; the delegate (the sidebar's tree
// manager) hears of arrivals and departures, "writableDiskArrived" and "diskRemoved" are posted (no object), and
// eject() unmounts through udisks2: a refused unmount keeps the disk and says why. Safe from any thread; the
// watcher's changes are applied on the main queue.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <functional>
#include <optional>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/volumes/Volumes.h"

class KyFSExtDiskDirectoryItem;

inline constexpr const char* KyDiskRemovedNotification = "diskRemoved";
inline constexpr const char* KyWritableDiskArrivedNotification = "writableDiskArrived";

struct KyDisk {
  std::filesystem::path volumPath;                        // the volume's mount point
  std::string mountedName;                                // empty while the volume has no mounted name
  std::shared_ptr<KyFSExtDiskDirectoryItem> diskRootItem;  // null until the device pages built the disk's tree
  std::string bsdName = {};      // the block device ("sdb1"); empty for disks not found by the watcher
  std::string deviceModel = {};  // the device's model text
  bool readOnly = false;
  std::string icon() const { return "usb_disk"; }
};

class KyDiskMonitor;

// Told of disks that appear and go (the sidebar's tree manager), on the thread that changed the list.
class KyDiskMonitorDelegate {
 public:
  virtual ~KyDiskMonitorDelegate() = default;
  virtual void diskMonitorDidAddedNewDisk(KyDiskMonitor& monitor, const KyDisk& disk) = 0;
  virtual void diskMonitorDidRemovedDisk(KyDiskMonitor& monitor, const KyDisk& disk) = 0;
};

class KyDiskMonitor {
 public:
  // The shared monitor, created once; it starts with no disk.
  static KyDiskMonitor& sharedInstance();

  // A copy of the disks, without those that have no mounted name, in the monitor's order.
  std::vector<KyDisk> mountedDisks() const;
  // Replaces the disk list (the devices subsystem, tests).
  void setDisks(std::vector<KyDisk> disks);
  // The one delegate (held weakly). Until startMonitor() it is told nothing.
  void setDelegate(const std::weak_ptr<KyDiskMonitorDelegate>& delegate);
  void startMonitor();
  // A disk came or went (the devices subsystem, tests): the list changes and the started monitor's delegate is told.
  void addDisk(KyDisk disk);
  void removeDisk(const std::filesystem::path& volumPath);
  // Unmounts the disk (on a background queue). Done: the disk leaves the list and the delegate is told; refused:
  // the disk stays and `completion` (main thread) gets the reason. A disk the watcher did not find just leaves.
  using EjectCompletion = std::function<void(const std::optional<platform::Error>& error)>;
  void eject(const KyDisk& disk, EjectCompletion completion = {});

  // Where the volumes come from (default: this process's mount table) and how they are unmounted (default:
  // udisks2); tests give their own. Set before startMonitor().
  using VolumeSource = std::function<std::vector<platform::volumes::Volume>()>;
  using Unmounter = std::function<bool(const std::string& mountPoint, platform::Error* error)>;
  void setVolumeSource(VolumeSource source);
  void setUnmounter(Unmounter unmounter);
  // Watch the system's mount table from startMonitor() on (the application does; tests call refreshVolumes()).
  void setWatchesMountTable(bool watch);
  // Reads the volumes again and applies the difference.
  void refreshVolumes();

 private:
  mutable std::mutex mu_;  // guards the members below
  std::vector<KyDisk> disks_;
  std::weak_ptr<KyDiskMonitorDelegate> delegate_;
  bool started_ = false;
  bool watch_ = false;
  VolumeSource source_;
  Unmounter unmounter_;
  std::shared_ptr<platform::volumes::MountWatcher> watcher_;
};
