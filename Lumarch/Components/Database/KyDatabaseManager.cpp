#include "Lumarch/Components/Database/KyDatabaseManager.h"

#include <atomic>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <thread>

#include "Lumarch/Common/DirectoryLocations.h"
#include "Lumarch/Common/KyGlobalToast.h"
#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/Database/KyRocksDB.h"
#include "platform/foundation/ExitHold.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PrivateFolder.h"

namespace {
std::atomic<bool> gSharedStoreDisabled{false};
// Set once the program's static objects are being destroyed at exit. A shared store first asked for after that (a
// background job still running at exit) is made without a database: RocksDB's own statics go right after ours, and
// an open then crashed inside the library.
std::atomic<bool> gExiting{false};
struct ExitMark {
  ~ExitMark() { gExiting = true; }
} gExitMark;
}  // namespace

void KyDatabaseManager::disableSharedStore() { gSharedStoreDisabled = true; }

KyDatabaseManager& KyDatabaseManager::sharedDB() { return sharedStore(OpenMode::kNow); }

void KyDatabaseManager::openSharedStoreInBackground() { (void)sharedStore(OpenMode::kInBackground); }

KyDatabaseManager& KyDatabaseManager::sharedStore(OpenMode mode) {
  // Made by the first call, in that call's mode. Never destroyed: queued writes and late readers (exit handlers)
  // must not meet a closed store.
  static KyDatabaseManager* shared =
      new KyDatabaseManager(gSharedStoreDisabled.load() || gExiting.load() ? std::string() : defaultPath(), mode);
  return *shared;
}

std::string KyDatabaseManager::defaultPath() {
  const auto support = DirectoryLocations::applicationSupportDirectory();
  if (!support) {
    KyLogError("No application support folder: the key-value database is not opened");
    return {};
  }
  const std::filesystem::path bundle = std::filesystem::path(*support) / kBundleFolderName;
  std::error_code ec;
  // Owner-only, the store's own folder included (RocksDB would make it with the usual mode): it keeps every photo's
  // record and faces. RocksDB reports a failure below.
  platform::createPrivateDirectories(bundle / kDatabaseFolderName, ec);
  return (bundle / kDatabaseFolderName).string();
}

KyDatabaseManager::KyDatabaseManager(std::string path, OpenMode mode)
    : queue_(platform::DispatchQueue::serial(kQueueLabel)) {
  KyExifInfoModel::registerClass();
  if (mode == OpenMode::kNow || path.empty()) {
    open(std::move(path));
    return;
  }
  opening_ = true;
  // Joined by the destructor's wait: the thread's last touch of this object is the signal under the lock. The
  // process's exit waits for the open too (RocksDB's statics go at exit).
  std::thread([this, path = std::move(path)]() mutable {
    platform::ExitHold hold;
    open(std::move(path));
  }).detach();
}

KyDatabaseManager::~KyDatabaseManager() {
  {
    std::unique_lock lock(mu_);
    waitForOpen(lock);
  }
  waitForQueuedWrites();
}

void KyDatabaseManager::open(std::string path) {
  std::shared_ptr<KyRocksDB> db;
  if (!path.empty()) db = KyRocksDB::databaseAtPath(path);
  // Once per failure (until the store takes writes again): whatever the user changes meanwhile is not kept, and the
  // pages show it as not applied.
  if (db) {
    db->setWriteFailureHandler([](bool noSpace) {
      if (!noSpace) return;  // logged by the store; the text below would name the wrong cause
      platform::DispatchQueue::main().async([] {
        platform::NotificationCenter::defaultCenter().post(KyNGlobalToastNotification, nullptr,
                                                           {{"content", std::string(kNoSpaceToast)}});
      });
    });
  }
  std::lock_guard lock(mu_);
  path_ = std::move(path);
  db_ = std::move(db);
  opening_ = false;
  opened_.notify_all();
}

void KyDatabaseManager::waitForOpen(std::unique_lock<std::mutex>& lock) const {
  opened_.wait(lock, [this] { return !opening_; });
}

std::string KyDatabaseManager::path() const {
  std::unique_lock lock(mu_);
  waitForOpen(lock);
  return path_;
}

std::shared_ptr<KyRocksDB> KyDatabaseManager::db() const {
  std::unique_lock lock(mu_);
  waitForOpen(lock);
  return db_;
}

namespace {

// The bytes to store for `object`: its archive, or nothing for a null value (the key is removed). False when the
// value cannot be archived: then nothing is written and the key keeps its value.
bool bytesToStore(const platform::Value& object, const std::string& key, std::optional<platform::Data>* bytes) {
  if (object.isNull()) return true;
  platform::Error error;
  *bytes = KyRocksDB::archivedDataForStore(object, &error);
  if (!*bytes) {
    KyLogError("Not stored under \"%s\": %s", key.c_str(), error.description().c_str());
    return false;
  }
  return true;
}

}  // namespace

void KyDatabaseManager::setObject(const platform::Value& object, const std::string& key) {
  auto db = this->db();
  if (!db) return;
  std::optional<platform::Data> bytes;
  if (!bytesToStore(object, key, &bytes)) return;
  std::vector<WaitingWrite> writes;
  writes.push_back({std::move(db), key, std::move(bytes)});
  queueWrites(std::move(writes));
}

