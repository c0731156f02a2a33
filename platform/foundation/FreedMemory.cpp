#include "platform/foundation/FreedMemory.h"

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/foundation/DispatchQueue.h"

namespace platform {

void releaseFreedMemorySoon() {
#if defined(__GLIBC__)
  static std::atomic<bool> waiting{false};
  if (waiting.exchange(true)) return;
  DispatchQueue::global(QualityOfService::Utility).async([] {
    waiting.store(false);
    malloc_trim(0);  // every arena, the free pages inside them as well as their tops
  });
#endif
}

void releaseFreedMemoryNow() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace platform
