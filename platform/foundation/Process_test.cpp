/*
 * Runs real children, nearly all of them small /bin/sh scripts, and checks what Process reports
 * about their exit, output, environment, signals and descriptors. The shell() helper returns a
 * configured but unlaunched process, so a test adds its own settings before launch() and reads
 * results after waitUntilExit(). Facts that become true on other threads or in other processes are
 * polled with a time limit instead of being assumed right after the exit.
 */
#include "platform/foundation/Process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <csignal>
#include <mutex>
#include <string>
#include <utility>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testsupport/ProcessState.h"

namespace {

using platform::DispatchQueue;
using platform::Process;

// Upper limit in seconds for the bounded waits, so something that never happens fails a test
// instead of hanging it.
constexpr double kBound = 10.0;

std::shared_ptr<Process> shell(const std::string& script) {
  auto p = Process::create();
  p->setExecutable("/bin/sh");
  p->setArguments({"-c", script});
  return p;
}

TEST(ProcessTest, ReportsExitStatusOutputAndRunsTheHandlerOnItsQueue) {
  DispatchQueue q("test.process");
  auto p = shell("echo hello; echo oops >&2; exit 3");
  p->setStandardOutput(Process::Output::Capture);
  p->setStandardError(Process::Output::Capture);
  // Set last in the handler and read first by the test, so the atomic also makes the plain writes
  // to handlerLabel and handlerStatus visible to the test's thread.
  std::atomic<bool> handled{false};
  std::string handlerLabel;
  int handlerStatus = -1;
  p->setTerminationHandler(
      [&](Process& done) {
        handlerLabel = DispatchQueue::currentLabel();
        handlerStatus = done.terminationStatus();
        handled = true;
      },
      q);
  platform::Error error;
  ASSERT_TRUE(p->launch(&error)) << error.description();
  EXPECT_GT(p->processIdentifier(), 0);
  p->waitUntilExit();
  EXPECT_FALSE(p->isRunning());
  EXPECT_EQ(p->terminationReason(), Process::TerminationReason::Exit);
  EXPECT_EQ(p->terminationStatus(), 3);
  EXPECT_EQ(p->standardOutputString(), "hello\n");
  EXPECT_EQ(p->standardErrorString(), "oops\n");
  // The end of waitUntilExit() does not mean the handler has run, only that it is due on q, so
  // this needs a wait of its own. It also keeps the captured locals alive until the handler is
  // done with them.
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return handled.load(); }, kBound));
  EXPECT_EQ(handlerLabel, "test.process");
  EXPECT_EQ(handlerStatus, 3);
  EXPECT_FALSE(p->launch()) << "a process launches once";
}

TEST(ProcessTest, PassesExactlyTheGivenEnvironmentAndDirectory) {
  // ${HOME-unset} prints "unset" only when HOME is absent, which shows that the given map replaces
  // the inherited environment instead of adding to it.
  auto p = shell("printf '%s|%s|%s' \"$FOO\" \"${HOME-unset}\" \"$(pwd)\"");
  p->setEnvironment({{"FOO", "bar baz"}});
  p->setCurrentDirectory("/tmp");
  p->setStandardOutput(Process::Output::Capture);
  ASSERT_TRUE(p->launch());
  p->waitUntilExit();
  EXPECT_EQ(p->standardOutputString(), "bar baz|unset|/tmp");
}

TEST(ProcessTest, TerminateEndsARunningChildWithSigterm) {
  // With exec the shell becomes the sleep, so the signal reaches the process being watched and no
  // second process is left behind.
  auto p = shell("exec sleep 30");
  ASSERT_TRUE(p->launch());
  EXPECT_TRUE(p->isRunning());
  EXPECT_FALSE(p->waitUntilExit(0.01));
  EXPECT_TRUE(p->terminate());
  ASSERT_TRUE(p->waitUntilExit(kBound));
  EXPECT_EQ(p->terminationReason(), Process::TerminationReason::UncaughtSignal);
  EXPECT_EQ(p->terminationStatus(), SIGTERM);
  EXPECT_FALSE(p->terminate()) << "nothing to signal after exit";
}

constexpr auto running = platform::testing::isRunning;

