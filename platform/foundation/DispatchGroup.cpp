#include "platform/foundation/DispatchGroup.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/foundation/internal/WorkerPool.h"

namespace platform {

struct DispatchGroup::State {
  std::mutex mu;  // guards count and notifies
  std::condition_variable cv;
  long count = 0;
  std::vector<std::pair<DispatchQueue, Block>> notifies;
};

DispatchGroup::DispatchGroup() : d_(std::make_shared<State>()) {}

void DispatchGroup::enter() const {
  std::lock_guard lk(d_->mu);
  ++d_->count;
}

void DispatchGroup::leave() const {
  std::lock_guard lk(d_->mu);
  if (d_->count == 0) {
    std::fprintf(stderr, "dispatch: DispatchGroup::leave() without enter(); ignored\n");
    return;
  }
  if (--d_->count > 0) return;
  // Submitted before the lock is let go, so that a wait() that returns has its notify blocks queued behind it.
  // Submitting takes only queue locks, which never wait for a group.
  for (auto& [queue, block] : d_->notifies) queue.async(std::move(block));
  d_->notifies.clear();
  d_->cv.notify_all();
}

void DispatchGroup::async(const DispatchQueue& queue, Block block) const {
  enter();
  if (!queue || !block) {
    leave();
    if (!queue) queue.async(nullptr);  // reports the null queue
    return;
  }
  queue.async([group = *this, block = std::move(block)] {
    struct Leave {
      const DispatchGroup& g;
      ~Leave() { g.leave(); }
    } leave{group};
    block();
  });
}

void DispatchGroup::notify(const DispatchQueue& queue, Block block) const {
  {
    std::lock_guard lk(d_->mu);
    if (d_->count > 0) {
      d_->notifies.emplace_back(queue, std::move(block));
      return;
    }
  }
  queue.async(std::move(block));
}

bool DispatchGroup::wait(double timeoutSeconds) const {
  std::unique_lock lk(d_->mu);
  if (d_->count == 0) return true;
  if (!(timeoutSeconds > 0)) return false;
  detail::BlockingScope blocking;
  if (std::isinf(timeoutSeconds)) {
    d_->cv.wait(lk, [this] { return d_->count == 0; });
    return true;
  }
  const auto limit =
      std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(std::min(timeoutSeconds, 1e9)));
  return d_->cv.wait_until(lk, limit, [this] { return d_->count == 0; });
}

}  // namespace platform
