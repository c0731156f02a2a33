#include "platform/ipc/Connection.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/ipc/ServiceEndpoint.h"

extern char** environ;

namespace platform::ipc {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollStep = std::chrono::milliseconds(20);
constexpr int kSendTimeoutSeconds = 30;  // a peer that stops reading for this long is treated as gone

Error ipcError(IpcErrorCode code, std::string message) { return Error(kIpcErrorDomain, code, std::move(message)); }

std::atomic<int> gFailReaderStarts{0};

// Connects to a listening service socket; -1 when nothing listens there. A listener of another user (impossible
// in our private folder, but cheap to rule out) is refused.
int tryConnect(const std::filesystem::path& path, Error* error) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (error) *error = Error::posix(errno, "socket");
    return -1;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    if (error) *error = Error::posix(errno, "connect " + path.string());
    ::close(fd);
    return -1;
  }
  const auto cred = peerCredentials(fd);
  if (!cred || cred->uid != ::getuid()) {
    if (error) *error = ipcError(kErrorPeerRefused, "service socket of another user: " + path.string());
    ::close(fd);
    return -1;
  }
  timeval tv{kSendTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
  return fd;
}

// Starts the service detached (own session, standard streams on /dev/null, default signal handling), so that it
// holds none of our pipes and outlives nothing it should not. 0 on failure.
pid_t spawnService(const std::filesystem::path& exe, Error* error) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGTERM, SIGINT, SIGPIPE, SIGHUP, SIGCHLD}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string path = exe.string();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    if (error) *error = ipcError(kErrorLaunch, "cannot start " + path + ": " + std::strerror(rc));
    return 0;
  }
  return pid;
}

}  // namespace

// A service process this connection started. It stays our child until it is reaped, and a pid cannot be reused
// before that, so killing it under the lock while it is unreaped never hits another process.
struct Connection::StartedService {
  explicit StartedService(pid_t p) : pid(p) {}
  void kill() {
    std::lock_guard lock(mu);
    if (!reaped) ::kill(pid, SIGKILL);
  }
  // Waits for its end without reaping it, then reaps it under the lock.
  void reapWhenEnded() {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    std::lock_guard lock(mu);
    ::waitpid(pid, nullptr, WNOHANG);
    reaped = true;
  }
  void markReaped() {
    std::lock_guard lock(mu);
    reaped = true;
  }
  const pid_t pid;
  std::mutex mu;
  bool reaped = false;  // guarded by mu
};

