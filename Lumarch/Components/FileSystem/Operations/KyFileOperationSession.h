#pragma once
// Runs long file operations (copy or move onto a sidebar folder, compress into a zip archive, back a folder up,
// import from a device) as tasks, away from the main thread, and tells a session delegate when each task began and
// when it finished or was cancelled. Each task reports its per-item progress to its own delegate.
//
// One shared session serves the application: its queue is serial ("KyFileOperationSessionShareQueue"), so tasks
// run one at a time in the order they were resumed, and its delegate queue is the main queue. The file-system
// manager makes itself its delegate. Other sessions can be made with their own configuration (tests do).
//
// Threads: safe from any thread. The delegate is called synchronously on the delegate queue (the session's queue
// waits for it; at once when the delegate queue is the current one), so the delegate queue must never wait
// synchronously for the session's queue.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/DispatchQueue.h"

class KyFileOperationTask;
class KyFileOperationCopyTask;
class KyFileOperationMoveTask;
class KyFileOperationCompressTask;
class KyFileOperationSyncTask;
class KyFileSystemItem;

// How a session runs its tasks. A plain value: copies share the same queues.
class KyFileOperationSessionConfiguration {
 public:
  // Carried and copied; runTask() does not consult it (whether tasks overlap depends on the queue alone).
  bool concurrent() const { return concurrent_; }
  void setConcurrent(bool concurrent) { concurrent_ = concurrent; }
  // The queue tasks run on.
  const platform::DispatchQueue& queue() const { return queue_; }
  void setQueue(platform::DispatchQueue queue) { queue_ = std::move(queue); }
  // The queue the session delegate is called on.
  const platform::DispatchQueue& delegateQueue() const { return delegateQueue_; }
  void setDelegateQueue(platform::DispatchQueue queue) { delegateQueue_ = std::move(queue); }

 private:
  bool concurrent_ = false;
  platform::DispatchQueue queue_;
  platform::DispatchQueue delegateQueue_;
};

class KyFileOperationSession;

// Told of every task's begin, finish and cancel, on the session's delegate queue. Held weakly by the session.
class KyFileOperationSessionDelegate {
 public:
  virtual ~KyFileOperationSessionDelegate() = default;
  virtual void fileOperationSessionTaskDidBegan(KyFileOperationSession& session, KyFileOperationTask& task) = 0;
  virtual void fileOperationSessionTaskDidFinished(KyFileOperationSession& session, KyFileOperationTask& task) = 0;
  virtual void fileOperationSessionTaskDidCancelled(KyFileOperationSession& session, KyFileOperationTask& task) = 0;
};

class KyFileOperationSession : public std::enable_shared_from_this<KyFileOperationSession> {
 public:
  static constexpr const char* kShareQueueLabel = "KyFileOperationSessionShareQueue";

  // The shared session, made once: not concurrent, the serial queue kShareQueueLabel, the main queue as delegate
  // queue, no delegate until the file-system manager sets itself.
  static std::shared_ptr<KyFileOperationSession> sharedSession();
  // A new session with a copy of `configuration` and the delegate (held weakly; may be null).
  static std::shared_ptr<KyFileOperationSession> sessionWithConfiguration(
      const KyFileOperationSessionConfiguration& configuration,
      const std::shared_ptr<KyFileOperationSessionDelegate>& delegate);

  KyFileOperationSession(const KyFileOperationSession&) = delete;
  KyFileOperationSession& operator=(const KyFileOperationSession&) = delete;

  std::shared_ptr<KyFileOperationSessionDelegate> delegate() const;
  void setDelegate(const std::shared_ptr<KyFileOperationSessionDelegate>& delegate);
  // A copy of the configuration; setting one keeps a copy (queues are shared, the values are not).
  KyFileOperationSessionConfiguration configuration() const;
  void setConfiguration(const KyFileOperationSessionConfiguration& configuration);

  // Schedules the task on the session's queue and returns at once. Tasks call it from resume(); others do not.
  // The unit of work keeps the session and the task alive until it ends: began (delegate), main(), then finished
  // or cancelled (delegate) by the task's flag after main(). The delegate is looked up afresh at each step.
  void runTask(const std::shared_ptr<KyFileOperationTask>& task);

  // Task factories: new tasks bound to this session, not yet started.
  std::shared_ptr<KyFileOperationCopyTask> fileCopyTaskWithSourceURLs(std::vector<std::filesystem::path> sourceURLs,
                                                                      const std::filesystem::path& destinationPath);
  std::shared_ptr<KyFileOperationMoveTask> fileMoveTaskWithSourceURLs(std::vector<std::filesystem::path> sourceURLs,
                                                                      const std::filesystem::path& destinationPath);
  std::shared_ptr<KyFileOperationCompressTask> fileCompressTaskWithSourceURLs(
      std::vector<std::filesystem::path> sourceURLs, const std::filesystem::path& destinationPath);
  std::shared_ptr<KyFileOperationSyncTask> fileSyncTaskWithSourcePath(
      std::string sourcePath, std::vector<std::shared_ptr<KyFileSystemItem>> sourceItems,
      std::string destinationDirectoryPath);

 private:
  explicit KyFileOperationSession(KyFileOperationSessionConfiguration configuration);
  // Runs `block` on the delegate queue and waits for it (at once when that queue is the current one).
  void onDelegateQueue(const std::function<void()>& block) const;

  mutable std::mutex mu_;  // guards the two members below
  std::weak_ptr<KyFileOperationSessionDelegate> delegate_;
  KyFileOperationSessionConfiguration configuration_;
};
