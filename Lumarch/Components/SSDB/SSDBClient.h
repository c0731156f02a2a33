#pragma once
// The program's object-level client of the local SSDB server that SSDBManager supervises. One client owns one
// connection of the command client (ssdb::Client) and runs every request of it, one at a time, on a serial dispatch
// queue of its own; it converts strings, bytes and archivable values into the byte strings of the SSDB commands
// and back, and notices a missing or lost connection, after which it either reconnects by itself (`reconnect`) or
// tells its owner on the main queue (`disconnectedBlock`).
//
// Safe from any thread: every command blocks its caller until the server has answered. Never call a command, or
// drop the last reference to a client, from a block running on that client's own queue.
//
// Trust: the client connects only to a server of this user that knows the auth token of this run (the token that
// SSDBManager wrote into the owner-only configuration; read from that file when this process did not write it).
// It connects to nothing while no token is known. Object results are decoded securely, into allowedClasses() only.
// Objects are archived on the caller's thread at the time of the call, with the stored-copy substitution of
// DataStoreageCompatProtocol, so a record changed right after the call is stored as it was.
//
// Results: a data, string, object or array result is null (empty optional, null value) for "not_found" and for
// every failure (no connection, an empty guarded argument, a lost connection, any status other than "ok"); a flag
// is true only for "ok"; counts and sizes are 0 and zget() is -1 when nothing was read.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/Coding.h"
#include "platform/data/Value.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/DispatchQueue.h"

namespace ssdb {
class Client;
class ReplyStatus;
}  // namespace ssdb

class SSDBClient : public std::enable_shared_from_this<SSDBClient> {
 public:
  using Data = platform::Data;
  using Value = platform::Value;
  using DisconnectedBlock = std::function<void(const std::shared_ptr<SSDBClient>&)>;

  // --- Creation ---
  // The process-wide client, made and connected once on first use; it reconnects by itself. Returned whether or
  // not that first connection succeeded.
  static std::shared_ptr<SSDBClient> sharedClient();
  // A new client that has tried to connect once; null when that failed. `queue` (one task at a time) runs its
  // requests; a null queue: a serial queue of its own.
  static std::shared_ptr<SSDBClient> clientWithQueue(platform::DispatchQueue queue = {});
  // With `waitUntilConnect`: up to 10 connection attempts, each followed by a 0.1 s pause; null when none succeeded.
  static std::shared_ptr<SSDBClient> clientWithQueue(platform::DispatchQueue queue, bool waitUntilConnect);
  // A client without connection (call connect()).
  static std::shared_ptr<SSDBClient> create(platform::DispatchQueue queue = {});

  SSDBClient(const SSDBClient&) = delete;
  SSDBClient& operator=(const SSDBClient&) = delete;
  ~SSDBClient();

  // --- State ---
  // True once a missing or lost connection has been reported; false again after a successful connect().
  bool disconnected() const { return disconnected_.load(); }
  // Reports the connection state. A report of a loss while already marked reconnects at once (with `reconnect`)
  // or posts `disconnectedBlock` to the main queue (without). Runs on the client's queue; waits for it.
  void setDisconnected(bool disconnected);
  bool reconnect() const { return reconnect_.load(); }
  void setReconnect(bool reconnect) { reconnect_.store(reconnect); }
  DisconnectedBlock disconnectedBlock() const;
  void setDisconnectedBlock(DisconnectedBlock block);
  // Whether the client holds a connection (which may have been lost since its last request).
  bool isConnected() const { return connected_.load(); }
  const platform::DispatchQueue& queue() const { return queue_; }

  // The classes that object results may hold: by default strings, numbers, data, dates, URLs, arrays and
  // dictionaries. Add the record classes a caller stores (they must support secure coding).
  static const platform::ClassSet& defaultAllowedClasses();
  platform::ClassSet allowedClasses() const;
  void setAllowedClasses(platform::ClassSet classes);

  // Drops the current connection and opens a new one (port ssdb::serverPort(), this run's token). A failure leaves
  // the client without connection; it is not reported.
  void connect();

  // --- Conversions ---
  // The keyed archive of `object` (root under "root", stored copies substituted); nothing when it cannot be
  // archived. A null value gives the archive of nothing.
  std::optional<Data> dataFromObject(const Value& object) const;
  std::optional<std::string> stdStringFromObject(const Value& object) const;
  // Each value archived; nothing when one cannot be.
  std::optional<std::map<std::string, std::string>> mapFromObjectDict(const Value::Dictionary& dict) const;
  std::optional<std::vector<std::string>> vectorFromObjectArray(const std::vector<Value>& array) const;

