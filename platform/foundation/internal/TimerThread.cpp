#include "platform/foundation/internal/TimerThread.h"

#include <pthread.h>

#include <thread>

namespace platform::detail {

TimerThread& TimerThread::shared() {
  static TimerThread* t = new TimerThread();  // leaked on purpose, like the worker pool
  return *t;
}

TimerThread::TimerThread() {
  std::thread([this] { threadMain(); }).detach();
}

void TimerThread::schedule(Clock::time_point when, std::function<void()> fire) {
  std::lock_guard lk(mu_);
  const bool earliest = heap_.empty() || when < heap_.top().when;
  heap_.push(Entry{when, nextSeq_++, std::move(fire)});
  if (earliest) cv_.notify_one();
}

void TimerThread::threadMain() {
  pthread_setname_np(pthread_self(), "dispatch-timers");
  std::unique_lock lk(mu_);
  for (;;) {
    if (heap_.empty()) {
      cv_.wait(lk, [this] { return !heap_.empty(); });
      continue;
    }
    const auto when = heap_.top().when;
    if (Clock::now() < when) {
      cv_.wait_until(lk, when);
      continue;  // the earliest entry may have changed meanwhile
    }
    auto fire = std::move(const_cast<Entry&>(heap_.top()).fire);
    heap_.pop();
    lk.unlock();
    fire();
    fire = nullptr;
    lk.lock();
  }
}

}  // namespace platform::detail
