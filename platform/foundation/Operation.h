#pragma once
// Operations: units of work with state (ready, executing, finished, cancelled), dependencies and a completion
// block, run by an OperationQueue or by calling start().
//
// Always hold operations in std::shared_ptr (std::make_shared / BlockOperation::create): dependencies and queues
// keep them that way. State queries are safe from any thread.
//
// A subclass either overrides main() (the default start() runs it and then finishes the operation), or, for work
// that ends later on another thread, overrides isAsynchronous() to return true and start(), calls
// setExecuting(true) when it begins and setFinished() when it is done. A subclass with its own readiness rule
// overrides isReady() (combining it with Operation::isReady()) and calls readinessChanged() when the answer may
// have changed, so that its queue looks again.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/DispatchQueue.h"

namespace platform {

namespace detail {
class OperationQueueImpl;
}

class Operation : public std::enable_shared_from_this<Operation> {
 public:
  using Block = std::function<void()>;
  // The platform's values. A queue starts its ready operations highest priority first, then in the order added.
  enum class QueuePriority : int { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };

  Operation() = default;
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;
  virtual ~Operation();

  bool isCancelled() const { return cancelled_.load(); }
  bool isExecuting() const { return executing_.load(); }
  bool isFinished() const { return finished_.load(); }
  // True when every dependency has finished, or when the operation is cancelled (a cancelled operation no
  // longer waits for its dependencies, so that its queue can retire it).
  virtual bool isReady() const;
  virtual bool isAsynchronous() const { return false; }

  // Runs the operation on the calling thread: a cancelled operation just finishes (main() is not called); one
  // that is not ready, already started or finished is left alone (with a warning on standard error).
  virtual void start();
  // The work. The default does nothing.
  virtual void main() {}
  // Marks the operation cancelled. It does not stop running work: main() should check isCancelled().
  virtual void cancel();

  // Dependencies must finish before this operation is ready; they may belong to other queues. Held strongly.
  void addDependency(const std::shared_ptr<Operation>& op);
  void removeDependency(const std::shared_ptr<Operation>& op);
  std::vector<std::shared_ptr<Operation>> dependencies() const;

  // Runs once, on the thread that finished the operation, after isFinished() turned true and before
  // waitUntilFinished() returns, the queue starts dependents or counts it out.
  void setCompletionBlock(Block block);
  Block completionBlock() const;

  // Recorded; picks the pool band when a queue runs the operation (Default: the queue's own).
  void setQualityOfService(QualityOfService qos);
  QualityOfService qualityOfService() const;
  // Read by a queue when the operation is added.
  void setQueuePriority(QueuePriority priority);
  QueuePriority queuePriority() const;
  void setName(std::string name);
  std::string name() const;

  // Blocks until the operation has finished and its completion block has run.
  void waitUntilFinished() const;

 protected:
  // For operations that manage their own execution.
  void setExecuting(bool executing);
  // Marks the operation finished (once; later calls do nothing), runs the completion block and tells waiters,
  // dependents and the queue.
  void setFinished();
  // Tells the queue that isReady() may have changed.
  void readinessChanged();

 private:
  friend class detail::OperationQueueImpl;
  void addDependent(const std::weak_ptr<Operation>& op);

  std::atomic<bool> cancelled_{false};
  std::atomic<bool> executing_{false};
  std::atomic<bool> finished_{false};

  mutable std::mutex mu_;  // guards the members below
  mutable std::condition_variable doneCv_;
  std::vector<std::shared_ptr<Operation>> dependencies_;
  std::vector<std::weak_ptr<Operation>> dependents_;
  Block completion_;
  std::string name_;
  QualityOfService qos_ = QualityOfService::Default;
  QueuePriority priority_ = QueuePriority::Normal;
  std::weak_ptr<detail::OperationQueueImpl> queue_;
  bool enqueued_ = false;  // added to a queue (an operation joins one queue once)
  bool started_ = false;   // start() began
  bool done_ = false;      // finished and completion block run
};

// An operation that runs one or more blocks, in the order added, on the thread that runs the operation.
class BlockOperation : public Operation {
 public:
  static std::shared_ptr<BlockOperation> create(Block block = nullptr);

  // Adds a block; ignored once the operation has started.
  void addExecutionBlock(Block block);
  std::vector<Block> executionBlocks() const;
  void main() override;

 private:
  mutable std::mutex blocksMu_;  // guards blocks_
  std::vector<Block> blocks_;
};

}  // namespace platform
