#pragma once
// A counting semaphore with timed waits. A cheap handle: copies share one semaphore (hand it to blocks by value).
// Safe from any thread. A worker waiting on it counts as blocked for the dispatch pool (see DispatchQueue.h).
#include <memory>

#include "platform/foundation/DispatchQueue.h"

namespace platform {

class DispatchSemaphore {
 public:
  // `value` is the starting count (a negative value is taken as 0).
  explicit DispatchSemaphore(long value = 0);

  // Adds one to the count. Returns true when this woke a waiting thread.
  bool signal() const;
  // Takes one from the count, waiting while it is zero, at most `timeoutSeconds` (0: do not wait). Returns true
  // when it took one, false on timeout (the count is then unchanged).
  bool wait(double timeoutSeconds = kDispatchForever) const;

 private:
  struct State;
  std::shared_ptr<State> d_;
};

}  // namespace platform
