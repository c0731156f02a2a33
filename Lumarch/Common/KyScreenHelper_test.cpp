#include "Lumarch/Common/KyScreenHelper.h"

#include <gtest/gtest.h>

#include <atomic>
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
