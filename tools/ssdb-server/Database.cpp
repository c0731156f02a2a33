/*
 * Carries out the key-value commands of an SSDB-style server on a RocksDB store split into column
 * families. Handlers collect their changes in one WriteBatch and pass it to write(), so a value
 * and its expiry records change together or not at all. Expiry times live in a family of their
 * own, stored once by key for lookups and once by time for the sweep in expireDue(). Point reads
 * compare the expiry with the clock, so a key that has run out is reported as absent before the
 * sweep removes it. The flag mayHaveExpiries_ spares these lookups while no key can expire. open()
 * has to succeed before any handler runs, and close() releases the handles before the store.
 */
#include "tools/ssdb-server/Database.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <rocksdb/db.h>
#include <rocksdb/options.h>
#include <rocksdb/write_batch.h>

#include "tools/ssdb-server/Database_p.h"
#include "Lumarch/Components/Database/RocksDBLogs.h"

namespace ssdbserver {

using namespace detail;

namespace {

// Column families, in the order of Database::handles_.
const char* const kFamilies[] = {"default", "hash", "zset", "zscore", "queue", "meta", "expire"};

rocksdb::Slice slice(std::string_view s) { return rocksdb::Slice(s.data(), s.size()); }
std::string_view view(const rocksdb::Slice& s) { return std::string_view(s.data(), s.size()); }

// Wall-clock time, because expiry times are stored on disk and must still mean the same after a
// restart; a steady clock would not give that.
int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

constexpr char kExpireByKey = 'k';   // 'k' + key -> expiry time
constexpr char kExpireByTime = 't';  // 't' + expiry time + key -> "" (sweep order)

}  // namespace

namespace detail {

// Accepts an optional sign and decimal digits only, with no spaces, and leaves `*v` untouched on
// failure. The limit of 20 characters fits a sign and 19 digits.
bool parseI64(std::string_view s, int64_t* v) {
  if (s.empty() || s.size() > 20) return false;
  bool negative = false;
  std::size_t i = 0;
  if (s[0] == '-' || s[0] == '+') {
    negative = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return false;
  uint64_t u = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    const uint64_t d = static_cast<uint64_t>(s[i] - '0');
    // Tests before multiplying that u * 10 + d stays within 2^63, the magnitude of INT64_MIN. For
    // d = 8 the bound is 922337203685477580, so 9223372036854775808 just passes and one digit more
    // fails.
    if (u > (static_cast<uint64_t>(INT64_MAX) + 1 - d) / 10) return false;
    u = u * 10 + d;
  }
  // 2^63 itself is valid only with a minus sign.
  if (!negative && u > static_cast<uint64_t>(INT64_MAX)) return false;
  *v = negative ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
  return true;
}

// Takes no sign at all, so "-1" and "+1" are both refused; the largest value accepted is
// 18446744073709551615, which has 20 digits.
bool parseU64(std::string_view s, uint64_t* v) {
  if (s.empty() || s.size() > 20) return false;
  uint64_t u = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    if (u > (UINT64_MAX - d) / 10) return false;
    u = u * 10 + d;
  }
  *v = u;
  return true;
}

}  // namespace detail

std::unique_ptr<Database> Database::open(const std::filesystem::path& dir, std::string* error) {
  rocksdb::DBOptions options;
  options.create_if_missing = true;
  options.create_missing_column_families = true;
  options.keep_log_file_num = 3;
  options.max_open_files = 512;
  // No space reserved ahead for the logs and manifests (a write buffer's worth per log): a small store stays small.
  options.allow_fallocate = false;
  std::vector<rocksdb::ColumnFamilyDescriptor> families;
  // RocksDB returns the handles in the order of these descriptors, and the fixed indexes below
  // depend on it: a change to kFamilies must be matched there.
  for (const char* name : kFamilies) families.emplace_back(name, rocksdb::ColumnFamilyOptions());

  std::unique_ptr<Database> db(new Database());
  rocksdb::Status s = rocksdb::DB::Open(options, dir.string(), families, &db->handles_, &db->db_);
  // On failure the half-built object is destroyed here and the caller gets null, with the reason
  // if it passed `error`.
  if (!s.ok()) {
    if (error) *error = s.ToString();
    return nullptr;
  }
  // Each start that writes nothing would leave one more empty log behind.
  if (!options.track_and_verify_wals_in_manifest) rocksdblogs::removeEmptyOlderWriteAheadLogs(*db->db_, dir.string());
  db->kv_ = db->handles_[0];
  db->hash_ = db->handles_[1];
  db->zset_ = db->handles_[2];
  db->zscore_ = db->handles_[3];
  db->queue_ = db->handles_[4];
  db->meta_ = db->handles_[5];
  db->expire_ = db->handles_[6];
  return db;
}

