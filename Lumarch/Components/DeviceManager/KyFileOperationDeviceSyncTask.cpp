#include "Lumarch/Components/DeviceManager/KyFileOperationDeviceSyncTask.h"

#include "Lumarch/Components/DeviceManager/KyDeviceManager.h"
#include "Lumarch/Components/FileSystem/Operations/KyFileOperationSyncTask.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/DispatchTimer.h"
#include "platform/foundation/NotificationCenter.h"

namespace fs = std::filesystem;

namespace {
std::uint64_t sizeOf(const KyCameraDevice::Files& files) {
  std::uint64_t total = 0;
  for (const auto& f : files)
    if (f) total += f->fileSize();
  return total;
}
}  // namespace

KyFileOperationDeviceSyncTask::KyFileOperationDeviceSyncTask(std::shared_ptr<KyFileOperationSession> session,
                                                             std::shared_ptr<KyCameraDevice> device,
                                                             KyCameraDevice::Files sourceItems,
                                                             std::string destinationDirectoryPath)
    : KyFileOperationTask(std::move(session)),
      sourceItems_(std::move(sourceItems)),
      destinationDirectoryPath_(std::move(destinationDirectoryPath)),
      device_(std::move(device)),
      totalFileCount_(sourceItems_.size()),
      totalFileSize_(sizeOf(sourceItems_)),
      now_([] { return platform::Date::now(); }) {}

std::shared_ptr<KyFileOperationDeviceSyncTask> KyFileOperationDeviceSyncTask::create(
    std::shared_ptr<KyFileOperationSession> session, std::shared_ptr<KyCameraDevice> device,
    KyCameraDevice::Files sourceItems, std::string destinationDirectoryPath) {
  auto task = std::shared_ptr<KyFileOperationDeviceSyncTask>(new KyFileOperationDeviceSyncTask(
      std::move(session), std::move(device), std::move(sourceItems), std::move(destinationDirectoryPath)));
  std::weak_ptr<KyFileOperationDeviceSyncTask> weak = task;
  platform::NotificationCenter::defaultCenter().addTargetObserver(
      task.get(), KyN_DeviceDidEjectedNotification, nullptr, [weak](const platform::Notification& n) {
        const auto* device = n.value<std::shared_ptr<KyCameraDevice>>(KyN_DeviceKey);
        if (auto self = weak.lock(); self && device && *device) self->onDeviceRemoved(*device);
      });
  return task;
}

KyFileOperationDeviceSyncTask::~KyFileOperationDeviceSyncTask() {
  platform::NotificationCenter::defaultCenter().removeObserver(this, {}, nullptr);
}

std::vector<platform::Error> KyFileOperationDeviceSyncTask::errors() const {
  std::lock_guard lock(mu_);
  return errors_;
}
std::shared_ptr<KyFileOperationDeviceSyncTaskDelegate> KyFileOperationDeviceSyncTask::delegate() const {
  std::lock_guard lock(mu_);
  return delegate_.lock();
}
void KyFileOperationDeviceSyncTask::setDelegate(const std::weak_ptr<KyFileOperationDeviceSyncTaskDelegate>& delegate) {
  std::lock_guard lock(mu_);
  delegate_ = delegate;
}
std::shared_ptr<void> KyFileOperationDeviceSyncTask::progressPanel() const {
  std::lock_guard lock(mu_);
  return progressPanel_;
}
void KyFileOperationDeviceSyncTask::setProgressPanel(std::shared_ptr<void> panel) {
  std::lock_guard lock(mu_);
  progressPanel_ = std::move(panel);
}

void KyFileOperationDeviceSyncTask::signal() {
  {
    std::lock_guard lock(mu_);
    done_ = true;
  }
  finished_.notify_all();
}

