#pragma once
// The one pool of worker threads behind every dispatch queue and operation queue. Internal to platform/foundation.
//
// Work comes in four priority bands (0 high .. 3 background); a free worker always takes the oldest item of the
// highest non-empty band. The pool keeps about as many workers running as the machine has processors. A worker that
// blocks in one of our waits (a sync submission, a semaphore, a group, an operation) says so through BlockingScope,
// and the pool starts another worker when work is waiting, so blocking never starves the pool; a hard cap bounds the
// thread count. Idle workers park on a condition variable; those above the normal width exit after a while idle.
// At the process's exit the exit first waits, within a bound, for the pool's work to drain (ExitHold.h).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace platform {
class ExitHold;
}

namespace platform::detail {

class WorkerPool {
 public:
  using Task = std::function<void()>;
  static constexpr int kBands = 4;

  // The process-wide pool; never destroyed (workers may still run while static objects are torn down).
  static WorkerPool& shared();

  // Queues `task` in `band` (clamped to 0..3). Safe from any thread. The task runs later on a worker thread.
  void submit(Task task, int band);

  // True on a pool worker thread.
  static bool onWorker();

  int width() const { return width_; }

  // Counters for tests and diagnostics: live threads and threads currently parked.
  int threadCount();
  int idleCount();

 private:
  friend class BlockingScope;
  friend class ExitGate;
  friend class ::platform::ExitHold;
  WorkerPool();
  void workerMain();
  int startWorkersLocked();
  void willBlock();
  void didUnblock();
  // Called once, as the main thread exits: waits (bounded) until no task is queued or running and no ExitHold lives.
  void waitForWorkAtExit();

  const int width_;       // workers we aim to keep running (the processor count, at least 2)
  const int maxThreads_;  // hard cap, blocked workers included

  std::mutex mu_;  // guards everything below
  std::condition_variable cv_;
  std::deque<Task> ready_[kBands];
  std::size_t readyCount_ = 0;
  int threads_ = 0;     // live worker threads
  int idle_ = 0;        // parked and not yet handed a wake token
  int starting_ = 0;    // woken or spawned, not yet running a task (at most one: wake-ups are chained)
  int blocked_ = 0;     // inside a BlockingScope
  int wakeTokens_ = 0;  // wake-ups handed to parked workers
  int running_ = 0;     // tasks taken and not yet finished (blocked ones included), plus live ExitHolds
  bool exiting_ = false;             // the exit waits on settled_
  std::condition_variable settled_;  // signalled, once exiting_, as tasks end, block or holds go
};

// Marks the calling worker as blocked for the scope's lifetime (no effect off the pool). Put one around every wait
// that a task may perform, so that the pool can keep the other queues moving meanwhile.
class BlockingScope {
 public:
  BlockingScope();
  ~BlockingScope();
  BlockingScope(const BlockingScope&) = delete;
  BlockingScope& operator=(const BlockingScope&) = delete;

 private:
  bool active_;
};

}  // namespace platform::detail
