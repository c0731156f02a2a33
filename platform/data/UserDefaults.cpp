#include "platform/data/UserDefaults.h"

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/data/PropertyList.h"
#include "platform/foundation/IntegerFromReal.h"
#include "platform/foundation/PrivateFolder.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
using Changes = std::map<std::string, Value, std::less<>>;  // key -> new value; null = removed

constexpr const char* kFolderName = "halcyra";
constexpr const char* kSharedSuitePrefix = "group.";
constexpr std::chrono::milliseconds kRetryDelay{2000};        // after a failed write
constexpr std::chrono::milliseconds kPrivateReloadInterval{1000};
constexpr std::size_t kMaxSuiteNameBytes = 200;
constexpr std::size_t kMaxFileBytes = 16u << 20;

std::mutex& bundleMu() {
  static auto* mu = new std::mutex;
  return *mu;
}
std::string& bundleIdentifierStorage() {  // guarded by bundleMu()
  static auto* id = new std::string("com.orvane.halcyra");
  return *id;
}

bool validSuiteName(const std::string& name) {
  return !name.empty() && name.size() <= kMaxSuiteNameBytes && name[0] != '.' &&
         name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// What identifies one version of a file cheaply: a write replaces the file, so at least the inode or the times
// change.
struct FileStamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  std::int64_t mtimeNs = 0;
  std::int64_t ctimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const std::filesystem::path& p) {
  struct stat st;
  FileStamp s;
  if (::stat(p.c_str(), &st) != 0) return s;
  s.exists = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtimeNs = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  s.ctimeNs = std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
  return s;
}

// Values a suite file can hold: no objects or UIDs, no null inside a collection, bounded nesting.
bool storable(const Value& v, unsigned depth = 0) {
  if (depth > PlistLimits{}.maxDepth) return false;
  switch (v.type()) {
    case Value::Type::Null:
    case Value::Type::Uid:
    case Value::Type::Object: return false;
    case Value::Type::Array:
      for (const auto& e : *v.asArray())
        if (!storable(e, depth + 1)) return false;
      return true;
    case Value::Type::Dictionary:
      for (const auto& [k, e] : *v.asDictionary())
        if (!storable(e, depth + 1)) return false;
      return true;
    default: return true;
  }
}

// Holds an exclusive flock on the suite's lock file for its lifetime.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      error_ = Error::posix(errno, path.string());
      return;
    }
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      error_ = Error::posix(errno, path.string());
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  bool locked() const { return fd_ >= 0; }
  const Error& error() const { return error_; }

 private:
  int fd_ = -1;
  Error error_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// The state of one suite in this process.
//
// Lock order: ioMu, then mu. ioMu serialises this process's file work on the suite (a write, or a reload); mu
// guards the maps and is never held across file I/O or an observer call.
struct UserDefaults::Store {
  Store(std::string suiteName, std::filesystem::path filePath)
      : suite(std::move(suiteName)),
        file(std::move(filePath)),
        lockFile(file.empty() ? std::filesystem::path() : std::filesystem::path(file.string() + ".lock")),
        shared(suite.rfind(kSharedSuitePrefix, 0) == 0),
        reloadInterval(shared ? std::chrono::milliseconds(0) : kPrivateReloadInterval) {}
  ~Store();

  const std::string suite;
  const std::filesystem::path file;      // empty: kept in memory only
  const std::filesystem::path lockFile;
  const bool shared;                     // written at once and re-checked on every read

  std::mutex ioMu;

  std::mutex mu;                         // guards the members below
  Value::Dictionary disk;                // the file as last read or written
  FileStamp stamp;                       // of the file as last read or written
  bool loaded = false;
  Changes pending;                       // changed here, not yet handed to a write
  Changes inflight;                      // being written now
  Value::Dictionary registered;
  Clock::time_point lastCheck{};
  std::chrono::milliseconds reloadInterval;
  bool flushScheduled = false;           // a deferred write is queued with the flusher
  Error lastError;
  std::map<ObserverId, std::shared_ptr<Observer>> observers;
  ObserverId nextObserverId = 1;

