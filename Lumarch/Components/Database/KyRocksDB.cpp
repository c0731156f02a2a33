#include "Lumarch/Components/Database/KyRocksDB.h"

#include <rocksdb/db.h>
#include <rocksdb/env.h>
#include <rocksdb/filter_policy.h>
#include <rocksdb/table.h>
#include <rocksdb/options.h>
#include <rocksdb/write_batch.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <system_error>
#include <thread>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Database/DataStoreageCompatProtocol.h"
#include "Lumarch/Components/Database/RocksDBLogs.h"
#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"

namespace {

constexpr const char* kRocksErrorDomain = "RocksDB";

// A store that failed a write is reopened only once the disk has at least this much free: the open writes a new
// log, manifest and options file, and then writes out what it recovered.
constexpr std::uint64_t kFreeBytesToReopen = 4u << 20;

std::atomic<rocksdb::Env*> gEnvForTesting{nullptr};

// Keys end at their first NUL, as C strings would.
rocksdb::Slice keySlice(std::string_view key) {
  const auto nul = key.find('\0');
  if (nul != std::string_view::npos) key = key.substr(0, nul);
  return rocksdb::Slice(key.data(), key.size());
}

std::string printableKey(std::string_view key) {
  const auto s = keySlice(key);
  return std::string(s.data(), s.size());
}

}  // namespace

// States of the handle (see the header):
//   Writable --a write fails with an I/O error--> WritesFailed (writes refused without reaching RocksDB; reads go on)
//   WritesFailed --a write finds the disk with room again: close and reopen--> Writable
//   WritesFailed --the reopen fails--> Closed (no handle: reads find nothing, writes refused) --next write--> reopen
// RocksDB's own way back, DB::Resume(), is not used: after a failed write to the log it goes on writing to the same
// log writer, which remembers its error; every later write then fails, and a build with assertions aborts on it.
struct KyRocksDB::Impl {
  rocksdb::Options options;
  // Taken shared by every operation on the handle, exclusively to replace it (the reopen after a failed write).
  std::shared_mutex handleMu;
  std::unique_ptr<rocksdb::DB> db;  // guarded by handleMu; null only after a reopen that failed
  std::atomic<bool> holdsRecoveredRecords{false};  // set by the open, cleared by flushRecoveredRecords()
  std::atomic<bool> writesFailed{false};           // WritesFailed or Closed
  std::mutex handlerMu;                            // guards the handler below
  WriteFailureHandler writeFailureHandler;
};

namespace {

// Opens `path` with `options`; null with the status when it cannot.
std::unique_ptr<rocksdb::DB> openHandle(const rocksdb::Options& options, const std::string& path, rocksdb::Status* status) {
  rocksdb::DB* raw = nullptr;
  try {
    *status = rocksdb::DB::Open(options, path, &raw);
  } catch (const std::exception& e) {
    *status = rocksdb::Status::IOError(e.what());
  }
  if (!status->ok() || raw == nullptr) {
    delete raw;
    if (status->ok()) *status = rocksdb::Status::IOError("no handle");
    return nullptr;
  }
  std::unique_ptr<rocksdb::DB> db(raw);
  if (!options.track_and_verify_wals_in_manifest) rocksdblogs::removeEmptyOlderWriteAheadLogs(*db, path);
  return db;
}

// RocksDB's answer when another process holds the store's LOCK file (one in this process answers otherwise).
bool heldByAnotherProcess(const rocksdb::Status& s) {
  return s.IsIOError() && s.ToString().find("While lock file") != std::string::npos;
}

constexpr auto kLockWait = std::chrono::seconds(10);
constexpr auto kLockRetryStep = std::chrono::milliseconds(50);

bool holdsRecords(rocksdb::DB& db) {
  std::uint64_t recovered = 0;
  return db.GetIntProperty(rocksdb::DB::Properties::kNumEntriesActiveMemTable, &recovered) && recovered > 0;
}

// A failed write that leaves the handle unfit for more: RocksDB stops taking writes after an I/O error on its log
// or its files (a full disk, a failing one) until it is reopened.
bool stopsWrites(const rocksdb::Status& s) { return s.IsIOError() || s.IsCorruption(); }

}  // namespace

KyRocksDB::KyRocksDB(std::string path, std::unique_ptr<Impl> impl) : path_(std::move(path)), impl_(std::move(impl)) {}

KyRocksDB::~KyRocksDB() {
  if (impl_ && impl_->db) {
    flushRecoveredRecords();
    const auto s = impl_->db->Close();
    if (!s.ok()) KyLogWarn("Closing the database at %s: %s", path_.c_str(), s.ToString().c_str());
  }
}

