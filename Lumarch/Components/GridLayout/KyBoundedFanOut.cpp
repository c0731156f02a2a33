/*
 * Spreads an index range over a fixed set of queue workers that share one atomic counter, and
 * blocks the caller until they finish.
 */
#include "Lumarch/Components/GridLayout/KyBoundedFanOut.h"

#include <algorithm>
#include <atomic>

#include "platform/foundation/DispatchGroup.h"
#include "platform/foundation/DispatchQueue.h"

void KyBoundedFanOut(std::size_t count, int maxInFlight, const std::function<bool()>& shouldStop,
                     const std::function<void(std::size_t index)>& body) {
  if (count == 0 || maxInFlight <= 0) return;
  // A fixed number of workers pull indexes one by one: the bound holds whatever the queue's width.
  std::atomic<std::size_t> next{0};
  const int workers = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(maxInFlight), count));
  platform::DispatchGroup group;
  const auto queue = platform::DispatchQueue::global(platform::QualityOfService::UserInteractive);
  for (int w = 0; w < workers; ++w) {
    group.async(queue, [&] {
      for (;;) {
        if (shouldStop && shouldStop()) return;
        // fetch_add gives each index to one worker. With count 5 and 3 workers the counter ends at
        // 8 when nothing stops them: values 5, 6 and 7 each end one worker.
        const std::size_t i = next.fetch_add(1);
        if (i >= count) return;
        body(i);
      }
    });
  }
  group.wait();
}
