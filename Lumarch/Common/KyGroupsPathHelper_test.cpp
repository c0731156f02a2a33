#include "Lumarch/Common/KyGroupsPathHelper.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "platform/system/Bundle.h"

namespace fs = std::filesystem;

TEST(KyGroupsPathHelperTest, FoldersAreCreatedAndNamesAppendedUncreated) {
  kytest::TempHome home;
  const fs::path container = home.dataHome() / "group.com.orvane.lumarch";
  EXPECT_EQ(KyGroupsPathHelper::groupsBaseURL(), container);
  EXPECT_FALSE(fs::exists(container)) << "asking for the container creates nothing";

  const struct {
    const char* name;
    std::optional<fs::path> (*op)(std::string_view);
    const char* folder;
  } cases[] = {
      {"cache", KyGroupsPathHelper::cachePathURL, "KyCache"},
      {"tmp", KyGroupsPathHelper::tmpPathURL, "KyTmp"},
      {"ssdb", KyGroupsPathHelper::SSDBPathURL, "SSDB"},
      {"ssdb rocks", KyGroupsPathHelper::SSDBRocksPathURL, "SSDBRocks"},
      {"image label", KyGroupsPathHelper::imageLabelPath, "ImageLabel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.op("ssdb.conf"), container / c.folder / "ssdb.conf");
    EXPECT_TRUE(fs::is_directory(container / c.folder));
    EXPECT_FALSE(fs::exists(container / c.folder / "ssdb.conf"));
    EXPECT_EQ(c.op({}), container / c.folder);
    EXPECT_FALSE(c.op("../escape")) << "a name never leads out of the container";
    EXPECT_FALSE(c.op("/etc/passwd"));
  }

  EXPECT_EQ(KyGroupsPathHelper::logBasePathURL(), container / "KyLogs");
  EXPECT_EQ(KyGroupsPathHelper::subLogPath("mosswick"), container / "KyLogs" / "mosswick");
  EXPECT_TRUE(fs::is_directory(container / "KyLogs" / "mosswick")) << "the named sub-folder is itself created";
  EXPECT_EQ(KyGroupsPathHelper::subLogPath({}), container / "KyLogs");
}

TEST(KyGroupsPathHelperTest, EachProcessLogsUnderItsOwnBundleIdentifier) {
  kytest::TempHome home;
  auto& bundle = platform::Bundle::main();
  const std::string original = bundle.identifier();
  const auto app = KyGroupsPathHelper::logPathURL();
  bundle.setIdentifier("com.orvane.mosswick");
  const auto service = KyGroupsPathHelper::logPathURL();
  bundle.setIdentifier(original);

  ASSERT_TRUE(app && service);
  EXPECT_NE(*app, *service);
  EXPECT_EQ(app->parent_path(), service->parent_path());
  EXPECT_EQ(app->filename(), original);
  EXPECT_TRUE(fs::is_directory(*service));
}