  // Effective value: this process's changes, then the file, then the registered defaults. Requires mu.
  const Value* lookupLocked(std::string_view key) const {
    for (const Changes* c : {&pending, &inflight}) {
      if (auto it = c->find(key); it != c->end()) {
        if (!it->second.isNull()) return &it->second;
        auto r = registered.find(key);
        return r == registered.end() ? nullptr : &r->second;
      }
    }
    if (auto it = disk.find(key); it != disk.end()) return &it->second;
    auto r = registered.find(key);
    return r == registered.end() ? nullptr : &r->second;
  }

  Value get(std::string_view key) {
    maybeReload();
    std::lock_guard lock(mu);
    const Value* v = lookupLocked(key);
    return v ? *v : Value();
  }

  void maybeReload() {
    if (file.empty()) return;
    {
      std::lock_guard lock(mu);
      const auto now = Clock::now();
      if (loaded && now - lastCheck < reloadInterval) return;
      lastCheck = now;
    }
    reload(false);
  }

  // Reads the file again when it changed since we last saw it. When another thread of ours is writing, a routine
  // check is skipped: that write re-reads the file anyway.
  void reload(bool wait) {
    std::vector<std::string> changed;
    {
      std::unique_lock io(ioMu, std::defer_lock);
      bool needed;
      {
        std::lock_guard lock(mu);
        needed = !loaded;
      }
      if (wait || needed) {
        io.lock();
      } else if (!io.try_lock()) {
        return;
      }
      const FileStamp now = stampOf(file);
      {
        std::lock_guard lock(mu);
        if (loaded && now == stamp) return;
      }
      FileStamp readStamp;
      Value::Dictionary content = readFile(&readStamp);
      changed = install(std::move(content), readStamp, {});
    }
    notify(changed);  // outside ioMu: an observer may write to this suite
  }

  // Reads the suite file. Missing: empty. Damaged: moved aside under the suite's file lock (so that no other
  // process's fresh file is moved by mistake), then empty. Requires ioMu.
  Value::Dictionary readFile(FileStamp* readStamp, bool haveFileLock = false) {
    *readStamp = stampOf(file);
    Error e;
    auto value = PropertyList::readFile(file, &e, nullptr, PlistLimits{kMaxFileBytes});
    if (value && value->isDictionary()) return std::move(*value->asDictionary());
    if (!value && e.domain == Error::kPosixDomain && e.code == ENOENT) return {};
    if (!haveFileLock) {
      // Look again under the lock: a writer may have replaced the file since.
      FileLock lock(lockFile);
      if (!lock.locked()) {
        setError(lock.error());
        return {};
      }
      return readFile(readStamp, true);
    }
    if (value) e = Error(kDataErrorDomain, kDataErrorMalformed, file.string() + ": not a dictionary");
    const std::string aside = file.string() + ".damaged";
    if (::rename(file.c_str(), aside.c_str()) != 0) {
      const Error failed = Error::posix(errno, aside);
      std::fprintf(stderr, "defaults: %s is damaged (%s) and cannot be set aside: %s\n", file.c_str(),
                   e.message.c_str(), failed.message.c_str());
      setError(failed);
      return {};
    }
    // The user's settings of this suite are gone from here on: say where they went.
    std::fprintf(stderr, "defaults: %s is damaged (%s); set aside as %s, the suite starts empty\n", file.c_str(),
                 e.message.c_str(), aside.c_str());
    e.message += " (moved to " + aside + ")";
    setError(e);
    *readStamp = stampOf(file);
    return {};
  }

  void setError(Error e) {
    std::lock_guard lock(mu);
    lastError = std::move(e);
  }

