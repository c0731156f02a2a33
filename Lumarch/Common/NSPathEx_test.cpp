#include "Lumarch/Common/NSPathEx.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Lumarch/Common/testsupport/KyTestHome.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own home, so the process-wide caches and the table are reset around it.
class NSPathExTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    NSPathEx::destroyFoldersPathFactory();
    NSPathEx::resetCachesForTesting();
  }
  kytest::TempHome home_;
};

}  // namespace

TEST_F(NSPathExTest, NumberedFoldersAnswerOnlyTheirRowsAndCreateStoryFolders) {
  const fs::path story = home_.home() / "Documents" / ".ovra";
  EXPECT_FALSE(fs::exists(story));

  EXPECT_EQ(NSPathEx::filePathInFolder(42, "POIMap.plist"), (story / "OvraStoryData" / "POIMap.plist").string());
  EXPECT_TRUE(fs::is_directory(story / "OvraStoryData")) << "the first use creates both story folders";
  EXPECT_TRUE(fs::is_directory(story / "OvraStoryVideo"));
  EXPECT_FALSE(fs::exists(story / "OvraStoryData" / "POIMap.plist"));

  const struct {
    std::uint32_t id;
    std::optional<std::string> expected;
  } cases[] = {
      {0, std::nullopt},
      {1, std::nullopt},  // the home row exists but lies outside the ids answered
      {2, (home_.home() / "Documents").string()},
      {4, NSPathEx::TempPath()},
      {5, home_.dataHome().string()},
      {7, std::nullopt},  // no row
      {43, (story / "OvraStoryVideo").string()},
      {44, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(NSPathEx::filePathInFolder(c.id), c.expected);
  }

  // Dropping the table makes the next use create missing folders again.
  fs::remove_all(story);
  NSPathEx::filePathInFolder(43);
  EXPECT_FALSE(fs::exists(story)) << "the built table does not look again";
  fs::remove_all(story);
  NSPathEx::destroyFoldersPathFactory();
  NSPathEx::createFoldersPathFactory();
  EXPECT_TRUE(fs::is_directory(story / "OvraStoryData"));
}

TEST_F(NSPathExTest, StandardFoldersAndMovedFlag) {
  EXPECT_EQ(NSPathEx::HomePath(), home_.home().string());
  EXPECT_EQ(NSPathEx::DocPath(), (home_.home() / "Documents").string());
  EXPECT_EQ(NSPathEx::SharedFilePath(), NSPathEx::DocPath());
  EXPECT_EQ(NSPathEx::DownloadsPath(), NSPathEx::DocPath() + "/files/Downloads");
  NSPathEx::setHasMovedFilesToSharedContainer(true);
  EXPECT_TRUE(NSPathEx::hasMovedFilesToSharedContainer());
  EXPECT_EQ(NSPathEx::SharedFilePath(), NSPathEx::DocPath()) << "no folder depends on the flag";
  NSPathEx::setHasMovedFilesToSharedContainer(false);

  const fs::path doomed = home_.home() / "doomed";
  kytest::writeFile(doomed / "inner" / "f", "x");
  NSPathEx::RemovePath(doomed.string());
  EXPECT_FALSE(fs::exists(doomed));
  NSPathEx::RemovePath(doomed.string());  // already gone: ignored
  NSPathEx::RemovePath({});
}
