/*
 * Runs one thread's event loop: each turn of runMode() runs posted blocks, drains the main queue
 * on the main loop, sleeps in the driver if nothing was done or is pending, then fires due timers.
 * Other threads add work under mu_ and then wake the driver, while the mode stack and the running
 * of callbacks belong to the loop's own thread. Callbacks are collected under the lock and called
 * without it, so they may post, stop or run the loop again. Locks nest in one direction, driverMu_
 * before mu_ before a timer's mu_, and new code has to keep to that. A host that owns the thread
 * can use serviceFromHost() and nextTimerDeadline() in place of runMode().
 */
#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <utility>

#include "platform/foundation/MainThread.h"
#include "platform/foundation/internal/Dispatch_p.h"

namespace platform {
namespace {

using Clock = RunLoop::Clock;

// Waits longer than this are cut into pieces: far deadlines ("forever") stay within the clock's range.
constexpr auto kMaxSleep = std::chrono::hours(1);
// How often runUntil(condition) looks at a condition that nothing signals.
constexpr auto kConditionRecheck = std::chrono::milliseconds(5);
// The shortest repeat interval of a timer.
constexpr double kMinTimerInterval = 0.0001;

Clock::duration toDuration(double seconds) {
  // Written as a negation so that NaN counts as zero, like negative values.
  if (!(seconds > 0)) return Clock::duration::zero();
  // Keeps the cast and the later addition to now() in range: with nanosecond ticks 1e9 seconds is
  // 1e18, while a 64-bit count ends near 9.2e18. Infinity is cut to the same value.
  if (seconds > 1e9) seconds = 1e9;
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

Clock::time_point deadlineAfter(double seconds) { return Clock::now() + toDuration(seconds); }

// The built-in driver: parks on a condition variable.
class BuiltinDriver final : public RunLoopDriver {
 public:
  void wakeUp() override {
    std::lock_guard lk(mu_);
    // The flag remembers a wake-up that comes before the wait, so the next waitForWork() returns
    // at once. Several wake-ups before one wait count as one.
    woken_ = true;
    cv_.notify_one();
  }
  void waitForWork(Clock::time_point deadline) override {
    std::unique_lock lk(mu_);
    // May return up to an hour at a time before the deadline with nothing to do, so the caller
    // must check its own limit and wait again.
    cv_.wait_until(lk, std::min(deadline, Clock::now() + kMaxSleep), [this] { return woken_; });
    woken_ = false;
  }

 private:
  std::mutex mu_;  // guards woken_
  std::condition_variable cv_;
  bool woken_ = false;
};

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// RunLoopTimer

RunLoopTimer::RunLoopTimer(Clock::time_point due, double interval, bool repeats, Block block)
    : interval_(repeats ? std::max(interval, kMinTimerInterval) : std::max(interval, 0.0)),
      repeats_(repeats),
      block_(std::move(block)),
      due_(due) {}

std::shared_ptr<RunLoopTimer> RunLoopTimer::create(double interval, bool repeats, Block block) {
  // The first firing of a repeating timer gets the same minimum as its interval, so an interval of
  // 0 is first due after 0.0001 s.
  const double first = repeats ? std::max(interval, kMinTimerInterval) : interval;
  return std::shared_ptr<RunLoopTimer>(new RunLoopTimer(deadlineAfter(first), interval, repeats, std::move(block)));
}

std::shared_ptr<RunLoopTimer> RunLoopTimer::create(Date fireDate, double interval, bool repeats, Block block) {
  // The date is turned into a Clock deadline once, here; a date in the past gives a timer that is
  // due immediately.
  const auto due = deadlineAfter(fireDate.timeIntervalSince(Date::now()));
  return std::shared_ptr<RunLoopTimer>(new RunLoopTimer(due, interval, repeats, std::move(block)));
}

bool RunLoopTimer::isValid() const {
  std::lock_guard lk(mu_);
  return valid_;
}

Date RunLoopTimer::fireDate() const {
  std::lock_guard lk(mu_);
  const double ahead = std::chrono::duration<double>(due_ - Clock::now()).count();
  return Date::now().addingTimeInterval(ahead);
}

void RunLoopTimer::setFireDate(Date date) {
  RunLoop* loop;
  {
    std::lock_guard lk(mu_);
    due_ = deadlineAfter(date.timeIntervalSince(Date::now()));
    // The pointer is copied so that the wake-up happens without the timer's lock. The loop has to
    // wake because it may be sleeping towards the old date.
    loop = loop_;
  }
  if (loop) loop->wakeUp();
}

void RunLoopTimer::invalidate() {
  // Only marks the timer: the loop skips it from now on and drops its slot at the end of a later
  // fireTimers() pass.
  std::lock_guard lk(mu_);
  valid_ = false;
}

void RunLoopTimer::fire() {
  // Fires on the calling thread and leaves due_ alone, so a repeating timer keeps its schedule. No
  // lock is held during the block, which may therefore invalidate the timer.
  if (!isValid()) return;
  if (block_) block_(*this);
  if (!repeats_) invalidate();
}

// ---------------------------------------------------------------------------------------------------------------
// RunLoopObserver

std::shared_ptr<RunLoopObserver> RunLoopObserver::create(unsigned activities, bool repeats, int order,
                                                         Callback callback) {
  return std::shared_ptr<RunLoopObserver>(new RunLoopObserver(activities, repeats, order, std::move(callback)));
}

bool RunLoopObserver::isValid() const {
  std::lock_guard lk(mu_);
  return valid_;
}

void RunLoopObserver::invalidate() {
  std::lock_guard lk(mu_);
  valid_ = false;
}

// ---------------------------------------------------------------------------------------------------------------
// RunLoop

struct RunLoopThreadHolder {
  std::unique_ptr<RunLoop> loop;
};

RunLoop::RunLoop(bool isMain)
    : isMain_(isMain), owner_(std::this_thread::get_id()), driver_(std::make_unique<BuiltinDriver>()) {
  // kCommonModes is a placeholder that is looked up in this set. The main loop also counts the
  // modal and tracking modes, so common work goes on there during them.
  commonModes_.insert(kDefaultMode);
  if (isMain_) {
    commonModes_.insert(kModalPanelMode);
    commonModes_.insert(kEventTrackingMode);
  }
}

RunLoop::~RunLoop() {
  std::lock_guard dk(driverMu_);  // a stop from another thread may still be waking this loop
}

RunLoop& RunLoop::main() {
  static RunLoop* loop = new RunLoop(true);  // leaked on purpose: other threads may post to it during exit
  return *loop;
}

RunLoop* RunLoop::makeForThread() { return new RunLoop(false); }

RunLoop& RunLoop::current() {
  if (isMainThread()) return main();
  // Created on a thread's first call and destroyed when that thread ends.
  thread_local RunLoopThreadHolder holder;
  if (!holder.loop) holder.loop.reset(makeForThread());
  return *holder.loop;
}

// The main loop cannot rely on owner_, because main() may be called first from another thread,
// which would then be recorded as the owner.
bool RunLoop::onOwnThread() const { return isMain_ ? isMainThread() : std::this_thread::get_id() == owner_; }

bool RunLoop::inModeLocked(const std::set<std::string>& modes, const std::string& mode) const {
  // The caller holds mu_, which guards commonModes_. The placeholder is resolved at each check, so
  // a mode added by addCommonMode() also applies to blocks and timers already registered.
  return modes.count(mode) || (modes.count(kCommonModes) && commonModes_.count(mode));
}

bool RunLoop::inModeLocked(const std::vector<std::string>& modes, const std::string& mode) const {
  for (const auto& m : modes)
    if (m == mode || (m == kCommonModes && commonModes_.count(mode))) return true;
  return false;
}

void RunLoop::perform(Block block) { perform({kCommonModes}, std::move(block)); }

void RunLoop::perform(std::vector<std::string> modes, Block block) {
  // Empty blocks are refused here, which lets doPerforms() call what it finds without a test.
  if (!block) return;
  {
    std::lock_guard lk(mu_);
    performs_.push_back(Perform{std::move(modes), std::move(block)});
  }
  // Called after mu_ is released: stop() takes driverMu_ and then mu_, so waking while holding mu_
  // could deadlock with it.
  wakeUp();
}

void RunLoop::addTimer(const std::shared_ptr<RunLoopTimer>& timer, const std::string& mode) {
  if (!timer) return;
  {
    std::lock_guard tk(timer->mu_);
    // A timer belongs to the first loop it is added to and other loops ignore it. Its lock is
    // released before mu_ is taken, because fireTimers() locks the two in the opposite order.
    if (!timer->valid_ || (timer->loop_ && timer->loop_ != this)) return;
    timer->loop_ = this;
  }
  {
    std::lock_guard lk(mu_);
    auto it = std::find_if(timers_.begin(), timers_.end(), [&](const TimerSlot& s) { return s.timer == timer; });
    if (it == timers_.end())
      timers_.push_back(TimerSlot{timer, {mode}});
    else
      it->modes.insert(mode);
  }
  wakeUp();
}

std::shared_ptr<RunLoopTimer> RunLoop::scheduleTimer(double interval, bool repeats, RunLoopTimer::Block block) {
  auto timer = RunLoopTimer::create(interval, repeats, std::move(block));
  // Registered for the default mode alone, so it does not fire while the loop runs in a modal or
  // tracking mode; addTimer() with kCommonModes covers those.
  addTimer(timer, kDefaultMode);
  return timer;
}

void RunLoop::addObserver(const std::shared_ptr<RunLoopObserver>& observer, const std::string& mode) {
  if (!observer || !observer->isValid()) return;
  std::lock_guard lk(mu_);
  auto it =
      std::find_if(observers_.begin(), observers_.end(), [&](const ObserverSlot& s) { return s.observer == observer; });
  // The sequence number settles the order between observers of equal order_. Adding an observer
  // again only adds the mode and keeps its place.
  if (it == observers_.end())
    observers_.push_back(ObserverSlot{observer, {mode}, nextObserverSeq_++});
  else
    it->modes.insert(mode);
}

void RunLoop::removeObserver(const std::shared_ptr<RunLoopObserver>& observer, const std::string& mode) {
  std::lock_guard lk(mu_);
  auto it =
      std::find_if(observers_.begin(), observers_.end(), [&](const ObserverSlot& s) { return s.observer == observer; });
  if (it == observers_.end()) return;
  // Matches the registered name exactly: an observer added for kCommonModes stays when
  // kDefaultMode is removed.
  it->modes.erase(mode);
  if (it->modes.empty()) observers_.erase(it);
}

bool RunLoop::containsObserver(const std::shared_ptr<RunLoopObserver>& observer, const std::string& mode) {
  std::lock_guard lk(mu_);
  for (const auto& s : observers_)
    if (s.observer == observer) return s.modes.count(mode) > 0;
  return false;
}

void RunLoop::addCommonMode(const std::string& mode) {
  std::lock_guard lk(mu_);
  commonModes_.insert(mode);
}

void RunLoop::stop() {
  // The driver's lock is held from the stop's flag to the end of the wake-up: a busy loop may see the flag at once
  // and its thread end, and the loop's destruction waits for this lock.
  std::lock_guard dk(driverMu_);
  {
    std::lock_guard lk(mu_);
    stopRequested_ = true;
  }
  driver_->wakeUp();
}

void RunLoop::wakeUp() {
  std::lock_guard lk(driverMu_);
  driver_->wakeUp();
}

void RunLoop::setDriver(std::unique_ptr<RunLoopDriver> driver) {
  if (!onOwnThread()) {
    std::fprintf(stderr, "runloop: setDriver() called off the loop's thread; ignored\n");
    return;
  }
  if (!driver) driver = std::make_unique<BuiltinDriver>();
  // Declared outside the locked block so that the old driver is destroyed after driverMu_ is
  // released.
  std::unique_ptr<RunLoopDriver> old;
  {
    std::lock_guard lk(driverMu_);
    old = std::exchange(driver_, std::move(driver));
  }
  wakeUp();  // work posted before the swap woke the old driver only
}

RunLoopDriver& RunLoop::driverRef() {
  // Only the loop's thread replaces the driver, so the loop's thread may use it without the lock.
  return *driver_;
}

bool RunLoop::takeStop() {
  std::lock_guard lk(mu_);
  // Reads and clears in one step, so one stop request ends one runMode() call, the innermost when
  // they are nested. A request made while no run is active ends the next one as it starts.
  return std::exchange(stopRequested_, false);
}

bool RunLoop::doPerforms(const std::string& mode) {
  // Blocks are moved out first and run unlocked. One that posts another block adds it to performs_
  // for the next turn, so a block that reposts itself cannot trap this pass.
  std::vector<Block> due;
  {
    std::lock_guard lk(mu_);
    // Compacts the queue in place and keeps its order. With A (default), B (modal), C (default)
    // and mode default, A and C move to due and B slides to the front.
    auto keep = performs_.begin();
    for (auto it = performs_.begin(); it != performs_.end(); ++it) {
      if (inModeLocked(it->modes, mode)) {
        due.push_back(std::move(it->block));
      } else {
        if (keep != it) *keep = std::move(*it);  // never self-move: it would empty the mode list
        ++keep;
      }
    }
    performs_.erase(keep, performs_.end());
  }
  for (auto& b : due) b();
  return !due.empty();
}

bool RunLoop::doMainQueue(const std::string& mode) {
  if (!isMain_) return false;
  {
    std::lock_guard lk(mu_);
    // Main-queue work waits while the loop runs in a mode that is not common.
    if (!commonModes_.count(mode)) return false;
  }
  return detail::mainQueueImpl().drainMain();
}

bool RunLoop::fireTimers(const std::string& mode) {
  const auto now = Clock::now();
  std::vector<std::pair<Clock::time_point, std::shared_ptr<RunLoopTimer>>> due;
  {
    std::lock_guard lk(mu_);
    for (const auto& slot : timers_) {
      if (!inModeLocked(slot.modes, mode)) continue;
      std::lock_guard tk(slot.timer->mu_);
      // firing_ leaves out a timer whose block is running a nested loop, so it cannot re-enter
      // itself.
      if (slot.timer->valid_ && !slot.timer->firing_ && slot.timer->due_ <= now)
        due.emplace_back(slot.timer->due_, slot.timer);
    }
  }
  // Earliest due first; timers due at the same instant keep the order in which they were added.
  std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [when, timer] : due) {
    {
      std::lock_guard tk(timer->mu_);
      // The due time seen in the first pass doubles as a version: if it differs, an earlier block
      // moved the timer or a nested run already fired it.
      if (!timer->valid_ || timer->firing_ || timer->due_ != when) continue;  // changed by an earlier block
      timer->firing_ = true;
    }
    if (timer->block_) timer->block_(*timer);
    std::lock_guard tk(timer->mu_);
    timer->firing_ = false;
    if (!timer->repeats_) {
      timer->valid_ = false;
    } else if (timer->due_ == when) {  // not moved by the block: next date on the timer's own schedule
      const auto step = toDuration(timer->interval_);
      const auto late = Clock::now() - when;
      // Missed firings are merged into one. Due at 10.0 with a step of 1.0 and finished at 12.3,
      // late is 2.3 and missed is 2, so the next date is 13.0. The minimum interval keeps an
      // interval of 0 from making step zero in this division.
      const auto missed = late / step;  // whole intervals already past
      timer->due_ = when + step * (missed + 1);
    }
  }
  // Drop invalid timers.
  {
    std::lock_guard lk(mu_);
    timers_.erase(
        std::remove_if(timers_.begin(), timers_.end(), [](const TimerSlot& s) { return !s.timer->isValid(); }),
        timers_.end());
  }
  return !due.empty();
}

std::optional<Clock::time_point> RunLoop::nextTimerLocked(const std::string& mode) {
  std::optional<Clock::time_point> next;
  for (const auto& slot : timers_) {
    if (!inModeLocked(slot.modes, mode)) continue;
    std::lock_guard tk(slot.timer->mu_);
    // A firing timer still has its old due time; counting it would keep a nested loop from ever
    // sleeping.
    if (!slot.timer->valid_ || slot.timer->firing_) continue;
    if (!next || slot.timer->due_ < *next) next = slot.timer->due_;
  }
  return next;
}

std::optional<Clock::time_point> RunLoop::nextTimerDeadline() {
  // hostMode() reads the mode stack without a lock, so this call belongs on the loop's thread.
  const auto mode = hostMode();
  std::lock_guard lk(mu_);
  return nextTimerLocked(mode);
}

bool RunLoop::hasPendingWork(const std::string& mode) {
  {
    std::lock_guard lk(mu_);
    // A pending stop counts as work, so the loop skips its sleep and reaches takeStop() promptly.
    if (stopRequested_) return true;
    for (const auto& p : performs_)
      if (inModeLocked(p.modes, mode)) return true;
    const auto next = nextTimerLocked(mode);
    if (next && *next <= Clock::now()) return true;
    if (!isMain_ || !commonModes_.count(mode)) return false;
  }
  return detail::mainQueueImpl().mainHasWork();
}

void RunLoop::notify(RunLoopActivity activity, const std::string& mode) {
  // Sorted by order and then by sequence number. The copy holds references, so a callback may add
  // or remove observers; one removed during the pass is still called in it, whereas an invalidated
  // one is skipped.
  std::vector<std::pair<std::pair<int, std::uint64_t>, std::shared_ptr<RunLoopObserver>>> targets;
  {
    std::lock_guard lk(mu_);
    for (const auto& slot : observers_) {
      if ((slot.observer->activities_ & activity) && inModeLocked(slot.modes, mode))
        targets.push_back({{slot.observer->order_, slot.seq}, slot.observer});
    }
  }
  if (targets.empty()) return;
  std::sort(targets.begin(), targets.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  bool dropped = false;
  for (auto& [key, obs] : targets) {
    if (!obs->isValid()) {
      dropped = true;
      continue;
    }
    if (obs->callback_) obs->callback_(*obs, activity);
    if (!obs->repeats_) {
      obs->invalidate();
      dropped = true;
    }
  }
  if (dropped) {
    std::lock_guard lk(mu_);
    observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                    [](const ObserverSlot& s) { return !s.observer->isValid(); }),
                     observers_.end());
  }
}

void RunLoop::notifyObservers(RunLoopActivity activity) {
  if (!onOwnThread()) return;
  notify(activity, hostMode());
}

std::string RunLoop::hostMode() const { return modeStack_.empty() ? std::string(kDefaultMode) : modeStack_.back(); }

std::string RunLoop::currentMode() const {
  // The thread check comes first because modeStack_ has no lock; other threads get an empty
  // string.
  if (!onOwnThread() || modeStack_.empty()) return {};
  return modeStack_.back();
}

RunLoop::RunResult RunLoop::runMode(const std::string& mode, double seconds, bool returnAfterSourceHandled) {
  if (!onOwnThread()) {
    std::fprintf(stderr, "runloop: run called off the loop's thread; ignored\n");
    return RunResult::Finished;
  }
  if (takeStop()) return RunResult::Stopped;
  const bool forever = std::isinf(seconds) && seconds > 0;
  const auto limit = forever ? Clock::time_point::max() : deadlineAfter(seconds);

  // Pushed before the entry notification and popped after the exit one, so observers of both see
  // this mode as current.
  modeStack_.push_back(mode);
  notify(kRunLoopEntry, mode);
  RunResult result = RunResult::TimedOut;
  for (;;) {
    notify(kRunLoopBeforeTimers, mode);
    notify(kRunLoopBeforeSources, mode);
    bool handled = doPerforms(mode);
    // doMainQueue() stands on the left of || so that it runs even when a block was already
    // handled.
    handled = doMainQueue(mode) || handled;
    if (takeStop()) {
      result = RunResult::Stopped;
      break;
    }
    if (handled && returnAfterSourceHandled) {
      result = RunResult::HandledSource;
      break;
    }
    // A limit of zero seconds still gives blocks and the main queue one pass, but ends here before
    // timers fire.
    if (Clock::now() >= limit) break;
    // A turn that did work does not sleep: it goes round again at once, without reporting a wait.
    if (!handled && !hasPendingWork(mode)) {
      Clock::time_point wakeAt = limit;
      {
        std::lock_guard lk(mu_);
        if (auto next = nextTimerLocked(mode)) wakeAt = std::min(wakeAt, *next);
      }
      // A driver that reports waits itself is left to do so; notifying here as well would repeat
      // them.
      const bool report = !driverRef().reportsWaitActivities();
      if (report) notify(kRunLoopBeforeWaiting, mode);
      // Work posted since hasPendingWork(), even by an observer just above, is not slept through:
      // posting also wakes the driver, and the built-in one remembers that.
      driverRef().waitForWork(wakeAt);
      if (report) notify(kRunLoopAfterWaiting, mode);
    }
    fireTimers(mode);
    if (takeStop()) {
      result = RunResult::Stopped;
      break;
    }
    if (Clock::now() >= limit) break;
  }
  notify(kRunLoopExit, mode);
  modeStack_.pop_back();
  return result;
}

void RunLoop::run() {
  while (runMode(kDefaultMode, std::numeric_limits<double>::infinity()) != RunResult::Stopped) {
    // Off the loop's thread runMode() returns Finished at once, which without this check would
    // spin forever.
    if (!onOwnThread()) return;
  }
}

void RunLoop::runUntil(Date limit) { runMode(kDefaultMode, limit.timeIntervalSince(Date::now())); }

bool RunLoop::runUntil(const std::function<bool()>& condition, double maxSeconds) {
  if (!onOwnThread()) {
    std::fprintf(stderr, "runloop: runUntil called off the loop's thread; ignored\n");
    return condition();
  }
  const auto limit = deadlineAfter(maxSeconds);
  for (;;) {
    if (condition()) return true;
    const auto now = Clock::now();
    if (now >= limit) return condition();
    // Nothing signals the condition, so it is checked at least every 5 ms if callbacks are short:
    // with 12 ms allowed and no work, the slices are about 5, 5 and 2 ms. Handled work ends a
    // slice early, so its effect is seen at once.
    const auto slice = std::min<Clock::duration>(limit - now, kConditionRecheck);
    if (runMode(kDefaultMode, std::chrono::duration<double>(slice).count(), true) == RunResult::Stopped)
      return condition();
  }
}

bool RunLoop::serviceFromHost() {
  if (!onOwnThread()) return false;
  const auto mode = hostMode();
  // One pass without sleeping. A pending stop is not consumed here and stays for the next
  // runMode().
  notify(kRunLoopBeforeTimers, mode);
  fireTimers(mode);
  notify(kRunLoopBeforeSources, mode);
  doPerforms(mode);
  doMainQueue(mode);
  // True asks the host to call again soon, for instance when a block posted another one during
  // this pass. Timers are not part of the answer; nextTimerDeadline() gives their time.
  std::lock_guard lk(mu_);
  for (const auto& p : performs_)
    if (inModeLocked(p.modes, mode)) return true;
  if (!isMain_ || !commonModes_.count(mode)) return false;
  return detail::mainQueueImpl().mainHasWork();
}

}  // namespace platform
