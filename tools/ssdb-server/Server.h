#pragma once
// The stand-in server's network side: one thread, one poll loop over the listening socket, a signal descriptor and
// up to kMaxClients connections. Each connection reads SSDB (or Redis-form) requests, answers them in order from
// the Database and writes the replies without blocking. Bad framing or an oversize message closes that connection
// only. With a token, a connection must send "auth" first; until then every other command answers "noauth".
#include <memory>
#include <string>
#include <vector>

#include "tools/ssdb-server/Database.h"

namespace ssdb {
class Link;
class Bytes;
}  // namespace ssdb

namespace ssdbserver {

class Server {
 public:
  static constexpr std::size_t kMaxClients = 1024;
  // Before authentication a request is at most this large (a token is at most 1 KiB).
  static constexpr int kMaxUnauthenticatedMessageBytes = 64 * 1024;
  // A connection whose unsent replies pass this size is not read until they drain.
  static constexpr int kOutputHighWaterBytes = 4 * 1024 * 1024;

  struct Options {
    std::string ip;         // a loopback address, checked by the caller
    int port = 0;
    std::string authToken;  // empty: no authentication
  };

  // `db` must outlive the server.
  Server(Database& db, Options options);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();

  // Binds and listens. False, with the reason in `error`, when the address cannot be had.
  bool listen(std::string* error);
  // Serves until `signalFd` (a signalfd of the stop signals) becomes readable; then closes every connection.
  void run(int signalFd);

 private:
  struct Connection;

  void acceptAll();
  // Answers the complete requests in the input buffer and writes what it can; false when the connection must go.
  bool service(Connection& c);
  Reply handle(Connection& c, const std::vector<ssdb::Bytes>& req);

  Database& db_;
  const Options options_;
  std::unique_ptr<ssdb::Link> listener_;
  std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace ssdbserver