void KyRocksDB::setEnvForTesting(rocksdb::Env* env) { gEnvForTesting = env; }

void KyRocksDB::setWriteFailureHandler(WriteFailureHandler handler) {
  std::lock_guard lock(impl_->handlerMu);
  impl_->writeFailureHandler = std::move(handler);
}

bool KyRocksDB::writesFailed() const { return impl_->writesFailed.load(); }

void KyRocksDB::noteFailedWrite(const rocksdb::Status& s) {
  if (!stopsWrites(s)) return;
  if (impl_->writesFailed.exchange(true)) return;  // told once per failure, until a reopen succeeds
  KyLogError("The key-value database at %s takes no more writes until it is reopened: %s", path_.c_str(),
             s.ToString().c_str());
  WriteFailureHandler handler;
  {
    std::lock_guard lock(impl_->handlerMu);
    handler = impl_->writeFailureHandler;
  }
  if (handler) handler(s.IsNoSpace() || s.subcode() == rocksdb::Status::kSpaceLimit);
}

bool KyRocksDB::readyForWrites() {
  if (!impl_->writesFailed.load()) return true;
  std::unique_lock lock(impl_->handleMu);
  if (!impl_->writesFailed.load()) return true;  // another writer reopened it meanwhile
  std::uint64_t freeBytes = 0;
  if (impl_->options.env->GetFreeSpace(path_, &freeBytes).ok() && freeBytes < kFreeBytesToReopen) return false;
  if (impl_->db) {
    // What the handle holds in memory is in its log already; the reopen reads it back.
    const auto closed = impl_->db->Close();
    if (!closed.ok()) KyLogWarn("Closing the database at %s after a failed write: %s", path_.c_str(), closed.ToString().c_str());
    impl_->db.reset();
  }
  rocksdb::Status s;
  impl_->db = openHandle(impl_->options, path_, &s);
  if (!impl_->db) {
    KyLogError("Cannot reopen the key-value database at %s: %s", path_.c_str(), s.ToString().c_str());
    return false;
  }
  // The records read back from the logs go to a table file at once: the log that the failed write cut short is
  // then no longer needed by any later open.
  rocksdb::FlushOptions flush;
  flush.wait = true;
  s = holdsRecords(*impl_->db) ? impl_->db->Flush(flush) : rocksdb::Status::OK();
  if (!s.ok()) {
    KyLogError("The reopened database at %s cannot write out its records: %s", path_.c_str(), s.ToString().c_str());
    return false;  // still failed: the next write tries again
  }
  impl_->holdsRecoveredRecords = false;
  impl_->writesFailed = false;
  KyLogInfo("The key-value database at %s takes writes again", path_.c_str());
  return true;
}