  // Makes `content` the known file content; returns the keys whose effective value it changed, for observers.
  // Keys in `ours` were just written by this process and have been announced already.
  std::vector<std::string> install(Value::Dictionary content, const FileStamp& newStamp, const Changes& ours) {
    std::vector<std::string> changed;
    {
      std::lock_guard lock(mu);
      if (loaded) {
        std::set<std::string, std::less<>> keys;
        for (const auto& [k, v] : disk) keys.insert(k);
        for (const auto& [k, v] : content) keys.insert(k);
        for (const auto& k : keys) {
          if (ours.count(k) || pending.count(k) || inflight.count(k)) continue;
          auto a = disk.find(k);
          auto b = content.find(k);
          const bool same = (a == disk.end()) == (b == content.end()) && (a == disk.end() || a->second == b->second);
          if (!same) changed.push_back(k);
        }
      }
      disk = std::move(content);
      stamp = newStamp;
      loaded = true;
    }
    return changed;
  }

  // Writes this process's changes. Returns false when the write failed (the changes stay pending).
  bool flush() {
    if (file.empty()) {
      std::lock_guard lock(mu);
      for (auto& [k, v] : pending) {
        if (v.isNull()) {
          disk.erase(k);
        } else {
          disk.insert_or_assign(k, v);
        }
      }
      pending.clear();
      return true;
    }
    std::vector<std::string> changed;
    bool ok = false;
    {
      std::lock_guard io(ioMu);
      {
        std::lock_guard lock(mu);
        flushScheduled = false;
        if (pending.empty()) return true;
        inflight = std::move(pending);
        pending.clear();
      }
      Error e;
      FileStamp newStamp;
      Value::Dictionary content;
      std::error_code ec;
      createPrivateDirectories(file.parent_path(), ec);  // our own settings folder: owner-only
      if (ec) {
        e = Error::posix(ec.value(), file.parent_path().string());
      } else {
        FileLock lock(lockFile);
        if (!lock.locked()) {
          e = lock.error();
        } else {
          FileStamp ignored;
          content = readFile(&ignored, true);
          for (const auto& [k, v] : inflight) {
            if (v.isNull()) {
              content.erase(k);
            } else {
              content.insert_or_assign(k, v);
            }
          }
          ok = PropertyList::writeFile(file, Value(content), PlistFormat::Binary, &e);
          if (ok) newStamp = stampOf(file);  // still under the lock: no other writer in between
        }
      }
      Changes written;
      {
        std::lock_guard lock(mu);
        written = std::move(inflight);
        inflight.clear();
        if (!ok) {
          // Keep the changes; newer ones made meanwhile win.
          for (auto& [k, v] : written) pending.try_emplace(k, std::move(v));
          lastError = e;
        }
      }
      if (ok) changed = install(std::move(content), newStamp, written);
    }
    notify(changed);  // outside ioMu: an observer may write to this suite
    return ok;
  }

  void notify(const std::vector<std::string>& keys) {
    if (keys.empty()) return;
    std::vector<std::pair<ObserverId, std::shared_ptr<Observer>>> list;
    {
      std::lock_guard lock(mu);
      list.assign(observers.begin(), observers.end());
    }
    for (auto& [id, fn] : list) {
      {
        // An observer removed by an earlier one in this round is not called.
        std::lock_guard lock(mu);
        if (!observers.count(id)) continue;
      }
      (*fn)(keys);
    }
  }
};

namespace {

// All live stores, by file (or by name for those kept in memory). Never destroyed, so exit handlers and late
// destructors find it.
struct StoreRegistry {
  std::mutex mu;  // guards stores
  std::map<std::string, std::weak_ptr<UserDefaults::Store>> stores;

  std::vector<std::shared_ptr<UserDefaults::Store>> live() {
    std::vector<std::shared_ptr<UserDefaults::Store>> out;
    std::lock_guard lock(mu);
    for (auto& [k, w] : stores)
      if (auto s = w.lock()) out.push_back(std::move(s));
    return out;
  }
};

StoreRegistry& registry() {
  static auto* r = new StoreRegistry;
  return *r;
}

std::string registryKey(const UserDefaults::Store& s) { return s.file.empty() ? "memory:" + s.suite : s.file.string(); }

// The background writer of deferred changes: one thread per process, started on first use.
class Flusher {
 public:
  void schedule(const std::shared_ptr<UserDefaults::Store>& store, Clock::time_point due) {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    queue_.emplace(due, store);
    if (!started_) {
      started_ = true;
      std::thread([this] { run(); }).detach();  // the flusher is never destroyed; see exitHandler()
    }
    cv_.notify_one();
  }

