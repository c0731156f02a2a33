#pragma once
// The shared worker thread of off-line story renderers, "com.orvane.ovra.renderThread": a thread with its own run
// loop (kept alive by a 1 s timer) on which renderers queue their GL and player work and schedule their frame
// timers. Once started it lives for the rest of the process unless stop() is called.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/foundation/RunLoop.h"

class NXThreadTimer {
 public:
  static constexpr const char* kThreadName = "com.orvane.ovra.renderThread";

  static NXThreadTimer& shareInstance();

  NXThreadTimer() = default;
  ~NXThreadTimer();  // stops the thread
  NXThreadTimer(const NXThreadTimer&) = delete;
  NXThreadTimer& operator=(const NXThreadTimer&) = delete;

  // Starts the worker thread unless it runs; returns once its run loop is published.
  void start();
  // A repeating timer with that interval on the calling thread's run loop (default mode).
  static std::shared_ptr<platform::RunLoopTimer> registeTimerInterval(double seconds, std::function<void()> action);
  // Queues `block` on the worker's run loop (common modes); dropped (false) when the thread has not started.
  bool performBlock(std::function<void()> block);
  // Ends the keep-alive timer and the thread, and waits for it (not from the worker itself).
  void stop();
  bool isOnThread() const;

 private:
  void run();

  std::mutex mu_;  // start and stop
  std::thread thread_;
  std::mutex loopMu_;  // performBlock against the loop's end
  std::atomic<platform::RunLoop*> runloop_{nullptr};
  std::shared_ptr<platform::RunLoopTimer> threadTimer_;  // worker thread only
  std::atomic<std::thread::id> threadId_{};
};