Database::~Database() { close(); }

// Can be called again: once db_ is null it returns true at once, which lets the destructor run
// after an explicit close. The first failure is the one reported, but the handles and the store
// are released in any case.
bool Database::close(std::string* error) {
  if (db_ == nullptr) return true;
  // Syncs the log first, so that acknowledged writes are on disk even if the flush of the
  // memtables fails.
  rocksdb::Status s = db_->FlushWAL(true);
  if (s.ok()) s = db_->Flush(rocksdb::FlushOptions(), handles_);
  for (rocksdb::ColumnFamilyHandle* h : handles_) {
    // Dropping a handle only fails for the default family, which RocksDB keeps itself.
    (void)db_->DestroyColumnFamilyHandle(h);
  }
  // The handles belong to db_ and must be gone before it is closed and deleted.
  handles_.clear();
  const rocksdb::Status closed = db_->Close();
  if (s.ok()) s = closed;
  delete db_;
  db_ = nullptr;
  if (!s.ok() && error) *error = s.ToString();
  return s.ok();
}

// Touches `*reply` only on failure. Handlers therefore put their success answer in the reply first
// and may ignore the result: a failed write replaces that answer with the error.
bool Database::write(rocksdb::WriteBatch& batch, Reply* reply) {
  const rocksdb::Status s = db_->Write(rocksdb::WriteOptions(), &batch);
  if (s.ok()) return true;
  *reply = error("write failed: " + s.ToString());
  return false;
}

// A missing record is no failure: it returns true with an empty value. False means that the read
// itself failed and that `*reply` holds the error.
bool Database::readMeta(const std::string& key, std::string* value, Reply* reply) {
  const rocksdb::Status s = db_->Get(rocksdb::ReadOptions(), meta_, key, value);
  if (s.ok()) return true;
  value->clear();
  if (s.IsNotFound()) return true;
  *reply = error("read failed: " + s.ToString());
  return false;
}

// Gives -1 only when the read failed, with the error in `*reply`, provided stored counts are not
// negative. A missing record, or one that is not 8 bytes long, counts as 0.
int64_t Database::metaCount(const std::string& key, Reply* reply) {
  std::string value;
  if (!readMeta(key, &value, reply)) return -1;
  return value.size() == 8 ? decI64(value) : 0;
}

// A key runs out at the very millisecond of its stored time, the same boundary that the sweep
// uses. A record of the wrong length is treated as no expiry.
bool Database::isExpired(std::string_view key, int64_t now) {
  if (!mayHaveExpiries_) return false;
  std::string value;
  const rocksdb::Status s = db_->Get(rocksdb::ReadOptions(), expire_, std::string(1, kExpireByKey).append(key), &value);
  return s.ok() && value.size() == 8 && decI64(value) <= now;
}