  // At exit: no more deferred writes; the exit handler writes what is pending itself.
  void stop() {
    std::lock_guard lock(mu_);
    stopping_ = true;
    cv_.notify_one();
  }

  std::mutex& mutex() { return mu_; }

 private:
  void run() {
    std::unique_lock lock(mu_);
    while (!stopping_) {
      if (queue_.empty()) {
        cv_.wait(lock);
        continue;
      }
      const auto due = queue_.begin()->first;
      if (Clock::now() < due) {
        cv_.wait_until(lock, due);
        continue;
      }
      auto store = queue_.begin()->second.lock();
      queue_.erase(queue_.begin());
      if (!store) continue;
      lock.unlock();
      const bool ok = store->flush();
      if (!ok) {
        lock.lock();
        if (!stopping_) queue_.emplace(Clock::now() + kRetryDelay, store);
        lock.unlock();
      }
      store.reset();  // may destroy the store (which writes anything left) outside our lock
      lock.lock();
    }
  }

  std::mutex mu_;  // guards the members below
  std::condition_variable cv_;
  std::multimap<Clock::time_point, std::weak_ptr<UserDefaults::Store>> queue_;
  bool started_ = false;
  bool stopping_ = false;
};

std::mutex& flusherMu() {  // guards the flusher pointer
  static auto* mu = new std::mutex;
  return *mu;
}
Flusher*& flusherPtr() {
  static Flusher* f = nullptr;
  return f;
}

Flusher& flusher() {
  std::lock_guard lock(flusherMu());
  auto*& f = flusherPtr();
  if (!f) f = new Flusher;  // never destroyed: its detached thread uses it until the process ends
  return *f;
}

bool flushLiveStores() {
  bool ok = true;
  for (auto& store : registry().live()) ok = store->flush() && ok;
  return ok;
}

void exitHandler() {
  flusher().stop();
  (void)flushLiveStores();  // nothing left to report to at exit
}

// fork() copies the process with only the calling thread: locks held by other threads would stay locked in the
// child for ever. Take every lock of ours around the fork; in the child, drop the parent's flusher thread state
// and the changes the parent still has to write (they are the parent's to write; the child writing them later
// could overwrite newer values).
std::vector<std::shared_ptr<UserDefaults::Store>>* forkStores = nullptr;

void prepareFork() {
  flusherMu().lock();
  if (auto* f = flusherPtr()) f->mutex().lock();
  registry().mu.lock();
  forkStores = new std::vector<std::shared_ptr<UserDefaults::Store>>;
  for (auto& [k, w] : registry().stores)
    if (auto s = w.lock()) forkStores->push_back(std::move(s));
  for (auto& s : *forkStores) {
    s->ioMu.lock();
    s->mu.lock();
  }
}

void releaseFork(bool child) {
  for (auto& s : *forkStores) {
    if (child) {
      s->pending.clear();
      s->inflight.clear();
      s->flushScheduled = false;
    }
    s->mu.unlock();
    s->ioMu.unlock();
  }
  registry().mu.unlock();
  // The stores must not be released with the registry lock held (a last reference would re-enter it).
  auto* stores = forkStores;
  forkStores = nullptr;
  if (auto* f = flusherPtr()) f->mutex().unlock();
  if (child) flusherPtr() = nullptr;  // the old flusher's thread does not exist here; leak its state
  flusherMu().unlock();
  delete stores;
}

void installProcessHooks() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit(exitHandler);
    pthread_atfork(prepareFork, [] { releaseFork(false); }, [] { releaseFork(true); });
  });
}

