#include "Lumarch/Components/FileSystem/Neighbours/KyDiskMonitor.h"

#include <algorithm>
#include <optional>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KyStartupTimeMonitor.h"
#include "Lumarch/Components/FileSystem/KyFSDirectoryItem.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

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
  bool watch = false;
  {
    std::lock_guard lock(mu_);
    if (started_) return;
    started_ = true;
    watch = watch_;
  }
  if (!watch) return;
  // The disks mounted now are listed at once (the first window's sidebar shows them); the mount table's watcher
  // (libmount, opened on first use) starts once the launch has ended, and looks again for what changed before it.
  refreshVolumes();
  KyStartupTimeMonitor::sharedMonitor().runAfterLaunch([this] {
    {
      std::lock_guard lock(mu_);
      watcher_ = std::make_shared<platform::volumes::MountWatcher>([this] {
        platform::DispatchQueue::main().async([this] { refreshVolumes(); });
      });
    }
    refreshVolumes();
  });
}

void KyDiskMonitor::setVolumeSource(VolumeSource source) {
  std::lock_guard lock(mu_);
  source_ = std::move(source);
}

void KyDiskMonitor::setUnmounter(Unmounter unmounter) {
  std::lock_guard lock(mu_);
  unmounter_ = std::move(unmounter);
}

void KyDiskMonitor::setWatchesMountTable(bool watch) {
  std::lock_guard lock(mu_);
  watch_ = watch;
}

void KyDiskMonitor::refreshVolumes() {
  VolumeSource source;
  {
    std::lock_guard lock(mu_);
    source = source_;
  }
  const auto volumes = source ? source() : platform::volumes::currentRemovableVolumes();
  std::vector<KyDisk> gone;
  std::vector<KyDisk> added;
  {
    std::lock_guard lock(mu_);
    for (const auto& d : disks_) {
      if (d.bsdName.empty()) continue;  // not the watcher's
      const bool present = std::any_of(volumes.begin(), volumes.end(), [&](const platform::volumes::Volume& v) {
        return v.bsdName == d.bsdName && v.mountPoint == d.volumPath.string();
      });
      if (!present) gone.push_back(d);
    }
    for (const auto& v : volumes) {
      if (v.deviceModel == "Disk Image") continue;
      const bool known = std::any_of(disks_.begin(), disks_.end(), [&](const KyDisk& d) {
        return d.bsdName == v.bsdName && d.volumPath.string() == v.mountPoint;
      });
      if (known) continue;
      KyDisk disk;
      disk.volumPath = v.mountPoint;
      disk.mountedName = disk.volumPath.filename().string();
      auto root = std::make_shared<KyFSExtDiskDirectoryItem>(disk.volumPath);
      root->setIsExternalDisk(true);
      disk.diskRootItem = root;
      disk.bsdName = v.bsdName;
      disk.deviceModel = v.deviceModel;
      disk.readOnly = v.readOnly;
      added.push_back(std::move(disk));
    }
  }
  auto& center = platform::NotificationCenter::defaultCenter();
  for (const auto& d : gone) {
    KyLogInfo("Disk %s was removed!", d.bsdName.c_str());
    removeDisk(d.volumPath);
    center.post(KyDiskRemovedNotification);
  }
  for (auto& d : added) {
    KyLogInfo("New USB Disk %s is mounted at %s", d.bsdName.c_str(), d.volumPath.c_str());
    const bool writable = !d.readOnly;
    addDisk(std::move(d));
    if (writable) center.post(KyWritableDiskArrivedNotification);
  }
}

void KyDiskMonitor::eject(const KyDisk& disk, EjectCompletion completion) {
  if (disk.bsdName.empty()) {
    removeDisk(disk.volumPath);
    if (completion) completion(std::nullopt);
    return;
  }
  Unmounter unmounter;
  {
    std::lock_guard lock(mu_);
    unmounter = unmounter_;
  }
  if (!unmounter) unmounter = [](const std::string& point, platform::Error* error) {
    return platform::volumes::unmount(point, error);
  };
  const std::string point = disk.volumPath.string();
  const std::filesystem::path volumPath = disk.volumPath;
  platform::DispatchQueue::global().async([this, unmounter, point, volumPath, completion] {
    platform::Error error;
    const bool ok = unmounter(point, &error);
    platform::DispatchQueue::main().async([this, ok, error, volumPath, completion] {
      if (ok) {
        // The mount table tells the same a moment later; the disk leaves now.
        removeDisk(volumPath);
        platform::NotificationCenter::defaultCenter().post(KyDiskRemovedNotification);
      } else {
        KyLogWarn("unmount of %s refused: %s", volumPath.c_str(), error.message.c_str());
      }
      if (completion) completion(ok ? std::nullopt : std::optional<platform::Error>(error));
    });
  });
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