// One connected socket. The descriptor closes when the last holder (the connection or its reader) lets go;
// shutdown() wakes the reader at once.
struct Connection::Socket {
  Socket(int f, std::uint64_t gen) : fd(f), generation(gen) {
    if (auto cred = peerCredentials(fd)) pid = cred->pid;
  }
  ~Socket() { ::close(fd); }
  void shutdown() {
    closed = true;
    ::shutdown(fd, SHUT_RDWR);
  }
  bool writeAll(const Data& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  const int fd;
  const std::uint64_t generation;
  pid_t pid = 0;
  std::shared_ptr<StartedService> started;  // client: the service this connect started, set before reading
  std::atomic<bool> closed{false};
};

std::shared_ptr<Connection> Connection::createWithServiceName(const std::string& serviceName, ServiceOptions options) {
  if (!isValidServiceName(serviceName)) return nullptr;
  if (options.executable.empty()) options.executable = defaultServiceExecutable(serviceName);
  return std::shared_ptr<Connection>(new Connection(Side::Client, serviceName, std::move(options)));
}

std::shared_ptr<Connection> Connection::createForAcceptedSocket(int fd, const std::string& serviceName,
                                                                ServiceOptions limits) {
  limits.executable.clear();
  std::shared_ptr<Connection> c(new Connection(Side::Service, serviceName, std::move(limits)));
  std::lock_guard lock(c->mu_);
  c->attachSocketLocked(fd);
  return c;
}

Connection::Connection(Side side, std::string serviceName, ServiceOptions options)
    : side_(side),
      serviceName_(std::move(serviceName)),
      options_(std::move(options)),
      queue_(DispatchQueue::serial(serviceName_ + ".connection")),
      sendQueue_(DispatchQueue::serial(serviceName_ + ".send")) {}

Connection::~Connection() {
  // The reader holds the socket too; shutting it down makes the reader leave, and the last holder closes it.
  if (socket_) socket_->shutdown();
  if (endObserver_) endObserver_();
}

void Connection::setExportedInterface(Interface interface) {
  std::lock_guard lock(mu_);
  exported_ = std::move(interface);
}
void Connection::setExportedObject(std::shared_ptr<ExportedObject> object) {
  std::lock_guard lock(mu_);
  exportedObject_ = std::move(object);
}
void Connection::setRemoteObjectInterface(Interface interface) {
  std::lock_guard lock(mu_);
  remote_ = std::move(interface);
}
void Connection::setInterruptionHandler(Handler handler) {
  std::lock_guard lock(mu_);
  interruptionHandler_ = std::move(handler);
}
void Connection::setInvalidationHandler(Handler handler) {
  std::lock_guard lock(mu_);
  invalidationHandler_ = std::move(handler);
}
void Connection::setEndObserver(Handler observer) {
  std::lock_guard lock(mu_);
  endObserver_ = std::move(observer);
}

bool Connection::isInvalidated() const {
  std::lock_guard lock(mu_);
  return invalidated_;
}

pid_t Connection::processIdentifier() const {
  std::lock_guard lock(mu_);
  return socket_ ? socket_->pid : 0;
}

Error Connection::lastError() const {
  std::lock_guard lock(mu_);
  return lastError_;
}

Connection::Backlog Connection::backlog() const {
  std::lock_guard lock(mu_);
  return backlog_;
}

void Connection::failNextReaderStartsForTesting(int count) { gFailReaderStarts = count; }

void Connection::setLastError(const Error& e) {
  std::lock_guard lock(mu_);
  lastError_ = e;
}

void Connection::resume() {
  std::vector<Outgoing> waiting;
  std::shared_ptr<Socket> socket;
  {
    std::lock_guard lock(mu_);
    if (resumed_ || invalidated_) return;
    resumed_ = true;
    waiting.swap(beforeResume_);
    socket = socket_;  // the service side's accepted socket starts reading now that its interface is set
    if (side_ == Side::Service) keepAlive_ = shared_from_this();
  }
  if (socket) startReader(socket);
  for (auto& o : waiting) post(std::move(o));
}

void Connection::invalidate() {
  std::shared_ptr<Socket> socket;
  Handler ended;
  {
    std::lock_guard lock(mu_);
    if (invalidated_) return;
    invalidated_ = true;
    socket.swap(socket_);
    pending_.clear();
    beforeResume_.clear();
    ended.swap(endObserver_);
  }
  if (socket) socket->shutdown();
  roomCv_.notify_all();
  if (ended) ended();
  // Handlers and the exported object often refer back to their owner; they are let go after the last run.
  auto self = shared_from_this();
  queue_.async([self] {
    Handler handler;
    {
      std::lock_guard lock(self->mu_);
      handler = std::move(self->invalidationHandler_);
      self->interruptionHandler_ = nullptr;
      self->invalidationHandler_ = nullptr;
      self->exportedObject_ = nullptr;
      self->keepAlive_ = nullptr;  // `self` keeps it alive to the end of this block
    }
    if (handler) handler();
  });
}

bool Connection::send(const std::string& selector, std::vector<Value> arguments, ReplyHandler reply) {
  Outgoing o;
  {
    std::lock_guard lock(mu_);
    const MethodSignature* signature = remote_.method(selector);
    if (!signature || signature->arguments.size() != arguments.size() || signature->hasReply != static_cast<bool>(reply))
      return false;
    o.replyClasses = signature->replyArguments;
    if (invalidated_) return true;  // dropped, as the platform drops messages to an invalid connection
    o.invocation.kind = Invocation::Kind::Call;
    o.invocation.selector = selector;
    o.invocation.arguments = std::move(arguments);
    o.reply = std::move(reply);
    if (!resumed_) {
      beforeResume_.push_back(std::move(o));
      return true;
    }
  }
  post(std::move(o));
  return true;
}

void Connection::post(Outgoing outgoing) {
  auto self = shared_from_this();
  auto shared = std::make_shared<Outgoing>(std::move(outgoing));
  outgoingQueued();
  sendQueue_.async([self, shared] {
    self->sendOnSendQueue(*shared);
    self->outgoingDone();
  });
}

void Connection::outgoingQueued() {
  std::lock_guard lock(mu_);
  backlog_.outgoingFrames += 1;
  backlog_.peakOutgoingFrames = std::max(backlog_.peakOutgoingFrames, backlog_.outgoingFrames);
}

void Connection::outgoingDone() {
  {
    std::lock_guard lock(mu_);
    backlog_.outgoingFrames -= 1;
  }
  roomCv_.notify_all();
}

void Connection::sendOnSendQueue(Outgoing& o) {
  std::shared_ptr<Socket> socket;
  {
    std::lock_guard lock(mu_);
    if (invalidated_) return;
    socket = socket_;
  }
  if (!socket) {
    if (side_ == Side::Service) return;  // the peer is gone; the connection is being invalidated
    Error error;
    std::shared_ptr<StartedService> started;
    const int fd = connectOrLaunch(&error, &started);
    if (fd < 0) {
      setLastError(error);  // the message is lost, as an undeliverable message is
      return;
    }
    {
      std::lock_guard lock(mu_);
      if (invalidated_) {
        ::close(fd);
        return;
      }
      socket = attachSocketLocked(fd);
      socket->started = std::move(started);
    }
    startReader(socket);
  }
  if (o.reply) {
    std::lock_guard lock(mu_);
    const std::uint64_t id = nextReplyId_++;
    pending_[id] = Pending{socket->generation, std::move(o.replyClasses), std::move(o.reply)};
    o.invocation.replyId = id;
  }
  Error error;
  auto frame = encodeFrame(o.invocation, options_.maxFrameBytes, &error);
  if (!frame) {
    setLastError(error);
    std::lock_guard lock(mu_);
    pending_.erase(o.invocation.replyId);
    return;
  }
  // A failed write means the peer is gone; the reader sees the closed socket and reports it once.
  if (!socket->writeAll(*frame)) closeSocket(socket);
}

void Connection::closeSocket(const std::shared_ptr<Socket>& socket) {
  socket->shutdown();
  { std::lock_guard lock(mu_); }  // a reader between its check and its wait sees the flag or gets the wake-up
  roomCv_.notify_all();
}

int Connection::connectOrLaunch(Error* error, std::shared_ptr<StartedService>* started) {
  const auto path = serviceSocketPath(serviceName_, error);
  if (!path) return -1;
  if (const int fd = tryConnect(*path, nullptr); fd >= 0) return fd;

  // One start at a time, across processes: the lock file sits beside the socket in the private folder.
  const auto lockPath = path->parent_path() / ("." + serviceName_ + ".lock");
  const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd < 0) {
    if (error) *error = Error::posix(errno, lockPath.string());
    return -1;
  }
  const auto deadline = Clock::now() + std::chrono::duration<double>(options_.launchTimeoutSeconds);
  auto giveUp = [&](Error e) {
    ::close(lockFd);  // releases the lock
    if (error) *error = std::move(e);
    return -1;
  };
  while (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    if (Clock::now() >= deadline) return giveUp(ipcError(kErrorLaunch, "another start of " + serviceName_ + " hangs"));
    std::this_thread::sleep_for(kPollStep);
  }
  // Whoever held the lock may have started it meanwhile.
  if (const int fd = tryConnect(*path, nullptr); fd >= 0) {
    ::close(lockFd);
    return fd;
  }
  const pid_t pid = spawnService(options_.executable, error);
  if (pid == 0) return giveUp(error ? *error : Error());
  auto child = std::make_shared<StartedService>(pid);
  int fd = -1;
  bool exited = false;
  while (Clock::now() < deadline) {
    fd = tryConnect(*path, nullptr);
    if (fd >= 0) break;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      child->markReaped();
      break;
    }
    std::this_thread::sleep_for(kPollStep);
  }
  // The service is our child until it ends; reap it then, so it never lingers as a zombie. Without a thread to
  // spare (a process limit) it stays unreaped; that costs a process-table entry, not the connection.
  if (!exited) {
    try {
      std::thread([child] { child->reapWhenEnded(); }).detach();
    } catch (const std::system_error&) {
    }
  }
  if (fd < 0)
    return giveUp(ipcError(kErrorLaunch, exited ? "service " + serviceName_ + " exited at start"
                                                : "service " + serviceName_ + " did not listen in time"));
  ::close(lockFd);
  if (started) *started = std::move(child);
  return fd;
}