std::unique_ptr<KyRocksDB> KyRocksDB::databaseAtPath(const std::string& path, platform::Error* error) {
  auto impl = std::make_unique<Impl>();
  // Four background jobs, one flush and three compactions at most, each on a thread of its own that RocksDB starts
  // at the open: a photo store's writes come in small batches, and more threads cost each launch processor time
  // (twelve more about a millisecond and a half on one core). Not IncreaseParallelism(4): it starts a fourth
  // compaction thread that these limits never give work.
  impl->options.max_background_jobs = 4;
  // The open reads every table file's index (all files stay open), by default on fifteen threads it starts for the
  // purpose whatever the number of files: a photo store holds a handful of files of up to 64 MB, read here in turn.
  impl->options.max_file_opening_threads = 1;
  impl->options.OptimizeLevelStyleCompaction(536870912);
  impl->options.create_if_missing = true;
  // RocksDB reserves each new write-ahead log at a little over the write buffer (128 MiB here) and each manifest
  // at 4 MiB: a store of a few kilobytes would hold well over 100 MB of a laptop's disk. The files grow as written.
  impl->options.allow_fallocate = false;
  // A filter over the keys in memory: a look-up of a key never written since the last flush (a new photo's record,
  // the usual case on a first visit) skips the walk through the write buffer. In memory only, so the files on disk
  // stay as they were. 168 KB for the 128 MiB buffer: about ten bits a key for 130,000 keys in the buffer, with
  // under 1% false hits up to there (4% at 200,000). Each new buffer clears its whole filter at once, and the
  // store's open makes one before the first window's reads: at eight times this size that was some 330 page
  // faults of every launch.
  impl->options.memtable_prefix_bloom_size_ratio = 0.00125;
  impl->options.memtable_whole_key_filtering = true;
  // The same for the files: each table file written from now on carries a Bloom filter of its keys (10 bits a key,
  // about 1% false hits), so a look-up of a missing key (a group never marked, a file never hashed) reads no block of
  // that file. The filter is an optional block of the standard table format: older builds and any RocksDB read these
  // files and simply skip it, and files written without one are read as before.
  rocksdb::BlockBasedTableOptions table;
  table.filter_policy.reset(rocksdb::NewBloomFilterPolicy(10));
  impl->options.table_factory.reset(rocksdb::NewBlockBasedTableFactory(table));
  // Each open starts a new info log and keeps the last one aside: a few are enough to read what happened.
  impl->options.keep_log_file_num = 8;
  // Records a previous run wrote after its last flush are replayed from its write-ahead logs into memory, and those
  // logs are kept until they are flushed, instead of the open writing them out as a table file and syncing it
  // (with a new manifest) before it returns: the program's first reads wait for the open.
  // flushRecoveredRecords() writes them out later; until then a crash recovers them from the same logs again.
  impl->options.avoid_flush_during_recovery = true;
  if (rocksdb::Env* env = gEnvForTesting.load()) impl->options.env = env;
  rocksdb::Status s;
  impl->db = openHandle(impl->options, path, &s);
  // A copy of the program started right after the last one quit finds the store still locked by it while it ends:
  // the open tries again for a while instead of running the whole session without its store.
  for (auto waited = std::chrono::milliseconds(0); !impl->db && heldByAnotherProcess(s) && waited < kLockWait;
       waited += kLockRetryStep) {
    std::this_thread::sleep_for(kLockRetryStep);
    impl->db = openHandle(impl->options, path, &s);
  }
  if (!impl->db) {
    const std::string text = s.ToString();
    KyLogError("Cannot open the key-value database at %s: %s", path.c_str(), text.c_str());
    if (error) *error = platform::Error(kRocksErrorDomain, static_cast<std::int64_t>(s.code()), text);
    return nullptr;
  }
  impl->holdsRecoveredRecords = holdsRecords(*impl->db);
  return std::unique_ptr<KyRocksDB>(new KyRocksDB(path, std::move(impl)));
}

std::optional<platform::Data> KyRocksDB::archivedDataForStore(const platform::Value& object, platform::Error* error) {
  DataStoreArchiverDelegate delegate;
  platform::KeyedArchiver archiver;
  archiver.setDelegate(&delegate);
  archiver.encodeObject(object, platform::KeyedArchiver::kRootKey);
  if (!archiver.finishEncoding()) {
    if (error) *error = archiver.error();
    return std::nullopt;
  }
  return archiver.encodedData();
}

bool KyRocksDB::setNSData(const std::optional<platform::Data>& data, std::string_view key) {
  if (!readyForWrites()) {
    KyLogError("Key-value %s of \"%s\" refused: the database takes no writes", data ? "put" : "delete",
               printableKey(key).c_str());
    return false;
  }
  rocksdb::Status s;
  {
    std::shared_lock lock(impl_->handleMu);
    if (!impl_->db) {
      s = rocksdb::Status::IOError("the database is closed");
    } else if (data) {
      s = impl_->db->Put(rocksdb::WriteOptions(), keySlice(key),
                         rocksdb::Slice(reinterpret_cast<const char*>(data->data()), data->size()));
    } else {
      s = impl_->db->Delete(rocksdb::WriteOptions(), keySlice(key));
    }
  }
  if (!s.ok()) {
    KyLogError("Key-value %s of \"%s\" failed: %s", data ? "put" : "delete", printableKey(key).c_str(),
               s.ToString().c_str());
    noteFailedWrite(s);
    return false;
  }
  return true;
}

bool KyRocksDB::setNSDataForKeys(const std::vector<Write>& writes) {
  if (writes.empty()) return true;
  if (writes.size() == 1) return setNSData(writes[0].second, writes[0].first);
  // In key order (the store's byte order; a key written twice keeps its order): the write buffer then inserts
  // each key next to the one before instead of searching for its place from the top.
  std::vector<std::size_t> order(writes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return keySlice(writes[a].first).compare(keySlice(writes[b].first)) < 0;
  });
  rocksdb::WriteBatch batch;
  rocksdb::Status s;
  for (const std::size_t i : order) {
    const auto& [key, data] = writes[i];
    s = data ? batch.Put(keySlice(key), rocksdb::Slice(reinterpret_cast<const char*>(data->data()), data->size()))
             : batch.Delete(keySlice(key));
    if (!s.ok()) break;
  }
  if (s.ok() && !readyForWrites()) {
    KyLogError("Key-value write of %zu keys (from \"%s\") refused: the database takes no writes", writes.size(),
               printableKey(writes.front().first).c_str());
    return false;
  }
  if (s.ok()) {
    std::shared_lock lock(impl_->handleMu);
    s = impl_->db ? impl_->db->Write(rocksdb::WriteOptions(), &batch) : rocksdb::Status::IOError("the database is closed");
  }
  if (!s.ok()) {
    KyLogError("Key-value write of %zu keys (from \"%s\") failed: %s", writes.size(),
               printableKey(writes.front().first).c_str(), s.ToString().c_str());
    noteFailedWrite(s);
    return false;
  }
  return true;
}

