#pragma once
// The reporter's stand-in for the global queues: a few worker threads for asynchronous work and a timer list for
// delayed work. Tasks run in no particular order across workers. Workers are started as work arrives that finds
// none waiting, up to `workers` (the program's launch does not pay for threads a quiet reporter never uses).
// Destruction drops delayed tasks that have not started and waits for running ones.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace fenlow {

// Safe from any thread, a task included (tasks may post more work). A task must not throw.
class FenlowDispatcher {
 public:
  // Starts no thread; `workers` bounds how many are ever started.
  explicit FenlowDispatcher(int workers = 4);
  // Drops the delayed tasks, lets the workers finish the queued ones and joins them.
  ~FenlowDispatcher();
  FenlowDispatcher(const FenlowDispatcher&) = delete;
  FenlowDispatcher& operator=(const FenlowDispatcher&) = delete;

  // Queues `task` to run on a worker, never inside this call; dropped after shutdown.
  void async(std::function<void()> task);
  // Runs `task` on a worker no sooner than `seconds` from now (steady clock); dropped after shutdown.
  void after(double seconds, std::function<void()> task);

  // For tests: the delays (seconds, as scheduled) of the delayed tasks not yet started; running them now.
  std::vector<double> pendingDelays() const;
  void fireDelayedNow();
  // Waits until no task is queued or running (delayed ones aside); false after `bound`.
  bool waitIdle(std::chrono::milliseconds bound);
  // From now on tasks are dropped; waits up to `bound` for the running ones (process exit).
  void shutdown(std::chrono::milliseconds bound);

 private:
  void work();
  // Starts workers while work is waiting that no free worker will take, up to the limit. Under mu_.
  void startWorkerIfNeededLocked();
  using Clock = std::chrono::steady_clock;
  struct Delayed {
    double seconds;
    std::function<void()> task;
  };
  mutable std::mutex mu_;  // guards everything below
  // Wakes workers for new or earlier work; idleCv_ wakes waitIdle and shutdown when running_ drops to 0.
  std::condition_variable cv_;
  std::condition_variable idleCv_;
  // Tasks due now, taken from the front.
  std::vector<std::function<void()>> ready_;
  // Delayed tasks by due time; a worker moves them to ready_ when due.
  std::multimap<Clock::time_point, Delayed> delayed_;
  // Tasks being run now.
  int running_ = 0;
  int free_ = 0;  // workers started and not running a task
  const std::size_t maxWorkers_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace fenlow
