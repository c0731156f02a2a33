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

class KyDiskMonitor {
 public:
  // The shared monitor, created once; it starts with no disk.
  static KyDiskMonitor& sharedInstance();

  // A copy of the disks, without those that have no mounted name, in the monitor's order.
  std::vector<KyDisk> mountedDisks() const;
  // Replaces the disk list (the devices subsystem, tests).
  void setDisks(std::vector<KyDisk> disks);

 private:
  mutable std::mutex mu_;  // guards disks_
  std::vector<KyDisk> disks_;
};
