#pragma once
// Backs up chosen items of a folder into a destination folder, sorted into one subfolder per month of each item's
// creation date ("yyyy.MM", local time): the backup command of the sidebar and of the device pages.
//
// Nothing is replaced: a file of the same name and size already in its month folder counts as backed up (no copy,
// no error: a second run adds nothing); any other file of that name fails that item and the next one goes on; so does every item of a month folder that cannot be made (one that exists as a file, an unwritable
// destination). Every item is counted and reported, failed or not; errors() holds one error per failed item.
// Copies are made under a hidden temporary name and renamed into place, as the copy task does.
//
// Threads: main() runs on the session's queue; the counters, errors() and the delegate may be used from any
// thread. The caller closes its progress panel inside the report whose count equals the total.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Lumarch/Components/FileSystem/Operations/KyFileOperationTask.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"

class KyFileSystemItem;
class KyFileOperationSyncTask;

// Progress of a folder sync; both operations optional. Held weakly; called on the session's queue.
class KyFileOperationSyncTaskDelegate {
 public:
  virtual ~KyFileOperationSyncTaskDelegate() = default;
  virtual void fileOperationSyncTask(KyFileOperationSyncTask& /*task*/, std::uint64_t /*didSyncItemCount*/,
                                     std::uint64_t /*totalCount*/) {}
  // Not called by the folder sync (its failures are in errors()); kept for the device import's delegates.
  virtual void fileOperationSyncTaskDidFailedWithError(KyFileOperationSyncTask& /*task*/,
                                                       const platform::Error& /*error*/) {}
};

class KyFileOperationSyncTask : public KyFileOperationTask {
 public:
  KyFileOperationSyncTask(std::string sourcePath, std::vector<std::shared_ptr<KyFileSystemItem>> sourceItems,
                          std::string destinationDirectoryPath, std::shared_ptr<KyFileOperationSession> session);

  // The folder the items come from (callers find a folder's running backup by it).
  const std::string& sourcePath() const { return sourcePath_; }
  const std::vector<std::shared_ptr<KyFileSystemItem>>& sourceItems() const { return sourceItems_; }
  const std::string& destinationDirectoryPath() const { return destinationDirectoryPath_; }
  std::uint64_t processedFileCount() const { return processedFileCount_.load(); }
  std::uint64_t totalFileCount() const { return totalFileCount_; }
  std::uint64_t totalFileSize() const { return totalFileSize_; }
  std::uint64_t processedFileSize() const { return processedFileSize_.load(); }
  // The errors collected so far, in the order of failure (userInfo "path" names the item's file).
  std::vector<platform::Error> errors() const;

  std::shared_ptr<KyFileOperationSyncTaskDelegate> delegate() const;
  void setDelegate(const std::shared_ptr<KyFileOperationSyncTaskDelegate>& delegate);
  // Whatever object shows this task's progress, kept for the caller that set it.
  std::shared_ptr<void> progressPanel() const;
  void setProgressPanel(std::shared_ptr<void> panel);

  // The month folder name of a date ("2024.03"), in the local time zone.
  static std::string monthFolderName(const platform::Date& date);

  void main() override;
  void resume() override { runOnSession(); }

 private:
  const std::string sourcePath_;
  const std::vector<std::shared_ptr<KyFileSystemItem>> sourceItems_;
  const std::string destinationDirectoryPath_;
  const std::uint64_t totalFileCount_;
  const std::uint64_t totalFileSize_;
  std::atomic<std::uint64_t> processedFileCount_{0};
  std::atomic<std::uint64_t> processedFileSize_{0};

  mutable std::mutex mu_;  // guards the members below
  std::vector<platform::Error> errors_;
  std::weak_ptr<KyFileOperationSyncTaskDelegate> delegate_;
  std::shared_ptr<void> progressPanel_;
};
