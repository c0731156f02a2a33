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
  // at start(), or at once when already started (replacing the previous schedule).
  void schedule(double startAfterSeconds, double intervalSeconds);
  // Starts firing. A timer that was never scheduled fires once, at once.
  void start();
  void cancel();
  bool isCancelled() const;

 private:
  struct State;
  std::shared_ptr<State> d_;
};

}  // namespace platform
