#include "Lumarch/Components/Database/KyRocksDB.h"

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
#include "Lumarch/Components/Database/KyRocksDBHandle.h"
#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"
#include "platform/foundation/SharedLibrary.h"
#include "platform/system/ProgramModule.h"

namespace {

constexpr const char* kRocksErrorDomain = "RocksDB";
constexpr const char* kModuleErrorDomain = "KyRocksDB";

// A store that failed a write is reopened only once the disk has at least this much free: the open writes a new
// log, manifest and options file, and then writes out what it recovered.
constexpr std::uint64_t kFreeBytesToReopen = 4u << 20;

std::atomic<rocksdb::Env*> gEnvForTesting{nullptr};

// Keys end at their first NUL, as C strings would.
std::string_view keySlice(std::string_view key) {
  const auto nul = key.find('\0');
  return nul == std::string_view::npos ? key : key.substr(0, nul);
}

std::string printableKey(std::string_view key) { return std::string(keySlice(key)); }

KyRocksDBStatus closedStatus() {
  KyRocksDBStatus s;
  s.ok = false;
  s.ioError = true;
  s.text = "IO error: the database is closed";
  return s;
}

std::span<const std::uint8_t> bytesOf(const platform::Data& data) { return {data.data(), data.size()}; }

// The module's functions, opened with the first database, once per process; null (logged once) when the module
// cannot be opened, `error` then saying why.
const KyRocksDBFunctions* rocksDBModule(std::string* error) {
  return platform::loadedLibraryTable<KyRocksDBFunctions>(
      [](std::string* why) -> std::unique_ptr<KyRocksDBFunctions> {
        // RocksDB's own references (most of its 24,000) are looked up in it first, and its functions bound on first
        // call, as they were when the program linked it: a store opened before the first paint (a folder of photos
        // in the first frame) then costs what it did.
        const auto entry = platform::programModuleEntry<KyRocksDBFunctionsEntry>(
            "key-value store", kKyRocksDBModuleFile, kKyRocksDBFunctionsSymbol, why,
            platform::SharedLibrary::Binding::kLazyOwnFirst);
        if (!entry) return nullptr;
        return std::make_unique<KyRocksDBFunctions>(*entry());
      },
      [](const std::string& why) { KyLogError("No key-value database can be opened: %s", why.c_str()); }, error);
}

}  // namespace

// States of the handle (see the header):
//   Writable --a write fails with an I/O error--> WritesFailed (writes refused without reaching RocksDB; reads go on)
//   WritesFailed --a write finds the disk with room again: close and reopen--> Writable
//   WritesFailed --the reopen fails--> Closed (no handle: reads find nothing, writes refused) --next write--> reopen
// RocksDB's own way back, DB::Resume(), is not used: after a failed write to the log it goes on writing to the same
// log writer, which remembers its error; every later write then fails, and a build with assertions aborts on it.
struct KyRocksDB::Impl {
  const KyRocksDBFunctions* rocks = nullptr;  // the module's
  rocksdb::Env* env = nullptr;                // the tests' environment at the open, for the reopen; null: RocksDB's
  // Taken shared by every operation on the handle, exclusively to replace it (the reopen after a failed write).
  std::shared_mutex handleMu;
  std::unique_ptr<KyRocksDBHandle> db;  // guarded by handleMu; null only after a reopen that failed
  std::atomic<bool> holdsRecoveredRecords{false};  // set by the open, cleared by flushRecoveredRecords()
  std::atomic<bool> writesFailed{false};           // WritesFailed or Closed
  std::mutex handlerMu;                            // guards the handler below
  WriteFailureHandler writeFailureHandler;

  std::unique_ptr<KyRocksDBHandle> open(const std::string& path, KyRocksDBStatus* status) const {
    return std::unique_ptr<KyRocksDBHandle>(rocks->open(path, env, status));
  }
};

namespace {

// RocksDB's answer when another process holds the store's LOCK file (one in this process answers otherwise).
bool heldByAnotherProcess(const KyRocksDBStatus& s) {
  return s.ioError && s.text.find("While lock file") != std::string::npos;
}

constexpr auto kLockWait = std::chrono::seconds(10);
constexpr auto kLockRetryStep = std::chrono::milliseconds(50);

// A failed write that leaves the handle unfit for more: RocksDB stops taking writes after an I/O error on its log
// or its files (a full disk, a failing one) until it is reopened.
bool stopsWrites(const KyRocksDBStatus& s) { return s.ioError || s.corruption; }

}  // namespace

