#include "platform/foundation/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/foundation/internal/WorkerPool.h"

extern char** environ;

namespace platform {
namespace {

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Owns the pieces of a spawn until they are handed on.
struct SpawnParts {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  bool actionsInit = false;
  bool attrInit = false;
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  ~SpawnParts() {
    if (actionsInit) posix_spawn_file_actions_destroy(&actions);
    if (attrInit) posix_spawnattr_destroy(&attr);
    for (int* p : {outPipe, errPipe}) {
      closeFd(p[0]);
      closeFd(p[1]);
    }
  }
};

bool setError(Error* error, int err, const std::string& what) {
  if (error) *error = Error::posix(err, what);
  return false;
}

}  // namespace

std::shared_ptr<Process> Process::create() { return std::shared_ptr<Process>(new Process()); }

Process::~Process() = default;

void Process::setExecutable(std::filesystem::path path) { executable_ = std::move(path); }
void Process::setArguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }
void Process::setEnvironment(std::map<std::string, std::string> environment) {
  environment_ = std::move(environment);
  hasEnvironment_ = true;
}
void Process::setCurrentDirectory(std::filesystem::path dir) { currentDirectory_ = std::move(dir); }
void Process::setOwnProcessGroup(bool own) { ownProcessGroup_ = own; }
void Process::setStandardOutput(Output mode) { stdout_ = mode; }
void Process::setStandardError(Output mode) { stderr_ = mode; }
void Process::setStandardOutputHandler(OutputHandler handler) {
  stdoutHandler_ = std::move(handler);
  stdout_ = Output::Capture;
}
void Process::setStandardErrorHandler(OutputHandler handler) {
  stderrHandler_ = std::move(handler);
  stderr_ = Output::Capture;
}
void Process::setTerminationHandler(TerminationHandler handler, DispatchQueue queue) {
  terminationHandler_ = std::move(handler);
  terminationQueue_ = std::move(queue);
}

bool Process::launch(Error* error) {
  {
    std::lock_guard lk(mu_);
    if (launched_) return setError(error, EALREADY, "process already launched");
  }
  if (executable_.empty()) return setError(error, ENOENT, "no executable set");

  SpawnParts parts;
  if (posix_spawn_file_actions_init(&parts.actions) != 0) return setError(error, ENOMEM, executable_.string());
  parts.actionsInit = true;
  if (posix_spawnattr_init(&parts.attr) != 0) return setError(error, ENOMEM, executable_.string());
  parts.attrInit = true;

  auto& fa = parts.actions;
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  auto wire = [&](Output mode, int target, int(&pipeFds)[2]) -> int {
    if (mode == Output::Null) return posix_spawn_file_actions_addopen(&fa, target, "/dev/null", O_WRONLY, 0);
    if (mode != Output::Capture) return 0;
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return errno;
    return posix_spawn_file_actions_adddup2(&fa, pipeFds[1], target);  // dup2 clears close-on-exec
  };
  if (int err = wire(stdout_, 1, parts.outPipe)) return setError(error, err, executable_.string());
  if (int err = wire(stderr_, 2, parts.errPipe)) return setError(error, err, executable_.string());
  if (!currentDirectory_.empty()) posix_spawn_file_actions_addchdir_np(&fa, currentDirectory_.c_str());
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);  // nothing of ours leaks into the child

  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s = 1; s < NSIG; ++s)
    if (s != SIGKILL && s != SIGSTOP) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&parts.attr, &none);
  posix_spawnattr_setsigdefault(&parts.attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (ownProcessGroup_) {
    posix_spawnattr_setpgroup(&parts.attr, 0);  // a new group, led by the child
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&parts.attr, flags);

  std::vector<std::string> argStore;
  argStore.push_back(executable_.string());
  argStore.insert(argStore.end(), arguments_.begin(), arguments_.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStore;
  std::vector<char*> envp;
  char** envArg = environ;
  if (hasEnvironment_) {
    for (const auto& [k, v] : environment_) envStore.push_back(k + "=" + v);
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    envArg = envp.data();
  }

  int wakeFd = -1;
  const bool capturing = parts.outPipe[0] >= 0 || parts.errPipe[0] >= 0;
  if (capturing) {
    wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) return setError(error, errno, executable_.string());
  }

  pid_t pid = 0;
  const int rc = posix_spawn(&pid, executable_.c_str(), &fa, &parts.attr, argv.data(), envArg);
  if (rc != 0) {
    closeFd(wakeFd);
    return setError(error, rc, executable_.string());
  }
  // The child holds the write ends now.
  closeFd(parts.outPipe[1]);
  closeFd(parts.errPipe[1]);
  const int outFd = std::exchange(parts.outPipe[0], -1);
  const int errFd = std::exchange(parts.errPipe[0], -1);
  {
    std::lock_guard lk(mu_);
    launched_ = true;
    pid_ = pid;
  }
  try {
    std::thread([self = shared_from_this(), outFd, errFd, wakeFd] { self->watch(outFd, errFd, wakeFd); }).detach();
  } catch (const std::system_error& e) {
    // Nobody could watch the child: end it rather than leave it unreaped.
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    for (int fd : {outFd, errFd, wakeFd})
      if (fd >= 0) ::close(fd);
    std::lock_guard lk(mu_);
    exited_ = finished_ = true;
    status_ = SIGKILL;
    reason_ = TerminationReason::UncaughtSignal;
    return setError(error, e.code().value(), "cannot watch " + executable_.string());
  }
  return true;
}

