// The relaunch waiter runs its program only after the process that scheduled it has ended, and holds none of its
// files meanwhile.
#include "Lumarch/Components/Launch/KyRelaunch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/foundation/testsupport/TempDir.h"

namespace fs = std::filesystem;

namespace {

bool waitForFile(const fs::path& path) {
  for (int i = 0; i < 400; ++i) {  // bounded: a lost relaunch fails, never hangs
    if (fs::exists(path) && fs::file_size(path) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(KyRelaunchTest, RunsTheProgramAfterTheSchedulerEndsWithoutItsLock) {
  platform::testing::TempDir dir;
  const fs::path lock = dir.path() / "lock";
  const fs::path out = dir.path() / "out";
  const fs::path go = dir.path() / "go";
  // The relaunched program records whether it can take the lock the scheduler held, and whether the scheduler
  // had already ended (the scheduler only ends after "go" appears).
  const std::string script = "test -e '" + go.string() + "' && ended=yes || ended=no; "
                             "if flock -n '" + lock.string() + "' true; then free=yes; else free=no; fi; "
                             "echo \"$ended $free\" > '" + out.string() + "'";

  const pid_t scheduler = ::fork();
  ASSERT_GE(scheduler, 0);
  if (scheduler == 0) {
    const int fd = ::open(lock.c_str(), O_CREAT | O_RDWR, 0600);  // inheritable on purpose
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(2);
    if (!KyRelaunch::scheduleRelaunch("/bin/sh", {"-c", script})) ::_exit(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::ofstream(go) << "1";
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(scheduler, &status, 0), scheduler);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(waitForFile(out));
  std::ifstream in(out);
  std::string ended, free;
  in >> ended >> free;
  EXPECT_EQ(ended, "yes") << "the program ran before its scheduler ended";
  EXPECT_EQ(free, "yes") << "the waiter kept the scheduler's lock";
}

}  // namespace
