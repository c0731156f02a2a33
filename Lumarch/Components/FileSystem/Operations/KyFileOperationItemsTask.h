#pragma once
// What the copy and move tasks share: sources and their destinations in the same order, the byte counts, the
// failures, and the walk over the items with its cancel rule. Not made on its own.
//
// Counters and the failure list may be read from any thread (the progress delegates read them inside their
// callbacks on the session's queue; pages read them after the task ended).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "Lumarch/Components/FileSystem/Operations/KyFileOperationTask.h"
#include "platform/foundation/Error.h"

class KyFileOperationItemsTask : public KyFileOperationTask {
 public:
  const std::vector<std::filesystem::path>& sourceURLs() const { return sourceURLs_; }
  const std::vector<std::filesystem::path>& destinationURLs() const { return destinationURLs_; }
  // The target folder when the task was made for a folder; nothing otherwise.
  const std::optional<std::filesystem::path>& destinationDirectoryURL() const { return destinationDirectoryURL_; }
  // The sum of the sources' sizes, fixed at creation (a folder counts its own entry's size, not its contents).
  std::uint64_t totalFileSize() const { return totalFileSize_; }
  std::uint64_t processedFileSize() const { return processedFileSize_.load(); }
  // One error per item that could not be handled (refused at an existing destination, vanished, unwritable
  // target...), in the order of failure; userInfo "source" and "destination" name the item.
  std::vector<platform::Error> errors() const;
  // Items handled successfully so far.
  std::int64_t succeededCount() const { return succeeded_.load(); }

  void resume() override { runOnSession(); }

 protected:
  // For a folder: each destination is the folder's local path plus the source's last path component.
  KyFileOperationItemsTask(std::vector<std::filesystem::path> sourceURLs,
                           const std::filesystem::path& destinationDirectoryURL,
                           std::shared_ptr<KyFileOperationSession> session);
  // Pairs given by the caller; the counts must match (the factories check).
  KyFileOperationItemsTask(std::vector<std::filesystem::path> sourceURLs,
                           std::vector<std::filesystem::path> destinationURLs,
                           std::shared_ptr<KyFileOperationSession> session);

  // The size attribute of the entry at the local path of `url`; 0 when it cannot be read.
  static std::uint64_t sizeAt(const std::filesystem::path& url);

  // The walk: for each item in order, `transfer` (which fills the error on failure), then the size (of the
  // source, or with `sizeAtDestination` of whatever is at the destination afterwards) is counted and `report`
  // gets (done, all). A cancel seen before an item lets that item be handled and stops after it.
  void runItems(const std::function<bool(const std::filesystem::path&, const std::filesystem::path&,
                                         platform::Error*)>& transfer,
                bool sizeAtDestination, const std::function<void(std::int64_t, std::int64_t)>& report);

 private:
  const std::vector<std::filesystem::path> sourceURLs_;
  const std::vector<std::filesystem::path> destinationURLs_;
  const std::optional<std::filesystem::path> destinationDirectoryURL_;
  const std::uint64_t totalFileSize_;
  std::atomic<std::uint64_t> processedFileSize_{0};
  std::atomic<std::int64_t> succeeded_{0};
  mutable std::mutex errorsMu_;  // guards errors_
  std::vector<platform::Error> errors_;
};
