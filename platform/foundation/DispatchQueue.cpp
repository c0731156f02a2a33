#include "platform/foundation/DispatchQueue.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>

#include "platform/foundation/MainThread.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/internal/Dispatch_p.h"
#include "platform/foundation/internal/TimerThread.h"
#include "platform/foundation/internal/WorkerPool.h"

namespace platform {
namespace detail {
namespace {

// The calling thread's nesting of queues: a block of Q that calls sync() onto R runs with R innermost.
struct CurrentScope {
  explicit CurrentScope(QueueImpl* q);
  ~CurrentScope();
  QueueImpl* queue;
  CurrentScope* outer;
};

thread_local CurrentScope* tlsInnermost = nullptr;

CurrentScope::CurrentScope(QueueImpl* q) : queue(q), outer(tlsInnermost) { tlsInnermost = this; }
CurrentScope::~CurrentScope() { tlsInnermost = outer; }

// A serial drain hands its worker back to the pool after this many blocks, so one busy queue cannot hold a
// worker for ever while other queues wait.
constexpr int kSerialBatch = 64;

int bandForPriority(int priority) {
  if (priority >= kDispatchPriorityHigh) return 0;
  if (priority >= kDispatchPriorityDefault) return 1;
  if (priority >= kDispatchPriorityLow) return 2;
  return 3;
}

std::shared_ptr<QueueImpl>& globalImpl(int band) {
  // Leaked on purpose: blocks may still be queued on them while static objects are torn down.
  static std::shared_ptr<QueueImpl>* queues = [] {
    auto* q = new std::shared_ptr<QueueImpl>[4];
    q[0] = std::make_shared<QueueImpl>("platform.global-high", QueueImpl::Type::Global, 0);
    q[1] = std::make_shared<QueueImpl>("platform.global-default", QueueImpl::Type::Global, 1);
    q[2] = std::make_shared<QueueImpl>("platform.global-low", QueueImpl::Type::Global, 2);
    q[3] = std::make_shared<QueueImpl>("platform.global-background", QueueImpl::Type::Global, 3);
    return q;
  }();
  return queues[band];
}

std::shared_ptr<QueueImpl>& mainImplPtr() {
  static auto* q = new std::shared_ptr<QueueImpl>(
      std::make_shared<QueueImpl>(DispatchQueue::kMainQueueLabel, QueueImpl::Type::Main, 1));
  return *q;
}

void warn(const char* what, const std::string& label) {
  std::fprintf(stderr, "dispatch: %s (queue '%s')\n", what, label.c_str());
}

}  // namespace

void Gate::signal() {
  std::lock_guard lk(mu_);
  open_ = true;
  cv_.notify_one();
}

void Gate::wait() {
  std::unique_lock lk(mu_);
  if (open_) return;
  BlockingScope blocking;
  cv_.wait(lk, [this] { return open_; });
}

QueueImpl& mainQueueImpl() { return *mainImplPtr(); }

int bandForQos(QualityOfService qos) {
  switch (qos) {
    case QualityOfService::UserInteractive:
    case QualityOfService::UserInitiated:
      return 0;
    case QualityOfService::Utility:
      return 2;
    case QualityOfService::Background:
      return 3;
    default:
      return 1;
  }
}

QueueImpl* QueueImpl::current() { return tlsInnermost ? tlsInnermost->queue : nullptr; }

bool QueueImpl::runningOnThisThread(const QueueImpl* q) {
  for (auto* s = tlsInnermost; s; s = s->outer)
    if (s->queue == q) return true;
  return false;
}

void QueueImpl::runBlock(const std::function<void()>& fn) {
  CurrentScope scope(this);
  try {
    fn();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dispatch: uncaught exception in a block of queue '%s': %s\n", label_.c_str(), e.what());
  } catch (...) {
    std::fprintf(stderr, "dispatch: uncaught exception in a block of queue '%s'\n", label_.c_str());
  }
}

void QueueImpl::async(std::function<void()> fn, bool barrier) {
  switch (type_) {
    case Type::Global:
      // The global queues are never destroyed, so the task may hold a plain pointer.
      WorkerPool::shared().submit([this, fn = std::move(fn)] { runBlock(fn); }, band_);
      return;
    case Type::Main: {
      bool wake;
      {
        std::lock_guard lk(mu_);
        wake = items_.empty();
        items_.push_back(QueueItem{std::move(fn)});
      }
      if (wake) RunLoop::main().wakeUp();
      return;
    }
    case Type::Serial: {
      bool start;
      {
        std::lock_guard lk(mu_);
        items_.push_back(QueueItem{std::move(fn)});
        start = !busy_;
        busy_ = true;
      }
      if (start) scheduleSerialDrain();
      return;
    }
    case Type::Concurrent: {
      std::deque<QueueItem> launch;
      {
        std::lock_guard lk(mu_);
        items_.push_back(QueueItem{std::move(fn), nullptr, barrier});
        pumpConcurrentLocked(launch);
      }
      launchConcurrent(launch);
      return;
    }
  }
}

void QueueImpl::sync(const std::function<void()>& fn, bool barrier) {
  switch (type_) {
    case Type::Global:
      runBlock(fn);
      return;
    case Type::Main: {
      if (isMainThread()) {
        runBlock(fn);
        return;
      }
      Gate done;
      async(
          [&fn, &done] {
            struct Signal {
              Gate& g;
              ~Signal() { g.signal(); }
            } signal{done};
            fn();
          },
          false);
      done.wait();
      return;
    }
    case Type::Serial: {
      if (runningOnThisThread(this)) {
        warn("sync() from a block of the same serial queue would deadlock; running the block at once", label_);
        runBlock(fn);
        return;
      }
      Gate turn;
      bool own = false;
      {
        std::lock_guard lk(mu_);
        if (!busy_) {
          busy_ = true;
          own = true;
        } else {
          items_.push_back(QueueItem{{}, &turn});
        }
      }
      if (!own) turn.wait();
      runBlock(fn);
      finishSerialTurn();
      return;
    }
    case Type::Concurrent: {
      if (barrier && runningOnThisThread(this)) {
        warn("barrierSync() from a block of the same queue would deadlock; running the block at once", label_);
        runBlock(fn);
        return;
      }
      Gate turn;
      std::deque<QueueItem> launch;
      {
        std::lock_guard lk(mu_);
        items_.push_back(QueueItem{{}, &turn, barrier});
        pumpConcurrentLocked(launch);
      }
      launchConcurrent(launch);
      turn.wait();
      runBlock(fn);
      finishConcurrentItem(barrier);
      return;
    }
  }
}

void QueueImpl::scheduleSerialDrain() {
  WorkerPool::shared().submit([self = shared_from_this()] { self->drainSerial(); }, band_);
}

void QueueImpl::drainSerial() {
  for (int n = 0;; ++n) {
    QueueItem item;
    {
      std::lock_guard lk(mu_);
      if (items_.empty()) {
        busy_ = false;
        return;
      }
      if (n == kSerialBatch) {
        // Still busy_: requeue behind whatever else waits in the pool.
        scheduleSerialDrain();
        return;
      }
      item = std::move(items_.front());
      items_.pop_front();
    }
    if (item.syncGate) {
      // A sync() caller's turn: it now owns the queue (busy_ stays set) and resumes draining when it is done.
      item.syncGate->signal();
      return;
    }
    runBlock(item.fn);
  }
}

void QueueImpl::finishSerialTurn() {
  {
    std::lock_guard lk(mu_);
    if (items_.empty()) {
      busy_ = false;
      return;
    }
  }
  scheduleSerialDrain();
}

void QueueImpl::pumpConcurrentLocked(std::deque<QueueItem>& launch) {
  while (!items_.empty() && !barrierRunning_) {
    QueueItem& front = items_.front();
    if (front.barrier) {
      if (running_ > 0) break;
      barrierRunning_ = true;
      launch.push_back(std::move(front));
      items_.pop_front();
      break;
    }
    ++running_;
    launch.push_back(std::move(front));
    items_.pop_front();
  }
}

void QueueImpl::launchConcurrent(std::deque<QueueItem>& launch) {
  for (auto& item : launch) {
    if (item.syncGate) {
      item.syncGate->signal();
      continue;
    }
    WorkerPool::shared().submit(
        [self = shared_from_this(), fn = std::move(item.fn), barrier = item.barrier] {
          self->runBlock(fn);
          self->finishConcurrentItem(barrier);
        },
        band_);
  }
}

void QueueImpl::finishConcurrentItem(bool barrier) {
  std::deque<QueueItem> launch;
  {
    std::lock_guard lk(mu_);
    if (barrier)
      barrierRunning_ = false;
    else
      --running_;
    pumpConcurrentLocked(launch);
  }
  launchConcurrent(launch);
}

bool QueueImpl::drainMain() {
  std::deque<QueueItem> batch;
  {
    std::lock_guard lk(mu_);
    if (draining_ || items_.empty()) return false;
    draining_ = true;
    batch.swap(items_);  // blocks queued from now on wait for the next turn
  }
  for (auto& item : batch) runBlock(item.fn);
  bool more;
  {
    std::lock_guard lk(mu_);
    draining_ = false;
    more = !items_.empty();
  }
  if (more) RunLoop::main().wakeUp();
  return true;
}

bool QueueImpl::mainHasWork() {
  std::lock_guard lk(mu_);
  return !draining_ && !items_.empty();
}

}  // namespace detail

using detail::QueueImpl;

DispatchQueue::DispatchQueue(std::string label, Kind kind, QualityOfService qos)
    : d_(std::make_shared<QueueImpl>(std::move(label),
                                     kind == Kind::Serial ? QueueImpl::Type::Serial : QueueImpl::Type::Concurrent,
                                     detail::bandForQos(qos))) {}

DispatchQueue DispatchQueue::serial(std::string label, QualityOfService qos) {
  return DispatchQueue(std::move(label), Kind::Serial, qos);
}

DispatchQueue DispatchQueue::concurrent(std::string label, QualityOfService qos) {
  return DispatchQueue(std::move(label), Kind::Concurrent, qos);
}

DispatchQueue DispatchQueue::main() { return DispatchQueue(detail::mainImplPtr()); }

DispatchQueue DispatchQueue::global(int priority) {
  switch (priority) {
    case kDispatchPriorityHigh:
    case kDispatchPriorityDefault:
    case kDispatchPriorityLow:
    case kDispatchPriorityBackground:
      return DispatchQueue(detail::globalImpl(detail::bandForPriority(priority)));
    default:
      return DispatchQueue();
  }
}

DispatchQueue DispatchQueue::global(QualityOfService qos) {
  return DispatchQueue(detail::globalImpl(detail::bandForQos(qos)));
}

std::string DispatchQueue::currentLabel() {
  if (auto* q = QueueImpl::current()) return q->label();
  if (isMainThread()) return kMainQueueLabel;
  return {};
}

bool DispatchQueue::isMainQueueCurrent() { return currentLabel() == kMainQueueLabel; }

void DispatchQueue::runOnMainSync(const Block& block) {
  if (isMainQueueCurrent())
    block();
  else
    main().sync(block);
}

const std::string& DispatchQueue::label() const {
  static const std::string empty;
  return d_ ? d_->label() : empty;
}

bool DispatchQueue::isSerial() const {
  return d_ && (d_->type() == QueueImpl::Type::Serial || d_->type() == QueueImpl::Type::Main);
}
bool DispatchQueue::isConcurrent() const {
  return d_ && (d_->type() == QueueImpl::Type::Concurrent || d_->type() == QueueImpl::Type::Global);
}
bool DispatchQueue::isMain() const { return d_ && d_->type() == QueueImpl::Type::Main; }
bool DispatchQueue::isGlobal() const { return d_ && d_->type() == QueueImpl::Type::Global; }

bool DispatchQueue::isCurrent() const {
  if (!d_) return false;
  if (auto* q = QueueImpl::current()) return q == d_.get();
  return isMain() && isMainThread();
}

void DispatchQueue::async(Block block) const {
  if (!d_) return detail::warn("async() on a null queue ignored", "");
  if (!block) return;
  d_->async(std::move(block), false);
}

void DispatchQueue::sync(const Block& block) const {
  if (!d_) return detail::warn("sync() on a null queue ignored", "");
  if (!block) return;
  d_->sync(block, false);
}

void DispatchQueue::barrierAsync(Block block) const {
  if (!d_) return detail::warn("barrierAsync() on a null queue ignored", "");
  if (!block) return;
  d_->async(std::move(block), true);
}

void DispatchQueue::barrierSync(const Block& block) const {
  if (!d_) return detail::warn("barrierSync() on a null queue ignored", "");
  if (!block) return;
  d_->sync(block, true);
}

void DispatchQueue::after(double seconds, Block block) const {
  if (!d_) return detail::warn("after() on a null queue ignored", "");
  if (!block) return;
  if (!(seconds > 0)) return async(std::move(block));  // also NaN
  if (std::isinf(seconds)) return;                     // "never"
  seconds = std::min(seconds, 1e9);                    // keeps the clock arithmetic in range
  const auto when =
      detail::TimerThread::Clock::now() +
      std::chrono::duration_cast<detail::TimerThread::Clock::duration>(std::chrono::duration<double>(seconds));
  detail::TimerThread::shared().schedule(
      when, [q = *this, block = std::move(block)]() mutable { q.async(std::move(block)); });
}

}  // namespace platform