void Database::expireDue(int64_t now) {
  if (!mayHaveExpiries_ || db_ == nullptr) return;
  std::unique_ptr<rocksdb::Iterator> it(db_->NewIterator(rocksdb::ReadOptions(), expire_));
  rocksdb::WriteBatch batch;
  int dropped = 0;
  bool more = false;
  // Seeking to 't' skips the 'k' records, which sort before it. The time follows the tag, so the
  // entries come oldest first, provided encI64 keeps numeric order in its bytes.
  for (it->Seek(std::string(1, kExpireByTime)); it->Valid(); it->Next()) {
    const std::string_view k = view(it->key());
    // One tag byte and 8 time bytes make 9; the rest of the entry is the user's key.
    if (k.size() < 9 || k[0] != kExpireByTime) break;
    // Everything after the first time still ahead is later too, so the sweep can stop there. The
    // cap of 10000 keys bounds the size of the batch; `more` records that entries are left for
    // another call.
    if (decI64(k.substr(1, 8)) > now || dropped >= 10000) {
      more = true;
      break;
    }
    const std::string_view key = k.substr(9);
    // The batch copies these bytes, which matters because `key` and `k` point into the iterator
    // and become invalid at Next().
    batch.Delete(kv_, slice(key));
    batch.Delete(expire_, std::string(1, kExpireByKey).append(key));
    batch.Delete(expire_, slice(k));
    ++dropped;
  }
  if (dropped > 0) {
    Reply ignored;
    // A failed sweep is retried on the next tick; readers already treat the keys as gone.
    (void)write(batch, &ignored);
  }
  if (!more && it->status().ok()) mayHaveExpiries_ = false;
}

// ---- key-value ----

Reply Database::dbsize(const Args&) {
  uint64_t total = 0;
  for (rocksdb::ColumnFamilyHandle* h : handles_) {
    uint64_t v = 0;
    if (db_->GetIntProperty(h, "rocksdb.total-sst-files-size", &v)) total += v;
    if (db_->GetIntProperty(h, "rocksdb.cur-size-all-mem-tables", &v)) total += v;
  }
  return ok(std::to_string(total));
}

Reply Database::get_kv_range(const Args&) {
  Reply reply;
  std::string value;
  if (!readMeta("r", &value, &reply)) return reply;
  if (value.size() < 4) return {"ok", "", ""};
  // The record is a 4-byte big-endian length, the start of the range, then its end. Bytes 00 00 00
  // 02 'a' 'b' 'z' give "ab" and "z". The length is needed because both parts may hold any bytes.
  const uint32_t n = (static_cast<uint32_t>(static_cast<unsigned char>(value[0])) << 24) |
                     (static_cast<uint32_t>(static_cast<unsigned char>(value[1])) << 16) |
                     (static_cast<uint32_t>(static_cast<unsigned char>(value[2])) << 8) |
                     static_cast<uint32_t>(static_cast<unsigned char>(value[3]));
  // Compared with what remains after the prefix, so a damaged length cannot reach past the record.
  if (n > value.size() - 4) return error("damaged key range record");
  return {"ok", value.substr(4, n), value.substr(4 + n)};
}

Reply Database::set_kv_range(const Args& a) {
  rocksdb::WriteBatch batch;
  batch.Put(meta_, "r", encName(a[0]).append(a[1]));
  Reply reply = ok();
  write(batch, &reply);
  return reply;
}

Reply Database::get(const Args& a) {
  std::string value;
  const rocksdb::Status s = db_->Get(rocksdb::ReadOptions(), kv_, slice(a[0]), &value);
  // Expiry is looked up only for a value that was found, which spares a second read for missing
  // keys.
  if (s.IsNotFound() || (s.ok() && isExpired(a[0], nowMs()))) return notFound();
  if (!s.ok()) return error("read failed: " + s.ToString());
  return ok(std::move(value));
}

// Removes the key's expiry, if it has one, in `batch`.
static void clearExpiry(rocksdb::DB* db, rocksdb::ColumnFamilyHandle* expire, std::string_view key,
                        rocksdb::WriteBatch* batch) {
  const std::string byKey = std::string(1, kExpireByKey).append(key);
  std::string when;
  // Reads the store and not the batch, so an expiry put earlier in the same unwritten batch is not
  // seen. The stored time is needed to build the key of the by-time record.
  if (!db->Get(rocksdb::ReadOptions(), expire, byKey, &when).ok() || when.size() != 8) return;
  batch->Delete(expire, byKey);
  batch->Delete(expire, std::string(1, kExpireByTime).append(when).append(key));
}

