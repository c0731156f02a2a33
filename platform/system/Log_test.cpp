#include "platform/system/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "platform/system/ConsoleLogger.h"
#include "platform/system/FileLogger.h"
#include "platform/system/LogFormatters.h"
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