void KyDatabaseManager::setObjects(const std::vector<std::pair<std::string, platform::Value>>& entries) {
  auto db = this->db();
  if (!db || entries.empty()) return;
  std::vector<WaitingWrite> writes;
  writes.reserve(entries.size());
  for (const auto& [key, object] : entries) {
    std::optional<platform::Data> bytes;
    if (bytesToStore(object, key, &bytes)) writes.push_back({db, key, std::move(bytes)});
  }
  queueWrites(std::move(writes));
}

void KyDatabaseManager::queueWrites(std::vector<WaitingWrite> writes) {
  if (writes.empty()) return;
  std::lock_guard lock(waitingMu_);
  if (!openBatch_) {
    // A new batch, and its drain behind everything queued so far.
    openBatch_ = std::make_shared<std::vector<WaitingWrite>>();
    queue_.async([this, batch = openBatch_] { applyBatch(batch); });
  }
  auto& open = *openBatch_;
  if (open.empty()) open = std::move(writes);
  else std::move(writes.begin(), writes.end(), std::back_inserter(open));
}

void KyDatabaseManager::applyBatch(const std::shared_ptr<std::vector<WaitingWrite>>& batch) const {
  std::vector<WaitingWrite> writes;
  {
    std::lock_guard lock(waitingMu_);
    if (openBatch_ == batch) openBatch_.reset();  // writes from now on start the next batch
    writes.swap(*batch);
  }
  // Bounded: one write carries at most this many records.
  constexpr std::size_t kMaxWrite = 512;
  std::vector<KyRocksDB::Write> chunk;
  for (std::size_t i = 0; i < writes.size();) {
    const auto& db = writes[i].db;
    chunk.clear();
    std::size_t j = i;
    for (; j < writes.size() && writes[j].db == db && chunk.size() < kMaxWrite; ++j)
      chunk.emplace_back(std::move(writes[j].key), std::move(writes[j].bytes));
    db->setNSDataForKeys(chunk);
    i = j;
  }
}

void KyDatabaseManager::runAfterQueuedWrites(const std::function<void()>& work) const {
  {
    // The open batch is closed: a write queued from now on goes in a batch of its own, drained after `work`.
    std::lock_guard lock(waitingMu_);
    openBatch_.reset();
  }
  queue_.sync(work);
}

bool KyDatabaseManager::syncSetObject(const platform::Value& object, const std::string& key) {
  auto db = this->db();
  if (!db) return false;
  std::optional<platform::Data> bytes;
  if (!bytesToStore(object, key, &bytes)) return false;
  bool ok = false;
  runAfterQueuedWrites([&] { ok = db->setNSData(bytes, key); });
  return ok;
}

bool KyDatabaseManager::removeObjectForKey(const std::string& key) {
  auto db = this->db();
  if (!db) return false;
  bool ok = false;
  runAfterQueuedWrites([&] { ok = db->removeObjectForKey(key); });
  return ok;
}

platform::Value KyDatabaseManager::objectForKey(std::string_view key) const {
  auto db = this->db();
  return db ? db->objectForKey(key) : platform::Value();
}

std::vector<platform::Value> KyDatabaseManager::objectsForKeys(const std::vector<std::string>& keys) const {
  auto db = this->db();
  return db ? db->objectsForKeys(keys) : std::vector<platform::Value>(keys.size());
}

std::vector<std::optional<platform::Data>> KyDatabaseManager::dataForKeys(const std::vector<std::string>& keys) const {
  auto db = this->db();
  return db ? db->dataForKeys(keys) : std::vector<std::optional<platform::Data>>(keys.size());
}

bool KyDatabaseManager::setInt32(std::int32_t value, std::string_view key) {
  auto db = this->db();
  return db && db->setInt32(value, key);
}

std::int32_t KyDatabaseManager::int32ForKey(std::string_view key) const {
  auto db = this->db();
  return db ? db->int32ForKey(key) : 0;
}

std::optional<std::int32_t> KyDatabaseManager::storedInt32ForKey(std::string_view key) const {
  auto db = this->db();
  return db ? db->storedInt32ForKey(key) : std::nullopt;
}

bool KyDatabaseManager::removeInRangeFromKey(std::string_view fromKey, std::string_view toKey) {
  auto db = this->db();
  if (!db) return false;
  bool ok = false;
  runAfterQueuedWrites([&] { ok = db->removeInRangeFromKey(fromKey, toKey); });
  return ok;
}

bool KyDatabaseManager::hasKeyInRange(std::string_view fromKey, std::string_view toKey) const {
  auto db = this->db();
  return db ? db->hasKeyInRange(fromKey, toKey) : false;
}

bool KyDatabaseManager::compactRangeFromKey(std::string_view fromKey, std::string_view toKey) {
  auto db = this->db();
  return db ? db->compactRangeFromKey(fromKey, toKey) : false;
}

void KyDatabaseManager::flushDB() {
  if (auto db = this->db()) db->flushDB();
}

void KyDatabaseManager::flushRecoveredRecords() {
  if (auto db = this->db()) db->flushRecoveredRecords();
}

void KyDatabaseManager::waitForQueuedWrites() const {
  runAfterQueuedWrites([] {});
}

void KyDatabaseManager::reopenForTesting() {
  waitForQueuedWrites();
  {
    std::unique_lock lock(mu_);
    waitForOpen(lock);
    db_.reset();  // close before another handle could open the same folder
  }
  open(defaultPath());
}

void KyDatabaseManager::closeForTesting() {
  waitForQueuedWrites();
  std::unique_lock lock(mu_);
  waitForOpen(lock);
  db_.reset();
  path_.clear();
}