bool parseInteger(std::string_view s, std::int64_t* out) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  return std::from_chars(s.data(), s.data() + s.size(), *out).ec == std::errc();
}

bool parseDouble(std::string_view s, double* out) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  return std::from_chars(s.data(), s.data() + s.size(), *out).ec == std::errc();
}

}  // namespace

UserDefaults::Store::~Store() {
  (void)flush();  // the last handle is gone: write what it accepted; a failure is in lastError, unreachable now
  auto& r = registry();
  std::lock_guard lock(r.mu);
  auto it = r.stores.find(registryKey(*this));
  if (it != r.stores.end() && it->second.expired()) r.stores.erase(it);
}

// ---------------------------------------------------------------------------------------------------------------

UserDefaults& UserDefaults::standardUserDefaults() {
  static UserDefaults* standard = new UserDefaults(bundleIdentifier());  // never destroyed; the exit handler writes
  return *standard;
}

void UserDefaults::setBundleIdentifier(std::string identifier) {
  std::lock_guard lock(bundleMu());
  bundleIdentifierStorage() = std::move(identifier);
}

std::string UserDefaults::bundleIdentifier() {
  std::lock_guard lock(bundleMu());
  return bundleIdentifierStorage();
}

std::filesystem::path UserDefaults::defaultsDirectory() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::filesystem::path(xdg) / kFolderName;
  const char* home = std::getenv("HOME");
  std::string base = home && home[0] == '/' ? home : "";
  if (base.empty()) {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) base = pw->pw_dir;
  }
  if (base.empty()) base = "/tmp";  // no home at all: still a private-per-name file rather than none
  return std::filesystem::path(base) / ".config" / kFolderName;
}

UserDefaults::UserDefaults(std::string suiteName) : suiteName_(std::move(suiteName)) {
  installProcessHooks();
  const bool valid = validSuiteName(suiteName_);
  const std::filesystem::path file = valid ? defaultsDirectory() / (suiteName_ + ".plist") : std::filesystem::path();
  auto& r = registry();
  {
    std::lock_guard lock(r.mu);
    const std::string key = valid ? file.string() : "memory:" + suiteName_;
    auto& slot = r.stores[key];
    store_ = slot.lock();
    if (!store_) {
      store_ = std::make_shared<Store>(suiteName_, file);
      slot = store_;
    }
  }
  if (!valid) {
    store_->setError(Error(kDataErrorDomain, kDataErrorUnsupportedValue,
                           "suite name \"" + suiteName_ + "\" cannot name a file; the suite is kept in memory only"));
  }
}

UserDefaults::~UserDefaults() = default;

std::filesystem::path UserDefaults::filePath() const { return store_->file; }

Value UserDefaults::objectForKey(std::string_view key) { return store_->get(key); }

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) {
  const Value v = store_->get(key);
  if (const auto* s = v.asString()) return *s;
  if (v.isInteger()) return v.isUnsignedInteger() ? std::to_string(*v.asUInt64()) : std::to_string(*v.asInt64());
  if (v.isReal()) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, *v.asDouble());
    return std::string(buf, r.ptr);
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> UserDefaults::stringArrayForKey(std::string_view key) {
  const Value v = store_->get(key);
  const auto* a = v.asArray();
  if (!a) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(a->size());
  for (const auto& e : *a) {
    if (!e.isString()) return std::nullopt;
    out.push_back(*e.asString());
  }
  return out;
}

std::int64_t UserDefaults::integerForKey(std::string_view key) {
  const Value v = store_->get(key);
  if (auto i = v.asInt64()) return *i;
  if (v.isUnsignedInteger()) return static_cast<std::int64_t>(*v.asUInt64());  // above INT64_MAX: as the bits
  if (auto b = v.asBool()) return *b ? 1 : 0;
  if (v.isReal()) return integerFromReal<std::int64_t>(*v.asDouble()).value_or(0);
  std::int64_t i = 0;
  if (const auto* s = v.asString(); s && parseInteger(*s, &i)) return i;
  return 0;
}

