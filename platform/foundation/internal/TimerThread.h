#pragma once
// One thread that fires deadlines for the dispatch layer (after(), timer sources). Internal to platform/foundation.
// A fired callback runs on this thread and must only hand work on (submit to a queue); it must never block.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <vector>

namespace platform::detail {

class TimerThread {
 public:
  using Clock = std::chrono::steady_clock;

  static TimerThread& shared();  // never destroyed

  // Runs `fire` on the timer thread at `when` (at once if it has passed). Safe from any thread.
  void schedule(Clock::time_point when, std::function<void()> fire);

 private:
  TimerThread();
  void threadMain();

  struct Entry {
    Clock::time_point when;
    std::uint64_t seq;  // keeps equal deadlines in submission order
    std::function<void()> fire;
    bool operator>(const Entry& o) const { return when != o.when ? when > o.when : seq > o.seq; }
  };

  std::mutex mu_;  // guards heap_ and nextSeq_
  std::condition_variable cv_;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap_;
  std::uint64_t nextSeq_ = 0;
};

}  // namespace platform::detail
