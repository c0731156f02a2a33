// The program's data folders are owner-only: made so, and tightened at start when an earlier version left them open.
#include "Lumarch/Common/KyDataFolders.h"

#include <gtest/gtest.h>

#include "Lumarch/Common/KyGroupsPathHelper.h"
#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Common/NSPathEx.h"
#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "platform/foundation/testsupport/FileModes.h"
#include "platform/system/Bundle.h"

namespace {

namespace fs = std::filesystem;

using platform::testing::modeOf;
using platform::testing::UsualUmask;

TEST(KyDataFoldersTest, FoldersThatHoldTheUsersDataAreMadeOwnerOnly) {
  UsualUmask umask;
  kytest::TempHome home;
  NSPathEx::resetCachesForTesting();
  NSPathEx::destroyFoldersPathFactory();
  const std::string id = platform::Bundle::main().identifier();

  // The trash of the user's photos needs the program's folder first (it is made without parents).
  ASSERT_TRUE(KySetting::userDataPathWithSubPath("PullResources/CMSConfig").has_value());
  KySetting::makeAppDataPath();
  const auto logs = KyGroupsPathHelper::logPathURL();
  const auto story = NSPathEx::filePathInFolder(NSPathEx::kStoryDataFolderId, "");
  ASSERT_TRUE(logs && story);

  struct Row {
    const char* what;
    fs::path folder;
    unsigned mode;
  };
  const Row rows[] = {
      {"data home", home.dataHome(), 0700},
      {"program folder", home.dataHome() / id, 0700},
      {"trash", home.dataHome() / id / "trash", 0700},
      {"downloaded resources", home.dataHome() / id / "PullResources", 0700},
      {"shared container", *KyGroupsPathHelper::groupsBaseURL(), 0700},
      {"shared logs", *logs, 0700},
      {"story folder", home.home() / "Documents" / ".ovra", 0700},
      {"story data", *story, 0700},
      {"Documents stays the user's", home.home() / "Documents", 0755},
  };
  for (const Row& row : rows) EXPECT_EQ(modeOf(row.folder), row.mode) << row.what;
  NSPathEx::destroyFoldersPathFactory();
  NSPathEx::resetCachesForTesting();
}

TEST(KyDataFoldersTest, StartTightensOurOldFoldersAndLeavesTheUsersAlone) {
  UsualUmask umask;
  kytest::TempHome home;
  NSPathEx::resetCachesForTesting();
  const std::string id = platform::Bundle::main().identifier();
  // As an earlier version left them: everything 0755, a photo folder linked from inside the trash.
  const fs::path trash = home.dataHome() / id / "trash";
  const fs::path container = home.dataHome() / "group.com.orvane.lumarch";
  const fs::path thumbnails = home.cacheHome() / id / "thumbnail";
  const fs::path photos = home.home() / "Pictures" / "Holiday";
  for (const fs::path& p : {trash, container / "KyLogs" / id, thumbnails, photos}) fs::create_directories(p);
  fs::create_directory_symlink(photos, trash / "link");

  EXPECT_GE(KyDataFolders::tightenPermissions(), 6);
  for (const fs::path& p : {home.dataHome() / id, trash, container, container / "KyLogs", container / "KyLogs" / id,
                            home.cacheHome() / id, thumbnails})
    EXPECT_EQ(modeOf(p), 0700u) << p;
  // Not ours: the base folders themselves and the user's photos, even when linked from our trash.
  EXPECT_EQ(modeOf(home.dataHome()), 0755u);
  EXPECT_EQ(modeOf(home.cacheHome()), 0755u);
  EXPECT_EQ(modeOf(photos), 0755u);
  EXPECT_EQ(modeOf(home.home() / "Pictures"), 0755u);
  EXPECT_EQ(KyDataFolders::tightenPermissions(), 0);
  NSPathEx::resetCachesForTesting();
}

}  // namespace
