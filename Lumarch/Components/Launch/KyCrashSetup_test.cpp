/*
 * Checks the crash-reporting set-up against throwaway folders: the version string, the log tail,
 * the reporter's settings and storage root, and the activation callback. loggerWithFile and textOf
 * build log files of known content, and characters measures what KyLogTail gives back. The
 * settings test writes a deployment file and then overrides single values through the same
 * KyServiceSettings object. The activation test runs in a child process and watches the crash
 * module through its log sink, since the set-up holds for the whole process.
 */
#include "Lumarch/Components/Launch/KyCrashSetup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Lumarch/Common/KyServiceSettings.h"
#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "platform/data/UserDefaults.h"
#include "platform/system/Bundle.h"
#include "platform/system/ConsoleLogger.h"
#include "platform/system/FileLogger.h"
#include "platform/system/Log.h"
#include "crashreporter/FenlowLog.h"

namespace {

TEST(KyCrashSetup, ReportsShortVersionDotBuild) {
  kytest::TempDir dir;
  platform::Bundle bundle(dir.path() / "bin" / "halcyra", dir.path() / "share");
  bundle.setInfoValue(platform::Bundle::kShortVersionKey, "3.0");
  bundle.setInfoValue(platform::Bundle::kVersionKey, "17");
  EXPECT_EQ(KyCrashBundleVersion(bundle), "3.0.17");
}

// A file logger whose current file is then replaced by `text`.
std::shared_ptr<platform::FileLogger> loggerWithFile(platform::Log& log, const std::filesystem::path& folder,
                                                     const std::string& text) {
  platform::FileLogger::Options options;
  options.directory = folder;
  options.fileNamePrefix = "tailtest";
  auto logger = std::make_shared<platform::FileLogger>(options);
  log.addLogger(logger);
  // One line is logged and flushed so that the logger has a current file to name; a logger that
  // has written nothing has none, which NoTailWithoutAReadableFileOfAFileLogger relies on.
  log.log(1, "first line");
  EXPECT_TRUE(log.flush());
  const auto path = logger->currentLogFilePath();
  EXPECT_TRUE(path.has_value());
  // Truncating drops the logged line, so the file holds exactly `text`, and an empty `text` leaves
  // an empty file. Binary mode keeps the bytes as given.
  if (path) std::ofstream(*path, std::ios::binary | std::ios::trunc) << text;
  return logger;
}

// Text of `count` characters, mixing one-, two- and three-byte characters so that the tail is cut by characters.
std::string textOf(std::size_t count) {
  // Four characters take 1 + 2 + 3 + 1 = 7 bytes, so 10240 characters are 17920 bytes. A tail cut
  // at 10240 bytes would therefore show up as a wrong character count.
  static const char* const kChars[] = {"a", "\xC3\xA9", "\xE6\x97\xA5", "\n"};
  std::string s;
  for (std::size_t i = 0; i < count; ++i) s += kChars[i % 4];
  return s;
}

std::size_t characters(const std::string& s) {
  std::size_t n = 0;
  // Counts the bytes that begin a UTF-8 character and passes over continuation bytes, whose top
  // two bits are 10. For the bytes C3 A9 the first counts and the second does not, which makes one
  // character.
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

TEST(KyCrashSetup, LogTailIsTheWholeShortFileOrTheLastCharactersOfALongOne) {
  struct Case {
    std::size_t length;
    std::size_t expected;
  };
  // The limit is 10240 characters: a file of just that length comes back whole, and one of 50000
  // loses its first 39760. The zero case asks for a tail that is present but empty, as opposed to
  // no tail.
  for (const Case& c : {Case{0, 0}, Case{4000, 4000}, Case{10240, 10240}, Case{50000, 10240}}) {
    SCOPED_TRACE(c.length);
    kytest::TempDir dir;
    platform::Log log;
    const std::string text = textOf(c.length);
    const auto logger = loggerWithFile(log, dir.path(), text);
    const auto tail = KyLogTail(logger);
    ASSERT_TRUE(tail.has_value());
    EXPECT_EQ(characters(*tail), c.expected);
    // An empty or too short tail would pass this check alone; together with the count above it
    // pins the tail to the end of the text.
    EXPECT_TRUE(text.ends_with(*tail));
  }
}

TEST(KyCrashSetup, NoTailWithoutAReadableFileOfAFileLogger) {
  kytest::TempDir dir;
  platform::Log log;
  EXPECT_FALSE(KyLogTail(std::make_shared<platform::ConsoleLogger>()).has_value());
  EXPECT_FALSE(KyLogTail(nullptr).has_value());

  platform::FileLogger::Options options;
  options.directory = dir.path() / "never-written";
  EXPECT_FALSE(KyLogTail(std::make_shared<platform::FileLogger>(options)).has_value());  // no file yet

  const auto logger = loggerWithFile(log, dir.path(), "gone");
  // The file is deleted while its logger is still alive. The answer must then be no value, not the
  // empty string that an empty file gives.
  std::filesystem::remove(*logger->currentLogFilePath());
  EXPECT_FALSE(KyLogTail(logger).has_value());
}

TEST(KyCrashSetup, CallbackDoesNothingAndReturnsZero) { EXPECT_EQ(KyCrashCallback(), 0); }

TEST(KyCrashSetup, SendsNothingUnlessAnEndpointIsSetAndKeepsRecordsInTheDataFolder) {
  // The temporary home has to be in place before the storage root is asked for, because the root
  // is expected inside its data folder.
  kytest::TempHome home;
  const platform::Bundle& bundle = platform::Bundle::main();
  const auto root = KyCrashStorageRoot();
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(*root, home.dataHome() / "group.com.orvane.lumarch");

  const auto deployment = home.home() / "services.conf";
  // Each line is a key, a tab and a value. The endpoint is empty while both keys are filled in, so
  // the empty endpoint below comes from the missing address and not from a missing key.
  std::ofstream(deployment) << "crashReportEndpoint\t\ncrashRequestKey\tAbCdEfGh\ncrashReplyKey\tHgFeDcBa\n";
  KyServiceSettings services(deployment, home.configHome() / "halcyra/services.conf");
  const FenlowSettings fresh = KyCrashReporterSettings(bundle, services, *root);
  EXPECT_EQ(fresh.endpoint, "") << "no crash-report service unless one is configured";
  EXPECT_EQ(fresh.storageRoot, *root);
  ASSERT_TRUE(fresh.bundle.has_value());
  EXPECT_EQ(fresh.bundle->identifier, bundle.identifier());

  // The endpoint and its keys come from the settings; a plain-http endpoint or a short key sends nothing.
  struct Case {
    std::string endpoint, requestKey, expected;
  };
  // The second case differs from the first only in the scheme and the third only in the request
  // key, so each refusal has a single cause.
  for (const Case& c : {Case{"https://crash.example.test/analytics/fenlowsync", "AbCdEfGh",
                             "https://crash.example.test/analytics/fenlowsync"},
                        Case{"http://crash.example.test/analytics/fenlowsync", "AbCdEfGh", ""},
                        Case{"https://crash.example.test/analytics/fenlowsync", "short", ""}}) {
    // Both values are set in every round because `services` is shared by the cases, and a value
    // left from the round before would blur the result. The user values take precedence over the
    // deployment file.
    ASSERT_TRUE(services.setUserValue(KyServiceSettings::kCrashReportEndpoint, c.endpoint));
    ASSERT_TRUE(services.setUserValue(KyServiceSettings::kCrashRequestKey, c.requestKey));
    const FenlowSettings s = KyCrashReporterSettings(bundle, services, *root);
    EXPECT_EQ(s.endpoint, c.expected) << c.endpoint << " " << c.requestKey;
    // The reply key is never overridden in this loop, so finding it here shows that values of the
    // deployment file still come through beside user values.
    if (!s.endpoint.empty()) {
      EXPECT_EQ(s.requestKey, "AbCdEfGh");
      EXPECT_EQ(s.replyKey, "HgFeDcBa");
    }
  }
  // Building the settings must not create a Documents folder in the home; the records belong under
  // the storage root.
  EXPECT_FALSE(std::filesystem::exists(home.home() / "Documents"));
}

TEST(KyCrashSetup, MetricsPathLiesInTheReporterFolderOfTheBundle) {
  EXPECT_EQ(KyCrashMetricsPath, ".fenlow/" + platform::Bundle::main().identifier() + "/crash_metrics.txt");
}

// The application's activation changes reach the crash module once the reporter is set up: leaving the active
// state saves its records, coming back lets it query its strategy again. Before the set-up nothing is made. Run in
// a fresh process, where the reporter is set up once.
TEST(KyCrashSetup, ActivationChangesReachTheCrashModuleOnceSetUp) {
  // In this style the child runs the test program anew instead of continuing from a fork, so
  // reporter state or threads left by other tests are not carried into it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A failed expectation inside the child would not reach the parent, so the findings are folded
  // into the exit code: 0 only if nothing was logged early and both changes arrived. The empty
  // pattern accepts any error output.
  EXPECT_EXIT(
      {
        kytest::TempHome home;
        std::mutex mu;
        std::vector<std::string> lines;
        fenlow::setLogSinkForTesting([&](const std::string& line) {
          // The sink may be called from the module's own queue while this thread searches the
          // lines, hence the lock here and in `seen`.
          std::lock_guard lock(mu);
          lines.push_back(line);
        });
        auto seen = [&](const char* text) {
          // The lines are never cleared, so a match means that the text was logged at some time
          // since the sink was set. That is why `early` has to be taken before the set-up.
          std::lock_guard lock(mu);
          for (const auto& l : lines)
            if (l.find(text) != std::string::npos) return true;
          return false;
        };
        KyCrashApplicationActiveChanged(true, false);  // before the set-up: nothing, and no reporter made
        const bool early = seen("appEnterBackground");
        KySetupCrashReporter();
        // The module listens once its start-up work (on its own queue) is done.
        bool resigned = false;
        for (int i = 0; i < 2000 && !resigned; ++i) {
          // The change is sent again on each round because one sent before the module listens goes
          // unnoticed. With 2000 rounds of 5 ms the wait gives up after about ten seconds.
          KyCrashApplicationActiveChanged(true, false);
          resigned = seen("appEnterBackground");
          if (!resigned) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        KyCrashApplicationActiveChanged(true, true);  // no change: nothing
        KyCrashApplicationActiveChanged(false, true);
        const bool resumed = seen("appResumed");
        fenlow::setLogSinkForTesting({});
        std::exit(!early && resigned && resumed ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