bool UserDefaults::boolForKey(std::string_view key) {
  const Value v = store_->get(key);
  if (auto b = v.asBool()) return *b;
  if (v.isNumber()) return *v.asDouble() != 0;
  if (const auto* s = v.asString()) {
    std::string_view t = *s;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    if (t.empty()) return false;
    const char c = t.front();
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
  }
  return false;
}

double UserDefaults::doubleForKey(std::string_view key) {
  const Value v = store_->get(key);
  if (auto d = v.asDouble()) return *d;
  if (auto b = v.asBool()) return *b ? 1 : 0;
  double d = 0;
  if (const auto* s = v.asString(); s && parseDouble(*s, &d)) return d;
  return 0;
}

std::optional<Data> UserDefaults::dataForKey(std::string_view key) {
  Value v = store_->get(key);
  if (const auto* d = v.asData()) return *d;
  return std::nullopt;
}

std::optional<Value::Array> UserDefaults::arrayForKey(std::string_view key) {
  Value v = store_->get(key);
  if (auto* a = v.asArray()) return std::move(*a);
  return std::nullopt;
}

std::optional<Value::Dictionary> UserDefaults::dictionaryForKey(std::string_view key) {
  Value v = store_->get(key);
  if (auto* d = v.asDictionary()) return std::move(*d);
  return std::nullopt;
}

Value::Dictionary UserDefaults::dictionaryRepresentation() {
  store_->maybeReload();
  std::lock_guard lock(store_->mu);
  Value::Dictionary out = store_->registered;
  for (const auto& [k, v] : store_->disk) out.insert_or_assign(k, v);
  for (const Changes* c : {&store_->inflight, &store_->pending}) {
    for (const auto& [k, v] : *c) {
      if (!v.isNull()) {
        out.insert_or_assign(k, v);
      } else if (auto r = store_->registered.find(k); r != store_->registered.end()) {
        out.insert_or_assign(k, r->second);
      } else {
        out.erase(k);
      }
    }
  }
  return out;
}

bool UserDefaults::setObject(const Value& value, std::string_view key) {
  if (!value.isNull() && !storable(value)) return false;
  bool schedule = false;
  {
    std::lock_guard lock(store_->mu);
    store_->pending.insert_or_assign(std::string(key), value);
    if (!store_->shared && !store_->file.empty() && !store_->flushScheduled) {
      store_->flushScheduled = true;
      schedule = true;
    }
  }
  if (store_->shared || store_->file.empty()) {
    // A failure keeps the change pending and is in lastError(); the flusher and synchronize() try again.
    if (!store_->flush()) flusher().schedule(store_, Clock::now() + kRetryDelay);
  } else if (schedule) {
    flusher().schedule(store_, Clock::now() + kDeferredWriteDelay);
  }
  store_->notify({std::string(key)});
  return true;
}

void UserDefaults::registerDefaults(const Value::Dictionary& defaults) {
  std::lock_guard lock(store_->mu);
  for (const auto& [k, v] : defaults) store_->registered.insert_or_assign(k, v);
}

bool UserDefaults::synchronize() {
  const bool ok = store_->flush();
  if (!store_->file.empty()) store_->reload(true);
  return ok;
}

bool UserDefaults::flushAll() { return flushLiveStores(); }

UserDefaults::ObserverId UserDefaults::addObserver(Observer observer) {
  std::lock_guard lock(store_->mu);
  const ObserverId id = store_->nextObserverId++;
  store_->observers.emplace(id, std::make_shared<Observer>(std::move(observer)));
  return id;
}

void UserDefaults::removeObserver(ObserverId id) {
  std::lock_guard lock(store_->mu);
  store_->observers.erase(id);
}

Error UserDefaults::lastError() const {
  std::lock_guard lock(store_->mu);
  return store_->lastError;
}

void UserDefaults::setReloadInterval(std::chrono::milliseconds interval) {
  std::lock_guard lock(store_->mu);
  store_->reloadInterval = interval;
}

}  // namespace platform
