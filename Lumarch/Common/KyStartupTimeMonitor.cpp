/*
 * Times a launch and holds back work until it is over. appWillStartLoading opens the launch,
 * runAfterLaunch queues blocks while it is open, and appDidFinishLoading logs the durations,
 * closes it and sends the queued blocks to the main queue. The launch flag and the queue are
 * touched only under afterLaunchMu_; the two times are atomics and need no lock.
 */
#include "Lumarch/Common/KyStartupTimeMonitor.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Lumarch/Common/KyLog.h"
#include "platform/foundation/DispatchQueue.h"

KyStartupTimeMonitor& KyStartupTimeMonitor::sharedMonitor() {
  static KyStartupTimeMonitor* shared = new KyStartupTimeMonitor;
  return *shared;
}

void KyStartupTimeMonitor::appWillStartLoading() {
  startTime_ = platform::Date::now().timeIntervalSinceReferenceDate();
  std::lock_guard lock(afterLaunchMu_);
  launching_ = true;
}

void KyStartupTimeMonitor::runAfterLaunch(std::function<void()> block) {
  {
    std::lock_guard lock(afterLaunchMu_);
    if (launching_) {
      afterLaunch_.push_back(std::move(block));
      return;
    }
  }
  // Runs outside the lock, so the block may itself call runAfterLaunch without deadlocking on the
  // mutex.
  block();
}

void KyStartupTimeMonitor::appDidFinishLoading() {
  const platform::Date now = platform::Date::now();
  stopTime_ = now.timeIntervalSinceReferenceDate();
  const double sinceProcess = now.timeIntervalSince(processStartTime()) * 1000.0;
  const double sinceEntry = (stopTime_ - startTime_) * 1000.0;
  KyLogDebug("All process loading in %lu ms", static_cast<unsigned long>(sinceProcess > 0 ? sinceProcess : 0));
  KyLogDebug("After main loading in %lu ms", static_cast<unsigned long>(sinceEntry > 0 ? sinceEntry : 0));
  std::vector<std::function<void()>> waiting;
  {
    std::lock_guard lock(afterLaunchMu_);
    launching_ = false;
    // Taken in the same locked step that clears launching_, so no block can slip into the list
    // between the two and be left waiting.
    waiting.swap(afterLaunch_);
  }
  // Called as the paint begins: what waited runs once that paint is done.
  for (auto& block : waiting) platform::DispatchQueue::main().async(std::move(block));
}

platform::Date KyStartupTimeMonitor::processStartTime() {
  // /proc/self/stat field 22 is the start in clock ticks after boot; /proc/stat's "btime" is the boot moment.
  std::ifstream statFile("/proc/self/stat");
  std::string stat;
  std::getline(statFile, stat);
  const auto close = stat.rfind(')');  // the command name may hold blanks and parentheses
  std::ifstream bootFile("/proc/stat");
  std::string line;
  long long bootSeconds = -1;
  while (std::getline(bootFile, line)) {
    if (line.rfind("btime ", 0) == 0) {
      bootSeconds = std::atoll(line.c_str() + 6);
      break;
    }
  }
  const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
  // With the current time as the start, the reading appDidFinishLoading took just before normally
  // gives zero or less, which it logs as 0 ms.
  if (close == std::string::npos || bootSeconds < 0 || ticksPerSecond <= 0) return platform::Date::now();
  // Skips the parenthesis and the blank after it, so the first word read is field 3, where the
  // loop starts counting.
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long startTicks = 0;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) startTicks = std::strtoull(field.c_str(), nullptr, 10);
  }
  // With btime 1700000000, 12345 ticks and 100 ticks per second, the start is 1700000123.45.
  return platform::Date::fromTimeIntervalSince1970(static_cast<double>(bootSeconds) +
                                                   static_cast<double>(startTicks) / ticksPerSecond);
}
