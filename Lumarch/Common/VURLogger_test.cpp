#include "Lumarch/Common/VURLogger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Lumarch/Common/KyGroupsPathHelper.h"
#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KyLogger.h"
#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Common/VURLogFileFormatter.h"
#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "platform/system/Calendar.h"
#include "platform/system/ConsoleLogger.h"
#include "platform/system/DateFormatter.h"
#include "platform/system/FileLogger.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> logFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ".log") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string allText(const fs::path& folder) {
  std::string text;
  for (const auto& f : logFiles(folder)) text += kytest::readFile(f);
  return text;
}

int gArgumentsBuilt = 0;
int buildArgument() { return ++gArgumentsBuilt; }

}  // namespace

TEST(VURLogFileFormatterTest, LinesCarryTimeAndLevelWord) {
  const platform::Calendar shanghai("Asia/Shanghai");
  const auto when = shanghai.date(2026, 1, 31, 9, 5, 3, 42);
  ASSERT_TRUE(when);
  const VURLogFileFormatter formatter(
      std::make_shared<platform::DateFormatter>(VURLogFileFormatter::kDatePattern, "en_US_POSIX", "Asia/Shanghai"));
  const struct {
    std::uint64_t flag;
    const char* line;
  } cases[] = {
      {KyLogFlagDebug, "2026/01/31 09:05:03:042 [VER] Folder loaded"},
      {KyLogFlagVerbose, "2026/01/31 09:05:03:042 [VER] Folder loaded"},
      {KyLogFlagWarning, "2026/01/31 09:05:03:042 [WAR] Folder loaded"},
      {KyLogFlagError, "2026/01/31 09:05:03:042 [ERR] Folder loaded"},
      {KyLogFlagInfo, "2026/01/31 09:05:03:042 [INF] Folder loaded"},
  };
  for (const auto& c : cases) {
    platform::LogMessage m;
    m.flag = c.flag;
    m.text = "Folder loaded";
    m.timestamp = *when;
    EXPECT_EQ(formatter.format(m), c.line) << c.flag;
  }
}

// The loggers are installed once per process, in the temporary home every test of this executable runs in.
TEST(VURLoggerTest, BothSetUpsWriteTheirFoldersAndTheMaskSkipsWork) {
  VURLogger::load();
  KyLogger::config();
  VURLogger::load();  // once only
  KyLogger::config();
  // Keep this test's bulk off the console; the console logger itself is covered by the platform's tests.
  platform::Log::shared().removeLogger(VURLogger::sharedConsoleLogger());

  const auto appFolder = KySetting::logsPath();
  const auto groupFolder = KyGroupsPathHelper::logPathURL();
  ASSERT_TRUE(appFolder && groupFolder);
  ASSERT_TRUE(VURLogger::sharedInstance().fileLogger());
  ASSERT_TRUE(KyLogger::fileLogger());

  // A marker of this run, so the test also holds when repeated in one process.
  static int run = 0;
  const std::string marker = "Folder loaded " + std::to_string(++run);
  KyLogDebug("%s", marker.c_str());
  KyLogInfo("version %s", "1.0");
  VURLogger::setLogLevel(~KyLogFlagDebug);
  gArgumentsBuilt = 0;
  KyLogDebug("hidden %d", buildArgument());
  EXPECT_EQ(gArgumentsBuilt, 0) << "a disabled statement builds nothing";
  VURLogger::setLogLevel(platform::kLogFlagsAll);
  ASSERT_TRUE(platform::Log::shared().flush());

  const auto files = logFiles(*appFolder);
  ASSERT_FALSE(files.empty());
  for (const auto& f : files) EXPECT_EQ(f.filename().string().rfind("com.orvane.halcyra ", 0), 0u) << f;
  const std::string app = allText(*appFolder);
  EXPECT_NE(app.find(" [VER] " + marker + "\n"), std::string::npos) << app;
  EXPECT_NE(app.find(" [INF] version 1.0\n"), std::string::npos) << app;
  EXPECT_EQ(app.find("hidden"), std::string::npos);
  const std::string group = allText(*groupFolder);
  EXPECT_NE(group.find("  " + marker + "\n"), std::string::npos) << group;
  EXPECT_EQ(group.find("[VER]"), std::string::npos) << "the app-group log keeps the default layout";

  // 1 MiB ends a file; the next lines go to a new one.
  const std::string chunk(1000, 'x');
  const auto before = logFiles(*appFolder).size();
  for (int i = 0; i < 1100; ++i) KyLogInfo("%s", chunk.c_str());
  ASSERT_TRUE(platform::Log::shared().flush());
  EXPECT_GT(logFiles(*appFolder).size(), before == 5 ? 4u : before);
  EXPECT_LE(logFiles(*appFolder).size(), 5u);
}
