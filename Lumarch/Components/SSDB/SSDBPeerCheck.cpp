/*
 * Tells from /proc and from kernel process handles whether a process, or the listener on a port,
 * is the expected one. A ProcessHandle pins one process by a pidfd, while /proc is read by number,
 * so isServer() and parentPid() read first and then confirm through the handle that the pinned
 * process is still running. Port ownership takes a separate path: listenersOwnedBy() loads the
 * kernel's socket tables and listenerUids() parses them.
 */
#include "Lumarch/Components/SSDB/SSDBPeerCheck.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <system_error>

namespace ssdb {

namespace fs = std::filesystem;

namespace {

// /proc files are small; anything larger than this is not what we expect and is not read further.
constexpr std::size_t kMaxProcFileBytes = 1u << 20;
constexpr std::size_t kMaxProcNetBytes = 16u << 20;

// Reads in chunks up to the end, since /proc files report no useful size in advance. The limit is
// checked after each append, so on failure `out` may hold partial text, up to one buffer beyond
// maxBytes.
bool readBounded(const fs::path& path, std::size_t maxBytes, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->clear();
  char buf[8192];
  // The last read usually comes up short and fails, yet gcount() still counts its bytes: 10000
  // bytes arrive as 8192, then 1808, and a count of 0 ends the loop.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    out->append(buf, static_cast<std::size_t>(in.gcount()));
    if (out->size() > maxBytes) return false;
  }
  return !in.bad();
}

// The executable path of a process, without the " (deleted)" mark of a file replaced since it started.
std::string exePath(pid_t pid) {
  std::error_code ec;
  std::string target = fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", ec).string();
  if (ec) return {};
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.size() > kDeleted.size() && target.compare(target.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    target.resize(target.size() - kDeleted.size());
  return target;
}

// Each argument ends in a NUL, so "a\0b\0" gives {"a", "b"}; an unterminated last argument is
// taken too. The result is empty both when the file can't be read and when it holds nothing.
std::vector<std::string> cmdline(pid_t pid) {
  std::string text;
  if (!readBounded(fs::path("/proc") / std::to_string(pid) / "cmdline", kMaxProcFileBytes, &text)) return {};
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\0', start);
    if (end == std::string::npos) {
      args.push_back(text.substr(start));
      break;
    }
    args.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

// Cuts the next blank-separated field off the front of `line`, which shrinks with each call. Once
// only blanks remain, it returns an empty view. The views point into the caller's text, which must
// outlive them.
std::string_view nextField(std::string_view& line) {
  const auto start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(start);
  const auto end = line.find_first_of(" \t");
  const std::string_view field = line.substr(0, end);
  line = end == std::string_view::npos ? std::string_view{} : line.substr(end);
  return field;
}

// The parent pid from /proc/<pid>/stat: "pid (comm) state ppid ...", where comm may hold spaces and parentheses.
pid_t parentOf(pid_t pid) {
  std::string text;
  if (!readBounded(fs::path("/proc") / std::to_string(pid) / "stat", kMaxProcFileBytes, &text)) return 0;
  // Searching from the end gets past parentheses inside the name: "7 (a) b) S 1" leaves " S 1",
  // hence state S and parent 1.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::string_view rest = std::string_view(text).substr(close + 1);
  nextField(rest);  // state
  const std::string_view ppid = nextField(rest);
  int value = 0;
  if (std::from_chars(ppid.data(), ppid.data() + ppid.size(), value).ec != std::errc()) return 0;
  return static_cast<pid_t>(value);
}

// The /proc exe link names the resolved file, so a path given through a symlink has to be resolved
// before the two can be compared.
std::string canonicalOrSelf(const fs::path& p) {
  std::error_code ec;
  const fs::path c = fs::weakly_canonical(p, ec);
  return (ec ? p : c).string();
}

}  // namespace

// A pid that isn't positive or can't be opened gives an invalid handle instead of an error, so
// callers must check valid().
ProcessHandle ProcessHandle::open(pid_t pid) {
  ProcessHandle h;
  if (pid <= 0) return h;
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd < 0) return h;
  ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  h.fd_ = static_cast<int>(fd);
  h.pid_ = pid;
  return h;
}

// The source gives up its descriptor, so that only one destructor closes it.
ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept : fd_(other.fd_), pid_(other.pid_) {
  other.fd_ = -1;
  other.pid_ = 0;
}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    pid_ = other.pid_;
    other.fd_ = -1;
    other.pid_ = 0;
  }
  return *this;
}

