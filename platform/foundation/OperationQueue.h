#pragma once
// A queue that runs operations on the worker pool (the main operation queue: on the main queue), starting ready
// operations highest queue priority first and then in the order added, at most maxConcurrentOperationCount at a
// time. Safe from any thread.
//
// Destroying a queue does not drop its operations: those already added still run, as their queue would have
// run them. Waiting (waitUntilAllOperationsAreFinished, addOperations with wait) counts as blocking for the pool.
// Do not wait for the main operation queue on the main thread: its operations run there.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Operation.h"

namespace platform {

class OperationQueue {
 public:
  using Block = Operation::Block;
  // The default width: "as many as suits the machine" (up to 64 at once; the pool runs as many in parallel as
  // there are processors and keeps the rest queued).
  static constexpr int kDefaultMaxConcurrentOperationCount = -1;

  OperationQueue();
  explicit OperationQueue(std::string name);
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;
  ~OperationQueue();

  // The queue whose operations run on the main thread (width 1). Never destroyed.
  static OperationQueue& mainQueue();
  // The queue running the calling thread's operation, or null.
  static OperationQueue* currentQueue();

  std::string name() const;
  void setName(std::string name);
  // kDefaultMaxConcurrentOperationCount, or a positive count (0 and other negatives are taken as 1). Fixed at 1
  // for the main queue.
  int maxConcurrentOperationCount() const;
  void setMaxConcurrentOperationCount(int count);
  QualityOfService qualityOfService() const;
  void setQualityOfService(QualityOfService qos);
  // A suspended queue starts nothing new; running operations go on.
  bool isSuspended() const;
  void setSuspended(bool suspended);

  // Adds an operation. False (and nothing done) for null, or an operation already added to a queue, executing or
  // finished.
  bool addOperation(const std::shared_ptr<Operation>& op);
  // Wraps `block` in a BlockOperation and adds it; returns it.
  std::shared_ptr<BlockOperation> addOperationWithBlock(Block block);
  // Adds each operation; with `waitUntilFinished`, returns once all of them have finished.
  void addOperations(const std::vector<std::shared_ptr<Operation>>& ops, bool waitUntilFinished);
  // Cancels every operation of the queue (queued and running).
  void cancelAllOperations();
  // Blocks until the queue holds no operation.
  void waitUntilAllOperationsAreFinished();
  // Operations added and not yet finished.
  std::size_t operationCount() const;
  std::vector<std::shared_ptr<Operation>> operations() const;

 private:
  struct MainTag {};
  explicit OperationQueue(MainTag);
  std::shared_ptr<detail::OperationQueueImpl> d_;
};

}  // namespace platform
