#include "tools/ssdb-server/Server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

#include "Lumarch/Components/SSDB/Link.h"
#include "Lumarch/Components/SSDB/SSDBConfig.h"
#include "tools/ssdb-server/Database_p.h"

namespace ssdbserver {

using namespace detail;

struct Server::Connection {
  std::unique_ptr<ssdb::Link> link;
  bool authenticated = false;
  bool closeWhenSent = false;  // a failed auth, or the peer ended its side: send the answers, then close
  bool dead = false;           // closed; leaves the list at the end of the turn
  int64_t authDeadline = 0;    // monotonic ms by which an unauthenticated connection must have sent "auth"
  // A request over the limits was answered with the reason: once the answer is out the server stops sending and
  // reads (and drops) what the peer still sends until it closes or drainDeadline passes, since closing with its
  // bytes unread would reset the connection and could destroy the answer before the peer reads it.
  bool drainWhenSent = false;
  bool draining = false;
  int64_t drainDeadline = 0;  // monotonic ms
};

namespace {

using Handler = Reply (Database::*)(const Args&);

struct Command {
  Handler handler;
  int minArgs;
  int maxArgs;  // -1: no upper bound
};

const std::unordered_map<std::string_view, Command>& commands() {
  static const std::unordered_map<std::string_view, Command> table = {
      {"dbsize", {&Database::dbsize, 0, 0}},
      {"get_kv_range", {&Database::get_kv_range, 0, 0}},
      {"set_kv_range", {&Database::set_kv_range, 2, 2}},
      {"get", {&Database::get, 1, 1}},
      {"set", {&Database::set, 2, 2}},
      {"setx", {&Database::setx, 3, 3}},
      {"del", {&Database::del, 1, 1}},
      {"exists", {&Database::exists, 1, 1}},
      {"incr", {&Database::incr, 1, 2}},
      {"keys", {&Database::keys, 3, 3}},
      {"scan", {&Database::scan, 3, 3}},
      {"rscan", {&Database::rscan, 3, 3}},
      {"multi_get", {&Database::multi_get, 0, -1}},
      {"multi_set", {&Database::multi_set, 0, -1}},
      {"multi_del", {&Database::multi_del, 0, -1}},
      {"getset", {&Database::getset, 2, 2}},
      {"setnx", {&Database::setnx, 2, 2}},
      {"decr", {&Database::decr, 1, 2}},
      {"ttl", {&Database::ttl, 1, 1}},
      {"expire", {&Database::expire, 2, 2}},
      {"strlen", {&Database::strlen, 1, 1}},
      {"hget", {&Database::hget, 2, 2}},
      {"hset", {&Database::hset, 3, 3}},
      {"hdel", {&Database::hdel, 2, 2}},
      {"hexists", {&Database::hexists, 2, 2}},
      {"hincr", {&Database::hincr, 2, 3}},
      {"hsize", {&Database::hsize, 1, 1}},
      {"hclear", {&Database::hclear, 1, 1}},
      {"hkeys", {&Database::hkeys, 4, 4}},
      {"hgetall", {&Database::hgetall, 1, 1}},
      {"hvals", {&Database::hvals, 4, 4}},
      {"hscan", {&Database::hscan, 4, 4}},
      {"hrscan", {&Database::hrscan, 4, 4}},
      {"multi_hget", {&Database::multi_hget, 1, -1}},
      {"multi_hset", {&Database::multi_hset, 1, -1}},
      {"multi_hdel", {&Database::multi_hdel, 1, -1}},
      {"zget", {&Database::zget, 2, 2}},
      {"zset", {&Database::zset, 3, 3}},
      {"zdel", {&Database::zdel, 2, 2}},
      {"zexists", {&Database::zexists, 2, 2}},
      {"zincr", {&Database::zincr, 2, 3}},
      {"zsize", {&Database::zsize, 1, 1}},
      {"zclear", {&Database::zclear, 1, 1}},
      {"zrank", {&Database::zrank, 2, 2}},
      {"zrrank", {&Database::zrrank, 2, 2}},
      {"zrange", {&Database::zrange, 3, 3}},
      {"zrrange", {&Database::zrrange, 3, 3}},
      {"redis_zrange", {&Database::redis_zrange, 3, 4}},
      {"redis_zrrange", {&Database::redis_zrrange, 3, 4}},
      {"zcount", {&Database::zcount, 3, 3}},
      {"zremrangebyrank", {&Database::zremrangebyrank, 3, 3}},
      {"zremrangebyscore", {&Database::zremrangebyscore, 3, 3}},
      {"zkeys", {&Database::zkeys, 5, 5}},
      {"zscan", {&Database::zscan, 5, 5}},
      {"zrscan", {&Database::zrscan, 5, 5}},
      {"multi_zget", {&Database::multi_zget, 1, -1}},
      {"multi_zset", {&Database::multi_zset, 1, -1}},
      {"multi_zdel", {&Database::multi_zdel, 1, -1}},
      {"qpush", {&Database::qpush, 2, -1}},
      {"qpush_back", {&Database::qpush, 2, -1}},
      {"qpush_front", {&Database::qpush_front, 2, -1}},
      {"qpop", {&Database::qpop, 1, 2}},
      {"qpop_front", {&Database::qpop, 1, 2}},
      {"qpop_back", {&Database::qpop_back, 1, 2}},
      {"qfront", {&Database::qfront, 1, 1}},
      {"qback", {&Database::qback, 1, 1}},
      {"qget", {&Database::qget, 2, 2}},
      {"qset", {&Database::qset, 3, 3}},
      {"qslice", {&Database::qslice, 3, 3}},
      {"qrange", {&Database::qrange, 3, 3}},
      {"qclear", {&Database::qclear, 1, 1}},
      {"qsize", {&Database::qsize, 1, 1}},
      {"qtrim_front", {&Database::qtrim_front, 2, 2}},
      {"qtrim_back", {&Database::qtrim_back, 2, 2}},
  };
  return table;
}

// Compares without an early exit, so that the time taken does not tell how much of a guess was right.
bool sameToken(std::string_view given, std::string_view token) {
  if (given.size() != token.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < token.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ token[i]);
  return diff == 0;
}

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Deadlines and pauses run on the monotonic clock, which a change of the wall clock does not move.
int64_t monotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Server::Server(Database& db, Options options) : db_(db), options_(std::move(options)) {}

Server::~Server() = default;

bool Server::listen(std::string* error) {
  listener_ = ssdb::Link::listen(options_.ip.c_str(), options_.port);
  if (!listener_) {
    if (error) *error = "cannot listen on " + options_.ip + ":" + std::to_string(options_.port) + ": " +
                        std::strerror(errno);
    return false;
  }
  listener_->noblock(true);
  return true;
}

bool Server::dropOldestUnauthenticated() {
  // The list keeps the order of accepting, so the first one found is the oldest.
  for (auto& c : connections_) {
    if (c->dead || c->authenticated) continue;
    // Its "auth" may be waiting unread (clients of the program that connect in a burst): served, it keeps its place.
    const bool alive = c->link->read() >= 0 && service(*c);
    if (alive && c->authenticated) continue;
    c->dead = true;
    c->link->close();
    if (!c->authenticated) --unauthenticated_;
    return true;
  }
  return false;
}

void Server::shedOneConnection() {
  // Closed at once, so the peer learns that it was refused rather than waiting in the backlog.
  reserve_.spend([&] { (void)listener_->accept(); });
}

void Server::acceptAll(int64_t now) {
  std::size_t held = 0;
  for (const auto& c : connections_) held += c->dead ? 0 : 1;
  for (;;) {
    errno = 0;
    std::unique_ptr<ssdb::Link> link = listener_->accept();
    if (!link) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors (or memory). A stranger that has not authenticated makes room for the newcomer;
        // without one, the waiting connection would make poll report the listener ready again at once: refuse
        // it, then leave the listener alone for a moment. The held connections are served on either way.
        if (dropOldestUnauthenticated()) {
          --held;
          continue;
        }
        if (now >= nextShedReport_) {
          std::fprintf(stderr, "ssdb-server: cannot accept: %s; refusing and pausing\n", std::strerror(errno));
          nextShedReport_ = now + 60 * 1000;
        }
        shedOneConnection();
        acceptPausedUntil_ = now + kAcceptBackoffMs;
      }
      return;
    }
    const bool needsAuth = !options_.authToken.empty();
    // A newcomer replaces the oldest stranger, so a flood of idle connections cannot keep the program's own
    // clients (which authenticate at once) out.
    if (needsAuth && unauthenticated_ >= kMaxUnauthenticated && dropOldestUnauthenticated()) --held;
    if (held >= kMaxClients) {
      if (now < nextRefusalReport_) continue;
      nextRefusalReport_ = now + 60 * 1000;
      std::fprintf(stderr, "ssdb-server: too many connections, refusing %s:%d\n", link->remoteIp().c_str(),
                   link->remotePort());
      continue;  // the link closes as it goes
    }
    link->noblock(true);
    link->nodelay(true);
    auto c = std::make_unique<Connection>();
    c->authenticated = !needsAuth;
    if (needsAuth) {
      c->authDeadline = now + options_.authTimeoutMs;
      ++unauthenticated_;
    }
    link->setMaxMessageBytes(c->authenticated ? ssdb::kMaxMessageBytes : kMaxUnauthenticatedMessageBytes);
    c->link = std::move(link);
    connections_.push_back(std::move(c));
    ++held;
  }
}

