#pragma once
// The stand-in server's data: key-value pairs (with optional expiry), hashes, sorted sets and queues, kept in one
// RocksDB database with a column family per kind (layout in PROTOCOL.md). Each command handler takes the request's
// arguments (the command word excluded, count already checked) and returns the whole reply: status word, values.
// Confined to the server's one thread: read-modify-write sequences rely on nothing else writing meanwhile.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rocksdb {
class DB;
class ColumnFamilyHandle;
class Iterator;
class WriteBatch;
}  // namespace rocksdb

namespace ssdbserver {

using Reply = std::vector<std::string>;
using Args = std::vector<std::string_view>;  // views into the connection's input; not kept after the call

class Database {
 public:
  // Opens (creating when missing) the database in `dir`; nullptr with RocksDB's status text in `error`.
  static std::unique_ptr<Database> open(const std::filesystem::path& dir, std::string* error);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();  // close() unless already closed

  // Writes out what is only in memory and closes the database. False, with the status text, when that fails.
  bool close(std::string* error = nullptr);

  // Drops the keys whose time to live ran out by `nowMs` (milliseconds since the epoch).
  void expireDue(int64_t nowMs);

  Reply dbsize(const Args& a);
  Reply get_kv_range(const Args& a);
  Reply set_kv_range(const Args& a);
  Reply get(const Args& a);
  Reply set(const Args& a);
  Reply setx(const Args& a);
  Reply del(const Args& a);
  Reply exists(const Args& a);
  Reply incr(const Args& a);
  Reply keys(const Args& a);
  Reply scan(const Args& a);
  Reply rscan(const Args& a);
  Reply multi_get(const Args& a);
  Reply multi_set(const Args& a);
  Reply multi_del(const Args& a);
  Reply getset(const Args& a);
  Reply setnx(const Args& a);
  Reply decr(const Args& a);
  Reply ttl(const Args& a);
  Reply expire(const Args& a);
  Reply strlen(const Args& a);

  Reply hget(const Args& a);
  Reply hset(const Args& a);
  Reply hdel(const Args& a);
  Reply hexists(const Args& a);
  Reply hincr(const Args& a);
  Reply hsize(const Args& a);
  Reply hclear(const Args& a);
  Reply hkeys(const Args& a);
  Reply hgetall(const Args& a);
  Reply hvals(const Args& a);
  Reply hscan(const Args& a);
  Reply hrscan(const Args& a);
  Reply multi_hget(const Args& a);
  Reply multi_hset(const Args& a);
  Reply multi_hdel(const Args& a);

  Reply zget(const Args& a);
  Reply zset(const Args& a);
  Reply zdel(const Args& a);
  Reply zexists(const Args& a);
  Reply zincr(const Args& a);
  Reply zsize(const Args& a);
  Reply zclear(const Args& a);
  Reply zrank(const Args& a);
  Reply zrrank(const Args& a);
  Reply zrange(const Args& a);
  Reply zrrange(const Args& a);
  Reply redis_zrange(const Args& a);
  Reply redis_zrrange(const Args& a);
  Reply zcount(const Args& a);
  Reply zremrangebyrank(const Args& a);
  Reply zremrangebyscore(const Args& a);
  Reply zkeys(const Args& a);
  Reply zscan(const Args& a);
  Reply zrscan(const Args& a);
  Reply multi_zget(const Args& a);
  Reply multi_zset(const Args& a);
  Reply multi_zdel(const Args& a);

  Reply qpush(const Args& a);
  Reply qpush_front(const Args& a);
  Reply qpop(const Args& a);
  Reply qpop_back(const Args& a);
  Reply qfront(const Args& a);
  Reply qback(const Args& a);
  Reply qget(const Args& a);
  Reply qset(const Args& a);
  Reply qslice(const Args& a);
  Reply qrange(const Args& a);
  Reply qclear(const Args& a);
  Reply qsize(const Args& a);
  Reply qtrim_front(const Args& a);
  Reply qtrim_back(const Args& a);

 private:
  struct QueueBounds;

  Database() = default;

  // Applies the batch; on failure fills `reply` with an error naming RocksDB's status and answers false.
  bool write(rocksdb::WriteBatch& batch, Reply* reply);
  // Values of the meta family; `found` tells absent from zero.
  bool readMeta(const std::string& key, std::string* value, Reply* reply);
  int64_t metaCount(const std::string& key, Reply* reply);
  bool isExpired(std::string_view key, int64_t nowMs);
  // The key's value when it is present and not expired: 1 found, 0 absent, -1 read error (`reply` filled).
  int readLive(std::string_view key, std::string* value, Reply* reply);
  // Puts the key's expiry `ttlSeconds` from now into `batch`, replacing any earlier one.
  void putExpiry(std::string_view key, int64_t ttlSeconds, rocksdb::WriteBatch* batch);
  Reply redisZrangeImpl(const Args& a, bool reverse);
  // Walks the sorted set `name` (of `size` members) in score order from `fromScore` and removes the entries that
  // `pick` chooses, by rank and score; `pick` ends the walk by setting its last argument. Answers the count removed.
  using ZPick = std::function<bool(int64_t rank, int64_t score, bool* done)>;
  Reply zremoveWhere(std::string_view name, int64_t fromScore, int64_t size, const ZPick& pick);
  Reply zscanImpl(const Args& a, bool reverse, bool withScores);
  Reply hscanImpl(const Args& a, bool reverse, bool withValues);
  Reply kvScanImpl(const Args& a, bool reverse, bool withValues);
  Reply qpopImpl(const Args& a, bool back);
  Reply qpushImpl(const Args& a, bool front);
  Reply qtrimImpl(const Args& a, bool back);
  bool queueBounds(std::string_view name, QueueBounds* q, Reply* reply);
  // Deletes every entry of one container and its meta record; `count` is the size to report.
  Reply clearPrefix(rocksdb::ColumnFamilyHandle* cf, const std::string& prefix, const std::string& metaKey,
                    bool zsetScores, int64_t count);

  rocksdb::DB* db_ = nullptr;  // owned; deleted by close()
  std::vector<rocksdb::ColumnFamilyHandle*> handles_;  // owned; in the order of the family names
  rocksdb::ColumnFamilyHandle* kv_ = nullptr;
  rocksdb::ColumnFamilyHandle* hash_ = nullptr;
  rocksdb::ColumnFamilyHandle* zset_ = nullptr;
  rocksdb::ColumnFamilyHandle* zscore_ = nullptr;
  rocksdb::ColumnFamilyHandle* queue_ = nullptr;
  rocksdb::ColumnFamilyHandle* meta_ = nullptr;
  rocksdb::ColumnFamilyHandle* expire_ = nullptr;
  bool mayHaveExpiries_ = true;  // false once a sweep found none; set again by setx
};

}  // namespace ssdbserver
