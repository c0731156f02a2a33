/*
 * Checks readVideoInfo() against movies written on the spot into a temporary directory. One test
 * writes small clips of known length and rotation and compares the fields read back. The other
 * passes paths that hold no movie, then shortened and overwritten copies of a good one, where
 * getting through the call is the main check.
 */
#include "platform/imageio/VideoInfo.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/imageio/testsupport/Fixtures.h"
#include "platform/system/testsupport/TempHome.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using namespace imageio::testing;
using platform::testing::TempDir;

TEST(VideoInfoTest, ReadsDurationSizeAndRotationOfTheFirstTrack) {
  TempDir dir;
  const struct {
    const char* name;
    int frames, fps, rotation;
    double seconds;
    int displayWidth, displayHeight;
  } cases[] = {
      {"landscape.mp4", 52, 10, 0, 5.2, 64, 48},
      {"portrait.mp4", 20, 10, 90, 2.0, 48, 64},
      {"upside-down.mp4", 10, 10, 180, 1.0, 64, 48},
      {"left.mp4", 8, 10, 270, 0.8, 48, 64},
  };
  // Each clip is written as 64 x 48, so the natural size stays fixed while a quarter turn swaps
  // the display size: 90 degrees gives 48 x 64. The expected seconds are frames over fps, as in 52
  // / 10 = 5.2.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.path() / c.name;
    ASSERT_TRUE(writeVideo(path, 64, 48, c.frames, c.fps, c.rotation));
    Error error;
    auto info = readVideoInfo(path, &error);
    ASSERT_TRUE(info) << error.description();
    EXPECT_GT(info->durationTimescale, 0);
    EXPECT_NEAR(info->durationSeconds(), c.seconds, 0.05);
    EXPECT_TRUE(info->hasVideoTrack);
    EXPECT_EQ(info->naturalWidth, 64);
    EXPECT_EQ(info->naturalHeight, 48);
    EXPECT_EQ(info->rotationDegrees, c.rotation);
    EXPECT_EQ(info->displayWidth(), c.displayWidth);
    EXPECT_EQ(info->displayHeight(), c.displayHeight);
  }
}

TEST(VideoInfoTest, BadFilesGiveAnErrorNotACrash) {
  av_log_set_level(AV_LOG_QUIET);  // the damaged files below would fill the test log with complaints
  TempDir dir;
  ASSERT_TRUE(writeVideo(dir.path() / "good.mp4", 32, 32, 10, 10, 0));
  const std::string good = readAll(dir.path() / "good.mp4");
  writeAll(dir.path() / "text.mp4", "this is not a movie at all, only words\n");
  writeAll(dir.path() / "empty.mov", "");
  fs::create_directories(dir.path() / "folder.mp4");
  // Opening a pipe for reading normally blocks until a writer comes, and none does here, so a
  // reader that waits would hang the test.
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.mp4").c_str(), 0600), 0);
  for (const char* name : {"text.mp4", "empty.mov", "folder.mp4", "pipe.mp4", "missing.mp4"}) {
    SCOPED_TRACE(name);
    Error error;
    EXPECT_FALSE(readVideoInfo(dir.path() / name, &error));
    EXPECT_EQ(error.domain, kVideoInfoErrorDomain);
  }
  // Damaged copies of a real movie either read or fail cleanly.
  std::uint32_t seed = 7;
  for (int i = 0; i < 60; ++i) {
    // Keeps a tenth of the file at i = 0 and all of it at i = 9, so 60 rounds try each length six
    // times.
    std::string damaged = good.substr(0, good.size() * static_cast<std::size_t>(i % 10 + 1) / 10);
    for (int k = 0; k < 3 && !damaged.empty(); ++k) {
      seed = seed * 1103515245u + 12345u;
      damaged[(seed >> 8) % damaged.size()] = static_cast<char>(seed & 0xff);
    }
    writeAll(dir.path() / "damaged.mp4", damaged);
    auto info = readVideoInfo(dir.path() / "damaged.mp4");
    if (info && info->hasVideoTrack) {
      EXPECT_GT(info->naturalWidth, 0);
      EXPECT_GT(info->naturalHeight, 0);
    }
  }
}

}  // namespace
}  // namespace platform