std::shared_ptr<Connection::Socket> Connection::attachSocketLocked(int fd) {
  socket_ = std::make_shared<Socket>(fd, ++generation_);
  return socket_;
}

void Connection::startReader(const std::shared_ptr<Socket>& socket) {
  Interface exported;
  {
    std::lock_guard lock(mu_);
    exported = exported_;
  }
  try {
    if (gFailReaderStarts.load() > 0 && gFailReaderStarts.fetch_sub(1) > 0)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
    ServiceOptions limits = options_;
    if (side_ == Side::Service) limits.firstAnswerTimeout = std::chrono::milliseconds(0);
    std::thread(&Connection::readerLoop, weak_from_this(), socket, std::move(exported), std::move(limits),
                side_ == Side::Service)
        .detach();
  } catch (const std::system_error& e) {
    // Out of threads (or of what a thread needs): this socket cannot be served; the process goes on.
    socket->shutdown();
    socketClosed(socket->generation, ipcError(kErrorResources, std::string("cannot start a reader: ") + e.what()));
  }
}

bool Connection::waitForRoom(const Socket& socket) {
  std::unique_lock lock(mu_);
  auto hasRoom = [&] {
    // A service also stops reading a peer that does not read what it is sent (its replies and callbacks pile
    // up). A client never waits for its own sends: the service it waits for may be waiting for it to read.
    if (side_ == Side::Service && backlog_.outgoingFrames >= options_.maxQueuedOutgoingFrames) return false;
    return backlog_.frames == 0 ||
           (backlog_.frames < options_.maxQueuedFrames && backlog_.bytes < options_.maxQueuedBytes);
  };
  if (!hasRoom()) {
    backlog_.readingPaused = true;
    roomCv_.wait(lock, [&] { return invalidated_ || socket.closed.load() || hasRoom(); });
    backlog_.readingPaused = false;
  }
  return !invalidated_ && !socket.closed.load();
}

