#pragma once
// The second step of a shared instance: "make it, then start it". A shared instance is made in its function-local
// static, which calls out to nothing; its start (observing, starting monitors, restoring state, posting) runs
// afterwards through a StartOnce. What the start calls may ask for the shared instance again: on the starting
// thread that call gets the instance at once (started up to that point), so a synchronous notification whose
// observer reads the instance never waits on the initialiser it is inside of. Other threads wait until the start
// has ended. Safe from any thread; after the start one atomic read.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

class StartOnce {
 public:
  template <class F>
  void run(F&& start) {
    if (done_.load(std::memory_order_acquire)) return;
    {
      std::unique_lock lock(mu_);
      if (done_.load(std::memory_order_relaxed)) return;
      if (running_) {
        if (runner_ == std::this_thread::get_id()) return;  // called back from inside the start
        ended_.wait(lock, [this] { return done_.load(std::memory_order_relaxed); });
        return;
      }
      running_ = true;
      runner_ = std::this_thread::get_id();
    }
    struct End {
      StartOnce& once;
      ~End() {
        std::lock_guard lock(once.mu_);
        once.done_.store(true, std::memory_order_release);
        once.ended_.notify_all();
      }
    } end{*this};
    start();
  }
  bool hasStarted() const { return done_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> done_{false};
  std::mutex mu_;
  std::condition_variable ended_;
  bool running_ = false;
  std::thread::id runner_;
};

}  // namespace platform