namespace {

// The stored bytes of `key`, pinned where RocksDB holds them (no copy); false when missing or unreadable.
bool getPinned(rocksdb::DB* db, std::string_view key, rocksdb::PinnableSlice* value) {
  if (!db) return false;
  const auto s = db->Get(rocksdb::ReadOptions(), db->DefaultColumnFamily(), keySlice(key), value);
  if (!s.ok()) {
    if (!s.IsNotFound()) KyLogError("Key-value get of \"%s\" failed: %s", printableKey(key).c_str(), s.ToString().c_str());
    return false;
  }
  return true;
}

}  // namespace

std::optional<platform::Data> KyRocksDB::dataForKey(std::string_view key) const {
  rocksdb::PinnableSlice value;
  std::shared_lock lock(impl_->handleMu);
  if (!getPinned(impl_->db.get(), key, &value)) return std::nullopt;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(value.data());
  return platform::Data(bytes, bytes + value.size());
}

bool KyRocksDB::setObject(const platform::Value& object, std::string_view key) {
  if (object.isNull()) return setNSData(std::nullopt, key);
  platform::Error error;
  auto data = archivedDataForStore(object, &error);
  if (!data) {
    KyLogError("Not stored under \"%s\": %s", printableKey(key).c_str(), error.description().c_str());
    return false;
  }
  return setNSData(*data, key);
}

namespace {

// The root of the archive in `data`, which `buffer` may back (see objectForKey); null, logged, when unreadable.
platform::Value decodedObject(std::string_view key, rocksdb::PinnableSlice& data, std::shared_ptr<std::string> buffer) {
  // The reader takes the buffer over (`data` never touches it again: it only lets go of pinned blocks).
  std::shared_ptr<const void> owner;
  if (!data.IsPinned() && data.data() == buffer->data()) owner = std::move(buffer);
  platform::Error error;
  platform::Value v = platform::KeyedUnarchiver::unarchiveObject(
      std::move(owner),
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), &error);
  if (v.isNull() && !error.message.empty())
    KyLogError("Stored value under \"%s\" is not a readable archive: %s", printableKey(key).c_str(),
               error.description().c_str());
  return v;
}

}  // namespace

platform::Value KyRocksDB::objectForKey(std::string_view key) const {
  // Read where the store puts the bytes: a value the store copies out lands in `buffer`, which parts of the record
  // read later (its image header) then share; a value pinned in the store's own blocks is copied by the reader
  // if it needs to keep one, since the slice is released on return.
  auto buffer = std::make_shared<std::string>();
  rocksdb::PinnableSlice data(buffer.get());
  // Held while the bytes are read: they may lie in the handle's own blocks, which a reopen would free.
  std::shared_lock lock(impl_->handleMu);
  if (!getPinned(impl_->db.get(), key, &data)) return nullptr;
  return decodedObject(key, data, std::move(buffer));
}

namespace {

// Looks `keys` up in one MultiGet, each into its slot of `values`; `found` is told each key found (the failures other
// than a missing key are logged).
void multiGet(rocksdb::DB* db, const std::vector<std::string>& keys, std::vector<rocksdb::PinnableSlice>& values,
              const std::function<void(std::size_t)>& found) {
  if (!db) return;
  std::vector<rocksdb::Slice> slices;
  slices.reserve(keys.size());
  for (const auto& k : keys) slices.push_back(keySlice(k));
  std::vector<rocksdb::Status> statuses(keys.size());
  db->MultiGet(rocksdb::ReadOptions(), db->DefaultColumnFamily(), keys.size(), slices.data(), values.data(),
               statuses.data());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (statuses[i].ok()) {
      found(i);
    } else if (!statuses[i].IsNotFound()) {
      KyLogError("Key-value get of \"%s\" failed: %s", printableKey(keys[i]).c_str(), statuses[i].ToString().c_str());
    }
  }
}

}  // namespace

