/*
 * Counts permits under one mutex and parks callers on a condition variable while none is left. A
 * signal adds its permit to the count itself, and a woken waiter takes one only after rechecking
 * the count, so a wake-up carries no permit of its own.
 */
#include "platform/foundation/DispatchSemaphore.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "platform/foundation/internal/WorkerPool.h"

namespace platform {

struct DispatchSemaphore::State {
  std::mutex mu;  // guards count and waiters
  std::condition_variable cv;
  long count = 0;
  long waiters = 0;
};

DispatchSemaphore::DispatchSemaphore(long value) : d_(std::make_shared<State>()) { d_->count = value > 0 ? value : 0; }

bool DispatchSemaphore::signal() const {
  std::lock_guard lk(d_->mu);
  ++d_->count;
  if (d_->waiters == 0) return false;
  d_->cv.notify_one();
  return true;
}

bool DispatchSemaphore::wait(double timeoutSeconds) const {
  std::unique_lock lk(d_->mu);
  if (d_->count > 0) {
    --d_->count;
    return true;
  }
  // Negated so that NaN returns at once too, like zero and negative timeouts.
  if (!(timeoutSeconds > 0)) return false;
  detail::BlockingScope blocking;
  ++d_->waiters;
  bool got;
  if (std::isinf(timeoutSeconds)) {
    d_->cv.wait(lk, [this] { return d_->count > 0; });
    got = true;
  } else {
    // The cap, about 31 years, keeps the conversion to clock ticks from overflowing.
    const auto limit =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(std::min(timeoutSeconds, 1e9)));
    got = d_->cv.wait_until(lk, limit, [this] { return d_->count > 0; });
  }
  --d_->waiters;
  if (got) --d_->count;
  return got;
}

}  // namespace platform
