// The folder bookmarks shared with the face service.
#include "Lumarch/Components/FileSystem/KyPathAuthManager.h"

#include <gtest/gtest.h>

#include "Lumarch/Common/HGBookmark.h"
#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "platform/data/UserDefaults.h"

namespace {

namespace fs = std::filesystem;

// Stores three bookmarks and expects one to come back: a folder that stays, one deleted after
// storing, and one whose data is a relative path.
TEST(KyPathAuthManagerTest, StoredBookmarksResolveAfterReload) {
  kytest::TempHome home;
  platform::UserDefaults suite("group.test.pathauth");
  KyPathAuthManager store(suite);
  const fs::path kept = home.home() / "Pictures";
  const fs::path gone = home.home() / "Gone";
  fs::create_directories(kept);
  fs::create_directories(gone);
  store.updateBookmarkDataDict({{"file://" + kept.string() + "/", HGBookmark::bookmarkDataForPath(kept.string())},
                                {"file://" + gone.string() + "/", HGBookmark::bookmarkDataForPath(gone.string())},
                                {"file:///bad/", platform::dataFromString("relative/path")}});
  // The write went to the suite alone, so this store's own map is still empty.
  EXPECT_TRUE(store.authedPath().empty()) << "nothing is read until loadAuthedPath";

  // Deleted only after its bookmark was stored, so the entry is still in the suite when the reader
  // loads and has to be dropped there.
  fs::remove(gone);
  // Another process (the face service) reading the same suite.
  KyPathAuthManager reader(suite);
  reader.loadAuthedPath();
  // Exact comparison: it fails if either dropped entry slips through, as well as if Pictures is
  // lost.
  EXPECT_EQ(reader.authedPath(), std::vector<std::string>{"file://" + kept.string() + "/"});
  EXPECT_EQ(reader.authedURL(), std::vector<fs::path>{kept});
}

}  // namespace