Reply Database::set(const Args& a) {
  if (a[0].empty()) return clientError("empty key");
  rocksdb::WriteBatch batch;
  batch.Put(kv_, slice(a[0]), slice(a[1]));
  // A plain set makes the key permanent. If the old by-time record stayed, the sweep would later
  // delete the new value.
  if (mayHaveExpiries_) clearExpiry(db_, expire_, a[0], &batch);
  Reply reply = ok("1");
  write(batch, &reply);
  return reply;
}

void Database::putExpiry(std::string_view key, int64_t ttlSeconds, rocksdb::WriteBatch* batch) {
  const std::string when = encI64(nowMs() + ttlSeconds * 1000);
  // Must precede the puts: a batch applies its operations in order, and a delete of the by-key
  // record placed after them would remove the new expiry.
  clearExpiry(db_, expire_, key, batch);
  batch->Put(expire_, std::string(1, kExpireByKey).append(key), when);
  batch->Put(expire_, std::string(1, kExpireByTime).append(when).append(key), "");
  // Set before the batch is written. If that write fails, the flag costs some lookups but hides no
  // expiry.
  mayHaveExpiries_ = true;
}

// The upper limit of INT32_MAX seconds also keeps the conversion to milliseconds in putExpiry()
// far from overflow.
static bool parseTtl(std::string_view text, int64_t* ttl) {
  return parseI64(text, ttl) && *ttl >= 1 && *ttl <= INT32_MAX;
}

Reply Database::setx(const Args& a) {
  if (a[0].empty()) return clientError("empty key");
  int64_t ttl = 0;
  if (!parseTtl(a[2], &ttl)) return clientError("invalid ttl");
  rocksdb::WriteBatch batch;
  batch.Put(kv_, slice(a[0]), slice(a[1]));
  putExpiry(a[0], ttl, &batch);
  Reply reply = ok("1");
  write(batch, &reply);
  return reply;
}

// Returns 1 for a live value, 0 for a missing or expired key and -1 for a failed read, with the
// error in `*reply`. On 0 `*value` may still hold the expired bytes, so callers must go by the
// result.
int Database::readLive(std::string_view key, std::string* value, Reply* reply) {
  const rocksdb::Status s = db_->Get(rocksdb::ReadOptions(), kv_, slice(key), value);
  if (s.IsNotFound() || (s.ok() && isExpired(key, nowMs()))) return 0;
  if (!s.ok()) {
    *reply = error("read failed: " + s.ToString());
    return -1;
  }
  return 1;
}

Reply Database::getset(const Args& a) {
  if (a[0].empty()) return clientError("empty key");
  Reply reply;
  std::string old;
  const int r = readLive(a[0], &old, &reply);
  if (r < 0) return reply;
  rocksdb::WriteBatch batch;
  batch.Put(kv_, slice(a[0]), slice(a[1]));
  if (mayHaveExpiries_) clearExpiry(db_, expire_, a[0], &batch);
  // The old value is the answer, yet the new one is stored either way; a key without a live value
  // answers "not found" although the set took place.
  reply = r == 1 ? ok(std::move(old)) : notFound();
  write(batch, &reply);
  return reply;
}

Reply Database::setnx(const Args& a) {
  if (a[0].empty()) return clientError("empty key");
  Reply reply;
  std::string old;
  const int r = readLive(a[0], &old, &reply);
  if (r < 0) return reply;
  if (r == 1) return ok("0");
  rocksdb::WriteBatch batch;
  batch.Put(kv_, slice(a[0]), slice(a[1]));
  if (mayHaveExpiries_) clearExpiry(db_, expire_, a[0], &batch);  // of a value that has just run out
  reply = ok("1");
  write(batch, &reply);
  return reply;
}

Reply Database::decr(const Args& a) {
  int64_t step = 1;
  // INT64_MIN is refused because its negation does not fit in 64 bits.
  if (a.size() > 1 && (!parseI64(a[1], &step) || step == INT64_MIN)) return clientError("invalid decrement");
  const std::string negated = std::to_string(-step);
  // `negated` is a named local so that the text stays alive for the whole call if Args only refers
  // to it.
  return incr(Args{a[0], negated});
}