  // --- Key-value ---
  std::int64_t dbsize();
  bool exists(std::string_view key);
  std::optional<Data> get(std::string_view key);
  bool set(std::string_view key, const Data& value);
  std::optional<std::string> getString(std::string_view key);  // null when the value is not UTF-8
  bool setString(std::string_view key, std::string_view value);
  Value getObject(std::string_view key);
  bool setObject(std::string_view key, const Value& value);
  bool del(std::string_view key);
  std::optional<std::vector<std::string>> keysWithStart(std::string_view start, std::string_view end,
                                                        std::int64_t limit);
  // Keys and values alternately.
  std::optional<std::vector<Data>> scanWithKeyStart(std::string_view start, std::string_view end, std::int64_t limit);
  // The decoded values alone.
  std::optional<std::vector<Value>> scanObjectWithKeyStart(std::string_view start, std::string_view end,
                                                           std::int64_t limit);
  std::optional<std::vector<Data>> rscanWithKeyStart(std::string_view start, std::string_view end, std::int64_t limit);
  std::optional<std::vector<Value>> rscanObjectWithKeyStart(std::string_view start, std::string_view end,
                                                            std::int64_t limit);
  std::optional<std::vector<Data>> multiGet(const std::vector<std::string>& keys);
  bool multiSet(const std::map<std::string, Data>& entries);
  bool multiDel(const std::vector<std::string>& keys);
  std::optional<std::vector<Value>> multiGetObject(const std::vector<std::string>& keys);
  bool multiSetObject(const Value::Dictionary& entries);

  // --- Hashes ---
  bool hexists(std::string_view name, std::string_view key);
  std::optional<Data> hget(std::string_view name, std::string_view key);
  bool hset(std::string_view name, std::string_view key, const Data& value);
  bool hdel(std::string_view name, std::string_view key);
  std::optional<std::string> hgetString(std::string_view name, std::string_view key);
  bool hsetString(std::string_view name, std::string_view key, std::string_view value);
  Value hgetObject(std::string_view name, std::string_view key);
  bool hsetObject(std::string_view name, std::string_view key, const Value& value);
  bool hclear(std::string_view name);
  std::optional<std::vector<std::string>> hkeys(std::string_view name, std::string_view start, std::string_view end,
                                                std::int64_t limit);
  std::optional<std::vector<Data>> hgetall(std::string_view name);
  std::optional<std::vector<Value>> hgetallObject(std::string_view name);
  std::optional<std::vector<Data>> hscan(std::string_view name, std::string_view start, std::string_view end,
                                         std::int64_t limit);
  std::optional<std::vector<Value>> hscanObject(std::string_view name, std::string_view start, std::string_view end,
                                                std::int64_t limit);
  std::optional<std::vector<Data>> hrscan(std::string_view name, std::string_view start, std::string_view end,
                                          std::int64_t limit);
  std::optional<std::vector<Value>> hrscanObject(std::string_view name, std::string_view start, std::string_view end,
                                                 std::int64_t limit);
  std::optional<std::vector<Data>> multiHGet(std::string_view name, const std::vector<std::string>& keys);
  bool multiHSet(std::string_view name, const std::map<std::string, Data>& entries);
  std::optional<std::vector<Value>> multiHGetObject(std::string_view name, const std::vector<std::string>& keys);
  bool multiHSetObject(std::string_view name, const Value::Dictionary& entries);
  bool multiHDel(std::string_view name, const std::vector<std::string>& keys);

  // --- Sorted sets ---
  bool zexists(std::string_view name, std::string_view key);
  // The score; -1 when there is none (no member, no connection, a failure); 0 for an empty name.
  std::int64_t zget(std::string_view name, std::string_view key);
  bool zset(std::string_view name, std::string_view key, std::int64_t score);
  bool zdel(std::string_view name, std::string_view key);
  // Removes the whole sorted set.
  bool zdel(std::string_view name);
  std::optional<std::vector<std::string>> zkeys(std::string_view name, std::string_view start,
                                                std::optional<std::int64_t> scoreStart,
                                                std::optional<std::int64_t> scoreEnd, std::int64_t limit);
  // Members and scores alternately, every entry read as a decimal number (a member "12x" reads 12, "abc" 0).
  std::optional<std::vector<std::int64_t>> zscan(std::string_view name, std::string_view start,
                                                 std::optional<std::int64_t> scoreStart,
                                                 std::optional<std::int64_t> scoreEnd, std::int64_t limit);
  std::optional<std::vector<std::int64_t>> zrscan(std::string_view name, std::string_view start,
                                                  std::optional<std::int64_t> scoreStart,
                                                  std::optional<std::int64_t> scoreEnd, std::int64_t limit);
  std::optional<std::vector<std::int64_t>> multiZGet(std::string_view name, const std::vector<std::string>& keys);
  bool multiZSet(std::string_view name, const std::map<std::string, std::int64_t>& entries);
  bool multiZDel(std::string_view name, const std::vector<std::string>& keys);

