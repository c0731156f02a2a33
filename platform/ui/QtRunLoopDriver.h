#pragma once
// Makes the Qt event loop the main run loop: once installed, RunLoop::main() is serviced from Qt's event loop
// (QApplication::exec, modal dialogs, menus), so main-queue blocks, performs and run-loop timers work while Qt
// runs, and RunLoop::main().run()/runUntil() on the main thread spin Qt's loop instead of parking the thread.
//
// Main thread only (construction, installation). wakeUp() may come from any thread: it posts one event to the
// main thread. While Qt waits, its event dispatcher reports BeforeWaiting and AfterWaiting to the run-loop
// observers (the stall watchdog relies on them); every service reports BeforeTimers and BeforeSources.
// Qt has no run-loop modes: everything runs in the default mode unless a RunLoop run in another mode is active.
#include <atomic>

#include "platform/foundation/RunLoop.h"

namespace platform {

class QtRunLoopDriver final : public RunLoopDriver {
 public:
  // Installs a new driver on RunLoop::main(). Requires: a QCoreApplication exists; called on the main thread.
  // Returns false (and changes nothing) otherwise. When the application object is destroyed, the main loop goes
  // back to its built-in driver.
  static bool install();

  QtRunLoopDriver();
  QtRunLoopDriver(const QtRunLoopDriver&) = delete;
  QtRunLoopDriver& operator=(const QtRunLoopDriver&) = delete;
  ~QtRunLoopDriver() override;

  void wakeUp() override;
  void waitForWork(Clock::time_point deadline) override;
  bool reportsWaitActivities() const override { return true; }

 private:
  class Pump;
  void service();

  Pump* pump_;  // owned; lives on the main thread
  std::atomic<bool> servicePosted_{false};
};

}  // namespace platform
