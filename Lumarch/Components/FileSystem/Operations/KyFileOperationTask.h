#pragma once
// The base of every file task of a file-operation session (copy, move, folder sync, delete, compress; the device
// import task of the devices pages derives from it too). A task is made by a factory of its session, started once
// with resume(), runs main() on the session's queue and ends finished or cancelled:
//
//   made --resume()--> queued on the session --(its turn)--> main() running --> finished | cancelled
//
// cancel() may come from any thread at any time; it does not stop the item in hand: tasks look at the flag between
// items. A task cancelled before its turn still runs main(), which stops at its first item, and the session then
// reports it cancelled. Nothing restarts a task.
#include <atomic>
#include <memory>

class KyFileOperationSession;

class KyFileOperationTask : public std::enable_shared_from_this<KyFileOperationTask> {
 public:
  // Binds the session that runs the task (null: none; resume() then does nothing).
  explicit KyFileOperationTask(std::shared_ptr<KyFileOperationSession> session = nullptr);
  KyFileOperationTask(const KyFileOperationTask&) = delete;
  KyFileOperationTask& operator=(const KyFileOperationTask&) = delete;
  virtual ~KyFileOperationTask();

  // The task's work, on the session's queue; empty in the base.
  virtual void main() {}
  // Hands the task to its session (derived tasks); empty in the base.
  virtual void resume() {}
  // No task pauses.
  virtual void suspend() {}
  // Sets isCancelled(). Safe from any thread.
  virtual void cancel() { isCancelled_.store(true); }

  bool isCancelled() const { return isCancelled_.load(); }
  void setIsCancelled(bool cancelled) { isCancelled_.store(cancelled); }
  const std::shared_ptr<KyFileOperationSession>& session() const { return session_; }
  // Requires: the task has not been resumed (the session's queue reads it).
  void setSession(std::shared_ptr<KyFileOperationSession> session) { session_ = std::move(session); }

 protected:
  // resume() of the derived tasks: runTask() of the session with this task.
  void runOnSession();

 private:
  std::atomic<bool> isCancelled_{false};
  std::shared_ptr<KyFileOperationSession> session_;  // owned: the session lives while its tasks do
};