void KyFileOperationDeviceSyncTask::main() {
  if (isCancelled()) return;  // cancelled while it waited for its turn
  auto self = std::static_pointer_cast<KyFileOperationDeviceSyncTask>(shared_from_this());
  std::weak_ptr<KyFileOperationDeviceSyncTask> weak = self;
  platform::DispatchQueue::main().async([weak] {
    auto task = weak.lock();
    if (!task) return;
    auto timer = std::make_shared<platform::DispatchTimer>(platform::DispatchQueue::main());
    timer->setEventHandler([weak] {
      if (auto t = weak.lock()) t->updateDonwloadSpeed();
    });
    timer->schedule(1.0, 1.0);
    timer->start();
    std::lock_guard lock(task->mu_);
    task->timer_ = timer;
  });
  if (sourceItems_.empty()) return;
  const std::weak_ptr<KyDeviceMediaDownloadDelegate> asDelegate =
      std::static_pointer_cast<KyDeviceMediaDownloadDelegate>(self);
  std::vector<std::shared_ptr<KyDeviceDownloadTask>> downloads;
  for (const auto& file : sourceItems_) {
    const fs::path month = fs::path(destinationDirectoryPath_) /
                           KyFileOperationSyncTask::monthFolderName(file->creationDate());
    downloads.push_back(KyDeviceDownloadTask::taskForFile(file, false, asDelegate, month));
  }
  {
    std::lock_guard lock(mu_);
    if (done_) return;
    for (const auto& d : downloads) taskSet_.insert(d.get());
    tasks_ = downloads;
  }
  for (const auto& d : downloads) KyDeviceMediaDownloadManager::sharedManager().downloadImageFileTask(d);
  std::unique_lock lock(mu_);
  finished_.wait(lock, [this] { return done_; });
}

void KyFileOperationDeviceSyncTask::cancel() {
  KyFileOperationTask::cancel();
  std::vector<std::shared_ptr<KyDeviceDownloadTask>> outstanding;
  {
    std::lock_guard lock(mu_);
    for (const auto& t : tasks_)
      if (taskSet_.count(t.get())) outstanding.push_back(t);
  }
  for (const auto& t : outstanding) t->cancelTask();
  signal();
}

void KyFileOperationDeviceSyncTask::didDownloadFile(KyCameraFile& file, KyDeviceDownloadTask& task,
                                                    const std::optional<platform::Error>& error) {
  std::uint64_t processed = 0;
  {
    std::lock_guard lock(mu_);
    if (!taskSet_.erase(&task)) return;
    if (error) {
      // The result panel names the files that failed.
      pendingErrors_.push_back(*error);
      pendingErrors_.back().userInfo[kKyBackupFileNameKey] = file.name();
      pendingErrors_.back().userInfo[kKyBackupCameraPathKey] = file.cameraPath();
    }
    processed = processedFileCount_.fetch_add(1) + 1;
    if (processed == totalFileCount_) errors_ = pendingErrors_;
  }
  if (processed == totalFileCount_) signal();
  if (auto d = delegate())
    d->fileOperationDeviceSyncTaskDidSyncItemCount(*this, static_cast<std::int64_t>(processed),
                                                   static_cast<std::int64_t>(totalFileCount_));
}

void KyFileOperationDeviceSyncTask::didDownloadingForFile(KyCameraFile& file, KyDeviceDownloadTask&,
                                                          double downloadedBytes, double) {
  std::lock_guard lock(mu_);
  if (file.identity() != previousFile_) previousBytes_ = 0;
  KyDownloadProgress sample{now_(), static_cast<std::int64_t>(downloadedBytes - previousBytes_)};
  previousFile_ = file.identity();
  previousBytes_ = downloadedBytes;
  downloadProgress_.push_back(sample);
  if (sample.bytes > 0) processedFileSize_.fetch_add(static_cast<std::uint64_t>(sample.bytes));
}

void KyFileOperationDeviceSyncTask::updateDonwloadSpeed() {
  std::int64_t sum = 0;
  {
    std::lock_guard lock(mu_);
    const platform::Date now = now_();
    std::erase_if(downloadProgress_, [&](const KyDownloadProgress& p) {
      const double age = now.timeIntervalSince(p.time);
      return (age < 0 ? -age : age) >= 5.0;
    });
    for (const auto& p : downloadProgress_) sum += p.bytes;
  }
  downloadSpeed_.store(sum / 5);
  if (auto d = delegate()) d->fileOperationDeviceSyncTaskDownloadSpeedUpdate(*this, downloadSpeed_.load());
}

void KyFileOperationDeviceSyncTask::onDeviceRemoved(const std::shared_ptr<KyCameraDevice>& device) {
  if (!device_ || device->UUIDString() != device_->UUIDString()) return;
  {
    std::lock_guard lock(mu_);
    if (failed_) return;
    failed_ = true;
  }
  platform::NotificationCenter::defaultCenter().removeObserver(this, {}, nullptr);
  const platform::Error error(kKyBackupErrorDomain, kKyBackupDeviceLostCode, "失去设备连接");
  if (auto d = delegate()) d->fileOperationDeviceSyncTaskDidFailedWithError(*this, error);
  // The downloads behind it would only fail one by one; the session's queue is freed at once.
  cancel();
}
