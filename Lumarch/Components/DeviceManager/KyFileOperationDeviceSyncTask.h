#pragma once
// Backs up chosen files of a connected camera or phone into a folder, one subfolder per month of each file's camera
// date ("yyyy.MM", local time). A file-operation task: made with create(), started with resume(), run on its
// session's queue, whose main() hands one download per file to the media download manager and waits until every
// file has been reported (or the task is cancelled). Reports: the count after each file, the speed every second
// (the bytes of the last five seconds over five), and a failure when the device goes.
//
// Nothing is replaced but a copy cut short: a file of the same name and bytes already in its month folder counts as
// backed up (no new file, no error); a shorter one holding its first bytes is repaired; another file of that name
// (a camera folder's twin) stays, and the copy takes the next free name, "IMG_0001 (2).JPG" (KyCameraDevice). A
// copy that could not be written whole (a full disk: ENOSPC) fails that file. A lost device fails the task once (domain
// "com.orvane.halcyra.backup", code -1000) and cancels it, so the session's queue is free again. A task cancelled
// before its turn returns from main() at once.
//
// Threads: main() blocks the session's queue; download reports, the speed timer and the failure come on the main
// thread, and the delegate is called there.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Lumarch/Components/DeviceManager/KyCameraDevice.h"
#include "Lumarch/Components/DeviceManager/KyDeviceMediaDownloadManager.h"
#include "Lumarch/Components/FileSystem/Operations/KyFileOperationTask.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"

class KyFileOperationDeviceSyncTask;

inline constexpr const char* kKyBackupErrorDomain = "com.orvane.halcyra.backup";
inline constexpr std::int64_t kKyBackupDeviceLostCode = -1000;
// In the userInfo of a failed file's error: its name and its path on the camera.
inline constexpr const char* kKyBackupFileNameKey = "fileName";
inline constexpr const char* kKyBackupCameraPathKey = "cameraPath";

class KyFileOperationDeviceSyncTaskDelegate {
 public:
  virtual ~KyFileOperationDeviceSyncTaskDelegate() = default;
  virtual void fileOperationDeviceSyncTaskDidSyncItemCount(KyFileOperationDeviceSyncTask&, std::int64_t /*count*/,
                                                           std::int64_t /*total*/) {}
  virtual void fileOperationDeviceSyncTaskDownloadSpeedUpdate(KyFileOperationDeviceSyncTask&, std::int64_t /*speed*/) {}
  virtual void fileOperationDeviceSyncTaskDidFailedWithError(KyFileOperationDeviceSyncTask&, const platform::Error&) {}
};

struct KyDownloadProgress {
  platform::Date time;
  std::int64_t bytes = 0;
};

class KyFileOperationDeviceSyncTask : public KyFileOperationTask, public KyDeviceMediaDownloadDelegate {
 public:
  static std::shared_ptr<KyFileOperationDeviceSyncTask> create(std::shared_ptr<KyFileOperationSession> session,
                                                               std::shared_ptr<KyCameraDevice> device,
                                                               KyCameraDevice::Files sourceItems,
                                                               std::string destinationDirectoryPath);
  ~KyFileOperationDeviceSyncTask() override;

  void main() override;
  void resume() override { runOnSession(); }
  void cancel() override;

  const KyCameraDevice::Files& sourceItems() const { return sourceItems_; }
  const std::string& destinationDirectoryPath() const { return destinationDirectoryPath_; }
  const std::shared_ptr<KyCameraDevice>& device() const { return device_; }
  std::uint64_t processedFileCount() const { return processedFileCount_.load(); }
  std::uint64_t totalFileCount() const { return totalFileCount_; }
  std::uint64_t totalFileSize() const { return totalFileSize_; }
  std::uint64_t processedFileSize() const { return processedFileSize_.load(); }
  std::int64_t downloadSpeed() const { return downloadSpeed_.load(); }
  // The failed files' errors, published when the last file has been reported; empty before. Each names its file
  // (kKyBackupFileNameKey, kKyBackupCameraPathKey).
  std::vector<platform::Error> errors() const;

  std::shared_ptr<KyFileOperationDeviceSyncTaskDelegate> delegate() const;
  void setDelegate(const std::weak_ptr<KyFileOperationDeviceSyncTaskDelegate>& delegate);
  std::shared_ptr<void> progressPanel() const;
  void setProgressPanel(std::shared_ptr<void> panel);

  void updateDonwloadSpeed();
  // The clock of the speed samples (tests).
  void setClockForTesting(std::function<platform::Date()> now) { now_ = std::move(now); }

  void didDownloadingForFile(KyCameraFile& file, KyDeviceDownloadTask& task, double downloadedBytes,
                             double totalBytes) override;
  void didDownloadFile(KyCameraFile& file, KyDeviceDownloadTask& task,
                       const std::optional<platform::Error>& error) override;

 private:
  KyFileOperationDeviceSyncTask(std::shared_ptr<KyFileOperationSession> session, std::shared_ptr<KyCameraDevice> device,
                                KyCameraDevice::Files sourceItems, std::string destinationDirectoryPath);
  void onDeviceRemoved(const std::shared_ptr<KyCameraDevice>& device);
  void signal();

  const KyCameraDevice::Files sourceItems_;
  const std::string destinationDirectoryPath_;
  const std::shared_ptr<KyCameraDevice> device_;
  const std::uint64_t totalFileCount_;
  const std::uint64_t totalFileSize_;
  std::atomic<std::uint64_t> processedFileCount_{0};
  std::atomic<std::uint64_t> processedFileSize_{0};
  std::atomic<std::int64_t> downloadSpeed_{0};
  std::function<platform::Date()> now_;

  mutable std::mutex mu_;  // guards the members below
  std::vector<platform::Error> pendingErrors_;
  std::vector<platform::Error> errors_;
  std::set<KyDeviceDownloadTask*> taskSet_;
  std::vector<std::shared_ptr<KyDeviceDownloadTask>> tasks_;
  std::vector<KyDownloadProgress> downloadProgress_;
  std::string previousFile_;
  double previousBytes_ = 0;
  std::weak_ptr<KyFileOperationDeviceSyncTaskDelegate> delegate_;
  std::shared_ptr<void> progressPanel_;
  bool failed_ = false;
  bool done_ = false;
  std::condition_variable finished_;  // main() waits on it for done_
  std::shared_ptr<void> timer_;
};
