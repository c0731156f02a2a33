// The map page server's HTTP transport over cpp-httplib, built as the module lib/halcyra/libhalcyra-mapserver.so:
// the program opens it when a map server first starts, so the library and what it links (OpenSSL's TLS library,
// Brotli) are not loaded at start. The requests' policy (host, token, files) stays in KyMapHTTPServer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

#include "Lumarch/Components/geo/KyMapHTTPTransport.h"

namespace {

// Sends `body` as it is. The library compresses text and JSON bodies for a client that accepts brotli or gzip, at
// brotli's slowest setting: on the loopback interface that only costs time (five seconds for the pin list of
// 20,000 files, most of a second for Leaflet itself). A body handed over with its length is sent uncompressed.
void setBody(httplib::Response& res, std::string body, const std::string& type) {
  if (body.empty()) {
    res.set_content(std::string(), type);
    return;
  }
  auto shared = std::make_shared<const std::string>(std::move(body));
  res.set_content_provider(shared->size(), type,
                           [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             if (offset >= shared->size()) return false;
                             return sink.write(shared->data() + offset, std::min(length, shared->size() - offset));
                           });
}


// The library gives each connection one of its few pool threads for as long as it lasts, and a peer that sends
// half a request (or nothing, between requests) holds that thread for the read timeout, again and again: a few
// hundred such peers stall the page for minutes. So connections wait here, on one thread, until a whole request
// head has arrived, within bounded times; only then does a worker answer it, and the connection comes back to
// wait for its next request.
using Clock = std::chrono::steady_clock;
constexpr auto kIdleTime = std::chrono::seconds(5);         // a connection without a byte of its next request
constexpr auto kHeaderTime = std::chrono::seconds(2);       // from the first byte of a request head to its end
constexpr auto kRequestReadTime = std::chrono::seconds(2);  // a worker's reads of one request (a body), in all
constexpr int kWriteTimeoutMs = 5000;                       // one write to a peer that does not read
constexpr std::size_t kMaxHeadBytes = 16u << 10;
constexpr std::size_t kMaxWaiting = 1024;
constexpr std::size_t kMaxRequestsPerConnection = 100;
constexpr int kWorkers = 8;

struct Connection {
  int fd = -1;
  std::string buffered;  // read from the socket, not yet handed to the library
  Clock::time_point deadline;
  bool headStarted = false;
  std::size_t requests = 0;
  ~Connection() {
    if (fd >= 0) {
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    }
  }
};

bool hasWholeHead(const std::string& b) { return b.find("\r\n\r\n") != std::string::npos || b.find("\n\n") != std::string::npos; }

// One request's reads and writes over the connection: the bytes the gate read first, then the socket.
class ConnectionStream : public httplib::Stream {
 public:
  explicit ConnectionStream(Connection& c) : c_(c), readDeadline_(Clock::now() + kRequestReadTime) {}
  bool is_readable() const override { return !c_.buffered.empty() || waitFor(POLLIN, remainingReadMs()); }
  bool is_writable() const override { return waitFor(POLLOUT, 0) || waitFor(POLLOUT, kWriteTimeoutMs); }
  ssize_t read(char* ptr, size_t size) override {
    if (!c_.buffered.empty()) {
      const std::size_t n = std::min(size, c_.buffered.size());
      std::memcpy(ptr, c_.buffered.data(), n);
      c_.buffered.erase(0, n);
      return static_cast<ssize_t>(n);
    }
    if (!waitFor(POLLIN, remainingReadMs())) return -1;
    return ::recv(c_.fd, ptr, size, 0);
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!waitFor(POLLOUT, kWriteTimeoutMs)) return -1;
    return ::send(c_.fd, ptr, size, MSG_NOSIGNAL);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(&::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(&::getsockname, ip, port); }
  socket_t socket() const override { return c_.fd; }

 private:
  int remainingReadMs() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(readDeadline_ - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  }
  bool waitFor(short events, int ms) const {
    pollfd p{c_.fd, events, 0};
    int r;
    do r = ::poll(&p, 1, ms); while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & (events | POLLHUP | POLLERR));
  }
  void address(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    char text[INET_ADDRSTRLEN] = {};
    if (get(c_.fd, reinterpret_cast<sockaddr*>(&a), &len) == 0 && a.sin_family == AF_INET &&
        ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text)) {
      ip = text;
      port = ntohs(a.sin_port);
    }
  }
  Connection& c_;
  Clock::time_point readDeadline_;
};

