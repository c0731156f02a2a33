#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/DispatchTimer.h"

namespace {

using platform::DispatchQueue;
using platform::DispatchTimer;
using platform::RunLoop;
using platform::RunLoopObserver;
using platform::RunLoopTimer;
using Clock = std::chrono::steady_clock;

constexpr double kBound = 10.0;

// Records activities of the main loop in the modes given, for the test's lifetime.
struct ActivityLog {
  explicit ActivityLog(const std::string& mode = RunLoop::kCommonModes) : mode_(mode) {
    observer_ = RunLoopObserver::create(platform::kRunLoopAllActivities, true, 0,
                                        [this](auto&, platform::RunLoopActivity a) { seen.push_back(a); });
    RunLoop::main().addObserver(observer_, mode_);
  }
  ~ActivityLog() { RunLoop::main().removeObserver(observer_, mode_); }
  std::vector<unsigned> seen;

 private:
  std::string mode_;
  std::shared_ptr<RunLoopObserver> observer_;
};

TEST(RunLoopTest, ObserversSeeTheTurnsOfARunInOrder) {
  using namespace platform;
  ActivityLog log;
  bool ran = false;
  RunLoop::main().perform([&] { ran = true; });
  RunLoop::main().runMode(RunLoop::kDefaultMode, 0.02);
  ASSERT_TRUE(ran);
  ASSERT_GE(log.seen.size(), 6u);
  // First turn: it handles the perform, so it does not sleep before the second turn.
  EXPECT_EQ(log.seen[0], kRunLoopEntry);
  EXPECT_EQ(log.seen[1], kRunLoopBeforeTimers);
  EXPECT_EQ(log.seen[2], kRunLoopBeforeSources);
  EXPECT_EQ(log.seen[3], kRunLoopBeforeTimers);
  EXPECT_EQ(log.seen[4], kRunLoopBeforeSources);
  EXPECT_EQ(log.seen[5], kRunLoopBeforeWaiting) << "with nothing left to do, the second turn sleeps";
  EXPECT_EQ(log.seen.back(), kRunLoopExit);
  // Every sleep is bracketed.
  for (size_t i = 0; i < log.seen.size(); ++i) {
    if (log.seen[i] != kRunLoopBeforeWaiting) continue;
    EXPECT_EQ(log.seen.at(i + 1), kRunLoopAfterWaiting) << i;
  }
}

TEST(RunLoopTest, ObserversRunByOrderAndANonRepeatingOneOnlyOnce) {
  std::vector<std::string> calls;
  auto late = RunLoopObserver::create(platform::kRunLoopEntry, true, 10, [&](auto&, auto) { calls.push_back("late"); });
  auto early =
      RunLoopObserver::create(platform::kRunLoopEntry, true, -5, [&](auto&, auto) { calls.push_back("early"); });
  auto once = RunLoopObserver::create(platform::kRunLoopEntry, false, 0, [&](auto&, auto) { calls.push_back("once"); });
  for (auto& o : {late, early, once}) RunLoop::main().addObserver(o, RunLoop::kDefaultMode);
  RunLoop::main().runMode(RunLoop::kDefaultMode, 0);
  RunLoop::main().runMode(RunLoop::kDefaultMode, 0);
  for (auto& o : {late, early}) RunLoop::main().removeObserver(o, RunLoop::kDefaultMode);
  EXPECT_EQ(calls, (std::vector<std::string>{"early", "once", "late", "early", "late"}));
  EXPECT_FALSE(once->isValid());
  EXPECT_FALSE(RunLoop::main().containsObserver(once, RunLoop::kDefaultMode));
}

TEST(RunLoopTest, TimersFireOnScheduleInTheirModesUntilInvalidated) {
  auto& loop = RunLoop::main();
  int oneShot = 0, repeating = 0, otherMode = 0, common = 0;
  const auto start = Clock::now();
  Clock::time_point oneShotAt;
  loop.scheduleTimer(0.03, false, [&](RunLoopTimer&) {
    ++oneShot;
    oneShotAt = Clock::now();
  });
  auto rep = loop.scheduleTimer(0.005, true, [&](RunLoopTimer& t) {
    if (++repeating == 4) t.invalidate();
  });
  auto modal = RunLoopTimer::create(0.001, true, [&](RunLoopTimer&) { ++otherMode; });
  loop.addTimer(modal, RunLoop::kModalPanelMode);
  auto everywhere = RunLoopTimer::create(0.001, false, [&](RunLoopTimer&) { ++common; });
  loop.addTimer(everywhere, RunLoop::kCommonModes);

  ASSERT_TRUE(loop.runUntil([&] { return oneShot == 1 && repeating == 4 && common == 1; }, kBound));
  EXPECT_GE(oneShotAt - start, std::chrono::milliseconds(30));
  EXPECT_FALSE(rep->isValid());
  EXPECT_EQ(otherMode, 0) << "a modal-panel timer does not fire in the default mode";

  // In the modal-panel mode (a common mode) it does.
  while (otherMode == 0 && Clock::now() - start < std::chrono::seconds(10))
    loop.runMode(RunLoop::kModalPanelMode, 0.01);
  EXPECT_GT(otherMode, 0);
  modal->invalidate();
  loop.runMode(RunLoop::kDefaultMode, 0.02);
  EXPECT_EQ(oneShot, 1);
  EXPECT_EQ(repeating, 4) << "an invalidated timer stays quiet";
}

TEST(RunLoopTest, PerformsRunInOrderAndOnlyInTheirModes) {
  auto& loop = RunLoop::main();
  std::vector<int> order;
  loop.perform([&] { order.push_back(1); });
  loop.perform({RunLoop::kEventTrackingMode}, [&] { order.push_back(99); });
  loop.perform([&] { order.push_back(2); });
  loop.runMode(RunLoop::kDefaultMode, 0.01);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  loop.runMode(RunLoop::kEventTrackingMode, 0.01);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 99}));
}

