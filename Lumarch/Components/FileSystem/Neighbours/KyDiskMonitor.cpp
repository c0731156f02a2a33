#include "Lumarch/Components/FileSystem/Neighbours/KyDiskMonitor.h"

#include <optional>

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

void KyDiskMonitor::setDelegate(const std::weak_ptr<KyDiskMonitorDelegate>& delegate) {
  std::lock_guard lock(mu_);
  delegate_ = delegate;
}

void KyDiskMonitor::startMonitor() {
  std::lock_guard lock(mu_);
  started_ = true;
}

void KyDiskMonitor::addDisk(KyDisk disk) {
  std::shared_ptr<KyDiskMonitorDelegate> delegate;
  {
    std::lock_guard lock(mu_);
    disks_.push_back(disk);
    if (started_) delegate = delegate_.lock();
  }
  if (delegate) delegate->diskMonitorDidAddedNewDisk(*this, disk);  // outside the lock: it reads the list
}

void KyDiskMonitor::removeDisk(const std::filesystem::path& volumPath) {
  std::shared_ptr<KyDiskMonitorDelegate> delegate;
  std::optional<KyDisk> removed;
  {
    std::lock_guard lock(mu_);
    for (auto it = disks_.begin(); it != disks_.end(); ++it) {
      if (it->volumPath == volumPath) {
        removed = *it;
        disks_.erase(it);
        break;
      }
    }
    if (started_) delegate = delegate_.lock();
  }
  if (delegate && removed) delegate->diskMonitorDidRemovedDisk(*this, *removed);
}
