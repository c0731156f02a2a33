/*
 * Turns deadlines from the shared timer thread into handler runs on the owner's queue. Arming
 * schedules an entry there; when it comes due, fired() re-arms a repeating timer and either notes
 * the fire for a later resume or asks for a run of runHandler(). Timer-thread entries hold weak
 * references, so they don't keep a dropped timer alive, while a submitted run holds a strong one.
 * The mutex is released before handlers run or are submitted, and methods ending in Locked expect
 * it held.
 */
#include "platform/foundation/DispatchTimer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "platform/foundation/internal/TimerThread.h"

namespace platform {
namespace {

using Clock = detail::TimerThread::Clock;

// Zero, negative and NaN all become zero; the cap of 1e9 s is 1e18 ns, which still fits a signed
// 64-bit tick count.
Clock::duration seconds(double s) {
  if (!(s > 0)) return Clock::duration::zero();
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::min(s, 1e9)));
}

}  // namespace

struct DispatchTimer::State : std::enable_shared_from_this<DispatchTimer::State> {
  explicit State(DispatchQueue q) : queue(std::move(q)) {}

  const DispatchQueue queue;
  std::mutex mu;  // guards the members below
  Block handler;
  Block cancelHandler;
  Clock::duration startAfter = Clock::duration::zero();
  Clock::duration interval = Clock::duration::zero();  // zero: one-shot
  Clock::time_point due;
  double leeway = 0;
  int suspendCount = 0;
  bool pendingFire = false;  // a fire came while suspended
  std::uint64_t generation = 0;  // bumped by every (re)arm and by cancel; stale timer-thread entries see a mismatch
  bool started = false;
  bool cancelled = false;
  bool queued = false;      // a handler run is queued or running
  bool firedAgain = false;  // a fire came while queued: run once more afterwards

  void armLocked() {
    due = Clock::now() + startAfter;
    const auto gen = ++generation;
    detail::TimerThread::shared().schedule(due, [weak = weak_from_this(), gen] {
      if (auto self = weak.lock()) self->fired(gen);
    });
  }

  // On the timer thread.
  void fired(std::uint64_t gen) {
    {
      std::lock_guard lk(mu);
      // Cancelling or rescheduling doesn't withdraw an entry already handed to the timer thread;
      // its old generation makes it end here.
      if (cancelled || gen != generation) return;
      if (interval > Clock::duration::zero()) {
        // Next date on the timer's own schedule, skipping dates already past.
        const auto now = Clock::now();
        due += interval;
        // With a 2 s interval, a due time of 10 and now at 15, due is first 12, then (15 - 12) / 2
        // + 1 = 2 more steps make it 16.
        if (due <= now) due += interval * ((now - due) / interval + 1);
        // Keeps the same generation, so one bump ends the whole repeating chain.
        detail::TimerThread::shared().schedule(due, [weak = weak_from_this(), gen] {
          if (auto self = weak.lock()) self->fired(gen);
        });
      }
      if (suspendCount > 0) {
        pendingFire = true;
        return;
      }
      if (!beginRunLocked()) return;
    }
    submitRun();
  }

  // Marks a run as wanted; returns whether one must be submitted (none is queued or running yet).
  bool beginRunLocked() {
    if (queued) {
      firedAgain = true;
      return false;
    }
    queued = true;
    return true;
  }

  void submitRun() {
    queue.async([self = shared_from_this()] { self->runHandler(); });
  }

  // On the queue.
  void runHandler() {
    Block h;
    {
      std::lock_guard lk(mu);
      if (cancelled) {
        queued = false;
        return;
      }
      if (suspendCount > 0) {
        // Submitted before the suspension: held back like a fire that comes while suspended.
        queued = false;
        // The pending fire stands for this run and any merged into it, so resume() submits a
        // single run.
        firedAgain = false;
        pendingFire = true;
        return;
      }
      // Copied so that the handler runs unlocked and may call this timer's methods or replace
      // itself.
      h = handler;
    }
    if (h) h();
    bool again;
    {
      std::lock_guard lk(mu);
      // queued stayed true during the handler, so fires meanwhile only set firedAgain; clearing it
      // any earlier would let two runs overlap on a concurrent queue.
      again = firedAgain && !cancelled;
      firedAgain = false;
      queued = again;
    }
    if (again) submitRun();
  }

  void cancel() {
    Block ch;
    {
      std::lock_guard lk(mu);
      if (cancelled) return;
      cancelled = true;
      ++generation;
      ch = std::move(cancelHandler);
    }
    if (ch) queue.async(std::move(ch));
  }
};

DispatchTimer::DispatchTimer(DispatchQueue queue) : d_(std::make_shared<State>(std::move(queue))) {}
DispatchTimer::DispatchTimer(DispatchTimer&&) noexcept = default;

DispatchTimer& DispatchTimer::operator=(DispatchTimer&& other) noexcept {
  if (this != &other) {
    if (d_) d_->cancel();
    d_ = std::move(other.d_);
  }
  return *this;
}

DispatchTimer::~DispatchTimer() {
  if (d_) d_->cancel();
}

void DispatchTimer::setEventHandler(Block handler) {
  std::lock_guard lk(d_->mu);
  d_->handler = std::move(handler);
}

void DispatchTimer::setCancelHandler(Block handler) {
  std::lock_guard lk(d_->mu);
  d_->cancelHandler = std::move(handler);
}

void DispatchTimer::schedule(double startAfterSeconds, double intervalSeconds, double leewaySeconds) {
  std::lock_guard lk(d_->mu);
  d_->startAfter = seconds(startAfterSeconds);
  // Infinity means one-shot; seconds() would otherwise cap it to a very long repeat.
  d_->interval = std::isinf(intervalSeconds) ? Clock::duration::zero() : seconds(intervalSeconds);
  d_->leeway = leewaySeconds > 0 ? leewaySeconds : 0;
  d_->pendingFire = false;
  if (d_->started && !d_->cancelled) d_->armLocked();
}

double DispatchTimer::leeway() const {
  std::lock_guard lk(d_->mu);
  return d_->leeway;
}

void DispatchTimer::suspend() {
  std::lock_guard lk(d_->mu);
  if (!d_->cancelled) ++d_->suspendCount;
}

void DispatchTimer::resume() {
  bool submit = false;
  {
    std::lock_guard lk(d_->mu);
    if (d_->cancelled) return;
    if (d_->suspendCount == 0) {
      if (!d_->started) {
        d_->started = true;
        d_->armLocked();
      }
      return;
    }
    // After two suspends the first resume leaves a count of 1 and submits nothing; the last one
    // releases the held fire.
    if (--d_->suspendCount > 0 || !d_->pendingFire) return;
    d_->pendingFire = false;
    submit = d_->beginRunLocked();
  }
  if (submit) d_->submitRun();
}

bool DispatchTimer::isSuspended() const {
  std::lock_guard lk(d_->mu);
  return d_->suspendCount > 0;
}

void DispatchTimer::start() {
  std::lock_guard lk(d_->mu);
  if (d_->started || d_->cancelled) return;
  d_->started = true;
  d_->armLocked();
}

void DispatchTimer::cancel() { d_->cancel(); }

bool DispatchTimer::isCancelled() const {
  std::lock_guard lk(d_->mu);
  return d_->cancelled;
}

}  // namespace platform