class GatedServer : public httplib::Server {
 public:
  GatedServer() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    gate_ = std::thread([this] { gateLoop(); });
    for (int i = 0; i < kWorkers; ++i) workers_.emplace_back([this] { workLoop(); });
  }
  // The library listens with a backlog of 5: a burst of connections beyond it waits for the peers' retries (a
  // second, then two...). Listening again on the bound socket only widens the queue.
  void widenBacklog() {
    const socket_t fd = svr_sock_;
    if (fd != INVALID_SOCKET) ::listen(fd, SOMAXCONN);
  }
  ~GatedServer() override {
    {
      std::lock_guard lock(mu_);
      ending_ = true;
    }
    ready_.notify_all();
    poke();
    if (gate_.joinable()) gate_.join();
    for (auto& w : workers_) w.join();
    if (wake_ >= 0) ::close(wake_);
  }

 private:
  // Called on a library thread for each accepted connection: only hands it to the gate.
  bool process_and_close_socket(socket_t sock) override {
    auto c = std::make_unique<Connection>();
    c->fd = sock;
    c->deadline = Clock::now() + kIdleTime;
    {
      std::lock_guard lock(mu_);
      if (ending_ || incoming_.size() + waitingCount_ >= kMaxWaiting) return false;  // closed by the destructor
      incoming_.push_back(std::move(c));
    }
    poke();
    return true;
  }

  void poke() {
    if (wake_ < 0) return;
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
  }

  void gateLoop() {
    std::vector<std::unique_ptr<Connection>> waiting;
    std::vector<pollfd> fds;
    for (;;) {
      {
        std::lock_guard lock(mu_);
        if (ending_) return;
        for (auto& c : incoming_) waiting.push_back(std::move(c));
        incoming_.clear();
        waitingCount_ = waiting.size();
      }
      // A head already buffered (a pipelined request) goes on at once.
      const auto now = Clock::now();
      for (auto& c : waiting) {
        if (c && hasWholeHead(c->buffered)) dispatch(std::move(c));
        else if (c && c->deadline <= now) c.reset();
      }
      std::erase(waiting, nullptr);
      fds.assign(1, pollfd{wake_, POLLIN, 0});
      auto next = Clock::now() + std::chrono::hours(1);
      for (const auto& c : waiting) {
        fds.push_back(pollfd{c->fd, POLLIN, 0});
        next = std::min(next, c->deadline);
      }
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count() + 1;
      if (::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<long long>(ms, 0, 60000))) < 0 && errno != EINTR)
        return;
      if (fds[0].revents) {
        std::uint64_t n;
        (void)!::read(wake_, &n, sizeof n);
      }
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        auto& c = waiting[i - 1];
        char chunk[4096];
        const ssize_t n = ::recv(c->fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n <= 0) {
          if (n == 0 || (errno != EAGAIN && errno != EINTR)) c.reset();  // gone, or broken
          continue;
        }
        c->buffered.append(chunk, static_cast<std::size_t>(n));
        if (!c->headStarted) {
          c->headStarted = true;
          c->deadline = Clock::now() + kHeaderTime;
        }
        if (hasWholeHead(c->buffered)) dispatch(std::move(c));
        else if (c->buffered.size() > kMaxHeadBytes) c.reset();
      }
      std::erase(waiting, nullptr);
    }
  }

  void dispatch(std::unique_ptr<Connection> c) {
    {
      std::lock_guard lock(mu_);
      ready_queue_.push_back(std::move(c));
    }
    ready_.notify_one();
  }

  void workLoop() {
    for (;;) {
      std::unique_ptr<Connection> c;
      {
        std::unique_lock lock(mu_);
        ready_.wait(lock, [this] { return ending_ || !ready_queue_.empty(); });
        if (ending_) return;
        c = std::move(ready_queue_.front());
        ready_queue_.pop_front();
      }
      ++c->requests;
      ConnectionStream stream(*c);
      bool closed = false;
      const bool last = c->requests >= kMaxRequestsPerConnection;
      const bool ok = process_request(stream, last, closed, [](httplib::Request&) {});
      if (!ok || closed || last) continue;  // the connection closes with `c`
      c->headStarted = !c->buffered.empty();
      c->deadline = Clock::now() + (c->headStarted ? kHeaderTime : kIdleTime);
      {
        std::lock_guard lock(mu_);
        if (ending_) return;
        incoming_.push_back(std::move(c));
      }
      poke();
    }
  }

  int wake_;
  std::mutex mu_;  // guards the members below
  std::condition_variable ready_;
  bool ending_ = false;
  std::vector<std::unique_ptr<Connection>> incoming_;
  std::deque<std::unique_ptr<Connection>> ready_queue_;
  std::size_t waitingCount_ = 0;
  std::thread gate_;
  std::vector<std::thread> workers_;
};


class Transport final : public KyMapHTTPTransport {
 public:
  explicit Transport(KyMapHTTPHandler handler) : handler_(std::move(handler)) {
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    // httplib answers HEAD through the GET handlers, without the body
    const auto refuse = [](const httplib::Request&, httplib::Response& res) { res.status = 405; };
    server_.Post(".*", refuse);
    server_.Put(".*", refuse);
    server_.Delete(".*", refuse);
    server_.Patch(".*", refuse);
    server_.Options(".*", refuse);
  }

  int bindLoopback() override {
    const int port = server_.bind_to_any_port("127.0.0.1");
    if (port > 0) server_.widenBacklog();
    return port;
  }
  void listen() override { server_.listen_after_bind(); }
  void stop() override { server_.stop(); }
  bool isRunning() const override { return server_.is_running(); }

 private:
  void answer(const httplib::Request& req, httplib::Response& res) {
    KyMapHTTPRequest request;
    request.host = req.get_header_value("Host");
    request.path = req.path;
    request.target = req.target;
    request.form = req.get_param_value("form");
    KyMapHTTPAnswer a = handler_(request);
    res.status = a.status;
    if (a.status == 200) setBody(res, std::move(a.body), a.type);
  }

  const KyMapHTTPHandler handler_;
  GatedServer server_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) KyMapHTTPTransport* halcyra_map_http_transport_create(
    KyMapHTTPHandler handler) {
  return new Transport(std::move(handler));
}
