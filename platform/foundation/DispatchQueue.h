#pragma once
// Dispatch queues: serial and concurrent queues of blocks, the main queue and four global concurrent queues.
//
// A DispatchQueue is a cheap handle (copy it freely, compare it by identity); the queue lives while any handle or
// queued block refers to it. Every queue runs on one shared worker pool, except the main queue, whose blocks run on
// the main thread when the main run loop turns (RunLoop::main(), or the Qt event loop through its driver).
//
// Order and concurrency:
//  - A serial queue runs its blocks one at a time, in submission order (FIFO), each after the previous one ended.
//  - A concurrent queue starts its blocks in submission order and may run them in parallel. A barrier block waits
//    until everything submitted before it has finished, runs alone, and holds back everything submitted after it.
//    On the global queues a barrier is an ordinary block (they are shared by everyone and cannot be fenced).
//  - async() always returns before the block runs; on the main queue the block runs on a later turn of the main run
//    loop, also when called on the main thread.
//  - sync() returns after the block has run. Like the platform, it runs the block on the calling thread once the
//    queue admits it (serial: when every earlier block has finished, and the queue stays busy until it returns), so
//    a worker waiting in sync() never needs a second pool thread to make progress. Two exceptions: the main queue's
//    blocks always run on the main thread (sync() from another thread waits for the main run loop; on the main
//    thread it runs at once), and a sync() onto a serial queue that the calling thread is already running (which
//    would deadlock forever) runs the block at once and prints a warning.
//  - Waiting in sync(), on a semaphore or on a group tells the pool that the worker is blocked, so the pool starts
//    another worker when work is waiting: blocking never starves the other queues.
//  - Blocks should not throw. A block that does is stopped at the queue, with a line on standard error, and the
//    queue goes on with the next block.
// Deadlock rule (the same as the platform's): the main thread must never wait synchronously for a queue whose work
// waits synchronously for the main thread.
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

namespace detail {
class QueueImpl;
}

// The platform's quality-of-service scale; operation queues record it and both map it onto the priority bands.
enum class QualityOfService : int {
  UserInteractive = 0x21,
  UserInitiated = 0x19,
  Default = -1,
  Utility = 0x11,
  Background = 0x09,
};

// Priorities of the four global concurrent queues.
inline constexpr int kDispatchPriorityHigh = 2;
inline constexpr int kDispatchPriorityDefault = 0;
inline constexpr int kDispatchPriorityLow = -2;
inline constexpr int kDispatchPriorityBackground = -32768;

// A timeout meaning "wait as long as it takes".
inline constexpr double kDispatchForever = std::numeric_limits<double>::infinity();

class DispatchQueue {
 public:
  using Block = std::function<void()>;
  enum class Kind { Serial, Concurrent };

  // A null queue: submitting to it does nothing (with a warning on standard error).
  DispatchQueue() = default;
  // A new queue. The quality of service picks the pool band its blocks run in (default: the default band).
  explicit DispatchQueue(std::string label, Kind kind = Kind::Serial, QualityOfService qos = QualityOfService::Default);
  static DispatchQueue serial(std::string label, QualityOfService qos = QualityOfService::Default);
  static DispatchQueue concurrent(std::string label, QualityOfService qos = QualityOfService::Default);

  // The main queue (serial; runs on the main thread). Labelled kMainQueueLabel.
  static DispatchQueue main();
  // The global concurrent queue of a priority (2, 0, -2, -32768); a null queue for any other value.
  static DispatchQueue global(int priority = kDispatchPriorityDefault);
  // The global queue for a quality of service: user-interactive and user-initiated share the high queue, utility
  // is the low queue, background the background queue, anything else the default queue.
  static DispatchQueue global(QualityOfService qos);

  static constexpr const char* kMainQueueLabel = "platform.main-thread";

  // The label of the queue whose block the calling thread is running (the innermost one when blocks nest through
  // sync()). On the main thread outside any block: the main queue's label. On a thread that no queue runs: "".
  static std::string currentLabel();
  // The hand-over test: true when currentLabel() equals the main queue's label.
  static bool isMainQueueCurrent();
  // The hand-over rule in one call: runs `block` at once when isMainQueueCurrent(), otherwise sync() on the main
  // queue. The rule's caveat stands: the main thread must not be waiting for the calling queue.
  static void runOnMainSync(const Block& block);

  explicit operator bool() const { return d_ != nullptr; }
  const std::string& label() const;  // "" for a null queue
  bool isSerial() const;             // the main queue is serial
  bool isConcurrent() const;         // the global queues are concurrent
  bool isMain() const;
  bool isGlobal() const;
  // True when the calling thread is running a block of this queue (the innermost, as for currentLabel()); the main
  // queue also counts as current on the main thread outside any block.
  bool isCurrent() const;

  void async(Block block) const;
  void sync(const Block& block) const;
  void barrierAsync(Block block) const;
  void barrierSync(const Block& block) const;
  // Submits `block` asynchronously after `seconds` (at once when not positive). The delay is a lower bound.
  void after(double seconds, Block block) const;

  friend bool operator==(const DispatchQueue& a, const DispatchQueue& b) { return a.d_ == b.d_; }

 private:
  explicit DispatchQueue(std::shared_ptr<detail::QueueImpl> d) : d_(std::move(d)) {}
  std::shared_ptr<detail::QueueImpl> d_;
};

// Runs `fn` exactly once per flag, the first time any thread gets here; other threads wait until it has run.
using DispatchOnceFlag = std::once_flag;
template <class F>
void dispatchOnce(DispatchOnceFlag& flag, F&& fn) {
  std::call_once(flag, std::forward<F>(fn));
}

}  // namespace platform
