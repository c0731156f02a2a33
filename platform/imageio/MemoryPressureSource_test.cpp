#include "platform/imageio/MemoryPressureSource.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace platform {
namespace {

TEST(MemoryPressureSourceTest, WarningsPostTheNotificationOnTheMainQueueAtMostOncePerInterval) {
  constexpr const char* kName = "TestMemoryWarningNotification";
  std::atomic<int> posts{0};
  auto token = NotificationCenter::defaultCenter().addObserver(kName, nullptr, [&](const Notification&) { ++posts; });
  auto source = MemoryPressureSource::createPostingNotification(kName, {.minimumIntervalMs = 60000, .watchKernel = false});
  EXPECT_EQ(source->kind(), MemoryPressureSource::Kind::None);
  source->simulateWarning();
  source->simulateWarning();  // within the interval: merged
  EXPECT_EQ(posts.load(), 0);  // delivered on a later turn of the main loop, never inside the call
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return posts.load() >= 1; }, 10.0));
  RunLoop::main().runUntil([] { return false; }, 0.05);
  EXPECT_EQ(posts.load(), 1);
  NotificationCenter::defaultCenter().removeObserver(token);
}

TEST(MemoryPressureSourceTest, WatchingTheKernelStartsAndStopsCleanly) {
  // Which kind a machine offers depends on its kernel and cgroup set-up; each must start and end without hanging.
  auto source = MemoryPressureSource::create([] {});
  const auto kind = source->kind();
  EXPECT_TRUE(kind == MemoryPressureSource::Kind::None || kind == MemoryPressureSource::Kind::PressureStall ||
              kind == MemoryPressureSource::Kind::CgroupEvents);
  source.reset();
}

}  // namespace
}  // namespace platform