void Connection::frameDelivered(std::size_t bytes) {
  {
    std::lock_guard lock(mu_);
    backlog_.frames -= 1;
    backlog_.bytes -= bytes;
  }
  roomCv_.notify_all();
}

void Connection::readerLoop(std::weak_ptr<Connection> weak, std::shared_ptr<Socket> socket, Interface exported,
                            ServiceOptions limits, bool firstFrameTimed) {
  using Clock = std::chrono::steady_clock;
  FrameDecoder decoder(limits.maxFrameBytes);
  std::vector<ClassSet> replyClasses;  // the reply lookup's answer, copied out under the lock
  std::vector<std::uint8_t> buffer(64 * 1024);
  Error why = ipcError(kErrorInvalid, "peer closed the connection");
  const bool timed = limits.readTimeout.count() > 0;
  // While a frame is under way (or, on the service side, until the first one), it must be whole by this time.
  std::optional<Clock::time_point> deadline;
  if (timed && firstFrameTimed) deadline = Clock::now() + limits.readTimeout;
  // Client side: the service's first frame must be whole by this time (we connect only to send a message).
  std::optional<Clock::time_point> answerBy;
  if (limits.firstAnswerTimeout.count() > 0) answerBy = Clock::now() + limits.firstAnswerTimeout;
  bool unanswered = false;
  for (;;) {
    const bool answerFirst = answerBy && (!deadline || *answerBy <= *deadline);
    const std::optional<Clock::time_point> until = answerFirst ? answerBy : deadline;
    if (until) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*until - Clock::now()).count();
      pollfd p{socket->fd, POLLIN, 0};
      const int r = left > 0 ? ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1 << 30))) : 0;
      if (r < 0 && errno == EINTR) continue;
      if (r == 0) {
        unanswered = answerFirst;
        why = unanswered ? ipcError(kErrorTimedOut, "the service did not answer in time")
                         : ipcError(kErrorTimedOut, "the peer did not send a whole frame in time");
        break;
      }
    }
    const ssize_t n = ::recv(socket->fd, buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    decoder.append(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
    bool bad = false;
    bool sawFrame = false;
    while (auto body = decoder.next()) {
      sawFrame = true;
      auto self = weak.lock();
      if (!self) return;
      // Back-pressure: while delivery is behind, the next frame stays in the socket and the peer's writes wait.
      if (!self->waitForRoom(*socket)) {
        bad = true;
        break;
      }
      auto lookup = [&](std::uint64_t id) -> const std::vector<ClassSet>* {
        std::lock_guard lock(self->mu_);
        auto it = self->pending_.find(id);
        if (it == self->pending_.end() || it->second.generation != socket->generation) return nullptr;
        replyClasses = it->second.classes;
        return &replyClasses;
      };
      Error error;
      auto invocation = decodeInvocation(*body, exported, lookup, &error);
      if (!invocation) {
        why = error;
        bad = true;
        break;
      }
      const std::size_t bytes = body->size();
      {
        std::lock_guard lock(self->mu_);
        auto& b = self->backlog_;
        b.frames += 1;
        b.bytes += bytes;
        b.peakFrames = std::max(b.peakFrames, b.frames);
        b.peakBytes = std::max(b.peakBytes, b.bytes);
      }
      self->queue_.async([self, inv = std::move(*invocation), gen = socket->generation, bytes]() mutable {
        self->deliver(std::move(inv), gen);
        self->frameDelivered(bytes);
      });
    }
    if (decoder.failed()) {
      why = decoder.error();
      bad = true;
    }
    if (bad) break;
    if (sawFrame) answerBy.reset();
    if (timed) {
      if (!decoder.hasPartialFrame()) deadline.reset();
      else if (sawFrame || !deadline) deadline = Clock::now() + limits.readTimeout;
    }
  }
  // A hung service we started would only hold its socket and its memory: end it, so the next message starts a
  // new one instead of joining it again. A service we joined is not ours to end.
  if (unanswered && socket->started && socket->started->pid == socket->pid) socket->started->kill();
  socket->shutdown();
  if (auto self = weak.lock()) self->socketClosed(socket->generation, why);
}