Reply Database::ttl(const Args& a) {
  Reply reply;
  std::string value;
  const int r = readLive(a[0], &value, &reply);
  if (r < 0) return reply;
  if (r == 0) return ok("-2");
  std::string when;
  const rocksdb::Status s = db_->Get(rocksdb::ReadOptions(), expire_, std::string(1, kExpireByKey).append(a[0]), &when);
  // The key exists at this point, so -1 means that it never runs out, while -2 above means that
  // there is no such key.
  if (s.IsNotFound() || (s.ok() && when.size() != 8)) return ok("-1");
  if (!s.ok()) return error("read failed: " + s.ToString());
  const int64_t leftMs = decI64(when) - nowMs();
  // Rounds up, so a key with 1 ms left shows 1 and one with 1500 ms shows 2. The clamp covers a
  // key that runs out between the two clock readings.
  return ok(std::to_string(std::max<int64_t>(0, (leftMs + 999) / 1000)));
}

Reply Database::expire(const Args& a) {
  int64_t ttl = 0;
  if (!parseTtl(a[1], &ttl)) return clientError("invalid ttl");
  Reply reply;
  std::string value;
  const int r = readLive(a[0], &value, &reply);
  if (r < 0) return reply;
  if (r == 0) return ok("0");
  rocksdb::WriteBatch batch;
  putExpiry(a[0], ttl, &batch);
  reply = ok("1");
  write(batch, &reply);
  return reply;
}

Reply Database::strlen(const Args& a) {
  Reply reply;
  std::string value;
  const int r = readLive(a[0], &value, &reply);
  if (r < 0) return reply;
  return ok(std::to_string(r == 1 ? value.size() : 0));
}

Reply Database::del(const Args& a) {
  rocksdb::WriteBatch batch;
  batch.Delete(kv_, slice(a[0]));
  if (mayHaveExpiries_) clearExpiry(db_, expire_, a[0], &batch);
  // Answers "1" whether or not the key existed, as nothing is read to find out.
  Reply reply = ok("1");
  write(batch, &reply);
  return reply;
}

Reply Database::exists(const Args& a) {
  std::string value;
  const rocksdb::Status s = db_->Get(rocksdb::ReadOptions(), kv_, slice(a[0]), &value);
  if (!s.ok() && !s.IsNotFound()) return error("read failed: " + s.ToString());
  return ok(s.ok() && !isExpired(a[0], nowMs()) ? "1" : "0");
}

Reply Database::incr(const Args& a) {
  if (a[0].empty()) return clientError("empty key");
  int64_t step = 1;
  if (a.size() > 1 && !parseI64(a[1], &step)) return clientError("invalid increment");
  std::string value;
  const rocksdb::Status s = db_->Get(rocksdb::ReadOptions(), kv_, slice(a[0]), &value);
  if (!s.ok() && !s.IsNotFound()) return error("read failed: " + s.ToString());
  // An expired value that the sweep has not dropped yet counts as absent, and so does its expiry.
  const bool expired = s.ok() && isExpired(a[0], nowMs());
  int64_t current = 0;
  // An absent or expired value counts as 0, so incrementing it by 5 stores "5". Existing text that
  // is no integer is left as it is and answered with an error.
  if (s.ok() && !expired && !parseI64(value, &current)) return error("value is not an integer or out of range");
  int64_t next = 0;
  if (__builtin_add_overflow(current, step, &next)) return error("value is not an integer or out of range");
  rocksdb::WriteBatch batch;
  batch.Put(kv_, slice(a[0]), std::to_string(next));
  // A live key keeps its expiry through an increment; only the outdated expiry of an expired value
  // is removed, or the new number would count as expired at once.
  if (expired) clearExpiry(db_, expire_, a[0], &batch);
  Reply reply = ok(std::to_string(next));
  write(batch, &reply);
  return reply;
}

