#include "Lumarch/Components/Story/OvraStoryTimer.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records the callbacks and lets a test wait for ticks.
class Recorder : public OvraStoryTimerProtocol {
 public:
  void onTimerStart(OvraStoryTimer&) override {
    char name[32] = {0};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::lock_guard<std::mutex> lock(mu);
    startThreadName = name;
    starts++;
    cv.notify_all();
  }
  void onTimerLooping(OvraStoryTimer& timer) override {
    std::lock_guard<std::mutex> lock(mu);
    ticks++;
    if (stopOnTick) timer.stopLooping(stopAsync);
    cv.notify_all();
  }
  void onTimerStop(OvraStoryTimer&) override {}
  bool waitFor(const std::function<bool()>& condition) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(30), condition);
  }

  std::mutex mu;
  std::condition_variable cv;
  std::string startThreadName;
  int starts = 0;
  int ticks = 0;
  bool stopOnTick = false;
  bool stopAsync = false;
};

TEST(OvraStoryTimerTest, StartsOnceOnANamedThreadAndRunsBlocksInOrder) {
  Recorder recorder;
  OvraStoryTimer timer;
  timer.setDelegate(&recorder);
  timer.startRunning();
  timer.startRunning();  // no second thread
  std::vector<int> order;
  for (int i = 0; i < 50; ++i) timer.performBlock([&order, i] { order.push_back(i); });
  std::thread::id renderThread;
  timer.syncPerformBlock([&] { renderThread = std::this_thread::get_id(); });  // waits for the earlier blocks too
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  EXPECT_NE(renderThread, std::this_thread::get_id());
  ASSERT_TRUE(recorder.waitFor([&] { return recorder.starts == 1; }));
  EXPECT_EQ(recorder.startThreadName, "render-timer");
  EXPECT_TRUE(timer.isRunning());
  timer.stopRunning();
}

TEST(OvraStoryTimerTest, BlocksHandedOverOnTheRenderThreadRunInline) {
  OvraStoryTimer timer;
  timer.startRunning();
  std::vector<std::string> steps;
  timer.syncPerformBlock([&] {
    steps.push_back("outer");
    timer.performBlock([&] { steps.push_back("queued from the thread"); });
    timer.syncPerformBlock([&] { steps.push_back("waited from the thread"); });
    steps.push_back("outer end");
  });
  EXPECT_EQ(steps, (std::vector<std::string>{"outer", "queued from the thread", "waited from the thread", "outer end"}));
  timer.stopRunning();
}

TEST(OvraStoryTimerTest, BlocksAfterStopOrBeforeStartAreDroppedAndWaitersReturn) {
  OvraStoryTimer timer;
  bool ran = false;
  timer.performBlock([&] { ran = true; });
  timer.syncPerformBlock([&] { ran = true; });
  timer.startRunning();
  timer.stopRunning();
  timer.performBlock([&] { ran = true; });
  timer.syncPerformBlock([&] { ran = true; });  // returns at once
  EXPECT_FALSE(ran);
  timer.startRunning();  // a stopped timer stays stopped
  timer.syncPerformBlock([&] { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_FALSE(timer.isRunning());
}

TEST(OvraStoryTimerTest, LoopingKeepsTheFirstIntervalAndStopsFromAnyThread) {
  Recorder recorder;
  OvraStoryTimer timer;
  timer.setDelegate(&recorder);
  timer.startRunning();
  timer.startLooping(0.005f);
  timer.startLooping(0.5f);
  timer.syncPerformBlock([] {});
  EXPECT_TRUE(timer.isLooping());
  EXPECT_FLOAT_EQ(timer.interval(), 0.005f);
  ASSERT_TRUE(recorder.waitFor([&] { return recorder.ticks >= 3; }));
  timer.stopLooping(false);  // waits for the render thread
  EXPECT_FALSE(timer.isLooping());
  int ticks = 0;
  timer.syncPerformBlock([&] { std::lock_guard<std::mutex> lock(recorder.mu); ticks = recorder.ticks; });
  timer.syncPerformBlock([] {});
  std::lock_guard<std::mutex> lock(recorder.mu);
  EXPECT_EQ(recorder.ticks, ticks);  // no tick after the stop ran on the thread
}

TEST(OvraStoryTimerTest, StopLoopingOnTheRenderThreadStopsAtOnceWithEitherFlag) {
  for (bool async : {true, false}) {
    Recorder recorder;
    recorder.stopOnTick = true;
    recorder.stopAsync = async;
    OvraStoryTimer timer;
    timer.setDelegate(&recorder);
    timer.startRunning();
    timer.startLooping(0.001f);
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.ticks >= 1; }));
    timer.syncPerformBlock([] {});
    EXPECT_FALSE(timer.isLooping()) << async;
    std::lock_guard<std::mutex> lock(recorder.mu);
    EXPECT_EQ(recorder.ticks, 1) << async;
  }
}

TEST(OvraStoryTimerTest, TheRenderThreadMayStopItself) {
  auto timer = std::make_unique<OvraStoryTimer>();
  timer->startRunning();
  std::atomic<bool> after{false};
  timer->syncPerformBlock([&] {
    timer->stopRunning();  // does not wait for itself
    after = true;
  });
  EXPECT_TRUE(after);
  EXPECT_FALSE(timer->isOnRenderThread());
  bool ran = false;
  timer->syncPerformBlock([&] { ran = true; });
  EXPECT_FALSE(ran);
  timer.reset();
}

}  // namespace
