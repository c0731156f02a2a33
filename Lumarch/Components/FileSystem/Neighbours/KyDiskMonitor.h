#pragma once
// The mounted external disks, as far as the file-system model needs them: the disk list that the devices subsystem
// keeps here (it watches the mount table and builds each disk's folder tree). Safe from any thread.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class KyFSExtDiskDirectoryItem;

struct KyDisk {
  std::filesystem::path volumPath;                        // the volume's mount point
  std::string mountedName;                                // empty while the volume has no mounted name
  std::shared_ptr<KyFSExtDiskDirectoryItem> diskRootItem;  // null until the device pages built the disk's tree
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
  // Unmounting is the devices subsystem's; here the disk leaves the list and the delegate is told.
  void eject(const KyDisk& disk) { removeDisk(disk.volumPath); }

 private:
  mutable std::mutex mu_;  // guards the three members below
  std::vector<KyDisk> disks_;
  std::weak_ptr<KyDiskMonitorDelegate> delegate_;
  bool started_ = false;
};