KyRocksDB::KyRocksDB(std::string path, std::unique_ptr<Impl> impl) : path_(std::move(path)), impl_(std::move(impl)) {}

KyRocksDB::~KyRocksDB() {
  if (impl_ && impl_->db) {
    flushRecoveredRecords();
    const auto s = impl_->db->close();
    if (!s.ok) KyLogWarn("Closing the database at %s: %s", path_.c_str(), s.text.c_str());
  }
}

void KyRocksDB::setEnvForTesting(rocksdb::Env* env) { gEnvForTesting = env; }

void KyRocksDB::setWriteFailureHandler(WriteFailureHandler handler) {
  std::lock_guard lock(impl_->handlerMu);
  impl_->writeFailureHandler = std::move(handler);
}

bool KyRocksDB::writesFailed() const { return impl_->writesFailed.load(); }

void KyRocksDB::noteFailedWrite(const KyRocksDBStatus& s) {
  if (!stopsWrites(s)) return;
  if (impl_->writesFailed.exchange(true)) return;  // told once per failure, until a reopen succeeds
  KyLogError("The key-value database at %s takes no more writes until it is reopened: %s", path_.c_str(),
             s.text.c_str());
  WriteFailureHandler handler;
  {
    std::lock_guard lock(impl_->handlerMu);
    handler = impl_->writeFailureHandler;
  }
  if (handler) handler(s.noSpace);
}

bool KyRocksDB::readyForWrites() {
  if (!impl_->writesFailed.load()) return true;
  std::unique_lock lock(impl_->handleMu);
  if (!impl_->writesFailed.load()) return true;  // another writer reopened it meanwhile
  if (const auto freeBytes = impl_->rocks->freeSpace(path_, impl_->env); freeBytes && *freeBytes < kFreeBytesToReopen)
    return false;
  if (impl_->db) {
    // What the handle holds in memory is in its log already; the reopen reads it back.
    const auto closed = impl_->db->close();
    if (!closed.ok) KyLogWarn("Closing the database at %s after a failed write: %s", path_.c_str(), closed.text.c_str());
    impl_->db.reset();
  }
  KyRocksDBStatus s;
  impl_->db = impl_->open(path_, &s);
  if (!impl_->db) {
    KyLogError("Cannot reopen the key-value database at %s: %s", path_.c_str(), s.text.c_str());
    return false;
  }
  // The records read back from the logs go to a table file at once: the log that the failed write cut short is
  // then no longer needed by any later open.
  s = impl_->db->holdsRecords() ? impl_->db->flush() : KyRocksDBStatus();
  if (!s.ok) {
    KyLogError("The reopened database at %s cannot write out its records: %s", path_.c_str(), s.text.c_str());
    return false;  // still failed: the next write tries again
  }
  impl_->holdsRecoveredRecords = false;
  impl_->writesFailed = false;
  KyLogInfo("The key-value database at %s takes writes again", path_.c_str());
  return true;
}

