/*
 * Implements the life of an operation: start() claims it, main() does the work, and setFinished()
 * publishes the end to waiters, dependents and the queue. An operation holds its dependencies
 * strongly and is known to them only weakly, so the back-references create no ownership cycle.
 * Whatever may change readiness goes through readinessChanged(), which makes the queue look again.
 * The mutex guards the fields only and is released before calls to blocks, other operations or the
 * queue.
 */
#include "platform/foundation/Operation.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "platform/foundation/internal/OperationQueue_p.h"
#include "platform/foundation/internal/WorkerPool.h"

namespace platform {
namespace {

// Turns an exception into a line on standard error, so start() still reaches setFinished() when
// main() throws and waiters are not left hanging.
void runGuarded(const std::function<void()>& fn, const char* what) {
  try {
    fn();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "operation: uncaught exception in %s: %s\n", what, e.what());
  } catch (...) {
    std::fprintf(stderr, "operation: uncaught exception in %s\n", what);
  }
}

}  // namespace

Operation::~Operation() = default;

bool Operation::isReady() const {
  if (isCancelled()) return true;
  // Works on a copy so the lock is not held while other operations are asked. With no dependencies
  // all_of is true, and the operation is ready.
  std::vector<std::shared_ptr<Operation>> deps;
  {
    std::lock_guard lk(mu_);
    deps = dependencies_;
  }
  return std::all_of(deps.begin(), deps.end(), [](const auto& d) { return d->isFinished(); });
}

void Operation::start() {
  bool byQueue;
  {
    std::lock_guard lk(mu_);
    if (started_ || finished_) {
      std::fprintf(stderr, "operation: start() on an operation already started or finished; ignored\n");
      return;
    }
    // Claimed under the lock, so of two threads calling start() only one goes on.
    started_ = true;
    byQueue = enqueued_;  // a queue starts only what was ready when it looked
  }
  // Finishes without running main(), yet the completion block still runs and dependents are still
  // released.
  if (isCancelled()) {
    setFinished();
    return;
  }
  if (!byQueue && !isReady()) {
    std::fprintf(stderr, "operation: start() on an operation that is not ready; ignored\n");
    std::lock_guard lk(mu_);
    // Gives the claim back so that a later start() can succeed once the dependencies have
    // finished.
    started_ = false;
    return;
  }
  setExecuting(true);
  runGuarded([this] { main(); }, "main()");
  setFinished();
}

void Operation::cancel() {
  // Only the first cancel asks the queue to look again; cancelling makes a waiting operation
  // ready.
  if (cancelled_.exchange(true)) return;
  readinessChanged();
}

void Operation::addDependency(const std::shared_ptr<Operation>& op) {
  if (!op || op.get() == this) return;
  {
    std::lock_guard lk(mu_);
    // Each dependency is kept once, so one removeDependency() is enough to drop it.
    if (std::find(dependencies_.begin(), dependencies_.end(), op) != dependencies_.end()) return;
    dependencies_.push_back(op);
  }
  // Called after this operation's lock is released: two operations linking to each other at once
  // never hold both mutexes.
  op->addDependent(weak_from_this());
}

void Operation::addDependent(const std::weak_ptr<Operation>& op) {
  std::lock_guard lk(mu_);
  dependents_.push_back(op);
}

void Operation::removeDependency(const std::shared_ptr<Operation>& op) {
  {
    std::lock_guard lk(mu_);
    auto it = std::find(dependencies_.begin(), dependencies_.end(), op);
    if (it == dependencies_.end()) return;
    dependencies_.erase(it);
  }
  readinessChanged();
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const {
  std::lock_guard lk(mu_);
  return dependencies_;
}

void Operation::setCompletionBlock(Block block) {
  std::lock_guard lk(mu_);
  completion_ = std::move(block);
}

Operation::Block Operation::completionBlock() const {
  std::lock_guard lk(mu_);
  return completion_;
}

void Operation::setQualityOfService(QualityOfService qos) {
  std::lock_guard lk(mu_);
  qos_ = qos;
}

QualityOfService Operation::qualityOfService() const {
  std::lock_guard lk(mu_);
  return qos_;
}

void Operation::setQueuePriority(QueuePriority priority) {
  std::lock_guard lk(mu_);
  priority_ = priority;
}

Operation::QueuePriority Operation::queuePriority() const {
  std::lock_guard lk(mu_);
  return priority_;
}

void Operation::setName(std::string name) {
  std::lock_guard lk(mu_);
  name_ = std::move(name);
}

std::string Operation::name() const {
  std::lock_guard lk(mu_);
  return name_;
}

void Operation::waitUntilFinished() const {
  std::unique_lock lk(mu_);
  // Tests done_ rather than finished_, which turns true before the completion block has run. The
  // blocking scope is entered only when there is something to wait for.
  if (done_) return;
  detail::BlockingScope blocking;
  doneCv_.wait(lk, [this] { return done_; });
}

void Operation::setExecuting(bool executing) { executing_.store(executing); }

void Operation::setFinished() {
  auto self = weak_from_this().lock();  // the last outside owner may let go inside the calls below
  Block completion;
  std::vector<std::weak_ptr<Operation>> dependents;
  std::weak_ptr<detail::OperationQueueImpl> queue;
  {
    std::lock_guard lk(mu_);
    // Makes finishing happen once; a second call returns before it touches the completion block or
    // the dependents.
    if (finished_.load()) return;
    finished_.store(true);
    executing_.store(false);
    // Moved out so that it runs once and whatever it captured is released when this call ends.
    completion = std::move(completion_);
    completion_ = nullptr;
    dependents = dependents_;
    queue = queue_;
  }
  if (completion) runGuarded(completion, "a completion block");
  {
    // Set only after the completion block, and under the lock, so a waiter cannot miss the wake-up
    // between testing done_ and going to sleep.
    std::lock_guard lk(mu_);
    done_ = true;
  }
  doneCv_.notify_all();
  // finished_ is already true here, so a dependent that looks again counts this operation as
  // finished. Dependents that are gone are skipped.
  for (const auto& d : dependents)
    if (auto dep = d.lock()) dep->readinessChanged();
  if (auto q = queue.lock()) q->operationFinished(this);
}

void Operation::readinessChanged() {
  std::shared_ptr<detail::OperationQueueImpl> q;
  {
    std::lock_guard lk(mu_);
    // Only the pointer is taken under the lock; isReady() locks mu_ too, so pumping while holding
    // it could deadlock.
    q = queue_.lock();
  }
  if (q) q->pump();
}

std::shared_ptr<BlockOperation> BlockOperation::create(Block block) {
  auto op = std::make_shared<BlockOperation>();
  // Without a block the operation is still valid: it runs nothing and finishes.
  if (block) op->addExecutionBlock(std::move(block));
  return op;
}

void BlockOperation::addExecutionBlock(Block block) {
  if (!block || isExecuting() || isFinished()) return;
  std::lock_guard lk(blocksMu_);
  blocks_.push_back(std::move(block));
}

std::vector<Operation::Block> BlockOperation::executionBlocks() const {
  std::lock_guard lk(blocksMu_);
  return blocks_;
}

void BlockOperation::main() {
  // Runs over a copy, so blocksMu_ is free while the blocks run. A block that throws ends the
  // loop: the rest are skipped, and start() reports the exception and finishes the operation.
  for (const auto& b : executionBlocks()) b();
}

}  // namespace platform