Reply Server::handle(Connection& c, const std::vector<ssdb::Bytes>& req) {
  const std::string_view word = req[0].view();
  if (word == "auth") {
    if (req.size() != 2) return clientError("wrong number of arguments");
    if (options_.authToken.empty()) return error("authentication is not enabled");
    if (!sameToken(req[1].view(), options_.authToken)) {
      c.closeWhenSent = true;
      return error("invalid token");
    }
    if (!c.authenticated) --unauthenticated_;
    c.authenticated = true;
    c.link->setMaxMessageBytes(ssdb::kMaxMessageBytes);
    return ok("1");
  }
  if (!c.authenticated) return {"noauth", "authentication required"};
  if (word == "ping") return ok();
  const auto it = commands().find(word);
  if (it == commands().end()) {
    // Words that a Redis client may send (the converter passes them on) but that this server does not offer.
    static const std::unordered_set<std::string_view> notOffered = {"getbit", "setbit", "bitcount", "getrange"};
    if (notOffered.contains(word)) return clientError("not supported: " + std::string(word));
    return clientError("unknown command");
  }
  const int args = static_cast<int>(req.size()) - 1;
  if (args < it->second.minArgs || (it->second.maxArgs >= 0 && args > it->second.maxArgs)) {
    return clientError("wrong number of arguments");
  }
  Args a;
  a.reserve(req.size() - 1);
  for (std::size_t i = 1; i < req.size(); ++i) a.push_back(req[i].view());
  return (db_.*(it->second.handler))(a);
}