std::unique_ptr<KyRocksDB> KyRocksDB::databaseAtPath(const std::string& path, platform::Error* error) {
  auto impl = std::make_unique<Impl>();
  std::string why;
  impl->rocks = rocksDBModule(&why);
  if (!impl->rocks) {
    KyLogError("Cannot open the key-value database at %s: %s", path.c_str(), why.c_str());
    if (error) *error = platform::Error(kModuleErrorDomain, 1, "the key-value store's module is missing: " + why);
    return nullptr;
  }
  impl->env = gEnvForTesting.load();
  KyRocksDBStatus s;
  impl->db = impl->open(path, &s);
  // A copy of the program started right after the last one quit finds the store still locked by it while it ends:
  // the open tries again for a while instead of running the whole session without its store.
  for (auto waited = std::chrono::milliseconds(0); !impl->db && heldByAnotherProcess(s) && waited < kLockWait;
       waited += kLockRetryStep) {
    std::this_thread::sleep_for(kLockRetryStep);
    impl->db = impl->open(path, &s);
  }
  if (!impl->db) {
    KyLogError("Cannot open the key-value database at %s: %s", path.c_str(), s.text.c_str());
    if (error) *error = platform::Error(kRocksErrorDomain, s.code, s.text);
    return nullptr;
  }
  impl->holdsRecoveredRecords = impl->db->holdsRecords();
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
  KyRocksDBStatus s;
  {
    std::shared_lock lock(impl_->handleMu);
    if (!impl_->db) {
      s = closedStatus();
    } else if (data) {
      s = impl_->db->put(keySlice(key), bytesOf(*data));
    } else {
      s = impl_->db->remove(keySlice(key));
    }
  }
  if (!s.ok) {
    KyLogError("Key-value %s of \"%s\" failed: %s", data ? "put" : "delete", printableKey(key).c_str(),
               s.text.c_str());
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
    return keySlice(writes[a].first) < keySlice(writes[b].first);
  });
  std::vector<KyRocksDBHandle::Write> batch;
  batch.reserve(writes.size());
  for (const std::size_t i : order) {
    const auto& [key, data] = writes[i];
    batch.emplace_back(keySlice(key), data ? std::optional(bytesOf(*data)) : std::nullopt);
  }
  if (!readyForWrites()) {
    KyLogError("Key-value write of %zu keys (from \"%s\") refused: the database takes no writes", writes.size(),
               printableKey(writes.front().first).c_str());
    return false;
  }
  KyRocksDBStatus s;
  {
    std::shared_lock lock(impl_->handleMu);
    s = impl_->db ? impl_->db->write(batch) : closedStatus();
  }
  if (!s.ok) {
    KyLogError("Key-value write of %zu keys (from \"%s\") failed: %s", writes.size(),
               printableKey(writes.front().first).c_str(), s.text.c_str());
    noteFailedWrite(s);
    return false;
  }
  return true;
}

namespace {

// Logs a failed look-up (a missing key is no failure).
void noteFailedRead(std::string_view key, const KyRocksDBStatus& s) {
  if (!s.ok && !s.notFound) KyLogError("Key-value get of \"%s\" failed: %s", printableKey(key).c_str(), s.text.c_str());
}

}  // namespace

std::optional<platform::Data> KyRocksDB::dataForKey(std::string_view key) const {
  std::optional<platform::Data> out;
  std::shared_lock lock(impl_->handleMu);
  if (!impl_->db) return out;
  noteFailedRead(key, impl_->db->get(keySlice(key), nullptr, [&](std::span<const std::uint8_t> bytes, bool) {
    out.emplace(bytes.begin(), bytes.end());
  }));
  return out;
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

// The root of the archive in `bytes`; when `inBuffer`, the bytes lie in `buffer`, which the reader then takes over
// (see objectForKey). Null, logged, when unreadable.
platform::Value decodedObject(std::string_view key, std::span<const std::uint8_t> bytes, bool inBuffer,
                              std::shared_ptr<std::string> buffer) {
  std::shared_ptr<const void> owner;
  if (inBuffer) owner = std::move(buffer);
  platform::Error error;
  platform::Value v = platform::KeyedUnarchiver::unarchiveObject(std::move(owner), bytes, &error);
  if (v.isNull() && !error.message.empty())
    KyLogError("Stored value under \"%s\" is not a readable archive: %s", printableKey(key).c_str(),
               error.description().c_str());
  return v;
}

}  // namespace

platform::Value KyRocksDB::objectForKey(std::string_view key) const {
  // Read where the store puts the bytes: a value the store copies out lands in `buffer`, which parts of the record
  // read later (its image header) then share; a value pinned in the store's own blocks is copied by the reader
  // if it needs to keep one, since the pin is released on return.
  auto buffer = std::make_shared<std::string>();
  platform::Value out;
  // Held while the bytes are read: they may lie in the handle's own blocks, which a reopen would free.
  std::shared_lock lock(impl_->handleMu);
  if (!impl_->db) return nullptr;
  noteFailedRead(key, impl_->db->get(keySlice(key), buffer.get(), [&](std::span<const std::uint8_t> bytes, bool inBuffer) {
    out = decodedObject(key, bytes, inBuffer, std::move(buffer));
  }));
  return out;
}

