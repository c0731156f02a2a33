#include "platform/foundation/DispatchQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/foundation/DispatchGroup.h"
#include "platform/foundation/DispatchSemaphore.h"
#include "platform/foundation/ExitHold.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/internal/WorkerPool.h"

namespace {

using platform::DispatchGroup;
using platform::DispatchQueue;
using platform::DispatchSemaphore;
using platform::RunLoop;

constexpr double kBound = 10.0;  // seconds: generous limit for anything that should happen promptly

// Keeps the running maximum of how many blocks were inside at once.
struct Overlap {
  std::atomic<int> inside{0};
  std::atomic<int> peak{0};
  void enter() {
    const int now = ++inside;
    int p = peak.load();
    while (now > p && !peak.compare_exchange_weak(p, now)) {
    }
  }
  void leave() { --inside; }
};

int parallelWidth() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 4u)); }

TEST(DispatchQueueTest, SerialQueueRunsBlocksOneAtATimeInSubmissionOrder) {
  DispatchQueue q("test.serial");
  std::vector<int> order;  // touched only by the queue's blocks
  Overlap overlap;
  constexpr int kCount = 2000;
  for (int i = 0; i < kCount; ++i) {
    q.async([&, i] {
      overlap.enter();
      order.push_back(i);
      overlap.leave();
    });
  }
  q.sync([] {});  // behind every block above
  ASSERT_EQ(order.size(), static_cast<size_t>(kCount));
  std::vector<int> expected(kCount);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(order, expected);
  EXPECT_EQ(overlap.peak.load(), 1);
}

TEST(DispatchQueueTest, ConcurrentQueueRunsBlocksInParallel) {
  DispatchQueue q("test.concurrent", DispatchQueue::Kind::Concurrent);
  const int n = parallelWidth();
  std::mutex mu;
  std::condition_variable cv;
  int arrived = 0;
  std::atomic<int> sawAll{0};
  DispatchGroup group;
  for (int i = 0; i < n; ++i) {
    group.async(q, [&] {
      std::unique_lock lk(mu);
      ++arrived;
      cv.notify_all();
      // Only blocks that run side by side can all see the full count.
      if (cv.wait_for(lk, std::chrono::seconds(10), [&] { return arrived == n; })) ++sawAll;
    });
  }
  ASSERT_TRUE(group.wait(kBound));
  EXPECT_EQ(sawAll.load(), n);
}

TEST(DispatchQueueTest, BarrierWaitsForEarlierBlocksRunsAloneAndHoldsBackLaterOnes) {
  for (const bool syncBarrier : {false, true}) {
    SCOPED_TRACE(syncBarrier ? "barrierSync" : "barrierAsync");
    DispatchQueue q("test.barrier", DispatchQueue::Kind::Concurrent);
    std::atomic<int> earlierDone{0};
    std::atomic<int> laterStartedBeforeBarrierEnd{0};
    std::atomic<bool> barrierDone{false};
    std::atomic<int> barrierSawEarlier{-1};
    Overlap overlap;
    DispatchGroup group;
    constexpr int kEach = 16;
    for (int i = 0; i < kEach; ++i) {
      group.async(q, [&] {
        overlap.enter();
        std::this_thread::yield();
        overlap.leave();
        ++earlierDone;
      });
    }
    auto barrier = [&] {
      overlap.enter();
      barrierSawEarlier = earlierDone.load();
      const bool alone = overlap.inside.load() == 1;
      overlap.leave();
      barrierDone = alone;
    };
    if (syncBarrier) {
      q.barrierSync(barrier);
      EXPECT_TRUE(barrierDone.load()) << "barrierSync returned before the barrier ran alone";
    } else {
      q.barrierAsync(barrier);
    }
    for (int i = 0; i < kEach; ++i) {
      group.async(q, [&] {
        if (!barrierDone.load()) ++laterStartedBeforeBarrierEnd;
      });
    }
    ASSERT_TRUE(group.wait(kBound));
    q.barrierSync([] {});
    EXPECT_EQ(barrierSawEarlier.load(), kEach);
    EXPECT_TRUE(barrierDone.load());
    EXPECT_EQ(laterStartedBeforeBarrierEnd.load(), 0);
  }
}

