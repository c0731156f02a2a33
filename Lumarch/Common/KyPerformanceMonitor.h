#pragma once
// The stall watchdog: notices when the main thread has been stuck in one busy phase of the main run loop for
// about two seconds and writes one report of every thread's stack (the process keeps running) into the logs
// folder, as "performance_log_<yyyy_MM_dd_HH_mm_ss>.log" (local time; "-1", "-2"... appended should a name be
// taken). Started once at launch; safe from any thread.
//
// How: an observer of every activity of the main run loop records the activity and signals a semaphore; a loop
// on the default-priority global queue waits on it in steps of 200 ms. A step that times out while the last
// activity was a busy one (before sources, after waiting, exit) counts; the tenth in a row writes the report,
// and no second one is written until the main thread has passed another activity. A main thread asleep waiting
// for events (last activity: before waiting) never counts.
//
// States: stopped (no observer) -> running (startMonitor) -> stopped (stopMonitor; the loop ends at its next
// step). The live report is captured by the crash reporter's thread capture on the watchdog's own thread; that
// capture interrupts each thread with a signal whose handler neither allocates nor locks.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {
class RunLoopObserver;
}

class KyPerformanceMonitor {
 public:
  struct Options {
    double stepSeconds = 0.2;           // each wait, measured from its start
    int stepsBeforeReport = 10;         // consecutive busy timeouts before a report
    std::string reportFolder;           // empty: the application's logs folder (KySetting::logsPath())
    // Makes the report text on the watchdog's thread; empty: a live capture of every thread, the main thread
    // marked "Blocked".
    std::function<std::string()> reportProvider;
  };

  // The one watchdog with the standard timing, created on first use.
  static KyPerformanceMonitor& sharedInstance();
  // A watchdog of its own (tests, tools).
  explicit KyPerformanceMonitor(Options options);
  KyPerformanceMonitor(const KyPerformanceMonitor&) = delete;
  KyPerformanceMonitor& operator=(const KyPerformanceMonitor&) = delete;
  // Stops it; the loop ends at its next step on its own.
  ~KyPerformanceMonitor();

  // Installs the observer in the main run loop's common modes and starts the loop; nothing when running.
  void startMonitor();
  // Removes the observer; the loop ends at its next step. Nothing when stopped.
  void stopMonitor();
  // Writes `text` (UTF-8) as a report file in the report folder, atomically; failures are ignored.
  void saveLogToDisk(const std::string& text);

  // Consecutive busy timeouts of the current stall, and whether it has been reported.
  int timeoutCount() const;
  bool reported() const;
  std::shared_ptr<platform::RunLoopObserver> observer() const;
  // Test hook: waits the loop has finished so far.
  std::uint64_t stepsForTesting() const;

  struct State;  // opaque; shared with the loop and the observer

 private:
  std::shared_ptr<State> state_;
};