bool Server::service(Connection& c) {
  ssdb::Link& link = *c.link;
  if (c.draining) {
    char scrap[65536];
    for (;;) {
      const ssize_t n = ::recv(link.fd(), scrap, sizeof scrap, MSG_DONTWAIT);
      if (n > 0) continue;
      if (n < 0 && errno == EINTR) continue;
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);  // the end of the stream or an error: done
    }
  }
  while (!c.closeWhenSent && link.output()->size() < kOutputHighWaterBytes) {
    const std::vector<ssdb::Bytes>* req = link.recv();
    if (req == nullptr) {
      if (!link.overLimit()) return false;  // bad framing: this connection goes
      // Over the limits: say so (the client reports the reason, not a reset), then close.
      link.send(std::vector<std::string>{"client_error", "request over the limit of " +
                                                             std::to_string(link.maxMessageBytes()) + " bytes"});
      c.closeWhenSent = true;
      c.drainWhenSent = true;
      break;
    }
    if (req->empty()) break;
    link.send(handle(c, *req));
  }
  // The peer has ended its side: once every complete request it sent is answered, nothing more can come.
  if (link.atEnd() && link.output()->size() < kOutputHighWaterBytes) c.closeWhenSent = true;
  if (link.output()->size() > 0 && link.write() == -1) return false;
  if (c.closeWhenSent && link.output()->size() == 0 && c.drainWhenSent) {
    (void)::shutdown(link.fd(), SHUT_WR);  // the answer is out; the peer sees the end after it
    c.draining = true;
    c.drainDeadline = monotonicMs() + kDrainMs;
    return true;
  }
  if (c.closeWhenSent && link.output()->size() == 0) {
    // Accepted sockets close with a reset; let this last answer reach the peer first.
    linger graceful{0, 0};
    (void)setsockopt(link.fd(), SOL_SOCKET, SO_LINGER, &graceful, sizeof graceful);
    return false;
  }
  return true;
}