TEST(RunLoopTest, StopFromAnotherThreadEndsRunAndIsNeverLost) {
  auto& loop = RunLoop::main();
  // A stop that comes before the run starts makes it return at once.
  loop.stop();
  EXPECT_EQ(loop.runMode(RunLoop::kDefaultMode, kBound), RunLoop::RunResult::Stopped);

  std::atomic<bool> started{false};
  loop.perform([&] { started = true; });
  std::thread stopper([&] {
    while (!started.load()) std::this_thread::yield();
    loop.stop();
  });
  const auto begin = Clock::now();
  loop.run();
  stopper.join();
  EXPECT_LT(Clock::now() - begin, std::chrono::seconds(10));
  EXPECT_EQ(loop.currentMode(), "");
}

// A driver whose wake-up from another thread, once armed, waits until the loop's thread has returned from its run
// and then lingers, so that the thread may end and destroy its loop meanwhile.
class LingeringDriver : public platform::RunLoopDriver {
 public:
  struct Shared {
    std::atomic<bool> armed{false};
    std::atomic<bool> runReturned{false};
  };
  explicit LingeringDriver(std::shared_ptr<Shared> shared) : shared_(std::move(shared)), owner_(std::this_thread::get_id()) {}
  void wakeUp() override {
    if (std::this_thread::get_id() != owner_ && shared_->armed.load()) {
      const auto limit = Clock::now() + std::chrono::seconds(5);
      while (!shared_->runReturned.load() && Clock::now() < limit) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    ++wakeUps_;  // the driver must still be alive here
  }
  void waitForWork(Clock::time_point deadline) override {
    std::this_thread::sleep_until(std::min(deadline, Clock::now() + std::chrono::milliseconds(1)));
  }

 private:
  std::shared_ptr<Shared> shared_;
  std::thread::id owner_;
  int wakeUps_ = 0;
};

TEST(RunLoopTest, AStopFromAnotherThreadIsDoneBeforeTheStoppedThreadEndsItsLoop) {
  // A busy loop's thread sees the stop before the stopping thread has woken it, returns from run() and destroys
  // its loop at exit: the loop must outlive the stop (AddressSanitizer reports the driver used after it was freed).
  auto shared = std::make_shared<LingeringDriver::Shared>();
  std::atomic<RunLoop*> loop{nullptr};
  std::thread t([&] {
    auto& own = RunLoop::current();
    own.setDriver(std::make_unique<LingeringDriver>(shared));
    auto busy = own.scheduleTimer(0, true, [](RunLoopTimer&) {});
    loop = &own;
    own.run();
    shared->runReturned = true;
  });
  while (!loop.load()) std::this_thread::yield();
  shared->armed = true;
  loop.load()->stop();
  t.join();
  EXPECT_TRUE(shared->runReturned.load());
}

TEST(RunLoopTest, RunUntilSeesConditionsSetElsewhereAndHonoursItsBound) {
  auto& loop = RunLoop::main();
  std::atomic<bool> flag{false};
  std::thread setter([&] { flag = true; });  // changes state without waking the loop
  EXPECT_TRUE(loop.runUntil([&] { return flag.load(); }, kBound));
  setter.join();

  const auto begin = Clock::now();
  EXPECT_FALSE(loop.runUntil([] { return false; }, 0.05));
  EXPECT_GE(Clock::now() - begin, std::chrono::milliseconds(50));

  // runUntil(Date) returns once the date has passed.
  const auto until = platform::Date::now().addingTimeInterval(0.03);
  loop.runUntil(until);
  EXPECT_GE(platform::Date::now().timeIntervalSince(until), 0.0);
}

TEST(RunLoopTest, ThreadLoopsAreTheirOwn) {
  std::atomic<int> fired{0};
  RunLoop* threadLoop = nullptr;
  std::thread t([&] {
    threadLoop = &RunLoop::current();
    threadLoop->scheduleTimer(0.001, true, [&](RunLoopTimer& timer) {
      if (++fired == 3) {
        timer.invalidate();
        RunLoop::current().stop();
      }
    });
    RunLoop::current().run();
  });
  t.join();
  EXPECT_EQ(fired.load(), 3);
  EXPECT_NE(threadLoop, &RunLoop::main());
  EXPECT_EQ(&RunLoop::current(), &RunLoop::main());
}

// A host driver as a GUI toolkit would provide: it owns the waiting and services the loop when woken.
class FakeHostDriver : public platform::RunLoopDriver {
 public:
  void wakeUp() override {
    std::lock_guard lk(mu);
    ++wakeUps;
    woken = true;
    cv.notify_one();
  }
  void waitForWork(Clock::time_point deadline) override {
    std::unique_lock lk(mu);
    ++waits;
    cv.wait_until(lk, std::min(deadline, Clock::now() + std::chrono::seconds(1)), [&] { return woken; });
    woken = false;
  }
  bool reportsWaitActivities() const override { return true; }
  std::mutex mu;
  std::condition_variable cv;
  bool woken = false;
  int wakeUps = 0;
  int waits = 0;
};

TEST(RunLoopTest, PluggableDriverIsWokenForMainQueueWorkAndCanServiceTheLoop) {
  auto& loop = RunLoop::main();
  auto owned = std::make_unique<FakeHostDriver>();
  auto* driver = owned.get();
  loop.setDriver(std::move(owned));
  {
    std::lock_guard lk(driver->mu);
    driver->wakeUps = 0;
  }

  // Work posted from another thread wakes the driver.
  std::atomic<bool> ran{false};
  std::thread([&] { DispatchQueue::main().async([&] { ran = true; }); }).join();
  {
    std::lock_guard lk(driver->mu);
    EXPECT_GE(driver->wakeUps, 1);
  }
  // The host services the loop in its own event loop: main-queue blocks and performs run; nothing is pending.
  bool performed = false;
  loop.perform([&] { performed = true; });
  EXPECT_FALSE(loop.serviceFromHost());
  EXPECT_TRUE(ran.load());
  EXPECT_TRUE(performed);

  // A driver that reports its own waiting: the loop does not report BeforeWaiting itself.
  ActivityLog log;
  // Short runs until the loop has waited in the driver once (a loaded machine may use up one run before waiting).
  for (int i = 0; i < 1000; ++i) {
    loop.runMode(RunLoop::kDefaultMode, 0.01);
    std::lock_guard lk(driver->mu);
    if (driver->waits >= 1) break;
  }
  EXPECT_EQ(std::count(log.seen.begin(), log.seen.end(), platform::kRunLoopBeforeWaiting), 0);
  {
    std::lock_guard lk(driver->mu);
    EXPECT_GE(driver->waits, 1);
  }
  // Timers are visible to the host for its own scheduling.
  auto timer = loop.scheduleTimer(5.0, false, [](RunLoopTimer&) {});
  auto next = loop.nextTimerDeadline();
  ASSERT_TRUE(next.has_value());
  EXPECT_GT(*next, Clock::now() + std::chrono::seconds(4));
  timer->invalidate();
  loop.setDriver(nullptr);
}

// --- Timer sources ------------------------------------------------------------------------------------------------

TEST(DispatchTimerTest, RepeatingTimerFiresOnItsQueueUntilCancelled) {
  DispatchQueue q("test.timer");
  std::atomic<int> fired{0};
  std::atomic<bool> wrongQueue{false};
  std::atomic<int> cancelHandlerRuns{0};
  DispatchTimer timer(q);
  timer.setEventHandler([&] {
    if (DispatchQueue::currentLabel() != "test.timer") wrongQueue = true;
    ++fired;
  });
  timer.setCancelHandler([&] { ++cancelHandlerRuns; });
  timer.schedule(0.0, 0.002);
  EXPECT_EQ(fired.load(), 0) << "nothing fires before start()";
  timer.start();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return fired.load() >= 5; }, kBound));
  timer.cancel();
  q.sync([] {});  // a run already queued has finished or been dropped
  const int atCancel = fired.load();
  // Give it many intervals' chance to misbehave, then look again.
  std::atomic<bool> marker{false};
  q.after(0.03, [&] { marker = true; });
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return marker.load(); }, kBound));
  EXPECT_EQ(fired.load(), atCancel);
  EXPECT_EQ(cancelHandlerRuns.load(), 1);
  EXPECT_FALSE(wrongQueue.load());
  EXPECT_TRUE(timer.isCancelled());
}

