// The default viewer role through xdg-mime in the test's temporary home: taking it, reading it back, giving it
// back to the handlers recorded before.
#include "Lumarch/Components/Launch/KyDefaultViewerRole.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "platform/data/UserDefaults.h"
#include "platform/foundation/testsupport/ProcessState.h"

namespace {

namespace role = KyDefaultViewerRole;

TEST(KyDefaultViewerRoleTest, ExecLineQuotesTheProgramAndTakesAFileList) {
  EXPECT_EQ(role::execLine("/opt/halcyra/bin/halcyra"), "\"/opt/halcyra/bin/halcyra\" %F");
  EXPECT_EQ(role::execLine("/home/a b/$x\"100%"), "\"/home/a b/\\\\$x\\\\\"100%%\" %F");
}

TEST(KyDefaultViewerRoleTest, TakeAndGiveBackTheRole) {
  if (std::system("command -v xdg-mime >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdg-mime is not installed";
  // A home of this test's own: xdg-mime writes the user's mimeapps.list.
  const char* tmp = std::getenv("TMPDIR");
  const auto home = std::filesystem::path(tmp ? tmp : "/tmp") / ("halcyra-viewerrole-" + std::to_string(::getpid()));
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  std::filesystem::create_directories(home / ".config");
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  ::unsetenv("XDG_CURRENT_DESKTOP");  // the generic code path of xdg-mime
  // Only this home's applications: the machine's own viewers (whatever is installed) take no part.
  std::filesystem::create_directories(home / "system");
  ::setenv("XDG_DATA_DIRS", (home / "system").c_str(), 1);
  // A program that exists: xdg-mime passes over a default whose program is missing.
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  platform::UserDefaults defaults("com.orvane.halcyra.viewerroletest");
  defaults.removeObjectForKey(role::kPreviousHandlersKey);
  // Another viewer holds JPEG before us.
  const auto apps = role::applicationsFolder();
  std::filesystem::create_directories(apps);
  std::ofstream(apps / "other-viewer.desktop")
      << "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %F\nMimeType=image/jpeg;\n";
  ASSERT_EQ(std::system("xdg-mime default other-viewer.desktop image/jpeg"), 0);
  ASSERT_EQ(role::defaultHandler("image/jpeg"), "other-viewer.desktop");
  EXPECT_FALSE(role::isDefaultRoleHandler());

  EXPECT_TRUE(role::takeRole(defaults, program));
  EXPECT_TRUE(role::isDefaultRoleHandler());
  EXPECT_EQ(role::defaultHandler("image/png"), role::kDesktopId);
  std::stringstream entry;
  entry << std::ifstream(apps / role::kDesktopId).rdbuf();
  EXPECT_NE(entry.str().find("Exec=\"" + program + "\" %F\n"), std::string::npos);
  EXPECT_NE(entry.str().find("MimeType=image/jpeg;image/jp2;"), std::string::npos);

  EXPECT_TRUE(role::takeRole(defaults, program));  // taking it again keeps the first record
  EXPECT_TRUE(role::giveBackRole(defaults));
  EXPECT_EQ(role::defaultHandler("image/jpeg"), "other-viewer.desktop");
  EXPECT_FALSE(role::isDefaultRoleHandler());
  // Tidying only: on a busy machine the desktop's scripts may still be writing their caches here, and the run's
  // temporary folder goes afterwards in any case.
  std::filesystem::remove_all(home, ec);
}

constexpr auto running = platform::testing::isRunning;

// The shutdown ends a check still running, with what the xdg-mime script started, and starts no other.
TEST(KyDefaultViewerRoleTest, EndingTheQueriesEndsARunningCheckAndRefusesNewOnes) {
  char dir[] = "/tmp/halcyra-xdgmime-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::filesystem::path bin(dir);
  // A slow xdg-mime: it starts a program that would run on, tells where it is, and waits for it.
  {
    std::ofstream script(bin / "xdg-mime");
    script << "#!/bin/sh\necho ran >> \"" << (bin / "runs").string() << "\"\nsleep 30 &\necho $! > \""
           << (bin / "pid.tmp").string() << "\"\nmv \"" << (bin / "pid.tmp").string() << "\" \""
           << (bin / "pid").string() << "\"\nwait\n";
  }
  std::filesystem::permissions(bin / "xdg-mime", std::filesystem::perms::owner_all);
  const char* oldPath = std::getenv("PATH");
  const std::string savedPath = oldPath ? oldPath : "";
  ::setenv("PATH", (bin.string() + ":" + savedPath).c_str(), 1);

  auto check = std::async(std::launch::async, [] { return role::isDefaultRoleHandler(); });
  pid_t sleeper = 0;
  for (int i = 0; i < 1000 && !(std::ifstream(bin / "pid") >> sleeper); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GT(sleeper, 0) << "the check never started xdg-mime";

  role::endQueries();
  ASSERT_EQ(check.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(check.get());
  bool gone = false;
  for (int i = 0; i < 1000 && !gone; ++i) {
    gone = !running(sleeper);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "what xdg-mime started outlived the shutdown";
  if (!gone) ::kill(sleeper, SIGKILL);

  // From then on no xdg-mime is run.
  EXPECT_EQ(role::defaultHandler("image/jpeg"), "");
  std::stringstream runs;
  runs << std::ifstream(bin / "runs").rdbuf();
  EXPECT_EQ(runs.str(), "ran\n");

  role::allowQueriesForTesting();
  ::setenv("PATH", savedPath.c_str(), 1);
  std::filesystem::remove_all(bin);
}

}  // namespace
