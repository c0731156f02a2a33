#include "Lumarch/Components/FileSystem/Neighbours/KyDiskMonitor.h"

KyDiskMonitor& KyDiskMonitor::sharedInstance() {
  static auto* shared = new KyDiskMonitor();
  return *shared;
}

std::vector<KyDisk> KyDiskMonitor::mountedDisks() const {
  std::lock_guard lock(mu_);
  std::vector<KyDisk> out;
  for (const auto& disk : disks_)
    if (!disk.mountedName.empty()) out.push_back(disk);
  return out;
}

void KyDiskMonitor::setDisks(std::vector<KyDisk> disks) {
  std::lock_guard lock(mu_);
  disks_ = std::move(disks);
}
