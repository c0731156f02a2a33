#pragma once
// A group of blocks (or of enter()/leave() pairs) to wait for or be told about. A cheap handle: copies share one
// group. Safe from any thread. A worker waiting on it counts as blocked for the dispatch pool.
#include <memory>

#include "platform/foundation/DispatchQueue.h"

namespace platform {

class DispatchGroup {
 public:
  using Block = DispatchQueue::Block;

  DispatchGroup();

  // One more piece of work in the group.
  void enter() const;
  // One piece of work done. A leave() without a matching enter() is ignored, with a warning on standard error.
  void leave() const;
  // enter(), submit `block` to `queue` asynchronously, leave() when it has run.
  void async(const DispatchQueue& queue, Block block) const;
  // Submits `block` to `queue` once the group is empty: at once when it is empty now, otherwise when the last
  // piece of work leaves. Each notify block runs once.
  void notify(const DispatchQueue& queue, Block block) const;
  // Waits until the group is empty, at most `timeoutSeconds` (0: just test). True when empty, false on timeout.
  // When it returns true, the notify blocks of the emptying are already submitted.
  bool wait(double timeoutSeconds = kDispatchForever) const;

 private:
  struct State;
  std::shared_ptr<State> d_;
};

}  // namespace platform
