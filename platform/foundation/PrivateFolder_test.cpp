#include "platform/foundation/PrivateFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/foundation/testsupport/FileModes.h"
#include "platform/foundation/testsupport/TempDir.h"

namespace {

namespace fs = std::filesystem;

using platform::testing::modeOf;
using platform::testing::UsualUmask;

TEST(PrivateFolder, CreatesEveryMissingLevelOwnerOnlyAndLeavesExistingParentsAlone) {
  UsualUmask umask;
  platform::testing::TempDir tmp;
  ::chmod(tmp.path().c_str(), 0755);
  const fs::path deep = tmp.path() / "share" / "com.example" / "trash";
  std::error_code ec;
  ASSERT_TRUE(platform::createPrivateDirectories(deep, ec)) << ec.message();
  EXPECT_EQ(modeOf(tmp.path() / "share"), 0700u);
  EXPECT_EQ(modeOf(tmp.path() / "share" / "com.example"), 0700u);
  EXPECT_EQ(modeOf(deep), 0700u);
  EXPECT_EQ(modeOf(tmp.path()), 0755u);  // not made here: untouched

  // Again: nothing to make, still a success.
  EXPECT_TRUE(platform::createPrivateDirectories(deep, ec));

  // A file in the way is an error, not a folder.
  std::ofstream(tmp.path() / "file") << "x";
  EXPECT_FALSE(platform::createPrivateDirectories(tmp.path() / "file" / "below", ec));
  EXPECT_TRUE(ec);
}

TEST(PrivateFolder, TighteningAFolderTreeNeverFollowsLinksOrTouchesFiles) {
  platform::testing::TempDir tmp;
  const fs::path ours = tmp.path() / "ours";
  const fs::path photos = tmp.path() / "Pictures";  // the user's folder, reached through a link inside ours
  fs::create_directories(ours / "Logs");
  fs::create_directories(photos);
  std::ofstream(ours / "Logs" / "a.log") << "x";
  fs::create_directory_symlink(photos, ours / "link");
  for (const fs::path& p : {ours, ours / "Logs", photos}) ::chmod(p.c_str(), 0755);
  ::chmod((ours / "Logs" / "a.log").c_str(), 0644);

  EXPECT_EQ(platform::restrictTreeToOwner(ours), 2);
  EXPECT_EQ(modeOf(ours), 0700u);
  EXPECT_EQ(modeOf(ours / "Logs"), 0700u);
  EXPECT_EQ(modeOf(photos), 0755u);
  EXPECT_EQ(modeOf(ours / "Logs" / "a.log"), 0644u);
  EXPECT_EQ(platform::restrictTreeToOwner(ours), 0);  // already tight

  // A link named as the root is not followed either.
  EXPECT_EQ(platform::restrictTreeToOwner(ours / "link"), 0);
  EXPECT_EQ(modeOf(photos), 0755u);
  EXPECT_FALSE(platform::restrictFolderToOwner(tmp.path() / "missing"));
}

}  // namespace
