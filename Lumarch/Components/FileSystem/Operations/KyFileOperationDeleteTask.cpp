/*
 * Trashes the listed paths in order and collects one error for each path that stays where it is.
 * main() is the one writer of the error list; errors() copies that list under the mutex that also
 * guards the weak delegate. A path below a Photos library gets an EPERM error without the Trash
 * being asked.
 */
#include "Lumarch/Components/FileSystem/Operations/KyFileOperationDeleteTask.h"

#include <cerrno>

#include "Lumarch/Components/FileSystem/Operations/KyFileOperationMoveTask.h"
#include "platform/system/Trash.h"

namespace fs = std::filesystem;

KyFileOperationDeleteTask::KyFileOperationDeleteTask(std::vector<fs::path> toDeleteURLs,
                                                     std::shared_ptr<KyFileOperationSession> session)
    : KyFileOperationTask(std::move(session)), toDeleteURLs_(std::move(toDeleteURLs)) {}

std::vector<platform::Error> KyFileOperationDeleteTask::errors() const {
  std::lock_guard<std::mutex> lock(mu_);
  return errors_;
}

std::shared_ptr<KyFileOperationDeleteTaskDelegate> KyFileOperationDeleteTask::delegate() const {
  std::lock_guard<std::mutex> lock(mu_);
  return delegate_.lock();
}

void KyFileOperationDeleteTask::setDelegate(const std::shared_ptr<KyFileOperationDeleteTaskDelegate>& delegate) {
  std::lock_guard<std::mutex> lock(mu_);
  delegate_ = delegate;
}

void KyFileOperationDeleteTask::main() {
  const platform::Trash trash;
  const auto count = static_cast<std::int64_t>(toDeleteURLs_.size());
  for (std::int64_t i = 0; i < count; ++i) {
    // Read before the item is handled, so a cancel during item 2 of 5 is noticed at item 3, which
    // is still trashed and reported before the loop ends.
    const bool stopAfterThis = isCancelled();
    const fs::path& url = toDeleteURLs_[static_cast<std::size_t>(i)];
    platform::Error error;
    bool trashed = false;
    if (KyFileOperationMoveTask::isInsidePhotosLibrary(url)) {
      error = platform::Error::posix(EPERM, url.string());
      error.message = "files inside a Photos library are not trashed one by one";
    } else {
      trashed = trash.trashItem(url, &error).has_value();
    }
    if (!trashed) {
      error.userInfo["path"] = url.string();
      std::lock_guard<std::mutex> lock(mu_);
      errors_.push_back(std::move(error));
    }
    // delegate() locks mu_, which is not recursive, so the lock taken for the error list must be
    // released first.
    if (auto d = delegate()) d->fileOperationDeleteTask(*this, i + 1, count);
    if (stopAfterThis) break;
  }
}