namespace {

// Looks `keys` up in one look-up of `db`, each read into its slot of `buffers` (empty: buffers of the look-up's
// own); `found` is told each key found (the failures other than a missing key are logged).
void multiGet(const KyRocksDBHandle* db, const std::vector<std::string>& keys,
              const std::vector<std::string*>& buffers,
              const std::function<void(std::size_t, std::span<const std::uint8_t>, bool)>& found) {
  if (!db) return;
  std::vector<std::string_view> slices;
  slices.reserve(keys.size());
  for (const auto& k : keys) slices.push_back(keySlice(k));
  db->multiGet(slices, buffers,
               [&](std::size_t i, const KyRocksDBStatus& s, std::span<const std::uint8_t> bytes, bool inBuffer) {
                 if (s.ok) {
                   found(i, bytes, inBuffer);
                 } else {
                   noteFailedRead(keys[i], s);
                 }
               });
}

}  // namespace

std::vector<platform::Value> KyRocksDB::objectsForKeys(const std::vector<std::string>& keys) const {
  std::vector<platform::Value> out(keys.size());
  if (keys.empty()) return out;
  std::vector<std::shared_ptr<std::string>> buffers;
  std::vector<std::string*> slots;
  buffers.reserve(keys.size());
  slots.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    buffers.push_back(std::make_shared<std::string>());
    slots.push_back(buffers.back().get());
  }
  std::shared_lock lock(impl_->handleMu);
  multiGet(impl_->db.get(), keys, slots, [&](std::size_t i, std::span<const std::uint8_t> bytes, bool inBuffer) {
    out[i] = decodedObject(keys[i], bytes, inBuffer, std::move(buffers[i]));
  });
  return out;
}

std::vector<std::optional<platform::Data>> KyRocksDB::dataForKeys(const std::vector<std::string>& keys) const {
  std::vector<std::optional<platform::Data>> out(keys.size());
  if (keys.empty()) return out;
  std::shared_lock lock(impl_->handleMu);
  multiGet(impl_->db.get(), keys, {}, [&](std::size_t i, std::span<const std::uint8_t> bytes, bool) {
    out[i].emplace(bytes.begin(), bytes.end());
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
  std::optional<std::int32_t> out;
  std::shared_lock lock(impl_->handleMu);
  if (!impl_->db) return out;
  impl_->db->get(keySlice(key), nullptr,
                 [&](std::span<const std::uint8_t> bytes, bool) { out = int32FromStoredBytes(bytes); });
  return out;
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
  KyRocksDBStatus s;
  {
    std::shared_lock lock(impl_->handleMu);
    s = impl_->db ? impl_->db->removeRange(keySlice(fromKey), keySlice(toKey)) : closedStatus();
  }
  if (!s.ok) {
    KyLogError("Key-value range delete failed: %s", s.text.c_str());
    noteFailedWrite(s);
  }
  return s.ok;
}

bool KyRocksDB::compactRangeFromKey(std::string_view fromKey, std::string_view toKey) {
  std::shared_lock lock(impl_->handleMu);
  if (!impl_->db) return false;
  const auto s = impl_->db->compactRange(keySlice(fromKey), keySlice(toKey));
  if (!s.ok) KyLogError("Key-value range compaction failed: %s", s.text.c_str());
  return s.ok;
}

bool KyRocksDB::hasKeyInRange(std::string_view fromKey, std::string_view toKey) const {
  std::shared_lock lock(impl_->handleMu);
  if (!impl_->db) return false;
  bool found = false;
  const auto s = impl_->db->hasKeyInRange(keySlice(fromKey), keySlice(toKey), &found);
  if (found) return true;
  if (!s.ok) {
    KyLogError("Key-value range look-up failed: %s", s.text.c_str());
    return true;
  }
  return false;
}

void KyRocksDB::flushRecoveredRecords() {
  if (!impl_->holdsRecoveredRecords.exchange(false)) return;
  flushDB();
}

void KyRocksDB::flushDB() {
  std::shared_lock lock(impl_->handleMu);
  if (!impl_->db) return;
  const auto s = impl_->db->flush();
  if (!s.ok) KyLogError("Key-value flush failed: %s", s.text.c_str());
}
