#include "platform/system/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "platform/system/ConsoleLogger.h"
#include "platform/system/DateFormatter.h"
#include "platform/system/FileLogger.h"
#include "platform/system/LogFormatters.h"
#include "platform/system/internal/LocalTime.h"
#include "platform/system/testsupport/TempHome.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;

const Date kT = Date::fromTimeIntervalSince1970(1769821503.042);  // 2026-01-31 09:05:03.042 in Shanghai

LogMessage message(std::uint64_t flag, std::string_view text) {
  LogMessage m;
  m.flag = flag;
  m.text = text;
  m.timestamp = kT;
  return m;
}

TEST(LogFormattersTest, LinesCarryTimeLevelWordAndText) {
  LevelWordLogFormatter words("zh_CN", "Asia/Shanghai");
  EXPECT_EQ(words.format(message(kLogFlagDebug, "Folder loaded")), "2026/01/31 09:05:03:042 [VER] Folder loaded");
  struct Row {
    std::uint64_t flag;
    const char* word;
  };
  for (const Row& r : {Row{kLogFlagError, "ERR"}, Row{kLogFlagWarning, "WAR"}, Row{kLogFlagInfo, "INF"},
                       Row{kLogFlagDebug, "VER"}, Row{kLogFlagVerbose, "VER"}, Row{64, "VER"}}) {
    EXPECT_EQ(words.format(message(r.flag, "m")), std::string("2026/01/31 09:05:03:042 [") + r.word + "] m");
  }
  DefaultLogFormatter plain("en_US", "Asia/Shanghai");
  EXPECT_EQ(plain.format(message(kLogFlagInfo, "启动")), "2026/01/31 09:05:03:042  启动");
}

