#include "platform/foundation/OperationQueue.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "platform/foundation/internal/Dispatch_p.h"
#include "platform/foundation/internal/OperationQueue_p.h"
#include "platform/foundation/internal/WorkerPool.h"

namespace platform {
namespace detail {
namespace {

thread_local OperationQueueImpl* tlsCurrentOpQueue = nullptr;

// How many operations a queue of default width has started at once. The pool still runs only as many in parallel
// as there are processors; the margin keeps operations that wait for each other from locking the queue.
constexpr int kDefaultWidth = 64;

}  // namespace

OperationQueueImpl* OperationQueueImpl::current() { return tlsCurrentOpQueue; }

int OperationQueueImpl::bucketFor(Operation::QueuePriority p) {
  const int v = static_cast<int>(p);
  if (v >= 6) return 0;
  if (v >= 2) return 1;
  if (v > -2) return 2;
  if (v > -6) return 3;
  return 4;
}

std::size_t OperationQueueImpl::pendingLocked() const {
  std::size_t n = 0;
  for (const auto& b : pending_) n += b.size();
  return n;
}

bool OperationQueueImpl::add(const std::shared_ptr<Operation>& op) {
  if (!op) return false;
  Operation::QueuePriority priority;
  {
    std::lock_guard lk(op->mu_);
    if (op->enqueued_ || op->started_ || op->finished_.load()) {
      std::fprintf(stderr, "operation queue: an operation joins one queue once, before it starts; ignored\n");
      return false;
    }
    op->enqueued_ = true;
    op->queue_ = weak_from_this();
    priority = op->priority_;
  }
  {
    std::lock_guard lk(mu_);
    pending_[bucketFor(priority)].push_back(Entry{nextSeq_++, op});
    if (!keepAlive_) keepAlive_ = shared_from_this();
  }
  pump();
  return true;
}

void OperationQueueImpl::pump() {
  std::vector<std::shared_ptr<Operation>> toStart;
  QualityOfService queueQos;
  {
    std::lock_guard lk(mu_);
    if (suspended_) return;
    const int limit = isMain_ ? 1 : (maxCount_ < 0 ? kDefaultWidth : maxCount_);
    queueQos = qos_;
    while (static_cast<int>(running_.size()) < limit) {
      bool found = false;
      for (auto& bucket : pending_) {
        auto it = std::find_if(bucket.begin(), bucket.end(), [](const Entry& e) { return e.op->isReady(); });
        if (it == bucket.end()) continue;
        running_.push_back(std::move(*it));
        bucket.erase(it);
        toStart.push_back(running_.back().op);
        found = true;
        break;
      }
      if (!found) break;
    }
  }
  for (auto& op : toStart) {
    auto self = shared_from_this();
    auto job = [self, op] { self->run(op); };
    if (isMain_) {
      DispatchQueue::main().async(std::move(job));
    } else {
      const auto qos = op->qualityOfService() != QualityOfService::Default ? op->qualityOfService() : queueQos;
      WorkerPool::shared().submit(std::move(job), bandForQos(qos));
    }
  }
}

void OperationQueueImpl::run(const std::shared_ptr<Operation>& op) {
  {
    // Started by hand meanwhile: it reports its own end.
    std::lock_guard lk(op->mu_);
    if (op->started_ || op->finished_.load()) return;
  }
  OperationQueueImpl* outer = tlsCurrentOpQueue;
  tlsCurrentOpQueue = this;
  op->start();
  // A synchronous operation is done when start() returns, even if an override forgot to say so.
  if (!op->isAsynchronous() && !op->isFinished()) op->setFinished();
  tlsCurrentOpQueue = outer;
}

void OperationQueueImpl::operationFinished(Operation* op) {
  auto self = shared_from_this();  // keepAlive_ may be the last owner
  {
    std::lock_guard lk(mu_);
    auto it = std::find_if(running_.begin(), running_.end(), [op](const Entry& e) { return e.op.get() == op; });
    if (it != running_.end()) {
      running_.erase(it);
    } else {
      // Finished before it was started (start() called by hand on a queued operation).
      for (auto& bucket : pending_) {
        auto p = std::find_if(bucket.begin(), bucket.end(), [op](const Entry& e) { return e.op.get() == op; });
        if (p != bucket.end()) {
          bucket.erase(p);
          break;
        }
      }
    }
    if (running_.empty() && pendingLocked() == 0) {
      keepAlive_.reset();
      emptyCv_.notify_all();
    }
  }
  pump();
}

void OperationQueueImpl::cancelAll() {
  for (const auto& op : operations()) op->cancel();
}

void OperationQueueImpl::waitAll() {
  std::unique_lock lk(mu_);
  if (running_.empty() && pendingLocked() == 0) return;
  BlockingScope blocking;
  emptyCv_.wait(lk, [this] { return running_.empty() && pendingLocked() == 0; });
}

std::size_t OperationQueueImpl::count() const {
  std::lock_guard lk(mu_);
  return running_.size() + pendingLocked();
}

std::vector<std::shared_ptr<Operation>> OperationQueueImpl::operations() const {
  std::vector<Entry> all;
  {
    std::lock_guard lk(mu_);
    all = running_;
    for (const auto& b : pending_) all.insert(all.end(), b.begin(), b.end());
  }
  std::sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) { return a.seq < b.seq; });
  std::vector<std::shared_ptr<Operation>> ops;
  ops.reserve(all.size());
  for (auto& e : all) ops.push_back(std::move(e.op));
  return ops;
}

