#include "platform/foundation/OperationQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/DispatchSemaphore.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/RunLoop.h"

namespace {

using platform::BlockOperation;
using platform::Operation;
using platform::OperationQueue;
using platform::RunLoop;

constexpr double kBound = 10.0;

// Ends asynchronously, on a thread of its own, when told to.
class LaterOperation : public Operation {
 public:
  bool isAsynchronous() const override { return true; }
  void start() override {
    setExecuting(true);
    // The thread keeps the operation alive until it has finished it.
    std::thread([self = std::static_pointer_cast<LaterOperation>(shared_from_this())] {
      self->release_.wait();
      self->setFinished();
    }).detach();
  }
  void release() { release_.signal(); }

 private:
  platform::DispatchSemaphore release_{0};
};

// Not ready until opened, like an upload waiting for its album id.
class GatedOperation : public BlockOperation {
 public:
  bool isReady() const override { return open_.load() && Operation::isReady(); }
  void open() {
    open_ = true;
    readinessChanged();
  }

 private:
  std::atomic<bool> open_{false};
};

TEST(OperationQueueTest, RunsAtMostMaxConcurrentOperationsAtOnce) {
  const int width = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 4u));
  for (const int limit : {1, 2, width}) {
    SCOPED_TRACE(limit);
    OperationQueue queue("test.width");
    queue.setMaxConcurrentOperationCount(limit);
    EXPECT_EQ(queue.maxConcurrentOperationCount(), limit);
    std::mutex mu;
    std::condition_variable cv;
    int inside = 0, peak = 0;
    std::vector<int> order;
    for (int i = 0; i < 4 * limit; ++i) {
      queue.addOperationWithBlock([&, i] {
        std::unique_lock lk(mu);
        order.push_back(i);
        peak = std::max(peak, ++inside);
        cv.notify_all();
        // Hold the slot until the queue has once been full, so that a queue running too many shows it.
        cv.wait_for(lk, std::chrono::seconds(10), [&] { return peak == limit; });
        --inside;
      });
    }
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queue.operationCount(), 0u);
    EXPECT_EQ(peak, limit);
    if (limit == 1) {
      std::vector<int> expected(4);
      for (int i = 0; i < 4; ++i) expected[i] = i;
      EXPECT_EQ(order, expected) << "a width-one queue runs its operations in the order added";
    }
  }
  OperationQueue plain;
  EXPECT_EQ(plain.maxConcurrentOperationCount(), OperationQueue::kDefaultMaxConcurrentOperationCount);
}

TEST(OperationQueueTest, DependenciesAcrossQueuesOrderTheWork) {
  OperationQueue a("test.a"), b("test.b");
  std::mutex mu;
  std::vector<std::string> order;
  auto record = [&](const char* what) {
    return BlockOperation::create([&, what] {
      std::lock_guard lk(mu);
      order.push_back(what);
    });
  };
  auto first = record("first");
  auto second = record("second");
  auto third = record("third");
  third->addDependency(second);
  second->addDependency(first);
  EXPECT_FALSE(third->isReady());
  // Added in reverse, on two queues: the dependencies still decide.
  b.addOperation(third);
  a.addOperation(second);
  b.addOperation(first);
  third->waitUntilFinished();
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(third->dependencies().size(), 1u);

  // Removing the unfinished dependency makes an operation ready.
  auto blocker = std::make_shared<GatedOperation>();
  auto waiting = record("waiting");
  waiting->addDependency(blocker);
  a.addOperation(waiting);
  EXPECT_FALSE(waiting->isReady());
  waiting->removeDependency(blocker);
  waiting->waitUntilFinished();
  EXPECT_TRUE(waiting->isFinished());
}

TEST(OperationQueueTest, CancelledOperationsFinishWithoutRunningAndLeaveTheQueue) {
  OperationQueue queue("test.cancel");
  queue.setSuspended(true);
  std::atomic<int> mains{0};
  std::atomic<int> completions{0};
  auto never = std::make_shared<GatedOperation>();  // never ready
  std::vector<std::shared_ptr<Operation>> ops;
  for (int i = 0; i < 5; ++i) {
    auto op = BlockOperation::create([&] { ++mains; });
    op->setCompletionBlock([&] { ++completions; });
    op->addDependency(never);  // a cancelled operation stops waiting for this
    ops.push_back(op);
  }
  queue.addOperations(ops, false);
  EXPECT_EQ(queue.operationCount(), 5u);
  EXPECT_EQ(queue.operations(), ops);
  queue.cancelAllOperations();
  for (const auto& op : ops) EXPECT_TRUE(op->isCancelled());
  EXPECT_EQ(queue.operationCount(), 5u) << "a suspended queue starts nothing, not even to retire";
  queue.setSuspended(false);
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(mains.load(), 0);
  EXPECT_EQ(completions.load(), 5);
  for (const auto& op : ops) EXPECT_TRUE(op->isFinished());
}

