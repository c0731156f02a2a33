#pragma once
// The queue machinery behind DispatchQueue. Internal to platform/foundation (the run loop drains the main queue
// through it; groups and timers submit through it).
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/DispatchQueue.h"

namespace platform::detail {

// A one-shot gate: signal() once, wait() until signalled. wait() counts as blocking for the pool.
class Gate {
 public:
  void signal();
  void wait();

 private:
  std::mutex mu_;  // guards open_
  std::condition_variable cv_;
  bool open_ = false;
};

struct QueueItem {
  std::function<void()> fn;
  Gate* syncGate = nullptr;  // a sync() caller waiting for its turn; fn is empty then
  bool barrier = false;
};

class QueueImpl : public std::enable_shared_from_this<QueueImpl> {
 public:
  enum class Type { Serial, Concurrent, Global, Main };

  QueueImpl(std::string label, Type type, int band) : label_(std::move(label)), type_(type), band_(band) {}

  const std::string& label() const { return label_; }
  Type type() const { return type_; }

  void async(std::function<void()> fn, bool barrier);
  void sync(const std::function<void()>& fn, bool barrier);

  // Main queue only, on the main thread: runs the blocks queued at the time of the call, in order. Returns whether
  // it ran any. Does nothing inside a main-queue block (a nested run loop must not break the queue's seriality).
  bool drainMain();
  bool mainHasWork();

  static QueueImpl* current();                          // innermost queue of the calling thread, or null
  static bool runningOnThisThread(const QueueImpl* q);  // anywhere in the calling thread's nesting

 private:
  void scheduleSerialDrain();
  void drainSerial();
  void finishSerialTurn();
  void pumpConcurrentLocked(std::deque<QueueItem>& launch);
  void launchConcurrent(std::deque<QueueItem>& launch);
  void finishConcurrentItem(bool barrier);
  void runBlock(const std::function<void()>& fn);

  const std::string label_;
  const Type type_;
  const int band_;  // pool band of the blocks

  std::mutex mu_;  // guards the members below
  std::deque<QueueItem> items_;
  bool busy_ = false;            // serial: a drain is queued or running, or a sync() caller owns the queue
  bool draining_ = false;        // main: a drain is running (possibly nested in a run loop)
  int running_ = 0;              // concurrent: plain blocks in flight
  bool barrierRunning_ = false;  // concurrent: a barrier block in flight
};

QueueImpl& mainQueueImpl();

// The pool band (0 high .. 3 background) of a quality of service.
int bandForQos(QualityOfService qos);

}  // namespace platform::detail
