#include "Lumarch/Common/DirectoryLocations.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Lumarch/Common/testsupport/KyTestHome.h"

namespace fs = std::filesystem;

TEST(DirectoryLocationsTest, SupportFolderFollowsTheSandboxedBuildsFolderWhileItExists) {
  kytest::TempHome home;
  const fs::path sandboxed = home.home() / DirectoryLocations::kSandboxSupportFolder;

  auto plain = DirectoryLocations::applicationSupportDirectory();
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, home.dataHome().string());
  EXPECT_TRUE(fs::is_directory(*plain)) << "the user's folder is created";

  fs::create_directories(sandboxed);
  EXPECT_EQ(DirectoryLocations::applicationSupportDirectory(), sandboxed.string());

  fs::remove_all(home.home() / ".var");
  EXPECT_EQ(DirectoryLocations::applicationSupportDirectory(), home.dataHome().string())
      << "decided afresh on every call";
}

TEST(DirectoryLocationsTest, FindOrCreateReportsMissingFolderAndCreationFailure) {
  kytest::TempHome home;
  platform::Error error("stale", 5);
  auto made = DirectoryLocations::findOrCreateDirectory(platform::SearchPathDirectory::kCaches,
                                                        DirectoryLocations::kUserDomainMask, "a/b", &error);
  ASSERT_TRUE(made);
  EXPECT_TRUE(fs::is_directory(*made));
  EXPECT_TRUE(error.domain.empty()) << "success clears the error";

  const struct {
    const char* name;
    platform::SearchPathDirectory dir;
    unsigned mask;
  } noPath[] = {
      {"unknown code", static_cast<platform::SearchPathDirectory>(99), DirectoryLocations::kUserDomainMask},
      {"system domain", platform::SearchPathDirectory::kCaches, DirectoryLocations::kSystemDomainMask},
  };
  for (const auto& c : noPath) {
    SCOPED_TRACE(c.name);
    platform::Error e;
    EXPECT_FALSE(DirectoryLocations::findOrCreateDirectory(c.dir, c.mask, {}, &e));
    EXPECT_EQ(e.domain, "DirectoryLocationDomain");
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(e.userInfo["NSSearchPathDirectory"], std::to_string(static_cast<unsigned>(c.dir)));
    EXPECT_EQ(e.userInfo["NSSearchPathDomainMask"], std::to_string(c.mask));
    EXPECT_FALSE(e.userInfo["NSLocalizedDescription"].empty());
  }

  // A file where the folder should go: the creation's own error comes back.
  kytest::writeFile(home.cacheHome() / "blocked", "x");
  platform::Error e;
  EXPECT_FALSE(DirectoryLocations::findOrCreateDirectory(platform::SearchPathDirectory::kCaches,
                                                         DirectoryLocations::kUserDomainMask, "blocked/sub", &e));
  EXPECT_EQ(e.domain, platform::Error::kPosixDomain);
}
