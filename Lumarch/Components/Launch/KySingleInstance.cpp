#include "Lumarch/Components/Launch/KySingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "Lumarch/Common/KyLog.h"

namespace {

constexpr char kMagic[] = "HCY1";
constexpr std::size_t kMagicSize = 4;

bool makePrivateFolder(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

bool fillAddress(const std::filesystem::path& socketPath, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string s = socketPath.string();
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size());
  return true;
}

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void setTimeouts(int fd, int seconds) {
  timeval tv{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

struct KySingleInstance::Impl {
  std::filesystem::path directory;
  int lockFd = -1;
  int listenFd = -1;
  int wakePipe[2] = {-1, -1};
  std::thread listener;
  std::mutex mutex;
  Handler handler;

  void serveOne(int fd) {
    setTimeouts(fd, 2);
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) {
      KyLogWarn("single instance: refused a connection from another user");
      return;
    }
    std::string bytes;
    char buffer[8192];
    for (;;) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
      if (bytes.size() > kMaxMessageBytes) {
        KyLogWarn("single instance: refused an oversized message");
        return;
      }
    }
    Request request;
    if (!parseMessage(bytes, request)) {
      KyLogWarn("single instance: refused a malformed message");
      return;
    }
    Handler h;
    {
      std::lock_guard<std::mutex> lock(mutex);
      h = handler;
    }
    if (h) h(std::move(request));
    (void)writeAll(fd, "K", 1);
  }

  void run() {
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if (fds[0].revents & POLLIN) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          serveOne(fd);
          ::close(fd);
        }
      }
    }
  }

  bool forward(const std::vector<std::string>& paths) {
    sockaddr_un addr{};
    if (!fillAddress(directory / "instance.sock", addr)) return false;
    const std::string message = encodeMessage(paths);
    // The first copy may still be starting up between taking the lock and listening: try for a few seconds.
    for (int attempt = 0; attempt < 100; ++attempt) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return false;
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        setTimeouts(fd, 10);
        bool ok = writeAll(fd, message.data(), message.size());
        ::shutdown(fd, SHUT_WR);
        char ack = 0;
        ok = ok && ::recv(fd, &ack, 1, 0) == 1 && ack == 'K';
        ::close(fd);
        return ok;
      }
      ::close(fd);
      ::usleep(50 * 1000);
    }
    return false;
  }
};

std::filesystem::path KySingleInstance::defaultDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::filesystem::path(runtime) / "halcyra";
  return std::filesystem::path("/tmp") / ("halcyra-" + std::to_string(::geteuid()));
}

KySingleInstance::KySingleInstance(std::filesystem::path directory) : d_(std::make_unique<Impl>()) {
  d_->directory = std::move(directory);
}

KySingleInstance::~KySingleInstance() {
  if (d_->listener.joinable()) {
    (void)!::write(d_->wakePipe[1], "x", 1);
    d_->listener.join();
  }
  if (d_->listenFd >= 0) {
    ::unlink((d_->directory / "instance.sock").c_str());
    ::close(d_->listenFd);
  }
  for (int fd : d_->wakePipe)
    if (fd >= 0) ::close(fd);
  if (d_->lockFd >= 0) ::close(d_->lockFd);
}

void KySingleInstance::setHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(d_->mutex);
  d_->handler = std::move(handler);
}

KySingleInstance::Role KySingleInstance::acquire(const std::vector<std::string>& pathsToForward) {
  if (!makePrivateFolder(d_->directory)) {
    KyLogWarn("single instance: unsafe folder %s", d_->directory.c_str());
    return Role::Unavailable;
  }
  d_->lockFd = ::open((d_->directory / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (d_->lockFd < 0) return Role::Unavailable;
  if (::flock(d_->lockFd, LOCK_EX | LOCK_NB) != 0) {
    ::close(d_->lockFd);
    d_->lockFd = -1;
    if (errno != EWOULDBLOCK) return Role::Unavailable;
    return d_->forward(pathsToForward) ? Role::Forwarded : Role::Unavailable;
  }
  sockaddr_un addr{};
  const auto socketPath = d_->directory / "instance.sock";
  if (!fillAddress(socketPath, addr)) return Role::Unavailable;
  ::unlink(socketPath.c_str());  // a socket left by a copy that died; we hold the lock, so it is not in use
  d_->listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (d_->listenFd < 0 || ::bind(d_->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(d_->listenFd, 8) != 0 || ::pipe2(d_->wakePipe, O_CLOEXEC) != 0) {
    KyLogWarn("single instance: cannot listen on %s: %s", socketPath.c_str(), std::strerror(errno));
    return Role::Primary;  // we still hold the lock: we are the one copy, just without hand-over
  }
  ::chmod(socketPath.c_str(), 0600);
  d_->listener = std::thread([impl = d_.get()] { impl->run(); });
  return Role::Primary;
}

std::string KySingleInstance::encodeMessage(const std::vector<std::string>& paths) {
  std::string out(kMagic, kMagicSize);
  for (const auto& p : paths) {
    out += p;
    out.push_back('\0');
  }
  return out;
}

bool KySingleInstance::parseMessage(const std::string& bytes, Request& out) {
  out.paths.clear();
  if (bytes.size() < kMagicSize || bytes.compare(0, kMagicSize, kMagic, kMagicSize) != 0) return false;
  if (bytes.size() > kMaxMessageBytes) return false;
  std::size_t start = kMagicSize;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find('\0', start);
    if (end == std::string::npos) return false;  // cut off
    const std::size_t length = end - start;
    if (length == 0 || length > kMaxPathBytes || out.paths.size() >= kMaxPaths) return false;
    out.paths.emplace_back(bytes, start, length);
    start = end + 1;
  }
  return true;
}