void Server::run(int signalFd, const std::function<bool(unsigned signo)>& shouldStop) {
  int64_t lastSweep = nowMs();
  std::vector<pollfd> fds;
  for (;;) {
    const int64_t turnStart = monotonicMs();
    // Strangers past their time to authenticate go first, and bound how long poll may sleep.
    int64_t wakeAt = turnStart + 1000;
    for (auto& c : connections_) {
      if (c->dead) continue;
      if (c->draining) {
        if (c->drainDeadline <= turnStart) {
          c->dead = true;
          c->link->close();
          if (!c->authenticated) --unauthenticated_;
        } else {
          wakeAt = std::min(wakeAt, c->drainDeadline);
        }
        continue;
      }
      if (c->authenticated) continue;
      if (c->authDeadline <= turnStart) {
        c->dead = true;
        c->link->close();
        --unauthenticated_;
      } else {
        wakeAt = std::min(wakeAt, c->authDeadline);
      }
    }
    std::erase_if(connections_, [](const auto& c) { return c->dead; });
    const bool accepting = acceptPausedUntil_ <= turnStart;
    if (!accepting) wakeAt = std::min(wakeAt, acceptPausedUntil_);

    fds.clear();
    fds.push_back({signalFd, POLLIN, 0});
    // A paused listener is left out (fd -1 is skipped by poll), or its waiting connections would wake us at once.
    fds.push_back({accepting ? listener_->fd() : -1, POLLIN, 0});
    for (const auto& c : connections_) {
      short events = 0;
      const int pending = c->link->output()->size();
      if ((pending < kOutputHighWaterBytes && !c->closeWhenSent) || c->draining) events |= POLLIN;
      if (pending > 0) events |= POLLOUT;
      fds.push_back({c->link->fd(), events, 0});
    }
    const int n = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<int64_t>(0, wakeAt - turnStart)));
    if (n < 0 && errno != EINTR) {
      std::fprintf(stderr, "ssdb-server: poll failed: %s\n", std::strerror(errno));
      break;
    }
    if (n > 0 && (fds[0].revents & POLLIN)) {
      signalfd_siginfo info{};
      if (::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info) && shouldStop &&
          !shouldStop(info.ssi_signo)) {
        continue;
      }
      std::fprintf(stderr, "ssdb-server: signal %u, stopping\n", info.ssi_signo);
      break;
    }

    // Connections accepted below are not in `fds`; they are polled from the next turn on.
    const std::size_t polled = connections_.size();
    for (std::size_t i = 0; n > 0 && i < polled; ++i) {
      const short re = fds[i + 2].revents;
      if (re == 0) continue;
      Connection& c = *connections_[i];
      if (c.dead) continue;  // replaced by a newcomer during this turn
      bool keep = true;
      if (re & POLLIN) {
        // An error ends the connection; the end of the stream only once what came before it is answered.
        keep = c.link->read() >= 0 && service(c);
      } else if (re & (POLLERR | POLLHUP | POLLNVAL)) {
        keep = false;
      } else {
        keep = service(c);
      }
      if (!keep) {
        c.dead = true;
        if (!c.authenticated) --unauthenticated_;
      }
    }
    if (n > 0 && accepting && (fds[1].revents & POLLIN)) acceptAll(monotonicMs());
    std::erase_if(connections_, [](const auto& c) { return c->dead; });

    const int64_t now = nowMs();
    if (now - lastSweep >= 1000) {
      db_.expireDue(now);
      lastSweep = now;
    }
  }
  connections_.clear();
  unauthenticated_ = 0;
  listener_.reset();
}

}  // namespace ssdbserver