// Waits (bounded) until `done` holds; false when it never did.
template <class Condition>
bool eventually(Condition done) {
  // 10.0 * 100 gives 1000 tries, 10 ms apart, so about ten seconds at the least before giving up.
  for (int i = 0; i < static_cast<int>(kBound * 100); ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

TEST(ProcessTest, InItsOwnProcessGroupWhatTheChildStartedEndsWithIt) {
  for (const bool own : {true, false}) {
    SCOPED_TRACE(own ? "own process group" : "our process group");
    char dir[] = "/tmp/process_test_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string pidFile = std::string(dir) + "/pid";
    // The pid is written to a temporary name and then renamed, so the test cannot read a
    // half-written number. The final wait keeps the shell alive until it is signalled.
    auto p = shell("sleep 30 & echo $! > " + pidFile + ".tmp && mv " + pidFile + ".tmp " + pidFile + "; wait");
    p->setOwnProcessGroup(own);
    ASSERT_TRUE(p->launch());
    pid_t grandchild = 0;
    ASSERT_TRUE(eventually([&] {
      std::ifstream in(pidFile);
      // Extraction fails while the file does not exist yet, which simply leads to another try.
      return static_cast<bool>(in >> grandchild);
    }));
    // A process whose group id equals its own pid leads that group.
    EXPECT_EQ(::getpgid(p->processIdentifier()) == p->processIdentifier(), own);
    EXPECT_TRUE(p->terminate());
    ASSERT_TRUE(p->waitUntilExit(kBound));
    if (own) {
      EXPECT_TRUE(eventually([&] { return !running(grandchild); })) << "the script's sleep outlived it";
    } else {
      EXPECT_TRUE(running(grandchild)) << "only the child itself gets the signal";
      ::kill(grandchild, SIGKILL);
    }
    std::filesystem::remove_all(dir);
  }
}

TEST(ProcessTest, LaunchFailuresAreReportedAndLeaveNothingRunning) {
  char dir[] = "/tmp/process-test-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string plain = std::string(dir) + "/plain.txt";  // no execute bit
  const std::string script = std::string(dir) + "/garbage";   // executable, but no known format
  for (const auto& [path, mode] : {std::pair{plain, 0600}, std::pair{script, 0700}}) {
    // The descriptor is closed again before any launch: executing a file that is still open for
    // writing would fail with ETXTBSY and hide the ENOEXEC expected for the script.
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "\x7f\x01\x02", 3), 3);
    ::close(fd);
  }
  const struct {
    std::string executable;
    int code;
  } cases[] = {
      {"/nonexistent/tool", ENOENT}, {plain, EACCES}, {script, ENOEXEC}, {dir, EACCES},  // a folder
  };
  for (const auto& c : cases) {
    auto p = Process::create();
    p->setExecutable(c.executable);
    platform::Error error;
    EXPECT_FALSE(p->launch(&error)) << c.executable;
    EXPECT_EQ(error.code, c.code) << c.executable << ": " << error.description();
    EXPECT_FALSE(p->isRunning());
    EXPECT_EQ(p->processIdentifier(), 0);
  }
  ::unlink(plain.c_str());
  ::unlink(script.c_str());
  ::rmdir(dir);
}

TEST(ProcessTest, OutputHandlerGetsEveryByteInOrder) {
  // A megabyte through the pipe, more than its buffer holds.
  auto p = shell("i=0; while [ $i -lt 16384 ]; do printf '%063d\\n' $i; i=$((i+1)); done");
  std::mutex mu;
  std::string got;
  // The handler runs on the reader thread, hence the mutex around the string.
  p->setStandardOutputHandler([&](std::string_view chunk) {
    std::lock_guard lk(mu);
    got.append(chunk);
  });
  ASSERT_TRUE(p->launch());
  p->waitUntilExit();
  std::lock_guard lk(mu);
  // Each printf writes 63 digits and a newline, so 16384 lines of 64 bytes make 1048576 bytes.
  ASSERT_EQ(got.size(), 16384u * 64u);
  EXPECT_EQ(got.substr(0, 64), std::string(63, '0') + "\n");
  EXPECT_EQ(got.substr(got.size() - 6), "16383\n");
  EXPECT_EQ(p->standardOutputString(), "") << "handled output is not also kept";
}

TEST(ProcessTest, ChildInheritsNoDescriptorsOfOurs) {
  // F_DUPFD picks the lowest free descriptor from 97 up and leaves close-on-exec off, so a plain
  // fork and exec would hand it to the child.
  const int leaked = ::fcntl(STDOUT_FILENO, F_DUPFD, 97);  // not close-on-exec
  ASSERT_GE(leaked, 97);
  auto p = shell("ls /proc/self/fd");
  p->setStandardOutput(Process::Output::Capture);
  ASSERT_TRUE(p->launch());
  p->waitUntilExit();
  ::close(leaked);
  // The added newline lets the first entry match as a whole line too; searching for "\n97\n"
  // cannot be fooled by 197.
  const auto listing = "\n" + p->standardOutputString();
  EXPECT_EQ(listing.find("\n" + std::to_string(leaked) + "\n"), std::string::npos) << listing;
  // Descriptor 0 must be listed, otherwise an empty listing would pass the check above.
  EXPECT_NE(listing.find("\n0\n"), std::string::npos) << listing;
}

}  // namespace
