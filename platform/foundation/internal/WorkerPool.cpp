#include "platform/foundation/internal/WorkerPool.h"

#include "platform/foundation/ExitHold.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>

namespace platform::detail {
namespace {

thread_local bool tlsOnWorker = false;

// How long a worker above the normal width stays parked before it exits.
constexpr auto kExtraIdleLifetime = std::chrono::seconds(10);

int machineWidth() {
  const unsigned n = std::thread::hardware_concurrency();
  return std::max(2, static_cast<int>(n));
}

}  // namespace

// Lives in the main thread's thread-local storage, whose destructors exit() runs before every static destructor and
// atexit handler: its destructor is the first thing the process's end does.
class ExitGate {
 public:
  ExitGate() : pid_(getpid()) {}
  // A forked child inherits the thread's storage, the gate included, but none of the workers: it waits for nothing
  // (and never takes the pool's lock, which another thread may have held at the fork).
  ~ExitGate() {
    if (getpid() == pid_) WorkerPool::shared().waitForWorkAtExit();
  }
  ExitGate(const ExitGate&) = delete;
  ExitGate& operator=(const ExitGate&) = delete;

 private:
  const pid_t pid_;
};

namespace {

// Sets up the gate the first time work is queued from the main thread (the thread whose id is the process's).
void armExitGateFromThisThread() {
  thread_local bool checked = false;
  if (checked) return;
  checked = true;
  if (static_cast<pid_t>(syscall(SYS_gettid)) != getpid()) return;
  static thread_local ExitGate gate;
  (void)&gate;
}

}  // namespace

WorkerPool& WorkerPool::shared() {
  static WorkerPool* pool = new WorkerPool();  // leaked on purpose: detached workers outlive static destruction
  return *pool;
}

WorkerPool::WorkerPool() : width_(machineWidth()), maxThreads_(std::max(64, 4 * machineWidth())) {}

bool WorkerPool::onWorker() { return tlsOnWorker; }

int WorkerPool::threadCount() {
  std::lock_guard lk(mu_);
  return threads_;
}

int WorkerPool::idleCount() {
  std::lock_guard lk(mu_);
  return idle_;
}

void WorkerPool::submit(Task task, int band) {
  armExitGateFromThisThread();
  band = std::clamp(band, 0, kBands - 1);
  int wakes;
  {
    std::lock_guard lk(mu_);
    ready_[band].push_back(std::move(task));
    ++readyCount_;
    wakes = startWorkersLocked();
  }
  // Woken outside the lock, so that a woken worker does not at once block on it.
  while (wakes-- > 0) cv_.notify_one();
}

// Starts one more worker (a wake token for a parked one, or a new thread) when work waits, no worker is already on
// its way and fewer than the width are running. Returns how many parked workers the caller must notify (0 or 1).
int WorkerPool::startWorkersLocked() {
  // One worker on its way at a time: it starts the next when it takes its task and work is still waiting. A burst
  // of tiny tasks then wakes only as many workers as keep finding work, not one per task.
  if (starting_ > 0 || readyCount_ == 0) return 0;
  if (threads_ - idle_ - blocked_ >= width_) return 0;  // enough workers running
  if (idle_ > 0) {
    --idle_;
    ++wakeTokens_;
    ++starting_;
    return 1;
  }
  if (threads_ < maxThreads_) {
    try {
      std::thread([this] { workerMain(); }).detach();
      ++threads_;
      ++starting_;
    } catch (const std::system_error& e) {
      // Out of threads: the work waits for a running worker instead.
      std::fprintf(stderr, "dispatch: cannot start a worker thread: %s\n", e.what());
    }
  }
  return 0;
}

void WorkerPool::workerMain() {
  tlsOnWorker = true;
  pthread_setname_np(pthread_self(), "dispatch-worker");
  std::unique_lock lk(mu_);
  bool starting = true;  // counted in starting_ until it takes a task or parks
  for (;;) {
    if (readyCount_ > 0) {
      Task task;
      for (auto& band : ready_) {
        if (!band.empty()) {
          task = std::move(band.front());
          band.pop_front();
          break;
        }
      }
      --readyCount_;
      ++running_;
      int wakes = 0;
      if (starting) {
        --starting_;
        starting = false;
        wakes = startWorkersLocked();  // pass the wake-up on while work is waiting
      }
      lk.unlock();
      while (wakes-- > 0) cv_.notify_one();
      try {
        task();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "dispatch: uncaught exception in a task: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "dispatch: uncaught exception in a task\n");
      }
      task = nullptr;  // destroy captured state outside the lock
      lk.lock();
      --running_;
      if (exiting_) settled_.notify_all();
      continue;
    }
    if (starting) {
      --starting_;
      starting = false;
    }
    ++idle_;
    const bool woken = cv_.wait_for(lk, kExtraIdleLifetime, [this] { return wakeTokens_ > 0; });
    if (woken) {
      --wakeTokens_;  // the waker already took us off idle_
      starting = true;
      continue;
    }
    if (threads_ > width_) {
      --idle_;
      --threads_;
      return;
    }
    --idle_;  // stay: park again
  }
}

void WorkerPool::willBlock() {
  int wakes;
  {
    std::lock_guard lk(mu_);
    ++blocked_;
    wakes = startWorkersLocked();
    if (exiting_) settled_.notify_all();
  }
  while (wakes-- > 0) cv_.notify_one();
}

void WorkerPool::didUnblock() {
  std::lock_guard lk(mu_);
  --blocked_;
}

void WorkerPool::waitForWorkAtExit() {
  std::unique_lock lk(mu_);
  exiting_ = true;
  // The pool works on as usual meanwhile: the tasks that run now may queue more, and a static object's destructor
  // may wait for queued work. A task parked in one of our waits is not waited for (it may wait for this thread).
  const bool settled = settled_.wait_for(lk, std::chrono::duration<double>(kExitWaitSeconds),
                                         [this] { return readyCount_ == 0 && running_ - blocked_ <= 0; });
  if (!settled)
    std::fprintf(stderr, "dispatch: work still running at exit after %g s; exiting anyway\n", kExitWaitSeconds);
}

BlockingScope::BlockingScope() : active_(WorkerPool::onWorker()) {
  if (active_) WorkerPool::shared().willBlock();
}

BlockingScope::~BlockingScope() {
  if (active_) WorkerPool::shared().didUnblock();
}

}  // namespace platform::detail

namespace platform {

ExitHold::ExitHold() {
  auto& pool = detail::WorkerPool::shared();
  std::lock_guard lk(pool.mu_);
  ++pool.running_;
}

ExitHold::~ExitHold() {
  auto& pool = detail::WorkerPool::shared();
  std::lock_guard lk(pool.mu_);
  --pool.running_;
  if (pool.exiting_) pool.settled_.notify_all();
}

}  // namespace platform
