/*
 * Keeps a locked count of running tasks: begin() raises it and returns a token, and releasing the
 * token's last copy calls end(), which lowers it.
 */
#include "Lumarch/Common/KyUserTaskTracker.h"

#include "platform/foundation/DispatchQueue.h"

KyUserTaskTracker& KyUserTaskTracker::shared() {
  static auto* tracker = new KyUserTaskTracker();  // tokens may still end during the program's exit
  return *tracker;
}

KyUserTaskTracker::Token KyUserTaskTracker::begin() {
  {
    std::lock_guard lock(mu_);
    ++running_;
  }
  // The token carries no data: its deleter ends the task.
  return Token(static_cast<void*>(this), [](void* self) { static_cast<KyUserTaskTracker*>(self)->end(); });
}

std::size_t KyUserTaskTracker::runningCount() const {
  std::lock_guard lock(mu_);
  return running_;
}

void KyUserTaskTracker::setIdleHandler(std::function<void()> handler) {
  std::lock_guard lock(mu_);
  idle_ = std::move(handler);
}

void KyUserTaskTracker::end() {
  // Copied under the lock but posted after it is released, so setIdleHandler() may replace the
  // handler meanwhile.
  std::function<void()> idle;
  {
    std::lock_guard lock(mu_);
    if (running_ > 0) --running_;
    if (running_ == 0) idle = idle_;
  }
  if (idle) platform::DispatchQueue::main().async(std::move(idle));
}