TEST(DispatchQueueTest, SyncWaitsForEarlierBlocksAndRunsOnTheCallingThreadUnderTheQueueLabel) {
  DispatchQueue q("test.sync");
  DispatchSemaphore release(0);
  std::atomic<bool> firstDone{false};
  q.async([&] {
    release.wait();
    firstDone = true;
  });
  bool sawFirstDone = false;
  std::string label;
  std::thread::id ranOn;
  std::thread caller([&] {
    q.sync([&] {
      sawFirstDone = firstDone.load();
      label = DispatchQueue::currentLabel();
      ranOn = std::this_thread::get_id();
    });
  });
  const auto callerId = caller.get_id();
  release.signal();
  caller.join();
  EXPECT_TRUE(sawFirstDone);
  EXPECT_EQ(label, "test.sync");
  EXPECT_EQ(ranOn, callerId);
}

TEST(DispatchQueueTest, WorkersBlockedInSyncDoNotStarveThePool) {
  // Far more workers wait in sync() on one busy serial queue than the machine has processors; the block that
  // frees them is submitted last. Without the pool growing past blocked workers this never finishes.
  DispatchQueue serial("test.busy");
  DispatchSemaphore gate(0);
  serial.async([&] { gate.wait(); });
  std::atomic<int> ran{0};
  DispatchGroup group;
  const int waiters = 3 * static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
  for (int i = 0; i < waiters; ++i) group.async(DispatchQueue::global(), [&] { serial.sync([&] { ++ran; }); });
  group.async(DispatchQueue::global(), [&] { gate.signal(); });
  ASSERT_TRUE(group.wait(kBound));
  EXPECT_EQ(ran.load(), waiters);

  // With the work done, every worker parks (none spins).
  auto& pool = platform::detail::WorkerPool::shared();
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return pool.idleCount() == pool.threadCount(); }, kBound))
      << pool.idleCount() << " of " << pool.threadCount() << " workers parked";
}

TEST(DispatchQueueTest, SyncOntoTheSerialQueueAlreadyRunningRunsInlineInsteadOfDeadlocking) {
  DispatchQueue q("test.reentrant");
  std::vector<int> steps;
  q.sync([&] {
    steps.push_back(1);
    q.sync([&] { steps.push_back(2); });
    steps.push_back(3);
  });
  EXPECT_EQ(steps, (std::vector<int>{1, 2, 3}));
}

TEST(DispatchQueueTest, BlockThatThrowsDoesNotStopItsQueue) {
  DispatchQueue q("test.throws");
  std::atomic<bool> after{false};
  q.async([] { throw std::runtime_error("boom"); });
  q.async([&] { after = true; });
  q.sync([] {});
  EXPECT_TRUE(after.load());
}

TEST(DispatchQueueTest, CurrentLabelFollowsTheQueueOfTheRunningBlock) {
  EXPECT_TRUE(platform::isMainThread());
  EXPECT_EQ(DispatchQueue::currentLabel(), DispatchQueue::kMainQueueLabel);
  EXPECT_TRUE(DispatchQueue::isMainQueueCurrent());

  DispatchQueue outer("test.outer");
  DispatchQueue inner("test.inner", DispatchQueue::Kind::Concurrent);
  std::vector<std::string> seen;
  outer.async([&] {
    seen.push_back(DispatchQueue::currentLabel());
    inner.sync([&] { seen.push_back(DispatchQueue::currentLabel()); });
    seen.push_back(DispatchQueue::currentLabel());
    seen.push_back(outer.isCurrent() ? "outer current" : "outer not current");
  });
  outer.sync([] {});
  EXPECT_EQ(seen, (std::vector<std::string>{"test.outer", "test.inner", "test.outer", "outer current"}));

  std::string onPlainThread = "unset";
  bool plainIsMain = true;
  std::thread([&] {
    onPlainThread = DispatchQueue::currentLabel();
    plainIsMain = DispatchQueue::isMainQueueCurrent();
  }).join();
  EXPECT_EQ(onPlainThread, "");
  EXPECT_FALSE(plainIsMain);
}

