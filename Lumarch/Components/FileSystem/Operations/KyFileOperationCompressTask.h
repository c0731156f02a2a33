#pragma once
// Writes chosen files (and folders, with everything in them) into a new zip archive: the compress command of the
// image pages, started through KyImageUtil.
//
// Each source becomes one top-level entry named after its file name; repeated names get "_1", "_2", ... before the
// extension ("x.jpg", "x_1.jpg", "x_2.jpg"), and a generated name never repeats an entry already written. A folder
// source becomes its folder entry with its contents below it. A file that cannot be read gives an empty entry and
// an error in errors().
//
// The archive is written aside and appears at `destination` only when complete: a cancel (which takes effect before
// the next source) or a failure of the archive itself leaves nothing there (and an older file there untouched).
// Failures of the archive itself are reported to the delegate's failure operation; the session still reports the
// task finished (or cancelled).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Lumarch/Components/FileSystem/Operations/KyFileOperationTask.h"
#include "platform/foundation/Error.h"

class KyFileOperationCompressTask;

// Progress of a compress task, called on the session's queue. Held weakly. The progress operation has the same
// name as the copy task's, so one object can follow both.
class KyFileOperationCompressTaskDelegate {
 public:
  virtual ~KyFileOperationCompressTaskDelegate() = default;
  virtual void fileOperationCopyTask(KyFileOperationCompressTask& task, std::int64_t didCopyItemCount,
                                     std::int64_t totalCount) = 0;
  // The archive could not be made or written (no room, no permission); nothing was left at the destination.
  virtual void fileOperationCompressTaskDidFail(KyFileOperationCompressTask& /*task*/,
                                                const platform::Error& /*error*/) {}
};

class KyFileOperationCompressTask : public KyFileOperationTask {
 public:
  KyFileOperationCompressTask(std::vector<std::filesystem::path> sourceURLs, std::string destination,
                              std::shared_ptr<KyFileOperationSession> session);

  const std::vector<std::filesystem::path>& sourceURLs() const { return sourceURLs_; }
  const std::string& destination() const { return destination_; }
  // Sum of the sources' sizes (the entry's own size for a folder; 0 when unreadable), fixed at creation.
  std::uint64_t totalFileSize() const { return totalFileSize_; }
  std::uint64_t processedFileSize() const { return processedFileSize_.load(); }
  // Problems met on the way, in order (unreadable sources, the archive's own failure).
  std::vector<platform::Error> errors() const;
  // True once main() has put a complete archive at the destination.
  bool archiveWritten() const { return archiveWritten_.load(); }

  std::shared_ptr<KyFileOperationCompressTaskDelegate> delegate() const;
  void setDelegate(const std::shared_ptr<KyFileOperationCompressTaskDelegate>& delegate);

  // The entry name for the n-th repeat of a file name (n >= 1): "x.jpg" gives "x_1.jpg"; "x" gives "x_1".
  static std::string repeatedEntryName(const std::string& fileName, int n);

  void main() override;
  void resume() override { runOnSession(); }

 private:
  void fail(platform::Error error);

  const std::vector<std::filesystem::path> sourceURLs_;
  const std::string destination_;
  const std::uint64_t totalFileSize_;
  std::atomic<std::uint64_t> processedFileSize_{0};
  std::atomic<bool> archiveWritten_{false};
  mutable std::mutex mu_;  // guards the two members below
  std::vector<platform::Error> errors_;
  std::weak_ptr<KyFileOperationCompressTaskDelegate> delegate_;
};
