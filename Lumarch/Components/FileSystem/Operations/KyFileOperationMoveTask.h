#pragma once
// Moves files or folders into a folder, one item after another: every drag onto a sidebar folder that is not a
// copy.
//
// Nothing at a destination is ever replaced: an item whose destination exists stays where it was. Within one file
// system a move is a rename; across file systems the item is copied under a temporary name, checked, renamed into
// place, and only then is the original removed, so no photo is ever lost half-way. Files inside a Photos library
// bundle are copied, not moved: taking them out would break the library. A refused or failed item is still counted
// and reported like the others (its size is whatever lies at the destination afterwards, 0 for nothing); its error
// is kept in errors(), and succeededCount() tells whether anything moved at all, so that a caller announces
// nothing for a move that failed.
#include <cstdint>
#include <memory>

#include "Lumarch/Components/FileSystem/Operations/KyFileOperationItemsTask.h"

class KyFileOperationMoveTask;

// Progress of a move task, called on the session's queue. Held weakly.
class KyFileOperationMoveTaskDelegate {
 public:
  virtual ~KyFileOperationMoveTaskDelegate() = default;
  virtual void fileOperationMoveTask(KyFileOperationMoveTask& task, std::int64_t didMoveItemCount,
                                     std::int64_t totalCount) = 0;
};

class KyFileOperationMoveTask : public KyFileOperationItemsTask {
 public:
  // Moves each source into `destinationDirectoryURL` under its own last path component (the session factory).
  KyFileOperationMoveTask(std::vector<std::filesystem::path> sourceURLs,
                          const std::filesystem::path& destinationDirectoryURL,
                          std::shared_ptr<KyFileOperationSession> session);
  // Moves each source to the destination at the same index; null when the counts differ.
  static std::shared_ptr<KyFileOperationMoveTask> createWithDestinationURLs(
      std::vector<std::filesystem::path> sourceURLs, std::vector<std::filesystem::path> destinationURLs,
      std::shared_ptr<KyFileOperationSession> session);

  // True when `path` lies inside a Photos library bundle (a folder named "*.photoslibrary" above it).
  static bool isInsidePhotosLibrary(const std::filesystem::path& path);

  std::shared_ptr<KyFileOperationMoveTaskDelegate> delegate() const;
  void setDelegate(const std::shared_ptr<KyFileOperationMoveTaskDelegate>& delegate);

  // For each item: move, count the size found at the destination, report (item number, item count).
  void main() override;

 private:
  struct PairsTag {};
  KyFileOperationMoveTask(PairsTag, std::vector<std::filesystem::path> sourceURLs,
                          std::vector<std::filesystem::path> destinationURLs,
                          std::shared_ptr<KyFileOperationSession> session);

  mutable std::mutex delegateMu_;  // guards delegate_
  std::weak_ptr<KyFileOperationMoveTaskDelegate> delegate_;
};
