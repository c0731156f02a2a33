#pragma once
// A timer source: runs its handler on a queue when a deadline passes, once or repeatedly.
//
//   DispatchTimer t(DispatchQueue::main());
//   t.setEventHandler([] { ... });
//   t.schedule(0.5, 2.0);  // first after 0.5 s, then every 2 s
//   t.start();
//
// The handler never runs twice at once, also on a concurrent queue: fires that come while it is queued or running
// are merged into one more run. After cancel() no further handler run starts; the cancel handler (if any) is then
// submitted to the queue once. Destroying the timer cancels it. The object itself is confined to its owner's
// thread; the handlers run on the queue.
//
// Suspending holds the handler back: fires that come while the timer is suspended become one run when it is
// resumed (at once when a fire is pending, else at the next date of its schedule). Suspensions count: each
// suspend() needs its resume(). Cancelling a suspended timer is allowed.
#include <functional>
#include <memory>

#include "platform/foundation/DispatchQueue.h"

namespace platform {

class DispatchTimer {
 public:
  using Block = DispatchQueue::Block;

  explicit DispatchTimer(DispatchQueue queue);
  DispatchTimer(DispatchTimer&&) noexcept;
  DispatchTimer& operator=(DispatchTimer&&) noexcept;
  DispatchTimer(const DispatchTimer&) = delete;
  DispatchTimer& operator=(const DispatchTimer&) = delete;
  ~DispatchTimer();

  void setEventHandler(Block handler);
  void setCancelHandler(Block handler);
  // First fire `startAfterSeconds` from now, then every `intervalSeconds` (not positive: fire once). Takes effect
  // at start(), or at once when already started (replacing the previous schedule and dropping a fire held back
  // by a suspension). `leewaySeconds` is how late a fire may come so the system can group wake-ups; fires here
  // come on time, so it only records the caller's tolerance.
  void schedule(double startAfterSeconds, double intervalSeconds, double leewaySeconds = 0);
  double leeway() const;
  // Starts firing. A timer that was never scheduled fires once, at once.
  void start();
  // See above. resume() on a timer that was never started and is not suspended starts it (as start() does);
  // more resumes than suspends are ignored.
  void suspend();
  void resume();
  bool isSuspended() const;
  void cancel();
  bool isCancelled() const;

 private:
  struct State;
  std::shared_ptr<State> d_;
};

}  // namespace platform
