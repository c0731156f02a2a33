#pragma once
// The worker thread of a template player's timeline: a first-in first-out queue of tasks run one at a time on a
// thread with a GL context that shares objects with the creator's. Inputs post work here that may make GL objects
// and must not stall the render thread. An idle worker waits until a task is posted or the looper stops.
#include <atomic>
#include <deque>
#include <memory>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxBase.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxThread.h"

namespace platform::gl {
class Context;
}

namespace anim {

class AnimationTask {
 public:
  virtual void run() = 0;
  // Called instead of run for a task withdrawn before it ran.
  virtual void cancel() = 0;

 protected:
  ~AnimationTask() = default;
};

class AnimationLooper : public ky2d::VxBase, public ky2d::VxRunnable {
 public:
  AnimationLooper();
  ~AnimationLooper() override;

  // Starts the worker (no-op while one runs) and returns once its GL context exists.
  void start();
  void post(const std::shared_ptr<AnimationTask>& task);
  // Withdraws a queued task (waiting for a running one to finish first); a task already run is not found.
  void remove(const std::shared_ptr<AnimationTask>& task);
  void clear();
  // Ends the worker after the task in progress; queued tasks stay queued.
  void stop();
  size_t queued();
  // Passes of the worker that found the queue empty and waited for the next post (or stop); for tests and
  // diagnostics.
  size_t idlePasses() const { return idlePasses_.load(); }

  void run(ky2d::VxThread* thread, std::shared_ptr<void>& userData) override;

 private:
  std::shared_ptr<platform::gl::Context> creatorContext_;
  std::unique_ptr<platform::gl::Context> workerContext_;
  std::atomic<bool> started_{false};
  ky2d::VxSignal loopLock_{1};  // held while one task runs (taken before queueLock_)
  std::deque<std::shared_ptr<AnimationTask>> queue_;
  ky2d::VxSignal queueLock_{1};  // guards queue_
  ky2d::VxSignal workSignal_{0};  // one count per post and per stop: what an idle worker waits for
  std::shared_ptr<ky2d::VxThread> thread_;
  std::atomic<bool> keepRunning_{false};
  std::atomic<size_t> idlePasses_{0};
};

}  // namespace anim