TEST(DispatchQueueTest, GlobalQueuesByPriorityAndQualityOfService) {
  using platform::QualityOfService;
  const int priorities[] = {platform::kDispatchPriorityHigh, platform::kDispatchPriorityDefault,
                            platform::kDispatchPriorityLow, platform::kDispatchPriorityBackground};
  std::vector<DispatchQueue> queues;
  for (int p : priorities) {
    auto q = DispatchQueue::global(p);
    ASSERT_TRUE(q) << p;
    EXPECT_TRUE(q.isGlobal());
    EXPECT_TRUE(q.isConcurrent());
    EXPECT_EQ(q, DispatchQueue::global(p)) << "one queue per priority";
    for (const auto& other : queues) EXPECT_FALSE(q == other) << p;
    queues.push_back(q);
  }
  EXPECT_FALSE(DispatchQueue::global(1));
  EXPECT_FALSE(DispatchQueue::global(-1));

  const struct {
    QualityOfService qos;
    int priority;
  } qosCases[] = {
      {QualityOfService::UserInteractive, platform::kDispatchPriorityHigh},
      {QualityOfService::UserInitiated, platform::kDispatchPriorityHigh},
      {QualityOfService::Default, platform::kDispatchPriorityDefault},
      {QualityOfService::Utility, platform::kDispatchPriorityLow},
      {QualityOfService::Background, platform::kDispatchPriorityBackground},
  };
  for (const auto& c : qosCases)
    EXPECT_EQ(DispatchQueue::global(c.qos), DispatchQueue::global(c.priority)) << static_cast<int>(c.qos);

  // Blocks on a global queue run on a worker with the queue's label; a barrier there is an ordinary block.
  std::string label;
  DispatchGroup group;
  group.async(DispatchQueue::global(platform::kDispatchPriorityLow), [&] { label = DispatchQueue::currentLabel(); });
  ASSERT_TRUE(group.wait(kBound));
  EXPECT_EQ(label, DispatchQueue::global(platform::kDispatchPriorityLow).label());
  bool barrierRan = false;
  DispatchQueue::global().barrierSync([&] { barrierRan = true; });
  EXPECT_TRUE(barrierRan);
}

TEST(DispatchQueueTest, NullQueueIgnoresSubmissions) {
  DispatchQueue none;
  bool ran = false;
  none.async([&] { ran = true; });
  none.sync([&] { ran = true; });
  none.after(0, [&] { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_FALSE(none);
  EXPECT_EQ(none.label(), "");
}

TEST(DispatchQueueTest, AfterRunsOnTheQueueNoEarlierThanTheDelay) {
  DispatchQueue q("test.after");
  const auto start = std::chrono::steady_clock::now();
  std::atomic<bool> ran{false};
  std::chrono::steady_clock::time_point at;
  std::string label;
  q.after(0.05, [&] {
    at = std::chrono::steady_clock::now();
    label = DispatchQueue::currentLabel();
    ran = true;
  });
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return ran.load(); }, kBound));
  EXPECT_GE(at - start, std::chrono::milliseconds(50));
  EXPECT_EQ(label, "test.after");

  // Earlier deadlines fire first, whatever the submission order.
  std::vector<int> order;
  std::mutex mu;
  DispatchGroup group;
  for (int i : {3, 1, 2}) {
    group.enter();
    q.after(0.01 * i, [&, i] {
      {
        std::lock_guard lk(mu);
        order.push_back(i);
      }
      group.leave();  // last: the test may end as soon as the group empties
    });
  }
  ASSERT_TRUE(group.wait(kBound));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(DispatchQueueTest, OnceRunsExactlyOnceAcrossThreads) {
  platform::DispatchOnceFlag flag;
  std::atomic<int> calls{0};
  std::atomic<int> sawDone{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      platform::dispatchOnce(flag, [&] { ++calls; });
      if (calls.load() == 1) ++sawDone;  // no caller returns before the one run has finished
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(sawDone.load(), 8);
}

// --- The main queue -----------------------------------------------------------------------------------------

TEST(MainQueueTest, AsyncOnTheMainThreadRunsOnALaterTurnNeverInline) {
  bool ran = false;
  DispatchQueue::main().async([&] { ran = true; });
  EXPECT_FALSE(ran);
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return ran; }, kBound));
}

