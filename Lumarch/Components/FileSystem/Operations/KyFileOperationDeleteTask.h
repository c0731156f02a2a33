#pragma once
// Moves files to the desktop Trash, one after another (the freedesktop.org Trash, where the file manager can put
// them back). Nothing in the application makes one at present: the pages trash files through the file-system
// manager.
//
// A file that cannot be trashed stays where it was and its error is kept in errors(); files inside a Photos library
// bundle are refused (taking them out would break the library). Every item is reported, failed or not.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "Lumarch/Components/FileSystem/Operations/KyFileOperationTask.h"
#include "platform/foundation/Error.h"

class KyFileOperationDeleteTask;

// Progress of a delete task, called on the session's queue. Held weakly.
class KyFileOperationDeleteTaskDelegate {
 public:
  virtual ~KyFileOperationDeleteTaskDelegate() = default;
  virtual void fileOperationDeleteTask(KyFileOperationDeleteTask& task, std::int64_t didDeletedItemCount,
                                       std::int64_t totalCount) = 0;
};

class KyFileOperationDeleteTask : public KyFileOperationTask {
 public:
  KyFileOperationDeleteTask(std::vector<std::filesystem::path> toDeleteURLs,
                            std::shared_ptr<KyFileOperationSession> session);

  const std::vector<std::filesystem::path>& toDeleteURLs() const { return toDeleteURLs_; }
  // One error per file left in place (userInfo "path").
  std::vector<platform::Error> errors() const;

  std::shared_ptr<KyFileOperationDeleteTaskDelegate> delegate() const;
  void setDelegate(const std::shared_ptr<KyFileOperationDeleteTaskDelegate>& delegate);

  // For each file: trash it, report (item number, item count); a cancel stops after the item in hand.
  void main() override;
  void resume() override { runOnSession(); }

 private:
  const std::vector<std::filesystem::path> toDeleteURLs_;
  mutable std::mutex mu_;  // guards the two members below
  std::vector<platform::Error> errors_;
  std::weak_ptr<KyFileOperationDeleteTaskDelegate> delegate_;
};
