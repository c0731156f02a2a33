#include "platform/system/FileLogger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "platform/system/LogFormatters.h"
#include "platform/system/testsupport/TempHome.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

constexpr double kT = 1769821503.042;  // 2026-01-31 09:05:03.042 in Shanghai
constexpr const char* kPrefix = "com.orvane.halcyra";

// A clock the test moves by hand, read on the logging thread.
struct FakeClock {
  std::atomic<double> seconds{kT};
  std::function<Date()> fn() {
    return [this] { return Date::fromTimeIntervalSince1970(seconds.load()); };
  }
};

FileLogger::Options options(const fs::path& dir, FakeClock& clock) {
  FileLogger::Options o;
  o.directory = dir;
  o.fileNamePrefix = kPrefix;
  o.clock = clock.fn();
  o.timeZone = "Asia/Shanghai";
  return o;
}

std::vector<std::string> names(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.filename().string());
  return out;
}

TEST(FileLoggerTest, RollsAtTheSizeLimitAndKeepsFiveFiles) {
  TempDir dir;
  FakeClock clock;
  Log log;
  auto logger = std::make_shared<FileLogger>(options(dir.path(), clock));
  logger->setFormatter(std::make_shared<DefaultLogFormatter>("en_US", "Asia/Shanghai"));  // fixed line length
  log.addLogger(logger);
  writeFile(dir.path() / "performance_log_2026_01_31_09_00_00.log", "stall report");
  writeFile(dir.path() / (std::string(kPrefix) + " notes.log"), "not ours");

  const std::string line(99, 'x');
  const std::size_t perLine = 23 + 2 + line.size() + 1;  // time, two blanks, text, line feed
  const std::size_t linesPerFile = (1024 * 1024) / perLine;
  for (std::size_t i = 0; i < linesPerFile + 1; ++i) log.log(kLogFlagDebug, line);
  ASSERT_TRUE(log.flush());
  auto files = logger->logFilePaths();
  ASSERT_EQ(files.size(), 2u) << "after 1 MiB of lines the log continues in a new file";
  EXPECT_EQ(fs::file_size(files[1]), linesPerFile * perLine);
  EXPECT_LE(fs::file_size(files[1]), 1024u * 1024u);
  EXPECT_EQ(fs::file_size(files[0]), perLine);
  // Both were made in the same (fake) millisecond: the second takes the next one.
  EXPECT_EQ(names(files), (std::vector<std::string>{"com.orvane.halcyra 2026-01-31--09-05-03-043.log",
                                                    "com.orvane.halcyra 2026-01-31--09-05-03-042.log"}));

  // Four more files' worth: the sixth file pushes out the oldest.
  const fs::path oldest = files[1];
  for (int f = 0; f < 4; ++f) {
    for (std::size_t i = 0; i < linesPerFile; ++i) log.log(kLogFlagDebug, line);
  }
  ASSERT_TRUE(log.flush());
  files = logger->logFilePaths();
  EXPECT_EQ(files.size(), 5u);
  EXPECT_FALSE(fs::exists(oldest));
  EXPECT_EQ(files.front(), logger->currentLogFilePath());
  EXPECT_EQ(readFile(dir.path() / "performance_log_2026_01_31_09_00_00.log"), "stall report");
  EXPECT_TRUE(fs::exists(dir.path() / (std::string(kPrefix) + " notes.log")));
}

TEST(FileLoggerTest, RollsWhenTheFileIsADayOld) {
  TempDir dir;
  FakeClock clock;
  Log log;
  auto logger = std::make_shared<FileLogger>(options(dir.path(), clock));
  log.addLogger(logger);
  log.log(kLogFlagInfo, "day one");
  ASSERT_TRUE(log.flush());
  clock.seconds = kT + 86399;
  log.log(kLogFlagInfo, "still day one");
  ASSERT_TRUE(log.flush());
  EXPECT_EQ(logger->logFilePaths().size(), 1u);
  clock.seconds = kT + 86400;
  log.log(kLogFlagInfo, "day two");
  ASSERT_TRUE(log.flush());
  const auto files = logger->logFilePaths();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].filename(), "com.orvane.halcyra 2026-02-01--09-05-03-042.log");
  EXPECT_NE(readFile(files[0]).find("day two"), std::string::npos);
  EXPECT_NE(readFile(files[1]).find("still day one"), std::string::npos);
}

// Whoever reads the current file (the crash handler takes its tail) is told of each new file before lines go in.
TEST(FileLoggerTest, TellsOfEachNewFile) {
  TempDir dir;
  FakeClock clock;
  Log log;
  auto logger = std::make_shared<FileLogger>(options(dir.path(), clock));
  std::mutex mu;
  std::vector<fs::path> told;
  logger->setCurrentFileHandler([&](const fs::path& p) {
    std::lock_guard lock(mu);
    told.push_back(p);
  });
  log.addLogger(logger);
  log.log(kLogFlagInfo, "day one");
  ASSERT_TRUE(log.flush());
  clock.seconds = kT + 86400;
  log.log(kLogFlagInfo, "day two");
  ASSERT_TRUE(log.flush());
  std::lock_guard lock(mu);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told.back(), logger->currentLogFilePath());
  EXPECT_NE(told.front(), told.back());
}

TEST(FileLoggerTest, ANewLoggerContinuesAYoungFileAndReplacesADeletedOne) {
  TempDir dir;
  FakeClock clock;
  fs::path first;
  {
    Log log;
    auto logger = std::make_shared<FileLogger>(options(dir.path(), clock));
    log.addLogger(logger);
    log.log(kLogFlagInfo, "first run");
    ASSERT_TRUE(log.flush());
    first = *logger->currentLogFilePath();
  }
  clock.seconds = kT + 3600;  // the next launch, an hour later
  Log log;
  auto logger = std::make_shared<FileLogger>(options(dir.path(), clock));
  log.addLogger(logger);
  log.log(kLogFlagInfo, "second run");
  ASSERT_TRUE(log.flush());
  EXPECT_EQ(logger->currentLogFilePath(), first);
  EXPECT_NE(readFile(first).find("second run"), std::string::npos);

  fs::remove(first);  // someone clears the logs while we run
  log.log(kLogFlagInfo, "after clearing");
  ASSERT_TRUE(log.flush());
  const auto files = logger->logFilePaths();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(readFile(files[0]).find("after clearing"), std::string::npos);
}

TEST(FileLoggerTest, QuotaDeletesOldestFiles) {
  TempDir dir;
  FakeClock clock;
  FileLogger::Options o = options(dir.path(), clock);
  o.maximumFileSizeBytes = 1000;
  o.diskQuotaBytes = 2500;
  o.maximumNumberOfLogFiles = 0;
  Log log;
  auto logger = std::make_shared<FileLogger>(o);
  log.addLogger(logger);
  for (int i = 0; i < 40; ++i) log.log(kLogFlagInfo, std::string(200, 'q'));
  ASSERT_TRUE(log.flush());
  std::uintmax_t total = 0;
  for (const auto& f : logger->logFilePaths()) total += fs::file_size(f);
  // At most the quota, plus the current file that is still being written.
  EXPECT_LE(total, 2500u + 1000u);
  EXPECT_GE(logger->logFilePaths().size(), 2u);
}

}  // namespace
}  // namespace platform
