/*
 * Checks that the main run loop's work is served while Qt's event loop runs, and that waiting on
 * the run loop keeps Qt's events going. The suite installs the driver once, on a shared
 * application or on one it creates. Most tests queue work, spin a local QEventLoop through
 * execQt() and let the last piece of work quit it, so a lost wake-up shows as a timeout and not as
 * a hang.
 */
#include "platform/ui/QtRunLoopDriver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/RunLoop.h"

namespace {

using platform::DispatchQueue;
using platform::RunLoop;

class QtRunLoopDriverTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static because QApplication keeps referring to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "platform_ui_tests";
    static char* argv[] = {name, nullptr};
    // The executable's shared application (testsupport) when there is one.
    if (!qApp) app_ = new QApplication(argc, argv);
    ASSERT_TRUE(platform::QtRunLoopDriver::install());
  }
  static void TearDownTestSuite() {
    // Only an application made here is torn down; with a shared one the driver stays installed for
    // later tests. The driver is removed first, while the application its pump relies on still
    // exists.
    if (!app_) return;
    RunLoop::main().setDriver(nullptr);
    delete app_;
    app_ = nullptr;
  }

  // Runs Qt's own event loop (as QApplication::exec would) until quit, at most 10 s; false on timeout.
  static bool execQt(QEventLoop& loop) {
    bool timedOut = false;
    // Bound to `loop`, so destroying the loop cancels a timer still pending.
    QTimer::singleShot(10000, &loop, [&] {
      timedOut = true;
      loop.quit();
    });
    loop.exec();
    return !timedOut;
  }

  static QApplication* app_;
};

QApplication* QtRunLoopDriverTest::app_ = nullptr;

TEST_F(QtRunLoopDriverTest, MainQueueWorkPostedFromAnyThreadRunsInsideQtsLoop) {
  QEventLoop loop;
  std::vector<std::string> order;
  bool onMain = false;
  std::thread worker([&] {
    DispatchQueue::main().async([&] { order.push_back("first"); });
    DispatchQueue::main().async([&] {
      order.push_back("second");
      onMain = platform::isMainThread();
      loop.quit();
    });
  });
  ASSERT_TRUE(execQt(loop));
  worker.join();
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(onMain);
}

TEST_F(QtRunLoopDriverTest, SyncToMainFromAWorkerIsServedByQt) {
  QEventLoop loop;
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    int value = 0;
    // Blocks the worker until the main thread has run the block. The quit is queued only after
    // that, so the loop cannot end normally before sync() has returned.
    DispatchQueue::main().sync([&] { value = 42; });
    returned = value == 42;
    DispatchQueue::main().async([&] { loop.quit(); });
  });
  ASSERT_TRUE(execQt(loop));
  worker.join();
  EXPECT_TRUE(returned.load());
}

TEST_F(QtRunLoopDriverTest, RunLoopTimersFireUnderQtAndObserversSeeQtWait) {
  QEventLoop loop;
  int fired = 0;
  std::vector<unsigned> activities;
  auto observer = platform::RunLoopObserver::create(
      platform::kRunLoopBeforeWaiting | platform::kRunLoopAfterWaiting | platform::kRunLoopBeforeSources, true, 0,
      [&](auto&, platform::RunLoopActivity a) { activities.push_back(a); });
  RunLoop::main().addObserver(observer, RunLoop::kCommonModes);
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration elapsed{};
  RunLoop::main().scheduleTimer(0.02, true, [&](platform::RunLoopTimer& t) {
    if (++fired == 3) {
      elapsed = std::chrono::steady_clock::now() - start;
      // The timer repeats and its callback refers to locals of this test, so it must be stopped
      // before they go.
      t.invalidate();
      loop.quit();
    }
  });
  ASSERT_TRUE(execQt(loop));
  RunLoop::main().removeObserver(observer, RunLoop::kCommonModes);
  EXPECT_EQ(fired, 3);
  // Three periods of 20 ms. `start` is taken before scheduling, so a timer that fires early would
  // fail here.
  EXPECT_GE(elapsed, std::chrono::milliseconds(60));
  EXPECT_NE(std::find(activities.begin(), activities.end(), platform::kRunLoopBeforeWaiting), activities.end());
  EXPECT_NE(std::find(activities.begin(), activities.end(), platform::kRunLoopAfterWaiting), activities.end());
  EXPECT_NE(std::find(activities.begin(), activities.end(), platform::kRunLoopBeforeSources), activities.end());
}

TEST_F(QtRunLoopDriverTest, RunUntilOnTheMainThreadSpinsQtToo) {
  bool qtTimerFired = false;
  QTimer::singleShot(10, [&] { qtTimerFired = true; });
  bool mainQueueRan = false;
  DispatchQueue::main().async([&] { mainQueueRan = true; });
  // The condition needs both a plain Qt timer and a main-queue block, so serving only one of the
  // two loops would run into the 10 s limit.
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return qtTimerFired && mainQueueRan; }, 10.0));
}

TEST_F(QtRunLoopDriverTest, ModalQtLoopInsideAPerformStillServesPerformsAndTimers) {
  QEventLoop outer;
  bool innerPerform = false;
  bool innerTimer = false;
  RunLoop::main().perform([&] {
    QEventLoop modal;  // a dialog's exec() inside work from the run loop
    // The outer service() has not returned yet. It clears its posted flag before serving, so a
    // wake-up from here can post a fresh event for the nested loop, and that nested service also
    // rearms the pump's timer for the run loop's next deadline.
    RunLoop::main().perform([&] { innerPerform = true; });
    RunLoop::main().scheduleTimer(0.005, false, [&](platform::RunLoopTimer&) {
      innerTimer = true;
      modal.quit();
    });
    QTimer::singleShot(10000, &modal, &QEventLoop::quit);
    modal.exec();
    outer.quit();
  });
  ASSERT_TRUE(execQt(outer));
  EXPECT_TRUE(innerPerform);
  EXPECT_TRUE(innerTimer);
}

}  // namespace