  // --- Queues ---
  bool qpush(std::string_view name, const Data& item);
  bool qpush(std::string_view name, const std::vector<Data>& items);
  bool qpushObject(std::string_view name, const Value& item);
  bool qpushObject(std::string_view name, const std::vector<Value>& items);
  bool qpushFront(std::string_view name, const Data& item);
  bool qpushFront(std::string_view name, const std::vector<Data>& items);
  bool qpushFrontObject(std::string_view name, const Value& item);
  bool qpushFrontObject(std::string_view name, const std::vector<Value>& items);
  std::optional<Data> qpop(std::string_view name);
  std::optional<std::vector<Data>> qpop(std::string_view name, std::int64_t limit);
  Value qpopObject(std::string_view name);
  std::optional<std::vector<Value>> qpopObject(std::string_view name, std::int64_t limit);
  std::optional<Data> qpop_back(std::string_view name);
  std::optional<std::vector<Data>> qpop_back(std::string_view name, std::int64_t limit);
  Value qpop_backObject(std::string_view name);
  std::optional<std::vector<Value>> qpop_backObject(std::string_view name, std::int64_t limit);
  std::optional<std::vector<Data>> qslice(std::string_view name, std::int64_t begin, std::int64_t end);
  std::optional<std::vector<Data>> qrange(std::string_view name, std::int64_t begin, std::int64_t limit);
  std::optional<std::vector<Value>> qsliceObject(std::string_view name, std::int64_t begin, std::int64_t end);
  std::optional<std::vector<Value>> qrangeObject(std::string_view name, std::int64_t begin, std::int64_t limit);
  bool qclear(std::string_view name);
  std::int64_t qsize(std::string_view name);
  bool qtrim_front(std::string_view name, std::int64_t limit);
  bool qtrim_back(std::string_view name, std::int64_t limit);
  std::optional<Data> qfront(std::string_view name);
  std::optional<Data> qback(std::string_view name);
  Value qfrontObject(std::string_view name);
  Value qbackObject(std::string_view name);
  bool qset(std::string_view name, std::int64_t index, const Data& item);
  std::optional<Data> qget(std::string_view name, std::int64_t index);
  bool qsetObject(std::string_view name, std::int64_t index, const Value& item);
  Value qgetObject(std::string_view name, std::int64_t index);

 private:
  explicit SSDBClient(platform::DispatchQueue queue);

  // Step one of every command: false (and a report of the loss) when there is no connection.
  bool ready();
  // Runs `fn` with the connection on the queue and reports a lost connection; the status stays empty when there
  // was no connection by then.
  ssdb::ReplyStatus perform(const std::function<ssdb::ReplyStatus(ssdb::Client&)>& fn);
  void connectOnQueue();
  void runOnQueue(const std::function<void()>& fn) const;
  Value decode(const std::string& bytes) const;
  std::vector<Value> decodeAll(const std::vector<std::string>& entries) const;
  std::optional<std::vector<Data>> dataArray(const std::function<ssdb::ReplyStatus(ssdb::Client&,
                                                                                   std::vector<std::string>*)>& fn);
  std::optional<std::vector<Value>> objectArray(const std::function<ssdb::ReplyStatus(ssdb::Client&,
                                                                                      std::vector<std::string>*)>& fn);
  std::optional<std::vector<std::string>> stringArray(
      const std::function<ssdb::ReplyStatus(ssdb::Client&, std::vector<std::string>*)>& fn);
  std::optional<std::vector<std::int64_t>> numberArray(
      const std::function<ssdb::ReplyStatus(ssdb::Client&, std::vector<std::string>*)>& fn);
  std::optional<std::string> single(const std::function<ssdb::ReplyStatus(ssdb::Client&, std::string*)>& fn);
  bool status(const std::function<ssdb::ReplyStatus(ssdb::Client&)>& fn);

  const platform::DispatchQueue queue_;
  std::atomic<bool> disconnected_{false};
  std::atomic<bool> reconnect_{false};
  // Mirrors client_ != null, for the check that commands make on the caller's thread.
  std::atomic<bool> connected_{false};
  std::atomic<bool> refusalLogged_{false};  // one log line per client for an untrusted or unknown server
  mutable std::mutex mu_;                   // guards the two members below
  DisconnectedBlock disconnectedBlock_;
  platform::ClassSet allowed_;
  std::unique_ptr<ssdb::Client> client_;  // confined to queue_ (and to creation, before the client is handed out)
};
