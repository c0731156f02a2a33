#include "crashreporter/internal/FenlowDispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A gate that tasks wait at until the test opens it.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  int waiting = 0;
  void pass() {
    std::unique_lock lock(mu);
    ++waiting;
    cv.notify_all();
    cv.wait(lock, [this] { return open; });
  }
  bool waitForWaiting(int n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 10s, [&] { return waiting >= n; });
  }
  void release() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
};

// Workers start as work arrives: tasks that block each other still run side by side up to the limit, work queued
// behind busy workers and delayed work due while every worker is busy still run, and nothing is lost.
TEST(FenlowDispatcherTest, WorkersStartAsWorkArrivesUpToTheLimit) {
  struct Case {
    int workers;
    int blocking;  // tasks that wait at the gate
  };
  for (const Case c : {Case{4, 4}, Case{4, 2}, Case{1, 1}}) {
    SCOPED_TRACE(testing::Message() << c.workers << " workers, " << c.blocking << " blocking");
    Gate gate;
    std::atomic<int> done{0};
    fenlow::FenlowDispatcher dispatcher(c.workers);
    for (int i = 0; i < c.blocking; ++i) dispatcher.async([&] { gate.pass(); ++done; });
    // Each blocking task holds a worker of its own at once.
    ASSERT_TRUE(gate.waitForWaiting(c.blocking));
    std::atomic<int> late{0};
    dispatcher.async([&] { ++late; });
    dispatcher.after(0.01, [&] { ++late; });
    if (c.blocking < c.workers) {
      // A free worker is left to take them while the others wait.
      for (int i = 0; i < 1000 && late < 2; ++i) std::this_thread::sleep_for(5ms);
      EXPECT_EQ(late, 2);
    }
    gate.release();
    EXPECT_TRUE(dispatcher.waitIdle(10s));
    for (int i = 0; i < 1000 && late < 2; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(done, c.blocking);
    EXPECT_EQ(late, 2);
  }
}

TEST(FenlowDispatcherTest, DelayedWorkAloneRunsAndDestructionDropsWhatIsNotDue) {
  std::atomic<int> ran{0};
  {
    fenlow::FenlowDispatcher dispatcher(4);
    dispatcher.after(0.01, [&] { ++ran; });
    dispatcher.after(3600, [&] { ran += 100; });
    for (int i = 0; i < 1000 && ran < 1; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(ran, 1);
  }
  EXPECT_EQ(ran, 1);
}

}  // namespace
