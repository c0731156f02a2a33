#pragma once
// Copies files or folders into a folder, one item after another, for a drag onto a sidebar folder that asks for a
// copy (or whose target is on an external disk) and for device images copied into a folder.
//
// Nothing at a destination is ever replaced or renamed: an item whose destination exists is refused and the
// existing item stays as it was. Each copy is made under a hidden temporary name in the target folder and renamed
// into place when complete, so a failure or a crash never leaves half a file under the final name. A refused or
// failed item is still counted and reported like the others; its error is kept in errors().
#include <cstdint>
#include <memory>

#include "Lumarch/Components/FileSystem/Operations/KyFileOperationItemsTask.h"

class KyFileOperationCopyTask;

// Progress of a copy task, called on the session's queue (a background queue for the shared session); a delegate
// that updates the screen moves to the main thread itself. Held weakly.
class KyFileOperationCopyTaskDelegate {
 public:
  virtual ~KyFileOperationCopyTaskDelegate() = default;
  virtual void fileOperationCopyTask(KyFileOperationCopyTask& task, std::int64_t didCopyItemCount,
                                     std::int64_t totalCount) = 0;
};

class KyFileOperationCopyTask : public KyFileOperationItemsTask {
 public:
  // Copies each source into `destinationDirectoryURL` under its own last path component (the session factory).
  KyFileOperationCopyTask(std::vector<std::filesystem::path> sourceURLs,
                          const std::filesystem::path& destinationDirectoryURL,
                          std::shared_ptr<KyFileOperationSession> session);
  // Copies each source to the destination at the same index; null when the counts differ.
  static std::shared_ptr<KyFileOperationCopyTask> createWithDestinationURLs(
      std::vector<std::filesystem::path> sourceURLs, std::vector<std::filesystem::path> destinationURLs,
      std::shared_ptr<KyFileOperationSession> session);

  std::shared_ptr<KyFileOperationCopyTaskDelegate> delegate() const;
  void setDelegate(const std::shared_ptr<KyFileOperationCopyTaskDelegate>& delegate);

  // For each item: copy, count the source's size, report (item number, item count).
  void main() override;

 private:
  struct PairsTag {};
  KyFileOperationCopyTask(PairsTag, std::vector<std::filesystem::path> sourceURLs,
                          std::vector<std::filesystem::path> destinationURLs,
                          std::shared_ptr<KyFileOperationSession> session);

  mutable std::mutex delegateMu_;  // guards delegate_
  std::weak_ptr<KyFileOperationCopyTaskDelegate> delegate_;
};
