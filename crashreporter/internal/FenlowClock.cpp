#include "crashreporter/internal/FenlowClock.h"

#include <chrono>
#include <mutex>

namespace fenlow {
namespace {

// Both live for the process: workers read the clock while the process exits.
std::mutex& gMu = *new std::mutex();
std::function<std::int64_t()>& gClock = *new std::function<std::int64_t()>();  // guarded by gMu

}  // namespace

std::int64_t nowMs() {
  {
    std::lock_guard<std::mutex> lock(gMu);
    if (gClock) return gClock();
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

double nowSeconds() {
  {
    std::lock_guard<std::mutex> lock(gMu);
    if (gClock) return static_cast<double>(gClock()) / 1000.0;
  }
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void setClockForTesting(std::function<std::int64_t()> f) {
  std::lock_guard<std::mutex> lock(gMu);
  gClock = std::move(f);
}

}  // namespace fenlow