// The loggers' own time stamps (no locale or zone given) are the local zone's, as ICU writes the same patterns, and
// a log file's name is read back as ICU reads it (a time the zone skips is no time; of one that comes twice, the
// later).
TEST(LogFormattersTest, LocalTimestampsReadAsTheDateFormatterWritesAndReadsThem) {
  const char* saved = std::getenv("TZ");
  const std::string savedZone = saved ? saved : "";
  const std::vector<double> instants = {
      1769821503.042,      // the fixture's moment
      1769821503.0429999,  // milliseconds are cut, not rounded
      0.0, -0.0005,        // the epoch, and half a millisecond before it
      1710054000.5,        // 2024-03-10 03:00 in New York, just after the skipped hour
      1730610000.25,       // 2024-11-03 01:00 EDT in New York, the first of the hour that comes twice
      1730613600.25,       // the same wall time an hour later, in EST
      951782400.999,       // 2000-02-29
      4102444799.001,      // 2099-12-31 23:59:59 UTC
  };
  const std::vector<std::string> names = {
      "2026-01-31--09-05-03-042", "2024-03-10--02-30-00-000", "2024-11-03--01-30-00-500",
      "2024-10-06--02-10-00-000", "2024-04-07--01-45-00-000", "2023-02-29--10-00-00-000",
      "2024-13-01--00-00-00-000", "2024-01-01--24-00-00-000", "2024-01-01--00-60-00-000",
  };
  constexpr const char* kNamePattern = "yyyy'-'MM'-'dd'--'HH'-'mm'-'ss'-'SSS";
  for (const char* zone : {"Asia/Shanghai", "America/New_York", "UTC", "Australia/Lord_Howe"}) {
    ASSERT_EQ(::setenv("TZ", zone, 1), 0);
    ::tzset();
    const DateFormatter icu(DefaultLogFormatter::kDatePattern, "en_US_POSIX", zone);
    const DateFormatter icuNames(kNamePattern, "en_US_POSIX", zone);
    ASSERT_TRUE(icu.isValid() && icuNames.isValid()) << zone;
    const LevelWordLogFormatter words;
    for (double t : instants) {
      const Date d = Date::fromTimeIntervalSince1970(t);
      EXPECT_EQ(localLogTimestamp(d), icu.string(d)) << zone << " at " << t;
      LogMessage m = message(kLogFlagInfo, "m");
      m.timestamp = d;
      EXPECT_EQ(words.format(m), icu.string(d) + " [INF] m") << zone;
      // A name written for the moment reads back as that moment's millisecond.
      const auto f = internal::localFields(d);
      ASSERT_TRUE(f);
      const auto back = internal::dateFromLocalFields(*f);
      const auto icuBack = icuNames.date(icuNames.string(d));
      ASSERT_TRUE(back && icuBack) << zone << " at " << t;
      EXPECT_EQ(back->timeIntervalSince1970(), icuBack->timeIntervalSince1970()) << zone << " at " << t;
    }
    for (const std::string& name : names) {
      auto number = [&name](std::size_t at, std::size_t width) { return std::stoi(name.substr(at, width)); };
      const auto mine = internal::dateFromLocalFields({number(0, 4), number(5, 2), number(8, 2), number(12, 2),
                                                       number(15, 2), number(18, 2), number(21, 3)});
      const auto theirs = icuNames.date(name);
      ASSERT_EQ(mine.has_value(), theirs.has_value()) << zone << " " << name;
      if (mine) {
        EXPECT_EQ(mine->timeIntervalSince1970(), theirs->timeIntervalSince1970()) << zone << " " << name;
      }
    }
  }
  if (saved)
    ::setenv("TZ", savedZone.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

TEST(LogTest, MessagesReachEveryLoggerInOrderAndTheMaskFilters) {
  TempDir dir;
  Log log;
  FileLogger::Options o;
  o.directory = dir.path() / "Logs";
  o.fileNamePrefix = "com.orvane.halcyra";
  auto file = std::make_shared<FileLogger>(o);
  file->setFormatter(std::make_shared<LevelWordLogFormatter>());
  log.addLogger(file);
  log.addLogger(file);  // once only

  log.log(kLogFlagInfo, "first");
  log.log(kLogFlagError, "second\n");  // ends with its own line feed: not doubled
  const std::uint64_t saved = Log::levelMask();
  Log::setLevelMask(kLogFlagError | kLogFlagWarning);
  EXPECT_FALSE(Log::isEnabled(kLogFlagDebug));
  log.log(kLogFlagDebug, "filtered");
  log.log(kLogFlagWarning, "third");
  Log::setLevelMask(saved);
  ASSERT_TRUE(log.flush());

  const auto path = file->currentLogFilePath();
  ASSERT_TRUE(path);
  EXPECT_EQ(path->parent_path(), dir.path() / "Logs");
  const std::string text = readFile(*path);
  EXPECT_NE(text.find(" [INF] first\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" [ERR] second\n"), std::string::npos);
  EXPECT_EQ(text.find("second\n\n"), std::string::npos);
  EXPECT_EQ(text.find("filtered"), std::string::npos);
  EXPECT_LT(text.find("second"), text.find("third"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);

  log.removeLogger(file);
  log.log(kLogFlagInfo, "after removal");
  ASSERT_TRUE(log.flush());
  EXPECT_EQ(readFile(*path).find("after removal"), std::string::npos);
}

TEST(LogTest, EachThreadsMessagesStayInOrder) {
  TempDir dir;
  Log log;
  FileLogger::Options o;
  o.directory = dir.path();
  o.fileNamePrefix = "p";
  auto file = std::make_shared<FileLogger>(o);
  log.addLogger(file);
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kEach; ++i) log.log(kLogFlagDebug, "t" + std::to_string(t) + " " + std::to_string(i));
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_TRUE(log.flush());
  const std::string text = readFile(*file->currentLogFilePath());
  std::vector<int> next(kThreads, 0);
  std::size_t pos = 0;
  int lines = 0;
  while ((pos = text.find("  t", pos)) != std::string::npos) {
    const int t = text[pos + 3] - '0';
    const int i = std::stoi(text.substr(pos + 5));
    ASSERT_EQ(i, next[t]) << "thread " << t;
    ++next[t];
    ++lines;
    pos += 3;
  }
  EXPECT_EQ(lines, kThreads * kEach);
}

TEST(LogTest, UnwritableFolderLosesLinesQuietly) {
  TempDir dir;
  testing::writeFile(dir.path() / "Logs", "a file where the folder should be");
  Log log;
  FileLogger::Options o;
  o.directory = dir.path() / "Logs";
  auto file = std::make_shared<FileLogger>(o);
  log.addLogger(file);
  log.log(kLogFlagError, "lost");
  EXPECT_TRUE(log.flush());
  EXPECT_FALSE(file->currentLogFilePath());
  EXPECT_EQ(readFile(dir.path() / "Logs"), "a file where the folder should be");
}

TEST(ConsoleLoggerTest, ColoursLinesPerFlagWhenEnabled) {
  TempDir dir;
  const fs::path out = dir.path() / "stderr";
  Log log;
  auto console = std::make_shared<ConsoleLogger>();
  console->setFormatter(std::make_shared<LevelWordLogFormatter>("en_US", "UTC"));
  console->setForegroundColor(kLogFlagError, 255, 44, 56);
  log.addLogger(console);

  // Catch standard error in a file for the length of the test.
  fflush(stderr);
  const int saved = ::dup(2);
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ::dup2(fd, 2);
  ::close(fd);
  log.log(kLogFlagError, "plain");
  ASSERT_TRUE(log.flush());
  console->setColorsEnabled(true);
  log.log(kLogFlagError, "coloured");
  ASSERT_TRUE(log.flush());
  fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);

  const std::string text = readFile(out);
  const auto cut = text.find('\n');
  ASSERT_NE(cut, std::string::npos) << text;
  const std::string plain = text.substr(0, cut), coloured = text.substr(cut + 1);
  EXPECT_EQ(plain.find('\033'), std::string::npos) << plain;
  EXPECT_NE(plain.find("[ERR] plain"), std::string::npos);
  EXPECT_EQ(coloured.rfind("\033[38;2;255;44;56m", 0), 0u) << coloured;
  EXPECT_NE(coloured.find("[ERR] coloured\033[m"), std::string::npos) << coloured;
}

}  // namespace
}  // namespace platform
