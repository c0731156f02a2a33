/*
 * Queues tasks and brackets each run with calls to the session delegate. A factory hands the new
 * task this session; resuming the task leads to runTask(), which queues a closure that announces
 * the start, executes main() and reports the outcome. One mutex guards the configuration and the
 * weak delegate, and it is released before tasks or delegates are called.
 */
#include "Lumarch/Components/FileSystem/Operations/KyFileOperationSession.h"

#include "Lumarch/Components/FileSystem/Operations/KyFileOperationCompressTask.h"
#include "Lumarch/Components/FileSystem/Operations/KyFileOperationCopyTask.h"
#include "Lumarch/Components/FileSystem/Operations/KyFileOperationMoveTask.h"
#include "Lumarch/Components/FileSystem/Operations/KyFileOperationSyncTask.h"
#include "Lumarch/Components/FileSystem/Operations/KyFileOperationTask.h"

KyFileOperationSession::KyFileOperationSession(KyFileOperationSessionConfiguration configuration)
    : configuration_(std::move(configuration)) {}

std::shared_ptr<KyFileOperationSession> KyFileOperationSession::sharedSession() {
  // A function-local static is initialised once, even when several threads make the first call
  // together.
  static const std::shared_ptr<KyFileOperationSession> shared = [] {
    KyFileOperationSessionConfiguration config;
    config.setConcurrent(false);
    config.setDelegateQueue(platform::DispatchQueue::main());
    config.setQueue(platform::DispatchQueue::serial(kShareQueueLabel));
    return std::shared_ptr<KyFileOperationSession>(new KyFileOperationSession(std::move(config)));
  }();
  return shared;
}

std::shared_ptr<KyFileOperationSession> KyFileOperationSession::sessionWithConfiguration(
    const KyFileOperationSessionConfiguration& configuration,
    const std::shared_ptr<KyFileOperationSessionDelegate>& delegate) {
  auto session = std::shared_ptr<KyFileOperationSession>(new KyFileOperationSession(configuration));
  session->setDelegate(delegate);
  return session;
}

std::shared_ptr<KyFileOperationSessionDelegate> KyFileOperationSession::delegate() const {
  std::lock_guard<std::mutex> lock(mu_);
  return delegate_.lock();
}

void KyFileOperationSession::setDelegate(const std::shared_ptr<KyFileOperationSessionDelegate>& delegate) {
  std::lock_guard<std::mutex> lock(mu_);
  delegate_ = delegate;
}

KyFileOperationSessionConfiguration KyFileOperationSession::configuration() const {
  std::lock_guard<std::mutex> lock(mu_);
  return configuration_;
}

void KyFileOperationSession::setConfiguration(const KyFileOperationSessionConfiguration& configuration) {
  std::lock_guard<std::mutex> lock(mu_);
  configuration_ = configuration;
}

void KyFileOperationSession::onDelegateQueue(const std::function<void()>& block) const {
  // configuration() returns a copy and releases mu_, so the block may call delegate(), which locks
  // mu_ again.
  const platform::DispatchQueue queue = configuration().delegateQueue();
  // A synchronous call onto the serial queue already running would wait for itself, so the block
  // is run directly there. It also runs directly, on the calling thread, when no delegate queue is
  // set.
  if (!queue || queue.isCurrent()) {
    block();
  } else {
    queue.sync(block);
  }
}

void KyFileOperationSession::runTask(const std::shared_ptr<KyFileOperationTask>& task) {
  if (!task) return;
  // Needs a std::shared_ptr that already owns the session; the private constructor and the two
  // static makers see to that.
  auto self = shared_from_this();
  // The task queue is chosen now, so a later setConfiguration() does not move a scheduled task.
  // The delegate queue is read at each report and does follow such a change.
  configuration().queue().async([self, task] {
    if (auto d = self->delegate()) {
      // Capturing by reference works because onDelegateQueue() returns after the block has run.
      self->onDelegateQueue([&] {
        // Looked up again on the delegate queue: a delegate that went away meanwhile hears nothing.
        if (auto live = self->delegate()) live->fileOperationSessionTaskDidBegan(*self, *task);
      });
    }
    task->main();
    if (auto d = self->delegate()) {
      // The flag is read once, before the switch to the delegate queue, so a cancel that arrives
      // during that wait no longer changes the outcome. A cancel during the last item is reported
      // as cancelled, even though main() may have handled every item.
      const bool cancelled = task->isCancelled();
      self->onDelegateQueue([&] {
        auto live = self->delegate();
        if (!live) return;
        if (cancelled) {
          live->fileOperationSessionTaskDidCancelled(*self, *task);
        } else {
          live->fileOperationSessionTaskDidFinished(*self, *task);
        }
      });
    }
  });
}

std::shared_ptr<KyFileOperationCopyTask> KyFileOperationSession::fileCopyTaskWithSourceURLs(
    std::vector<std::filesystem::path> sourceURLs, const std::filesystem::path& destinationPath) {
  // As in the other factories, shared_from_this() throws std::bad_weak_ptr if no std::shared_ptr
  // owns the session.
  return std::make_shared<KyFileOperationCopyTask>(std::move(sourceURLs), destinationPath, shared_from_this());
}

std::shared_ptr<KyFileOperationMoveTask> KyFileOperationSession::fileMoveTaskWithSourceURLs(
    std::vector<std::filesystem::path> sourceURLs, const std::filesystem::path& destinationPath) {
  return std::make_shared<KyFileOperationMoveTask>(std::move(sourceURLs), destinationPath, shared_from_this());
}

std::shared_ptr<KyFileOperationCompressTask> KyFileOperationSession::fileCompressTaskWithSourceURLs(
    std::vector<std::filesystem::path> sourceURLs, const std::filesystem::path& destinationPath) {
  return std::make_shared<KyFileOperationCompressTask>(std::move(sourceURLs), destinationPath.string(),
                                                       shared_from_this());
}

std::shared_ptr<KyFileOperationSyncTask> KyFileOperationSession::fileSyncTaskWithSourcePath(
    std::string sourcePath, std::vector<std::shared_ptr<KyFileSystemItem>> sourceItems,
    std::string destinationDirectoryPath) {
  return std::make_shared<KyFileOperationSyncTask>(std::move(sourcePath), std::move(sourceItems),
                                                   std::move(destinationDirectoryPath), shared_from_this());
}