void Connection::deliver(Invocation inv, std::uint64_t generation) {
  if (inv.kind == Invocation::Kind::Reply) {
    ReplyHandler handler;
    {
      std::lock_guard lock(mu_);
      auto it = pending_.find(inv.replyId);
      if (it == pending_.end() || it->second.generation != generation) return;
      handler = std::move(it->second.handler);
      pending_.erase(it);
    }
    if (handler) handler(inv.arguments);
    return;
  }
  std::shared_ptr<ExportedObject> object;
  {
    std::lock_guard lock(mu_);
    if (invalidated_) return;
    object = exportedObject_;
  }
  if (!object) return;
  IncomingCall call{std::move(inv.selector), std::move(inv.arguments), nullptr};
  if (inv.replyId != 0) {
    auto once = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<Connection> weak = weak_from_this();
    call.reply = [weak, once, id = inv.replyId, generation](std::vector<Value> arguments) {
      if (once->exchange(true)) return;
      if (auto self = weak.lock()) self->sendReply(id, generation, std::move(arguments));
    };
  }
  object->handleCall(call);
}

void Connection::sendReply(std::uint64_t replyId, std::uint64_t generation, std::vector<Value> arguments) {
  auto self = shared_from_this();
  auto args = std::make_shared<std::vector<Value>>(std::move(arguments));
  outgoingQueued();
  sendQueue_.async([self, replyId, generation, args] {
    struct Done {
      Connection& c;
      ~Done() { c.outgoingDone(); }
    } done{*self};
    std::shared_ptr<Socket> socket;
    {
      std::lock_guard lock(self->mu_);
      // A reply belongs to the socket its call came on; the peer of a newer socket never asked for it.
      if (self->invalidated_ || !self->socket_ || self->socket_->generation != generation) return;
      socket = self->socket_;
    }
    Invocation reply;
    reply.kind = Invocation::Kind::Reply;
    reply.replyId = replyId;
    reply.arguments = std::move(*args);
    Error error;
    auto frame = encodeFrame(reply, self->options_.maxFrameBytes, &error);
    if (!frame) {
      self->setLastError(error);
      return;
    }
    if (!socket->writeAll(*frame)) self->closeSocket(socket);
  });
}

void Connection::socketClosed(std::uint64_t generation, const Error& why) {
  bool notify = false;
  {
    std::lock_guard lock(mu_);
    if (why.code != kErrorInvalid) lastError_ = why;
    if (!socket_ || socket_->generation != generation) return;  // an older socket, or invalidated meanwhile
    socket_.reset();
    for (auto it = pending_.begin(); it != pending_.end();)
      it = it->second.generation == generation ? pending_.erase(it) : std::next(it);
    notify = !invalidated_;
  }
  if (!notify) return;
  if (side_ == Side::Service) {
    invalidate();
    return;
  }
  auto self = shared_from_this();
  queue_.async([self] {
    Handler handler;
    {
      std::lock_guard lock(self->mu_);
      if (self->invalidated_) return;
      handler = self->interruptionHandler_;
    }
    if (handler) handler();
  });
}

}  // namespace platform::ipc
