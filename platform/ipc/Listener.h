#pragma once
// The service side's listener: binds the service's socket (ServiceEndpoint.h) and accepts peers. A peer is
// accepted only after its credentials show this user and, when a list of allowed executables is set, one of
// those programs; anyone else is closed before a byte is read. Each accepted peer becomes a Connection that the
// delegate configures and resumes (or refuses).
//
// States: Created (socket bound) --resume()--> Listening --invalidate()--> Invalidated (socket file removed).
// Threads: accepting runs on the listener's own thread, and the delegate is asked there, one peer at a time (so
// it should answer quickly and leave slow set-up to a queue of its own). The other calls are safe from any thread.
//
// Limits: at most `maxConnections` accepted connections live at once; a peer beyond that is closed at once (and
// reported as refused). When the process runs out of descriptors, a reserve descriptor lets the listener accept
// and close the waiting peer, and then it leaves the socket alone for a pause instead of spinning on it;
// connections already accepted are served on. Accepted connections get the frame, backlog and read-time limits.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/DescriptorReserve.h"
#include "platform/foundation/Error.h"
#include "platform/ipc/Connection.h"
#include "platform/ipc/Wire.h"

namespace platform::ipc {

class Connection;
class Listener;

class ListenerDelegate {
 public:
  virtual ~ListenerDelegate() = default;
  // Configure and resume the connection and answer true, or answer false to refuse it (it is invalidated).
  virtual bool shouldAcceptNewConnection(Listener& listener, const std::shared_ptr<Connection>& connection) = 0;
};

class Listener {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::size_t kDefaultMaxConnections = 64;
  static constexpr std::chrono::milliseconds kAcceptBackoff{100};

  // Binds the socket of `serviceName`. Nothing (and `error`) when the name is invalid, the folder unsafe, or
  // another instance of the service already listens there (a stale socket file left by a dead one is replaced).
  static std::unique_ptr<Listener> createForService(const std::string& serviceName, Error* error = nullptr);

  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();  // invalidates

  // Borrowed; must outlive the listener or be reset before it goes. Set before resume().
  void setDelegate(ListenerDelegate* delegate);
  // Programs allowed to connect (in addition to the same-user check); empty allows any program of this user.
  void setAllowedPeerExecutables(std::vector<std::filesystem::path> executables);
  void setMaxFrameBytes(std::size_t bytes);
  // The frame, backlog and read-time limits of accepted connections (the executable fields are not used).
  void setConnectionLimits(Connection::ServiceOptions limits);
  void setMaxConnections(std::size_t count);
  // The clock of the pause after running out of descriptors (tests); steady_clock by default.
  void setClock(Clock clock);
  // Tests: accepts a peer on the listening descriptor in place of accept4 (to make it fail as when the process is
  // out of descriptors); answers the new descriptor, or -1 with errno set.
  void setAcceptFunctionForTesting(std::function<int(int listeningFd)> accept);
  // Told (on the listener's thread) why each refused peer was refused, for the service's log.
  void setRefusalHandler(std::function<void(const std::string& reason)> handler);

  // Starts accepting on the listener's thread; returns at once.
  void resume();
  // Stops accepting and removes the socket file. Accepted connections are not affected.
  void invalidate();

  const std::string& serviceName() const { return serviceName_; }
  const std::filesystem::path& socketPath() const { return path_; }
  // Peers refused so far (for logs and tests).
  std::size_t refusedPeerCount() const { return refused_.load(); }
  // Accepted connections not yet invalidated.
  std::size_t liveConnectionCount() const { return live_->load(); }
  // Times accepting failed for want of descriptors (each followed by a pause).
  std::size_t descriptorShortageCount() const { return shortages_.load(); }

 private:
  Listener(std::string serviceName, std::filesystem::path path, int fd);
  void acceptLoop();
  // Out of descriptors: frees the reserve, accepts and closes one waiting peer, takes the reserve again.
  void shedOnePeer();
  int acceptPeer();

  const std::string serviceName_;
  const std::filesystem::path path_;
  const int fd_;
  int wakeFds_[2] = {-1, -1};  // a pipe that wakes the accept loop for invalidate()
  std::thread thread_;
  std::atomic<std::size_t> refused_{0};
  std::atomic<std::size_t> shortages_{0};
  // Shared with the connections' end observers, which may outlive the listener.
  std::shared_ptr<std::atomic<std::size_t>> live_ = std::make_shared<std::atomic<std::size_t>>(0);
  platform::DescriptorReserve reserve_;  // one descriptor free when the process has run out

  mutable std::mutex mu_;  // guards the members below
  ListenerDelegate* delegate_ = nullptr;
  std::vector<std::filesystem::path> allowed_;
  Connection::ServiceOptions limits_;
  std::size_t maxConnections_ = kDefaultMaxConnections;
  Clock clock_;
  std::function<int(int)> acceptFunction_;
  std::function<void(const std::string&)> refusalHandler_;
  bool resumed_ = false;
  bool invalidated_ = false;
};

}  // namespace platform::ipc