void Process::readOutput(int outFd, int errFd, int wakeFd) {
  char buf[16384];
  auto consume = [&](int& fd, std::string& text, const OutputHandler& handler) {
    // Returns false at end of file or error.
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      const std::string_view chunk(buf, static_cast<std::size_t>(n));
      if (handler) {
        handler(chunk);
      } else {
        std::lock_guard lk(mu_);
        const std::size_t room = kMaxCapturedBytes - std::min(kMaxCapturedBytes, text.size());
        text.append(chunk.substr(0, room));
      }
      return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    closeFd(fd);
    return false;
  };
  bool exited = false;
  while (outFd >= 0 || errFd >= 0) {
    pollfd fds[3];
    int count = 0;
    int outIdx = -1, errIdx = -1;
    if (outFd >= 0) {
      outIdx = count;
      fds[count++] = {outFd, POLLIN, 0};
    }
    if (errFd >= 0) {
      errIdx = count;
      fds[count++] = {errFd, POLLIN, 0};
    }
    const int wakeIdx = count;
    fds[count++] = {wakeFd, POLLIN, 0};
    // After the child exited, take only what is already in the pipes: a grandchild may keep them open.
    if (::poll(fds, count, exited ? 0 : -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    bool any = false;
    if (outIdx >= 0 && fds[outIdx].revents) {
      any = true;
      consume(outFd, outText_, stdoutHandler_);
    }
    if (errIdx >= 0 && fds[errIdx].revents) {
      any = true;
      consume(errFd, errText_, stderrHandler_);
    }
    if (fds[wakeIdx].revents & POLLIN) exited = true;
    if (exited && !any) break;
  }
  closeFd(outFd);
  closeFd(errFd);
}

void Process::watch(int outFd, int errFd, int wakeFd) {
  pid_t pid;
  {
    std::lock_guard lk(mu_);
    pid = pid_;
  }
  std::thread reader;
  if (wakeFd >= 0) {
    try {
      reader = std::thread([this, outFd, errFd, wakeFd] { readOutput(outFd, errFd, wakeFd); });
    } catch (const std::system_error&) {
      // No reader: close the pipes, so the child sees a closed pipe instead of blocking on a full one.
      for (int fd : {outFd, errFd})
        if (fd >= 0) ::close(fd);
    }
  }

  // Wait without reaping first, so that terminate() can never signal a recycled pid.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  {
    std::lock_guard lk(mu_);
    exited_ = true;
  }
  int status = 0;
  pid_t got;
  while ((got = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (wakeFd >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
    if (reader.joinable()) reader.join();
    ::close(wakeFd);
  }
  TerminationHandler handler;
  DispatchQueue queue;
  {
    std::lock_guard lk(mu_);
    if (got == pid && WIFSIGNALED(status)) {
      reason_ = TerminationReason::UncaughtSignal;
      status_ = WTERMSIG(status);
    } else if (got == pid) {
      reason_ = TerminationReason::Exit;
      status_ = WEXITSTATUS(status);
    } else {
      // Someone else reaped the child (SIGCHLD ignored, or a wait on any child): the status is lost.
      reason_ = TerminationReason::Exit;
      status_ = -1;
    }
    finished_ = true;
    handler = std::move(terminationHandler_);
    queue = terminationQueue_;
  }
  exitedCv_.notify_all();
  if (handler) {
    if (!queue) queue = DispatchQueue::global();
    queue.async([self = shared_from_this(), handler = std::move(handler)] { handler(*self); });
  }
}

pid_t Process::processIdentifier() const {
  std::lock_guard lk(mu_);
  return pid_;
}

bool Process::isRunning() const {
  std::lock_guard lk(mu_);
  return launched_ && !exited_;
}

bool Process::sendSignal(int signal) {
  std::lock_guard lk(mu_);  // held across kill(): the watcher cannot mark the child exited meanwhile
  if (!launched_ || exited_) return false;
  return ::kill(ownProcessGroup_ ? -pid_ : pid_, signal) == 0;
}

bool Process::terminate() { return sendSignal(SIGTERM); }
bool Process::interrupt() { return sendSignal(SIGINT); }

void Process::waitUntilExit() {
  std::unique_lock lk(mu_);
  if (!launched_ || finished_) return;
  detail::BlockingScope blocking;
  exitedCv_.wait(lk, [this] { return finished_; });
}

bool Process::waitUntilExit(double timeoutSeconds) {
  std::unique_lock lk(mu_);
  if (!launched_) return true;
  if (finished_) return true;
  if (!(timeoutSeconds > 0)) return false;
  detail::BlockingScope blocking;
  const auto limit =
      std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(std::min(timeoutSeconds, 1e9)));
  return exitedCv_.wait_until(lk, limit, [this] { return finished_; });
}

int Process::terminationStatus() const {
  std::lock_guard lk(mu_);
  return status_;
}

Process::TerminationReason Process::terminationReason() const {
  std::lock_guard lk(mu_);
  return reason_;
}

std::string Process::standardOutputString() const {
  std::lock_guard lk(mu_);
  return outText_;
}

std::string Process::standardErrorString() const {
  std::lock_guard lk(mu_);
  return errText_;
}

}  // namespace platform