TEST(MainQueueTest, BlocksQueuedWhileTheQueueDrainsWaitForTheNextTurn) {
  int turn = 0;
  auto counter =
      platform::RunLoopObserver::create(platform::kRunLoopBeforeSources, true, 0, [&](auto&, auto) { ++turn; });
  RunLoop::main().addObserver(counter, RunLoop::kCommonModes);
  int firstTurn = -1, secondTurn = -1;
  std::vector<std::string> order;
  DispatchQueue::main().async([&] {
    firstTurn = turn;
    order.push_back("first");
    DispatchQueue::main().async([&] {
      secondTurn = turn;
      order.push_back("second");
    });
  });
  DispatchQueue::main().async([&] { order.push_back("queued before the drain"); });
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return secondTurn >= 0; }, kBound));
  RunLoop::main().removeObserver(counter, RunLoop::kCommonModes);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "queued before the drain", "second"}));
  EXPECT_GT(secondTurn, firstTurn);
}

TEST(MainQueueTest, SyncRunsInlineOnTheMainThreadAndOnTheMainThreadFromOthers) {
  bool ran = false;
  DispatchQueue::main().sync([&] { ran = true; });
  EXPECT_TRUE(ran) << "sync on the main thread runs before returning";

  std::atomic<bool> returned{false};
  bool ranOnMain = false;
  bool ranBeforeReturn = false;
  std::thread worker([&] {
    DispatchQueue::main().sync([&] {
      ranOnMain = platform::isMainThread();
      ranBeforeReturn = !returned.load();
    });
    returned = true;
  });
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return returned.load(); }, kBound));
  worker.join();
  EXPECT_TRUE(ranOnMain);
  EXPECT_TRUE(ranBeforeReturn);
}

TEST(MainQueueTest, HandOverRunsAtOnceOnTheMainQueueAndWaitsForItElsewhere) {
  bool inline_ = false;
  DispatchQueue::runOnMainSync([&] { inline_ = true; });
  EXPECT_TRUE(inline_);

  DispatchQueue q("test.handover");
  std::atomic<bool> done{false};
  bool onMain = false;
  q.async([&] {
    DispatchQueue::runOnMainSync([&] { onMain = platform::isMainThread(); });
    done = true;
  });
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }, kBound));
  EXPECT_TRUE(onMain);
}

TEST(MainQueueTest, NestedRunInsideAMainQueueBlockKeepsTheQueueSerial) {
  std::vector<std::string> order;
  bool performRan = false;
  DispatchQueue::main().async([&] {
    order.push_back("outer begins");
    DispatchQueue::main().async([&] { order.push_back("queued inside"); });
    RunLoop::main().perform([&] { performRan = true; });
    // The nested run serves performs but not the main queue.
    RunLoop::main().runUntil([&] { return performRan; }, kBound);
    order.push_back("outer ends");
  });
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return order.size() == 3; }, kBound));
  EXPECT_TRUE(performRan);
  EXPECT_EQ(order, (std::vector<std::string>{"outer begins", "outer ends", "queued inside"}));
}