std::vector<platform::Value> KyRocksDB::objectsForKeys(const std::vector<std::string>& keys) const {
  std::vector<platform::Value> out(keys.size());
  if (keys.empty()) return out;
  std::vector<std::shared_ptr<std::string>> buffers;
  std::vector<rocksdb::PinnableSlice> values;
  buffers.reserve(keys.size());
  values.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    buffers.push_back(std::make_shared<std::string>());
    values.emplace_back(buffers.back().get());
  }
  std::shared_lock lock(impl_->handleMu);
  multiGet(impl_->db.get(), keys, values,
           [&](std::size_t i) { out[i] = decodedObject(keys[i], values[i], std::move(buffers[i])); });
  return out;
}

std::vector<std::optional<platform::Data>> KyRocksDB::dataForKeys(const std::vector<std::string>& keys) const {
  std::vector<std::optional<platform::Data>> out(keys.size());
  if (keys.empty()) return out;
  std::vector<rocksdb::PinnableSlice> values(keys.size());
  std::shared_lock lock(impl_->handleMu);
  multiGet(impl_->db.get(), keys, values, [&](std::size_t i) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(values[i].data());
    out[i].emplace(bytes, bytes + values[i].size());
  });
  return out;
}

bool KyRocksDB::removeObjectForKey(std::string_view key) { return setNSData(std::nullopt, key); }

bool KyRocksDB::setInt32(std::int32_t value, std::string_view key) {
  const auto u = static_cast<std::uint32_t>(value);
  const platform::Data bytes{static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
                             static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
  return setNSData(bytes, key);
}

std::int32_t KyRocksDB::int32ForKey(std::string_view key) const { return storedInt32ForKey(key).value_or(0); }

std::optional<std::int32_t> KyRocksDB::storedInt32ForKey(std::string_view key) const {
  std::string value;
  {
    std::shared_lock lock(impl_->handleMu);
    if (!impl_->db || !impl_->db->Get(rocksdb::ReadOptions(), keySlice(key), &value).ok()) return std::nullopt;
  }
  return int32FromStoredBytes({reinterpret_cast<const std::uint8_t*>(value.data()), value.size()});
}

std::int32_t KyRocksDB::int32FromStoredBytes(std::span<const std::uint8_t> bytes) {
  std::uint32_t u = 0;
  const std::size_t n = bytes.size() < 4 ? bytes.size() : 4;
  for (std::size_t i = 0; i < n; ++i) u |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
  return static_cast<std::int32_t>(u);
}

bool KyRocksDB::removeInRangeFromKey(std::string_view fromKey, std::string_view toKey) {
  if (!readyForWrites()) {
    KyLogError("Key-value range delete refused: the database takes no writes");
    return false;
  }
  rocksdb::Status s;
  {
    std::shared_lock lock(impl_->handleMu);
    s = impl_->db ? impl_->db->DeleteRange(rocksdb::WriteOptions(), impl_->db->DefaultColumnFamily(),
                                           keySlice(fromKey), keySlice(toKey))
                  : rocksdb::Status::IOError("the database is closed");
  }
  if (!s.ok()) {
    KyLogError("Key-value range delete failed: %s", s.ToString().c_str());
    noteFailedWrite(s);
  }
  return s.ok();
}

bool KyRocksDB::compactRangeFromKey(std::string_view fromKey, std::string_view toKey) {
  const auto from = keySlice(fromKey);
  const auto to = keySlice(toKey);
  std::shared_lock lock(impl_->handleMu);
  if (!impl_->db) return false;
  const auto s = impl_->db->CompactRange(rocksdb::CompactRangeOptions(), &from, &to);
  if (!s.ok()) KyLogError("Key-value range compaction failed: %s", s.ToString().c_str());
  return s.ok();
}

bool KyRocksDB::hasKeyInRange(std::string_view fromKey, std::string_view toKey) const {
  const auto to = keySlice(toKey);
  rocksdb::ReadOptions options;
  options.iterate_upper_bound = &to;
  std::shared_lock lock(impl_->handleMu);
  if (!impl_->db) return false;
  std::unique_ptr<rocksdb::Iterator> it(impl_->db->NewIterator(options));
  it->Seek(keySlice(fromKey));
  if (it->Valid()) return true;
  if (!it->status().ok()) {
    KyLogError("Key-value range look-up failed: %s", it->status().ToString().c_str());
    return true;
  }
  return false;
}

void KyRocksDB::flushRecoveredRecords() {
  if (!impl_->holdsRecoveredRecords.exchange(false)) return;
  flushDB();
}

void KyRocksDB::flushDB() {
  rocksdb::FlushOptions options;
  options.wait = true;
  std::shared_lock lock(impl_->handleMu);
  if (!impl_->db) return;
  const auto s = impl_->db->Flush(options);
  if (!s.ok()) KyLogError("Key-value flush failed: %s", s.ToString().c_str());
}