ProcessHandle::~ProcessHandle() {
  if (fd_ >= 0) ::close(fd_);
}

// The process must run under our effective user, from this executable, with the configuration path
// as its sole argument. That path is compared as text, so it must be spelled exactly as at launch.
bool ProcessHandle::isServer(const fs::path& executable, const fs::path& configPath) const {
  if (!valid() || waitForExit(0)) return false;
  struct stat st {};
  if (::stat((fs::path("/proc") / std::to_string(pid_)).c_str(), &st) != 0 || st.st_uid != ::geteuid()) return false;
  const std::string exe = exePath(pid_);
  if (exe.empty() || exe != canonicalOrSelf(executable)) return false;
  const std::vector<std::string> args = cmdline(pid_);
  if (args.size() != 2 || args[1] != configPath.string()) return false;
  // Still alive after the reads: the /proc entries read above were this process's, not a successor's.
  return !waitForExit(0);
}

pid_t ProcessHandle::parentPid() const {
  if (!valid() || waitForExit(0)) return 0;
  const pid_t parent = parentOf(pid_);
  // Still alive after the read: the parent read was this process's, not a successor's.
  return waitForExit(0) ? 0 : parent;
}

// Signals through the descriptor, so a process that later got the same pid can't be hit.
bool ProcessHandle::signal(int sig) const {
  if (!valid()) return false;
  return ::syscall(SYS_pidfd_send_signal, fd_, sig, nullptr, 0) == 0;
}

// An invalid handle counts as exited. A timeout of 0 polls once without blocking, and an
// interrupted poll resumes with the time left rather than the full timeout.
bool ProcessHandle::waitForExit(double timeoutSeconds) const {
  if (!valid()) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    // A negative timeout would make poll() block indefinitely, so a passed deadline becomes 0.
    const int n = ::poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (n > 0) return true;  // a process handle becomes readable when the process exits
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}

fs::path executableOf(pid_t pid) { return pid > 0 ? fs::path(exePath(pid)) : fs::path(); }

// For example, local address "0100007F:22B8" with state "0A" matches port 8888, and the uid is
// taken from the eighth field.
std::vector<uid_t> listenerUids(std::string_view text, int port) {
  // Lines: "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ...", with
  // addresses as hex "ADDR:PORT" and the state as hex ("0A" is LISTEN). The first line is a header.
  std::vector<uid_t> uids;
  bool header = true;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (header) {
      header = false;
      continue;
    }
    std::string_view fields[8];
    // A short line leaves its remaining fields empty, and the state check below then drops it.
    for (auto& f : fields) f = nextField(line);
    const std::string_view local = fields[1];
    const auto colon = local.rfind(':');
    if (colon == std::string_view::npos || fields[3] != "0A") continue;
    unsigned localPort = 0;
    const std::string_view portHex = local.substr(colon + 1);
    if (std::from_chars(portHex.data(), portHex.data() + portHex.size(), localPort, 16).ec != std::errc() ||
        static_cast<int>(localPort) != port)
      continue;
    unsigned long uid = 0;
    const std::string_view uidText = fields[7];
    if (uidText.empty() ||
        std::from_chars(uidText.data(), uidText.data() + uidText.size(), uid).ec != std::errc())
      continue;
    uids.push_back(static_cast<uid_t>(uid));
  }
  return uids;
}

bool listenersOwnedBy(int port, uid_t uid) {
  std::vector<uid_t> owners;
  for (const char* file : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::string text;
    if (!readBounded(file, kMaxProcNetBytes, &text)) {
      if (std::string_view(file) == "/proc/net/tcp") return false;  // cannot tell: not trusted
      continue;                                                     // no IPv6 on this machine
    }
    const auto found = listenerUids(text, port);
    owners.insert(owners.end(), found.begin(), found.end());
  }
  // With no listener the loop below would find no mismatch and report ownership.
  if (owners.empty()) return false;
  for (uid_t owner : owners)
    if (owner != uid) return false;
  return true;
}

}  // namespace ssdb
