#pragma once
// The stand-in server's network side: one thread, one poll loop over the listening socket, a signal descriptor and
// up to kMaxClients connections. Each connection reads SSDB (or Redis-form) requests, answers them in order from
// the Database and writes the replies without blocking. Bad framing or an oversize message closes that connection
// only. With a token, a connection must send "auth" first; until then every other command answers "noauth".
//
// Defences against a local user who opens connections to lock the program out: a connection that has not
// authenticated within Options::authTimeoutMs is closed; at most kMaxUnauthenticated such connections are held
// (a newcomer replaces the oldest); and when the process runs out of descriptors, a reserve descriptor lets it
// accept and close the waiting connection, then it stops accepting for kAcceptBackoffMs instead of spinning, while
// the connections it holds are served on. A peer that ends its side after a request is still answered.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/DescriptorReserve.h"
#include "tools/ssdb-server/Database.h"

namespace ssdb {
class Link;
class Bytes;
}  // namespace ssdb

namespace ssdbserver {

class Server {
 public:
  static constexpr std::size_t kMaxClients = 1024;
  // Connections that have not authenticated yet, held at once (only with a token).
  static constexpr std::size_t kMaxUnauthenticated = 64;
  static constexpr int kDefaultAuthTimeoutMs = 5000;
  // Pause of accepting after the process ran out of descriptors.
  static constexpr int kAcceptBackoffMs = 100;
  // Before authentication a request is at most this large (a token is at most 1 KiB).
  static constexpr int kMaxUnauthenticatedMessageBytes = 64 * 1024;
  // A connection whose unsent replies pass this size is not read until they drain.
  static constexpr int kOutputHighWaterBytes = 4 * 1024 * 1024;
  // A request over the limits gets "client_error" and the reason; the peer's remaining bytes are then read and
  // dropped for at most this long before the connection closes.
  static constexpr int kDrainMs = 2000;

  struct Options {
    std::string ip;         // a loopback address, checked by the caller
    int port = 0;
    std::string authToken;  // empty: no authentication
    int authTimeoutMs = kDefaultAuthTimeoutMs;  // with a token: time a new connection has to authenticate
  };

  // `db` must outlive the server.
  Server(Database& db, Options options);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();

  // Binds and listens. False, with the reason in `error`, when the address cannot be had.
  bool listen(std::string* error);
  // Serves until a signal arrives on `signalFd` (a signalfd of the stop signals) that `shouldStop` (when given)
  // agrees to; then closes every connection.
  void run(int signalFd, const std::function<bool(unsigned signo)>& shouldStop = {});

 private:
  struct Connection;

  void acceptAll(int64_t now);
  // Closes the oldest connection that has not authenticated; false when there is none.
  bool dropOldestUnauthenticated();
  // Out of descriptors: frees the reserve, accepts and closes one waiting connection, takes the reserve again.
  void shedOneConnection();
  // Answers the complete requests in the input buffer and writes what it can; false when the connection must go.
  bool service(Connection& c);
  Reply handle(Connection& c, const std::vector<ssdb::Bytes>& req);

  Database& db_;
  const Options options_;
  std::unique_ptr<ssdb::Link> listener_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::size_t unauthenticated_ = 0;  // connections that still owe "auth"
  platform::DescriptorReserve reserve_;  // one descriptor free when the process has run out
  int64_t acceptPausedUntil_ = 0;    // monotonic ms; the listener is not polled before then
  int64_t nextShedReport_ = 0;       // monotonic ms; a flood is reported once a minute, not once a connection
  int64_t nextRefusalReport_ = 0;
};

}  // namespace ssdbserver
