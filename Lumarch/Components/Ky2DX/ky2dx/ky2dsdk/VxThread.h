#pragma once
// The render core's thin threading and clock layer for the template players: a thread that runs one runnable and
// signals its end, a counting semaphore, and wall-clock helpers.
//
// VxThread: idle (no handle) -> running (start) -> finished (run returned, done signalled) -> idle (join). The owner
// calls join() before destroying it; start() while a handle is held is refused.
#include <pthread.h>
#include <semaphore.h>

#include <cstdint>
#include <memory>
#include <string>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxBase.h"

namespace ky2d {

class VxThread;

class VxRunnable {
 public:
  virtual void run(VxThread* thread, std::shared_ptr<void>& userData) = 0;

 protected:
  ~VxRunnable() = default;
};

// Counting semaphore; safe from any threads.
class VxSignal : public VxBase {
 public:
  explicit VxSignal(int count);
  ~VxSignal() override;
  VxSignal(const VxSignal&) = delete;
  VxSignal& operator=(const VxSignal&) = delete;
  int signal();
  // Waits without limit until the count can be decremented.
  int wait();

 private:
  sem_t semaphore_;
};

class VxThread : public VxBase {
 public:
  // `runnable` must outlive the thread's run; it may be null (the thread then only signals its end).
  VxThread(VxRunnable* runnable, const std::shared_ptr<void>& userData);
  ~VxThread() override;
  bool start();
  // Waits until run() has returned, then forgets the thread.
  void join();
  bool isRunning() const { return hasHandle_; }

 private:
  static void* threadMain(void* self);

  VxRunnable* runnable_;
  std::shared_ptr<void> userData_;
  VxSignal done_{0};
  pthread_t handle_{};
  bool hasHandle_ = false;
};

// Records a named scope's start time and thread, counting the nesting per thread. Nothing in the engine makes one.
class VxTraceScope {
 public:
  explicit VxTraceScope(const char* name);
  static int nestingOf(std::uint64_t threadId);
  static std::uint64_t currentThreadId();

 private:
  std::string name_;
  std::int64_t startMs_;
  std::uint64_t threadId_;
};

// Wall-clock milliseconds (seconds * 1000 + microseconds / 1000).
std::int64_t vxcurrent_time_ms();
// The local time now as "%Y%m%d%H%M%S".
std::string vxcurrent_time_string();
// The engine's fixed build stamp, 20190610111048.
std::string vxbuild_time_string();

}  // namespace ky2d