std::string OperationQueueImpl::name() const {
  std::lock_guard lk(mu_);
  return name_;
}
void OperationQueueImpl::setName(std::string name) {
  std::lock_guard lk(mu_);
  name_ = std::move(name);
}
int OperationQueueImpl::maxCount() const {
  std::lock_guard lk(mu_);
  return isMain_ ? 1 : maxCount_;
}
void OperationQueueImpl::setMaxCount(int count) {
  {
    std::lock_guard lk(mu_);
    if (isMain_) return;
    maxCount_ = count == OperationQueue::kDefaultMaxConcurrentOperationCount ? count : std::max(count, 1);
  }
  pump();
}
QualityOfService OperationQueueImpl::qos() const {
  std::lock_guard lk(mu_);
  return qos_;
}
void OperationQueueImpl::setQos(QualityOfService qos) {
  std::lock_guard lk(mu_);
  qos_ = qos;
}
bool OperationQueueImpl::suspended() const {
  std::lock_guard lk(mu_);
  return suspended_;
}
void OperationQueueImpl::setSuspended(bool suspended) {
  {
    std::lock_guard lk(mu_);
    suspended_ = suspended;
  }
  if (!suspended) pump();
}
OperationQueue* OperationQueueImpl::facade() const {
  std::lock_guard lk(mu_);
  return facade_;
}
void OperationQueueImpl::setFacade(OperationQueue* facade) {
  std::lock_guard lk(mu_);
  facade_ = facade;
}

void OperationQueueImpl::ownerGone() {
  std::shared_ptr<OperationQueueImpl> keepAlive;
  std::vector<Entry> dropped;
  {
    std::lock_guard lk(mu_);
    facade_ = nullptr;
    if (!suspended_) return;  // running queues finish their work, as before
    for (auto& bucket : pending_) {
      for (auto& e : bucket) dropped.push_back(std::move(e));
      bucket.clear();
    }
    if (running_.empty()) {
      keepAlive = std::move(keepAlive_);
      emptyCv_.notify_all();
    }
  }
  // Released outside the lock: an operation's destructor may touch other queues.
}

}  // namespace detail

OperationQueue::OperationQueue() : d_(std::make_shared<detail::OperationQueueImpl>(false)) { d_->setFacade(this); }

OperationQueue::OperationQueue(std::string name) : OperationQueue() { d_->setName(std::move(name)); }

OperationQueue::OperationQueue(MainTag) : d_(std::make_shared<detail::OperationQueueImpl>(true)) {
  d_->setFacade(this);
  d_->setName("main operation queue");
  d_->setQos(QualityOfService::UserInteractive);
}

OperationQueue::~OperationQueue() { d_->ownerGone(); }

OperationQueue& OperationQueue::mainQueue() {
  static OperationQueue* q = new OperationQueue(MainTag{});  // never destroyed
  return *q;
}

OperationQueue* OperationQueue::currentQueue() {
  auto* impl = detail::OperationQueueImpl::current();
  return impl ? impl->facade() : nullptr;
}

std::string OperationQueue::name() const { return d_->name(); }
void OperationQueue::setName(std::string name) { d_->setName(std::move(name)); }
int OperationQueue::maxConcurrentOperationCount() const { return d_->maxCount(); }
void OperationQueue::setMaxConcurrentOperationCount(int count) { d_->setMaxCount(count); }
QualityOfService OperationQueue::qualityOfService() const { return d_->qos(); }
void OperationQueue::setQualityOfService(QualityOfService qos) { d_->setQos(qos); }
bool OperationQueue::isSuspended() const { return d_->suspended(); }
void OperationQueue::setSuspended(bool suspended) { d_->setSuspended(suspended); }

bool OperationQueue::addOperation(const std::shared_ptr<Operation>& op) { return d_->add(op); }

std::shared_ptr<BlockOperation> OperationQueue::addOperationWithBlock(Block block) {
  auto op = BlockOperation::create(std::move(block));
  d_->add(op);
  return op;
}

void OperationQueue::addOperations(const std::vector<std::shared_ptr<Operation>>& ops, bool waitUntilFinished) {
  std::vector<std::shared_ptr<Operation>> added;
  for (const auto& op : ops)
    if (d_->add(op)) added.push_back(op);
  if (waitUntilFinished)
    for (const auto& op : added) op->waitUntilFinished();
}

void OperationQueue::cancelAllOperations() { d_->cancelAll(); }
void OperationQueue::waitUntilAllOperationsAreFinished() { d_->waitAll(); }
std::size_t OperationQueue::operationCount() const { return d_->count(); }
std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const { return d_->operations(); }

}  // namespace platform