TEST(DispatchTimerTest, OneShotFiresOnceAndHandlerNeverOverlaps) {
  DispatchQueue concurrent("test.timer.concurrent", DispatchQueue::Kind::Concurrent);
  std::atomic<int> oneShot{0};
  {
    DispatchTimer once(concurrent);
    once.setEventHandler([&] { ++oneShot; });
    once.schedule(0.005, 0);
    once.start();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return oneShot.load() == 1; }, kBound));
  }
  // A slow handler on a concurrent queue with a fast timer: fires merge instead of overlapping.
  std::atomic<int> inside{0}, peak{0}, runs{0};
  DispatchTimer fast(concurrent);
  fast.setEventHandler([&] {
    const int now = ++inside;
    peak = std::max(peak.load(), now);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a busy handler, not a synchronisation
    --inside;
    ++runs;
  });
  fast.schedule(0, 0.0005);
  fast.start();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return runs.load() >= 5; }, kBound));
  fast.cancel();
  concurrent.barrierSync([] {});
  EXPECT_EQ(peak.load(), 1);
  EXPECT_EQ(oneShot.load(), 1);
}

TEST(DispatchTimerTest, DestroyingTheTimerCancelsIt) {
  DispatchQueue q("test.timer.dtor");
  std::atomic<int> fired{0};
  {
    DispatchTimer timer(q);
    timer.setEventHandler([&] { ++fired; });
    timer.schedule(0.02, 0.02);
    timer.start();
  }
  std::atomic<bool> marker{false};
  q.after(0.06, [&] { marker = true; });
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return marker.load(); }, kBound));
  EXPECT_EQ(fired.load(), 0);
}

