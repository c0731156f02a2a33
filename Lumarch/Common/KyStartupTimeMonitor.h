#pragma once
// How long the launch took: from the process start and from the entry point to the moment the main image grid
// appears. The entry point calls appWillStartLoading() first thing; the grid page calls appDidFinishLoading()
// each time it appears, which logs both numbers at debug level. Safe from any thread.
//
// Work the first window does not need (looking for cameras, which loads their drivers) waits for the launch's end
// through runAfterLaunch, so that it neither slows the first paint nor competes with it.
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/foundation/Date.h"

class KyStartupTimeMonitor {
 public:
  static KyStartupTimeMonitor& sharedMonitor();
  KyStartupTimeMonitor() = default;

  void appWillStartLoading();  // startTime = now
  // stopTime = now; logs "All process loading in %lu ms" (since the process started) and "After main loading in
  // %lu ms" (from startTime to stopTime), each truncated to whole milliseconds.
  // The first call also starts what waits in runAfterLaunch.
  void appDidFinishLoading();

  // Runs `block` once the launch has ended: at once (on the calling thread) when no launch is under way (none
  // started, as in tests, or the first paint done); otherwise on the main queue right after the first
  // appDidFinishLoading, after the paint that ended the launch.
  void runAfterLaunch(std::function<void()> block);

  // Seconds since the reference date (2001-01-01 UTC).
  double startTime() const { return startTime_; }
  double stopTime() const { return stopTime_; }

  // When this process started, from the kernel's process table; the current time when that cannot be read.
  static platform::Date processStartTime();

 private:
  std::atomic<double> startTime_{0};
  std::atomic<double> stopTime_{0};
  std::mutex afterLaunchMu_;                          // guards the two below
  bool launching_ = false;                            // between appWillStartLoading and the first finish
  std::vector<std::function<void()>> afterLaunch_;    // what waits for that finish
};