// --- Groups and semaphores --------------------------------------------------------------------------------------

TEST(DispatchGroupTest, WaitTimesOutWhileWorkIsInTheGroupAndNotifyRunsOnceItEmpties) {
  DispatchGroup group;
  EXPECT_TRUE(group.wait(0)) << "an empty group";
  group.enter();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(group.wait(0.05));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));

  DispatchQueue q("test.notify");
  std::atomic<int> notified{0};
  std::atomic<int> workDone{0};
  std::atomic<int> workDoneAtNotify{-1};
  group.notify(q, [&] {
    workDoneAtNotify = workDone.load();
    ++notified;
  });
  for (int i = 0; i < 5; ++i) group.async(DispatchQueue::global(), [&] { ++workDone; });
  EXPECT_EQ(notified.load(), 0);
  group.leave();
  ASSERT_TRUE(group.wait(kBound));
  q.sync([] {});
  EXPECT_EQ(notified.load(), 1);
  EXPECT_EQ(workDoneAtNotify.load(), 5);

  // On an empty group, notify submits at once; a stray leave() is ignored.
  group.leave();
  group.notify(q, [&] { ++notified; });
  q.sync([] {});
  EXPECT_EQ(notified.load(), 2);
  EXPECT_TRUE(group.wait(0));
}

TEST(DispatchSemaphoreTest, CountsAndTimesOut) {
  DispatchSemaphore sem(2);
  EXPECT_TRUE(sem.wait(0));
  EXPECT_TRUE(sem.wait(0));
  EXPECT_FALSE(sem.wait(0));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sem.wait(0.05));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_FALSE(sem.signal()) << "nobody was waiting";
  EXPECT_TRUE(sem.wait(0));

  // A waiter on another thread is woken by signal().
  std::atomic<bool> got{false};
  std::thread waiter([&] { got = sem.wait(); });
  sem.signal();
  waiter.join();
  EXPECT_TRUE(got.load());
}

// What a process ending under work does, in a child of its own: the exit waits for the running global task, the
// serial queue's blocks (the queued one too) and a thread's ExitHold before any static object goes.
TEST(ProcessExitTest, TheExitWaitsForTheWorkInFlightBeforeStaticsGo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child starts afresh, with no workers of the parent's
  static const char* kLogVariable = "HALCYRA_EXIT_TEST_LOG";
  if (!std::getenv(kLogVariable)) {
    const auto log = std::filesystem::temp_directory_path() / ("exit-test-" + std::to_string(getpid()) + ".log");
    std::filesystem::remove(log);
    setenv(kLogVariable, log.c_str(), 1);
  }
  const std::string logPath = std::getenv(kLogVariable);
  EXPECT_EXIT(
      {
        static std::mutex mu;
        auto note = [](const char* line) {
          std::lock_guard lock(mu);
          std::ofstream(std::getenv(kLogVariable), std::ios::app) << line << "\n";
        };
        DispatchSemaphore started(0);
        DispatchQueue::global().async([&started, note] {
          started.signal();
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          note("global task");
        });
        const DispatchQueue serial = DispatchQueue::serial("exit-test");
        serial.async([&started, note] {
          started.signal();
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          note("first serial block");
        });
        serial.async([note] { note("second serial block"); });
        std::thread([&started, note] {
          platform::ExitHold hold;
          started.signal();
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          note("held thread");
        }).detach();
        for (int i = 0; i < 3; ++i) started.wait();
        // Made last, so destroyed first among the statics.
        struct Marker {
          std::function<void(const char*)> note;
          ~Marker() { note("statics"); }
        };
        static Marker marker{note};
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::ifstream in(logPath);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::filesystem::remove(logPath);
  ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines.back(), "statics");
  std::sort(lines.begin(), lines.end() - 1);
  EXPECT_EQ(lines, (std::vector<std::string>{"first serial block", "global task", "held thread", "second serial block",
                                             "statics"}));
}

}  // namespace