TEST(DispatchTimerTest, SuspendHoldsFiresBackAndResumeDeliversThemOnce) {
  // The main queue runs only while the test spins the loop, so every fire meets the suspension. A marker submitted
  // later through the same timer thread runs after the held-back run was tried (deadline order, FIFO queue).
  const auto spinPast = [](double seconds) {
    bool marker = false;
    DispatchQueue::main().after(seconds, [&] { marker = true; });
    return RunLoop::main().runUntil([&] { return marker; }, kBound);
  };
  int fired = 0;
  DispatchTimer timer(DispatchQueue::main());
  timer.setEventHandler([&] { ++fired; });
  timer.schedule(0, 0, 0.02);
  EXPECT_DOUBLE_EQ(timer.leeway(), 0.02);
  timer.start();
  timer.suspend();
  timer.suspend();
  EXPECT_TRUE(timer.isSuspended());
  ASSERT_TRUE(spinPast(0.03));
  EXPECT_EQ(fired, 0) << "suspended";
  timer.resume();
  ASSERT_TRUE(spinPast(0.01));
  EXPECT_EQ(fired, 0) << "one suspension is still in force";
  timer.resume();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return fired == 1; }, kBound));
  timer.resume();  // more resumes than suspends: ignored
  ASSERT_TRUE(spinPast(0.02));
  EXPECT_EQ(fired, 1) << "a one-shot fire held back runs once";

  // A new schedule while suspended drops the held fire and counts from the new start.
  timer.schedule(0, 0);
  timer.suspend();
  ASSERT_TRUE(spinPast(0.02));
  timer.schedule(1000, 0);
  timer.resume();
  ASSERT_TRUE(spinPast(0.02));
  EXPECT_EQ(fired, 1);
  timer.schedule(0, 0);  // and a schedule that is due at once after the resume fires
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return fired == 2; }, kBound));

  // Cancelling a suspended timer runs its cancel handler.
  bool cancelled = false;
  timer.setCancelHandler([&] { cancelled = true; });
  timer.suspend();
  timer.cancel();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return cancelled; }, kBound));
}

TEST(DispatchTimerTest, ResumeStartsATimerThatWasNeverStarted) {
  int fired = 0;
  DispatchTimer timer(DispatchQueue::main());
  timer.setEventHandler([&] { ++fired; });
  timer.schedule(0, 0);
  timer.resume();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return fired == 1; }, kBound));
}

}  // namespace
