#pragma once
// A mutex of four bytes, for objects made by the hundred thousand (a large folder's file nodes and image records),
// where std::mutex's 40 bytes each add up to tens of megabytes. An uncontended lock or unlock is one atomic
// operation; a waiter sleeps in the kernel (std::atomic wait and notify: a futex on Linux), so the lock may be held
// across a file read. Not recursive, no owner checks. Meets Lockable: std::lock_guard, std::unique_lock and
// std::scoped_lock of several take it (std::condition_variable does not; use std::condition_variable_any).
//
// The state: 0 free, 1 held, 2 held and perhaps waited for (the unlock then wakes one waiter).
#include <atomic>
#include <cstdint>

namespace platform {

class CompactMutex {
 public:
  CompactMutex() = default;
  CompactMutex(const CompactMutex&) = delete;
  CompactMutex& operator=(const CompactMutex&) = delete;

  void lock() noexcept {
    std::uint32_t seen = 0;
    if (state_.compare_exchange_strong(seen, 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
    // Held: mark it waited for, and sleep until an unlock finds it free for us.
    if (seen != 2) seen = state_.exchange(2, std::memory_order_acquire);
    while (seen != 0) {
      state_.wait(2, std::memory_order_relaxed);
      seen = state_.exchange(2, std::memory_order_acquire);
    }
  }
  bool try_lock() noexcept {
    std::uint32_t seen = 0;
    return state_.compare_exchange_strong(seen, 1, std::memory_order_acquire, std::memory_order_relaxed);
  }
  void unlock() noexcept {
    if (state_.exchange(0, std::memory_order_release) == 2) state_.notify_one();
  }

 private:
  std::atomic<std::uint32_t> state_{0};
};

static_assert(sizeof(CompactMutex) == 4);

}  // namespace platform
