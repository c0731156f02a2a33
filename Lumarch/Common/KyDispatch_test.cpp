#include "Lumarch/Common/KyDispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/DispatchGroup.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/RunLoop.h"

namespace {

using platform::DispatchQueue;
using platform::RunLoop;

constexpr double kBound = 10.0;

// The label of the queue a wrapper's async() block runs on.
std::string labelOf(const DispatchBase& wrapper) {
  std::atomic<bool> done{false};
  std::string label;
  wrapper.async([&] {
    label = DispatchQueue::currentLabel();
    done = true;
  });
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }, kBound));
  return label;
}

TEST(KyDispatchTest, ContainerHoldsTheFourGlobalQueuesByPriority) {
  auto& global = KyDispatch::global();
  const struct {
    const char* name;
    DispatchGlobal& wrapper;
    int priority;
  } cases[] = {
      {"Default", global.Default(), 0},
      {"high", global.high(), 2},
      {"low", global.low(), -2},
      {"background", global.background(), -32768},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.wrapper.priority(), c.priority);
    EXPECT_EQ(c.wrapper.queue(), DispatchQueue::global(c.priority));
    EXPECT_EQ(labelOf(c.wrapper), DispatchQueue::global(c.priority).label());
  }
  EXPECT_FALSE(global.background().queue() == global.low().queue()) << "background is not the low queue";
  EXPECT_EQ(&KyDispatch::global(), &global);
}

TEST(KyDispatchTest, ChangingAWrappersPriorityMovesItsNextSubmissions) {
  auto& wrapper = KyDispatch::global().Default();
  wrapper.setPriority(-2);
  EXPECT_EQ(labelOf(KyDispatch::global().Default()), DispatchQueue::global(-2).label());
  wrapper.setPriority(0);
  EXPECT_EQ(labelOf(KyDispatch::global().Default()), DispatchQueue::global(0).label());

  // A priority the platform has no queue for: nothing runs.
  DispatchGlobal odd(7);
  EXPECT_FALSE(odd.queue());
  bool ran = false;
  odd.sync([&] { ran = true; });
  EXPECT_FALSE(ran);
}

TEST(KyDispatchTest, ReplacedWrapperStaysValidForItsHolders) {
  DispatchGlobalContainer container;
  DispatchGlobal& before = container.low();
  container.setLow(std::make_unique<DispatchGlobal>(-32768));
  EXPECT_EQ(before.priority(), -2) << "the old wrapper is still alive";
  EXPECT_EQ(container.low().priority(), -32768);
  container.setLow(nullptr);
  EXPECT_EQ(container.low().priority(), -32768) << "a null replacement is ignored";
  DispatchGlobal plain;
  EXPECT_EQ(plain.priority(), 0);
}

TEST(KyDispatchTest, MainAsyncIsAlwaysDeferredAndSyncRunsOnTheMainThread) {
  ASSERT_TRUE(platform::isMainThread());
  bool ran = false;
  KyDispatch::main().async([&] { ran = true; });
  EXPECT_FALSE(ran) << "never inline, also on the main thread";
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return ran; }, kBound));

  bool inlineRan = false;
  KyDispatch::main().sync([&] { inlineRan = true; });
  EXPECT_TRUE(inlineRan);

  std::atomic<bool> returned{false};
  bool onMain = false, beforeReturn = false;
  std::thread worker([&] {
    KyDispatch::main().sync([&] {
      onMain = platform::isMainThread();
      beforeReturn = !returned.load();
    });
    returned = true;
  });
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return returned.load(); }, kBound));
  worker.join();
  EXPECT_TRUE(onMain);
  EXPECT_TRUE(beforeReturn);
  EXPECT_EQ(KyDispatch::main().queue(), DispatchQueue::main());
}

TEST(KyDispatchTest, SharedSerialQueueIsOneQueueInOrder) {
  const auto q = KyDispatch::serial_queue();
  EXPECT_EQ(q, KyDispatch::serial_queue());
  EXPECT_EQ(q.label(), "global_serial_queue");
  EXPECT_TRUE(q.isSerial());
  std::vector<int> order;
  for (int i = 0; i < 100; ++i) q.async([&order, i] { order.push_back(i); });
  q.sync([] {});
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(KyDispatchTest, BareBaseHasNoQueueAndDropsWork) {
  DispatchBase base;
  EXPECT_FALSE(base.queue());
  bool ran = false;
  base.async([&] { ran = true; });
  base.sync([&] { ran = true; });
  EXPECT_FALSE(ran);
}

TEST(KyDispatchTest, GlobalSyncReturnsAfterTheBlockRan) {
  std::atomic<int> value{0};
  KyDispatch::global().high().sync([&] { value = 5; });
  EXPECT_EQ(value.load(), 5);
}

}  // namespace
