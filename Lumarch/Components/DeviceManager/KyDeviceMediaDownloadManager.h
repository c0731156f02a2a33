#pragma once
// The one service that copies camera files to the computer: callers wrap a file in a KyDeviceDownloadTask and hand
// it over; one transfer runs at a time across all devices, waiting images before videos; progress and completion
// reach the task's delegate on the main thread. Copies go to the device cache folder (replacing an older cache
// copy) or to the task's destination (never replacing a user's file: see KyCameraDevice).
//
// Tasks are known by the file's device UUID and camera path (and the destination, for copies elsewhere):
// submitting a file that already has a task gives that task the new delegate instead of a second transfer.
// A video transfer that finds the device busy is retried after the waiting images.
//
// Threads: submissions from any thread; one lock guards the tables and the choice of the next transfer; device
// answers and delegate calls come on the main thread.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Lumarch/Components/DeviceManager/KyCameraFile.h"
#include "platform/foundation/Error.h"

class KyDeviceDownloadTask;

class KyDeviceMediaDownloadDelegate {
 public:
  virtual ~KyDeviceMediaDownloadDelegate() = default;
  virtual void didDownloadingForFile(KyCameraFile& /*file*/, KyDeviceDownloadTask& /*task*/, double /*downloadedBytes*/,
                                     double /*totalBytes*/) {}
  virtual void didDownloadFile(KyCameraFile& /*file*/, KyDeviceDownloadTask& /*task*/,
                               const std::optional<platform::Error>& /*error*/) {}
};

class KyDeviceDownloadTask : public std::enable_shared_from_this<KyDeviceDownloadTask> {
 public:
  enum State : unsigned { kWaiting = 0, kDownloading = 1, kFinished = 2, kSuspended = 3, kCancelled = 4 };

  static std::shared_ptr<KyDeviceDownloadTask> taskForFile(const std::shared_ptr<KyCameraFile>& file,
                                                           bool isVideoTask,
                                                           const std::weak_ptr<KyDeviceMediaDownloadDelegate>& delegate,
                                                           std::optional<std::filesystem::path> destinationPath = {},
                                                           std::optional<std::string> targetName = {});

  std::shared_ptr<KyCameraFile> file() const { return file_.lock(); }
  std::shared_ptr<KyDeviceMediaDownloadDelegate> delegate() const;
  void setDelegate(const std::weak_ptr<KyDeviceMediaDownloadDelegate>& delegate);
  const std::optional<std::filesystem::path>& destinationPath() const { return destinationPath_; }
  const std::optional<std::string>& targetName() const { return targetName_; }
  bool isVideoTask() const { return isVideoTask_; }
  unsigned state() const;
  void setState(unsigned state);
  double progress() const;
  void setProgress(double progress);
  // State 4 and no delegate. A running transfer goes on; a waiting image task is dropped when its turn comes.
  void cancelTask();
  bool isCancelled() const { return state() == kCancelled; }
  // Where the copy is or will be (a backup copy whose name another file holds lands under a twin name beside it,
  // "NAME (2).EXT": see KyCameraDevice).
  std::optional<std::filesystem::path> localPath() const;
  // The key of the file's task: "task_<device UUID>_<camera path>[_<destination>]".
  static std::string keyFor(const KyCameraFile& file, const std::optional<std::filesystem::path>& destination);
  std::string key() const { return key_; }

 private:
  KyDeviceDownloadTask() = default;
  std::weak_ptr<KyCameraFile> file_;
  std::string key_;
  std::optional<std::filesystem::path> destinationPath_;
  std::optional<std::string> targetName_;
  bool isVideoTask_ = false;
  mutable std::mutex mu_;  // guards the members below
  std::weak_ptr<KyDeviceMediaDownloadDelegate> delegate_;
  unsigned state_ = kWaiting;
  double progress_ = 0;
};

class KyDeviceMediaDownloadManager {
 public:
  static KyDeviceMediaDownloadManager& sharedManager();

  void downloadImageFileTask(const std::shared_ptr<KyDeviceDownloadTask>& task);
  std::shared_ptr<KyDeviceDownloadTask> taskForFileIfExists(const KyCameraFile& file) const;
  void updateDownloadState();
  std::shared_ptr<KyDeviceDownloadTask> currentTask() const;
  // Forgets every task (tests).
  void resetForTesting();

 private:
  void start(const std::shared_ptr<KyDeviceDownloadTask>& task);
  void didDownload(const std::shared_ptr<KyDeviceDownloadTask>& task, const std::optional<platform::Error>& error);
  void didProgress(const std::shared_ptr<KyDeviceDownloadTask>& task, std::uint64_t done, std::uint64_t total);

  mutable std::mutex mu_;  // guards the members below
  std::map<std::string, std::shared_ptr<KyDeviceDownloadTask>> taskDic_;
  std::deque<std::shared_ptr<KyDeviceDownloadTask>> taskQueue_;
  std::deque<std::shared_ptr<KyDeviceDownloadTask>> videoTaskQueue_;
  std::shared_ptr<KyDeviceDownloadTask> currentTask_;
  // Backup copies handed to their device together, so that it flushes them together.
  std::vector<std::shared_ptr<KyDeviceDownloadTask>> copying_;
};
