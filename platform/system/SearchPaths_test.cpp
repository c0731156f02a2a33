#include "platform/system/SearchPaths.h"

#include <gtest/gtest.h>

#include "platform/system/testsupport/TempHome.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempHome;
using testing::writeFile;

TEST(SearchPathsTest, FoldersFollowHomeAndXdgVariablesAtEachCall) {
  TempHome home;
  const fs::path h = home.home();
  struct Row {
    SearchPathDirectory dir;
    fs::path expected;
  };
  const Row rows[] = {
      {SearchPathDirectory::kApplicationSupport, h / ".local/share"},
      {SearchPathDirectory::kLibrary, h / ".local/share"},
      {SearchPathDirectory::kCaches, h / ".cache"},
      {SearchPathDirectory::kDocuments, h / "Documents"},
      {SearchPathDirectory::kPictures, h / "Pictures"},
      {SearchPathDirectory::kDesktop, h / "Desktop"},
      {SearchPathDirectory::kDownloads, h / "Downloads"},
      {SearchPathDirectory::kMovies, h / "Videos"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(SearchPaths::directory(r.dir), r.expected) << static_cast<int>(r.dir);
  }
  {
    // Unset XDG variables fall back under HOME; a relative value is ignored as the XDG rules ask.
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    ScopedEnv cache("XDG_CACHE_HOME", "relative/cache");
    EXPECT_EQ(SearchPaths::dataHome(), h / ".local/share");
    EXPECT_EQ(SearchPaths::cacheHome(), h / ".cache");
  }
  {
    ScopedEnv data("XDG_DATA_HOME", (h / "elsewhere/").string());
    EXPECT_EQ(SearchPaths::directory(SearchPathDirectory::kApplicationSupport), h / "elsewhere/");
    EXPECT_EQ(SearchPaths::appGroupContainer("group.com.orvane.lumarch"), h / "elsewhere/group.com.orvane.lumarch");
  }
}

TEST(SearchPathsTest, UserFoldersComeFromUserDirsFileWithFallbacks) {
  TempHome home;
  const fs::path h = home.home();
  writeFile(home.configHome() / "user-dirs.dirs",
            "# written by xdg-user-dirs-update\n"
            "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n"
            "XDG_PICTURES_DIR=\"/srv/photos\"\n"
            "XDG_DESKTOP_DIR=\"$HOME/\"\n"
            "XDG_DOWNLOAD_DIR=\"relative/not/allowed\"\n"
            "XDG_VIDEOS_DIR=\"$HOMEVideos\"\n"
            "XDG_MUSIC_DIR=\"$HOME/My\\ Music\"\n");
  EXPECT_EQ(SearchPaths::directory(SearchPathDirectory::kDocuments), h / "文档");
  EXPECT_EQ(SearchPaths::directory(SearchPathDirectory::kPictures), fs::path("/srv/photos"));
  EXPECT_EQ(SearchPaths::directory(SearchPathDirectory::kDesktop), h);  // switched off: the home folder
  EXPECT_EQ(SearchPaths::directory(SearchPathDirectory::kDownloads), h / "Downloads");
  EXPECT_EQ(SearchPaths::directory(SearchPathDirectory::kMovies), h / "Videos");
  EXPECT_EQ(SearchPaths::directory(SearchPathDirectory::kMusic), h / "My Music");
}

TEST(SearchPathsTest, FindOrCreateMakesTheFolderOrReportsWhyNot) {
  TempHome home;
  Error error("stale", 1);
  auto p = SearchPaths::findOrCreateDirectory(SearchPathDirectory::kApplicationSupport, "com.orvane.halcyra", &error);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, home.dataHome() / "com.orvane.halcyra");
  EXPECT_TRUE(fs::is_directory(*p));
  EXPECT_TRUE(error.domain.empty()) << "success clears the error";

  // A code with no folder here.
  auto none = SearchPaths::findOrCreateDirectory(static_cast<SearchPathDirectory>(99), {}, &error);
  EXPECT_FALSE(none);
  EXPECT_EQ(error.domain, "DirectoryLocationDomain");
  EXPECT_EQ(error.code, 0);
  EXPECT_EQ(error.userInfo["NSSearchPathDirectory"], "99");

  // A file where the folder should be.
  writeFile(home.cacheHome() / "blocked", "x");
  EXPECT_FALSE(SearchPaths::findOrCreateDirectory(SearchPathDirectory::kCaches, "blocked/sub", &error));
  EXPECT_EQ(error.domain, Error::kPosixDomain);
}

TEST(SearchPathsTest, AppGroupIdMustBeOnePlainComponent) {
  TempHome home;
  for (const char* bad : {"", ".", "..", "../escape", "a/b"}) {
    EXPECT_FALSE(SearchPaths::appGroupContainer(bad)) << bad;
  }
}

TEST(SearchPathsTest, TemporaryFolderIsNormalised) {
  {
    ScopedEnv t("TMPDIR", "/var/tmp//x/");
    EXPECT_EQ(SearchPaths::temporaryDirectory(), fs::path("/var/tmp/x"));
  }
  {
    ScopedEnv t("TMPDIR", "relative");
    EXPECT_EQ(SearchPaths::temporaryDirectory(), fs::path("/tmp"));
  }
}

}  // namespace
}  // namespace platform
