#include "Lumarch/Common/KyScreenHelper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/foundation/MainThread.h"
#include "platform/foundation/RunLoop.h"

TEST(KyScreenHelperTest, ReadsTheScreenOnTheMainThreadFromAnyThread) {
  EXPECT_EQ(KyScreenHelper::mainScreenScale(), 0) << "no screen yet";
  EXPECT_EQ(KyScreenHelper::mainScreenFrame(), KyScreenRect{});

  std::atomic<int> offMain{0};
  KyScreenHelper::setMainScreenProvider([&]() -> std::optional<KyScreenHelper::ScreenInfo> {
    if (!platform::isMainThread()) ++offMain;
    return KyScreenHelper::ScreenInfo{2.0, {0, 0, 1440, 900}};
  });
  EXPECT_EQ(KyScreenHelper::mainScreenScale(), 2.0) << "on the main thread: at once";

  std::atomic<bool> done{false};
  double scale = 0;
  KyScreenRect frame;
  std::thread worker([&] {
    scale = KyScreenHelper::mainScreenScale();
    frame = KyScreenHelper::mainScreenFrame();
    done = true;
  });
  EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return done.load(); }, 10.0));
  worker.join();
  EXPECT_EQ(scale, 2.0);
  EXPECT_EQ(frame, (KyScreenRect{0, 0, 1440, 900}));
  EXPECT_EQ(offMain.load(), 0);
  KyScreenHelper::setMainScreenProvider(nullptr);
}

// Reads the scale on another thread while this (main) thread blocks without running its loop, as it does while the
// program ends and waits for worker queues. Answers whether the read finished without the main thread; if not, the
// loop runs until it does, so a failing check never hangs.
bool readsWithoutTheMainThread(double& scale) {
  std::promise<double> read;
  auto answer = read.get_future();
  std::thread worker([&] { read.set_value(KyScreenHelper::mainScreenScale()); });
  const bool answered = answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (!answered) {
    platform::RunLoop::main().runUntil(
        [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10.0);
  }
  worker.join();
  scale = answer.get();
  return answered;
}

TEST(KyScreenHelperTest, WorkersDoNotWaitForTheMainThread) {
  KyScreenHelper::setMainScreenProvider([]() -> std::optional<KyScreenHelper::ScreenInfo> {
    return KyScreenHelper::ScreenInfo{1.5, {0, 0, 1920, 1080}};
  });
  double scale = 0;
  EXPECT_TRUE(readsWithoutTheMainThread(scale)) << "the worker waited for the main thread";
  EXPECT_EQ(scale, 1.5);

  // Once the provider is gone (the application object went), workers get no screen, at once.
  KyScreenHelper::setMainScreenProvider(nullptr);
  EXPECT_TRUE(readsWithoutTheMainThread(scale)) << "the worker waited for the main thread";
  EXPECT_EQ(scale, 0);
}
