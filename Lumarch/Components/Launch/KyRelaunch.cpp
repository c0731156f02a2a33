#include "Lumarch/Components/Launch/KyRelaunch.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace KyRelaunch {

namespace {

// Only async-signal-safe calls from here on: the waiter is forked from a process with threads.
[[noreturn]] void waitThenRun(pid_t parent, const char* path, char* const* argv) {
  ::setsid();
  ::syscall(SYS_close_range, 3u, ~0u, 0u);  // our files, the single-instance lock among them, stay ours
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, parent, 0u));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    ::close(pidfd);
  } else if (errno != ESRCH) {
    const timespec step{0, 50 * 1000 * 1000};
    while (::kill(parent, 0) == 0 || errno == EPERM) ::nanosleep(&step, nullptr);
  }
  ::execv(path, argv);
  ::_exit(127);
}

}  // namespace

bool scheduleRelaunch(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                      platform::Error* error) {
  // Everything the waiter needs is made before the fork.
  const std::string path = executable.string();
  std::vector<std::string> args;
  args.push_back(path);
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t self = ::getpid();

  // A middle process that exits at once leaves the waiter to init, so nobody has to reap it.
  const pid_t middle = ::fork();
  if (middle < 0) {
    if (error) *error = platform::Error("KyRelaunch", errno, std::strerror(errno));
    return false;
  }
  if (middle == 0) {
    const pid_t waiter = ::fork();
    if (waiter == 0) waitThenRun(self, path.c_str(), argv.data());
    ::_exit(waiter < 0 ? 1 : 0);
  }
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (error) *error = platform::Error("KyRelaunch", ECHILD, "the waiter process could not be started");
    return false;
  }
  return true;
}

}  // namespace KyRelaunch
