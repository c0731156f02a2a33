#pragma once
// How long the launch took: from the process start and from the entry point to the moment the main image grid
// appears. The entry point calls appWillStartLoading() first thing; the grid page calls appDidFinishLoading()
// each time it appears, which logs both numbers at debug level. Safe from any thread.
#include <atomic>

#include "platform/foundation/Date.h"

class KyStartupTimeMonitor {
 public:
  static KyStartupTimeMonitor& sharedMonitor();
  KyStartupTimeMonitor() = default;

  void appWillStartLoading();  // startTime = now
  // stopTime = now; logs "All process loading in %lu ms" (since the process started) and "After main loading in
  // %lu ms" (from startTime to stopTime), each truncated to whole milliseconds.
  void appDidFinishLoading();

  // Seconds since the reference date (2001-01-01 UTC).
  double startTime() const { return startTime_; }
  double stopTime() const { return stopTime_; }

  // When this process started, from the kernel's process table; the current time when that cannot be read.
  static platform::Date processStartTime();

 private:
  std::atomic<double> startTime_{0};
  std::atomic<double> stopTime_{0};
};