TEST(OperationQueueTest, SuspendedQueueStartsNothingUntilResumedThenByPriority) {
  OperationQueue queue("test.priority");
  queue.setMaxConcurrentOperationCount(1);
  queue.setSuspended(true);
  EXPECT_TRUE(queue.isSuspended());
  std::vector<std::string> order;  // width one: no lock needed
  const struct {
    const char* name;
    Operation::QueuePriority priority;
  } cases[] = {
      {"normal-1", Operation::QueuePriority::Normal},    {"low", Operation::QueuePriority::Low},
      {"very-high", Operation::QueuePriority::VeryHigh}, {"normal-2", Operation::QueuePriority::Normal},
      {"very-low", Operation::QueuePriority::VeryLow},   {"high", Operation::QueuePriority::High},
  };
  for (const auto& c : cases) {
    auto op = BlockOperation::create([&order, name = c.name] { order.push_back(name); });
    op->setQueuePriority(c.priority);
    queue.addOperation(op);
  }
  EXPECT_TRUE(order.empty());
  queue.setSuspended(false);
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(order, (std::vector<std::string>{"very-high", "high", "normal-1", "normal-2", "low", "very-low"}));
}

TEST(OperationQueueTest, SuspendedQueueLetsItsWaitingOperationsGoWithItsOwner) {
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  std::weak_ptr<Operation> op;
  {
    OperationQueue queue("test.owner-gone");
    queue.setSuspended(true);
    auto block = BlockOperation::create([token] { ++*token; });
    op = block;
    queue.addOperation(block);
    token.reset();
  }
  // Nobody can resume a queue whose owner is gone: the operation and what it holds are freed, never run.
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(op.expired());
}

TEST(OperationQueueTest, AsynchronousOperationHoldsItsSlotUntilItSaysItHasFinished) {
  OperationQueue queue("test.async");
  queue.setMaxConcurrentOperationCount(1);
  auto later = std::make_shared<LaterOperation>();
  std::atomic<bool> completed{false};
  later->setCompletionBlock([&] { completed = true; });
  std::atomic<bool> nextRan{false};
  queue.addOperation(later);
  queue.addOperationWithBlock([&] { nextRan = true; });
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return later->isExecuting(); }, kBound));
  EXPECT_EQ(queue.operationCount(), 2u);
  EXPECT_FALSE(nextRan.load());
  later->release();
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(completed.load());
  EXPECT_TRUE(nextRan.load());
  EXPECT_FALSE(later->isExecuting());
}

TEST(OperationQueueTest, CompletionRunsBeforeWaitersAreReleasedAndAnOperationJoinsOneQueueOnce) {
  OperationQueue queue("test.completion");
  queue.setQualityOfService(platform::QualityOfService::Utility);
  auto op = BlockOperation::create([] {});
  op->setQualityOfService(platform::QualityOfService::Background);
  std::atomic<bool> completionRan{false};
  std::atomic<bool> finishedInCompletion{false};
  op->setCompletionBlock([&] {
    finishedInCompletion = op->isFinished();
    completionRan = true;
  });
  EXPECT_TRUE(queue.addOperation(op));
  EXPECT_FALSE(queue.addOperation(op)) << "already in a queue";
  OperationQueue other;
  EXPECT_FALSE(other.addOperation(op));
  op->waitUntilFinished();
  EXPECT_TRUE(completionRan.load());
  EXPECT_TRUE(finishedInCompletion.load());
  EXPECT_FALSE(queue.addOperation(op)) << "finished";
  EXPECT_FALSE(queue.addOperation(nullptr));
  EXPECT_EQ(op->qualityOfService(), platform::QualityOfService::Background);
  EXPECT_EQ(queue.qualityOfService(), platform::QualityOfService::Utility);

  // Started by hand, outside any queue.
  std::atomic<int> runs{0};
  auto manual = BlockOperation::create([&] { ++runs; });
  manual->addExecutionBlock([&] { ++runs; });
  manual->start();
  manual->start();  // a second start is ignored
  EXPECT_EQ(runs.load(), 2);
  EXPECT_TRUE(manual->isFinished());
}

TEST(OperationQueueTest, CurrentQueueAndTheMainQueue) {
  OperationQueue queue("test.current");
  OperationQueue* seen = nullptr;
  queue.addOperations({BlockOperation::create([&] { seen = OperationQueue::currentQueue(); })}, true);
  EXPECT_EQ(seen, &queue);
  EXPECT_EQ(OperationQueue::currentQueue(), nullptr);

  auto& main = OperationQueue::mainQueue();
  EXPECT_EQ(main.maxConcurrentOperationCount(), 1);
  std::atomic<bool> onMain{false};
  OperationQueue* mainSeen = nullptr;
  auto op = main.addOperationWithBlock([&] {
    onMain = platform::isMainThread();
    mainSeen = OperationQueue::currentQueue();
  });
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return op->isFinished(); }, kBound));
  EXPECT_TRUE(onMain.load());
  EXPECT_EQ(mainSeen, &main);
}

TEST(OperationQueueTest, OperationsOutliveTheirQueueObject) {
  platform::DispatchSemaphore gate(0);
  std::atomic<int> ran{0};
  std::vector<std::shared_ptr<BlockOperation>> ops;
  {
    OperationQueue queue("test.dropped");
    queue.setMaxConcurrentOperationCount(1);
    ops.push_back(queue.addOperationWithBlock([&] { gate.wait(); }));
    for (int i = 0; i < 3; ++i) ops.push_back(queue.addOperationWithBlock([&] { ++ran; }));
  }
  gate.signal();
  for (auto& op : ops) op->waitUntilFinished();
  EXPECT_EQ(ran.load(), 3);
}

}  // namespace