// The start is exclusive and the end inclusive, with an empty text meaning no bound. Over keys a,
// b, c, d, a forward scan from "a" to "c" yields b and c, and a reverse one from "d" to "b" yields
// c and b. A client can thus pass the last key it received as the next start.
Reply Database::kvScanImpl(const Args& a, bool reverse, bool withValues) {
  const std::string_view start = a[0], end = a[1];
  uint64_t limit = 0;
  if (!parseU64(a[2], &limit)) return clientError("invalid limit");
  ListReply list;
  std::unique_ptr<rocksdb::Iterator> it(db_->NewIterator(rocksdb::ReadOptions(), kv_));
  if (!reverse) {
    it->Seek(slice(start));
    // Seek lands on the start key itself if it exists, or else on the next one, so only an exact
    // match is stepped over.
    if (it->Valid() && view(it->key()) == start) it->Next();
  } else if (start.empty()) {
    it->SeekToLast();
  } else {
    // SeekForPrev finds the last key at or before the start, the mirror image of the forward case.
    it->SeekForPrev(slice(start));
    if (it->Valid() && view(it->key()) == start) it->Prev();
  }
  for (uint64_t n = 0; it->Valid() && n < limit; reverse ? it->Prev() : it->Next(), ++n) {
    const std::string_view key = view(it->key());
    if (!end.empty() && (reverse ? key < end : key > end)) break;
    if (!list.add(key) || (withValues && !list.add(view(it->value())))) break;
  }
  // An iterator also becomes invalid on a read error, so without this check a failed scan would
  // look like a complete one.
  if (!it->status().ok()) return error("read failed: " + it->status().ToString());
  return list.take();
}

Reply Database::keys(const Args& a) { return kvScanImpl(a, false, false); }
Reply Database::scan(const Args& a) { return kvScanImpl(a, false, true); }
Reply Database::rscan(const Args& a) { return kvScanImpl(a, true, true); }

Reply Database::multi_get(const Args& a) {
  ListReply list;
  // One clock reading serves all the keys, so they are judged at the same moment.
  const int64_t now = nowMs();
  for (std::string_view key : a) {
    std::string value;
    const rocksdb::Status s = db_->Get(rocksdb::ReadOptions(), kv_, slice(key), &value);
    // Missing keys are left out of the answer, which is why each value comes with its key.
    if (s.IsNotFound() || (s.ok() && isExpired(key, now))) continue;
    if (!s.ok()) return error("read failed: " + s.ToString());
    if (!list.add(key) || !list.add(value)) break;
  }
  return list.take();
}

Reply Database::multi_set(const Args& a) {
  if (a.size() % 2 != 0) return clientError("wrong number of arguments");
  rocksdb::WriteBatch batch;
  for (std::size_t i = 0; i < a.size(); i += 2) {
    // Returning here drops the batch, so one empty key means that none of the pairs is stored.
    // With a repeated key the last pair wins.
    if (a[i].empty()) return clientError("empty key");
    batch.Put(kv_, slice(a[i]), slice(a[i + 1]));
    if (mayHaveExpiries_) clearExpiry(db_, expire_, a[i], &batch);
  }
  Reply reply = ok(std::to_string(a.size() / 2));
  write(batch, &reply);
  return reply;
}

Reply Database::multi_del(const Args& a) {
  rocksdb::WriteBatch batch;
  for (std::string_view key : a) {
    batch.Delete(kv_, slice(key));
    if (mayHaveExpiries_) clearExpiry(db_, expire_, key, &batch);
  }
  // Counts the keys named in the request, including missing and repeated ones.
  Reply reply = ok(std::to_string(a.size()));
  write(batch, &reply);
  return reply;
}

// Replies with the `count` given by the caller; nothing is counted here. The elements and the meta
// record go in one write, so the count cannot outlive the elements.
Reply Database::clearPrefix(rocksdb::ColumnFamilyHandle* cf, const std::string& prefix, const std::string& metaKey,
                            bool zsetScores, int64_t count) {
  // Range deletions keep clearing a large container one atomic write of constant size.
  const std::string upper = prefixSuccessor(prefix);
  rocksdb::WriteBatch batch;
  // The upper end is exclusive, so `upper` has to sort after every key that starts with the
  // prefix.
  batch.DeleteRange(cf, prefix, upper);
  if (zsetScores) batch.DeleteRange(zscore_, prefix, upper);
  batch.Delete(meta_, metaKey);
  Reply reply = ok(std::to_string(count));
  write(batch, &reply);
  return reply;
}

}  // namespace ssdbserver
