#include "platform/ipc/Listener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <exception>
#include <optional>

#include "platform/ipc/Connection.h"
#include "platform/ipc/ServiceEndpoint.h"

namespace platform::ipc {

namespace {

// Binds and listens; -1 and `bindErrno` (the bind's errno, kept before anything else can change it) on failure.
int bindSocket(const std::filesystem::path& path, Error* error, int* bindErrno) {
  *bindErrno = 0;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (error) *error = Error::posix(errno, "socket");
    return -1;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    *bindErrno = errno;
    if (error) *error = Error::posix(*bindErrno, "bind " + path.string());
    ::close(fd);
    return -1;
  }
  // The folder is already closed to others; the socket itself is owner-only as well.
  ::chmod(path.c_str(), 0600);
  if (::listen(fd, 16) != 0) {
    if (error) *error = Error::posix(errno, "listen " + path.string());
    ::close(fd);
    ::unlink(path.c_str());
    return -1;
  }
  return fd;
}

// True when a live listener answers on `path`.
bool someoneListens(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  const bool live = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  ::close(fd);
  return live;
}

}  // namespace

std::unique_ptr<Listener> Listener::createForService(const std::string& serviceName, Error* error) {
  const auto path = serviceSocketPath(serviceName, error);
  if (!path) return nullptr;
  int bindErrno = 0;
  int fd = bindSocket(*path, error, &bindErrno);
  if (fd < 0 && bindErrno == EADDRINUSE) {
    if (someoneListens(*path)) {
      if (error) *error = Error(kIpcErrorDomain, kErrorSocket, serviceName + " already runs");
      return nullptr;
    }
    // Left by an instance that died; only a socket is ever removed here.
    struct stat st {};
    if (::lstat(path->c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path->c_str());
    fd = bindSocket(*path, error, &bindErrno);
  }
  if (fd < 0) return nullptr;
  return std::unique_ptr<Listener>(new Listener(serviceName, *path, fd));
}

Listener::Listener(std::string serviceName, std::filesystem::path path, int fd)
    : serviceName_(std::move(serviceName)), path_(std::move(path)), fd_(fd) {
  if (::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) wakeFds_[0] = wakeFds_[1] = -1;
  // A peer that left the backlog before we got to it must not block the loop in accept.
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

Listener::~Listener() {
  invalidate();
  if (thread_.joinable()) thread_.join();
  ::close(fd_);
  for (int f : wakeFds_)
    if (f >= 0) ::close(f);
}

void Listener::setDelegate(ListenerDelegate* delegate) {
  std::lock_guard lock(mu_);
  delegate_ = delegate;
}

void Listener::setAllowedPeerExecutables(std::vector<std::filesystem::path> executables) {
  std::lock_guard lock(mu_);
  allowed_ = std::move(executables);
}

void Listener::setMaxFrameBytes(std::size_t bytes) {
  std::lock_guard lock(mu_);
  limits_.maxFrameBytes = bytes;
}

void Listener::setConnectionLimits(Connection::ServiceOptions limits) {
  std::lock_guard lock(mu_);
  limits_ = std::move(limits);
}

void Listener::setMaxConnections(std::size_t count) {
  std::lock_guard lock(mu_);
  maxConnections_ = count;
}

void Listener::setClock(Clock clock) {
  std::lock_guard lock(mu_);
  clock_ = std::move(clock);
}

void Listener::setRefusalHandler(std::function<void(const std::string& reason)> handler) {
  std::lock_guard lock(mu_);
  refusalHandler_ = std::move(handler);
}

void Listener::resume() {
  std::lock_guard lock(mu_);
  if (resumed_ || invalidated_) return;
  resumed_ = true;
  thread_ = std::thread(&Listener::acceptLoop, this);
}

void Listener::invalidate() {
  {
    std::lock_guard lock(mu_);
    if (invalidated_) return;
    invalidated_ = true;
  }
  if (wakeFds_[1] >= 0) {
    const char b = 1;
    [[maybe_unused]] auto n = ::write(wakeFds_[1], &b, 1);
  }
  ::shutdown(fd_, SHUT_RDWR);
  // Our socket no longer answers; remove the file unless a newer instance already listens on that path.
  struct stat onDisk {};
  if (::lstat(path_.c_str(), &onDisk) == 0 && S_ISSOCK(onDisk.st_mode) && !someoneListens(path_))
    ::unlink(path_.c_str());
}

void Listener::setAcceptFunctionForTesting(std::function<int(int listeningFd)> accept) {
  std::lock_guard lock(mu_);
  acceptFunction_ = std::move(accept);
}

int Listener::acceptPeer() {
  std::function<int(int)> accept;
  {
    std::lock_guard lock(mu_);
    accept = acceptFunction_;
  }
  return accept ? accept(fd_) : ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

void Listener::shedOnePeer() {
  // Closed at once, so the peer learns that it was refused rather than waiting in the backlog.
  reserve_.spend([&] {
    const int peer = acceptPeer();
    if (peer >= 0) ::close(peer);
  });
}

void Listener::acceptLoop() {
  using namespace std::chrono;
  std::optional<steady_clock::time_point> pausedUntil;  // after running out of descriptors
  for (;;) {
    Clock clock;
    {
      std::lock_guard lock(mu_);
      if (invalidated_) return;
      clock = clock_;
    }
    const auto now = clock ? clock() : steady_clock::now();
    if (pausedUntil && now >= *pausedUntil) pausedUntil.reset();
    // While paused the listening socket is left out, or its waiting peers would wake us at once.
    int timeoutMs = -1;
    if (pausedUntil)
      timeoutMs = static_cast<int>(std::clamp<long long>(duration_cast<milliseconds>(*pausedUntil - now).count(), 1,
                                                         kAcceptBackoff.count()));
    pollfd fds[2] = {{pausedUntil ? -1 : fd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    const int n = ::poll(fds, wakeFds_[0] >= 0 ? 2 : 1, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    {
      std::lock_guard lock(mu_);
      if (invalidated_) return;
    }
    if (n < 0) return;
    if (pausedUntil || !(fds[0].revents & POLLIN)) continue;
    const int peer = acceptPeer();
    if (peer < 0) {
      const int e = errno;
      if (e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM) {
        ++shortages_;
        shedOnePeer();
        pausedUntil = now + kAcceptBackoff;
        std::function<void(const std::string&)> onRefusal;
        {
          std::lock_guard lock(mu_);
          onRefusal = refusalHandler_;
        }
        ++refused_;
        // Reported once per pause, not once per peer.
        if (onRefusal) onRefusal(std::string("out of descriptors (") + std::strerror(e) + "); accepting pauses");
      }
      continue;  // EAGAIN, ECONNABORTED, EINTR: the next turn
    }
    std::vector<std::filesystem::path> allowed;
    ListenerDelegate* delegate;
    Connection::ServiceOptions limits;
    std::size_t maxConnections;
    std::function<void(const std::string&)> onRefusal;
    {
      std::lock_guard lock(mu_);
      allowed = allowed_;
      delegate = delegate_;
      limits = limits_;
      maxConnections = maxConnections_;
      onRefusal = refusalHandler_;
    }
    std::string reason;
    const bool full = live_->load() >= maxConnections;
    if (full || !isPeerAllowed(peer, allowed, &reason)) {
      if (full) reason = "too many connections (" + std::to_string(maxConnections) + ")";
      ++refused_;
      ::close(peer);
      if (onRefusal) onRefusal(reason);
      continue;
    }
    timeval tv{30, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    auto connection = Connection::createForAcceptedSocket(peer, serviceName_, limits);
    ++*live_;
    connection->setEndObserver([live = live_] { --*live; });
    bool accepted = false;
    try {
      accepted = delegate && delegate->shouldAcceptNewConnection(*this, connection);
    } catch (const std::exception& e) {
      // A delegate that fails (for example, out of threads) costs this peer, never the service.
      if (onRefusal) onRefusal(std::string("set-up failed: ") + e.what());
    }
    if (!accepted) connection->invalidate();
  }
}

}  // namespace platform::ipc
