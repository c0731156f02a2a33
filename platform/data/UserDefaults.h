#pragma once
// Settings by key that persist between launches: one property-list file per suite, under
// $XDG_CONFIG_HOME/halcyra (or $HOME/.config/halcyra), "<suite>.plist". Safe to call from any thread.
//
// Lookup order: the suite's stored values, then the registered (never stored) defaults of this process.
//
// Several processes may use one suite (the program and the face service share the app-group suite). A write locks
// the suite's lock file, re-reads the file, applies only the keys this process changed and replaces the file
// atomically, so no process loses another's keys. Reads notice another process's write by the file's identity
// (inode, size, modification time), checked at most once per `reloadInterval` and on `synchronize()`.
//
// When changes reach the disk:
// - suites named "group.*" (shared between processes): at once, inside the setter, because the processes signal
//   each other right after a change and the other side must then read the new value;
// - other suites: coalesced, a burst of changes becomes one write, about `kDeferredWriteDelay` after the first
//   change of the burst, on a background thread; also on `synchronize()`, when the last handle of the suite goes
//   away, and at process exit (an exit handler), so nothing a setter accepted is lost on a normal exit.
//
// A damaged suite file is moved aside (to "<file>.damaged") the first time it is read, and the suite starts empty.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/Value.h"
#include "platform/foundation/Error.h"

namespace platform {

class UserDefaults {
 public:
  using ObserverId = std::uint64_t;
  // Receives the keys whose effective value changed, by this process's setters or by a reload of another
  // process's write. Runs on the thread that made the change or noticed it, with no lock of ours held; it may
  // read and write the defaults and add or remove observers.
  using Observer = std::function<void(const std::vector<std::string>& changedKeys)>;

  static constexpr std::chrono::milliseconds kDeferredWriteDelay{100};

  // The suite of the bundle, named after the bundle identifier. Created on first use and never destroyed.
  static UserDefaults& standardUserDefaults();
  // The identifier naming the standard suite; default "com.orvane.halcyra". Set it before the first use of
  // `standardUserDefaults()`; later changes do not move the standard suite.
  static void setBundleIdentifier(std::string identifier);
  static std::string bundleIdentifier();
  // The folder of the suite files, from the environment at the time of the call.
  static std::filesystem::path defaultsDirectory();

  // A handle on the suite `suiteName`. Handles on one suite (same file) share one state in the process. A name that
  // cannot be a file name (empty, with '/', starting with '.', over 200 bytes) gives a suite kept in memory only;
  // `lastError()` says so.
  explicit UserDefaults(std::string suiteName);
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;
  // Writes pending changes when this is the suite's last handle.
  ~UserDefaults();

  const std::string& suiteName() const { return suiteName_; }
  // The suite's file; empty for a suite kept in memory only.
  std::filesystem::path filePath() const;

  // Reads. Each reports the stored value, else the registered default, else nothing (0, false).
  Value objectForKey(std::string_view key);
  // A string, or a number as its decimal text.
  std::optional<std::string> stringForKey(std::string_view key);
  // An array whose elements are all strings.
  std::optional<std::vector<std::string>> stringArrayForKey(std::string_view key);
  // A number (a real is truncated), a bool as 0/1, or a string holding a decimal integer; else 0.
  std::int64_t integerForKey(std::string_view key);
  // A bool, a non-zero number, or the strings "YES"/"true"/"1" (any case); else false.
  bool boolForKey(std::string_view key);
  // A number, a bool as 0/1, or a string holding a decimal number; else 0.
  double doubleForKey(std::string_view key);
  std::optional<Data> dataForKey(std::string_view key);
  std::optional<Value::Array> arrayForKey(std::string_view key);
  std::optional<Value::Dictionary> dictionaryForKey(std::string_view key);
  // Every key: registered defaults overlaid with stored values.
  Value::Dictionary dictionaryRepresentation();

  // Writes. A null value removes the key. Returns false, and changes nothing, for a value a property list cannot
  // hold (an archive object, a UID, a null inside a collection).
  bool setObject(const Value& value, std::string_view key);
  void setInteger(std::int64_t value, std::string_view key) { (void)setObject(Value(value), key); }  // cannot fail
  void setBool(bool value, std::string_view key) { (void)setObject(Value(value), key); }            // cannot fail
  void setDouble(double value, std::string_view key) { (void)setObject(Value(value), key); }        // cannot fail
  void removeObjectForKey(std::string_view key) { (void)setObject(Value(), key); }                  // cannot fail

  // Defaults answered for keys the suite does not hold; kept in memory for this process only, never written.
  // Merged into those registered before.
  void registerDefaults(const Value::Dictionary& defaults);

  // Writes this process's pending changes and re-reads changes of other processes. Returns false when the write
  // failed; the changes stay pending and are tried again later. Blocks on file I/O: not for the UI thread in a loop.
  bool synchronize();
  // Writes the pending changes of every suite of this process, as the exit handler does; for a process that ends
  // without running exit handlers. Returns false when a write failed.
  static bool flushAll();

  ObserverId addObserver(Observer observer);
  void removeObserver(ObserverId id);

  // The most recent failure to read or write the suite's file (an empty domain when none).
  Error lastError() const;

  // How often reads look at the file for another process's changes: 0 for "group.*" suites (every read; a stat
  // costs about a microsecond), one second for others. Tests use it to force a check.
  void setReloadInterval(std::chrono::milliseconds interval);

  struct Store;  // opaque; the state shared by the handles on one suite

 private:
  const std::string suiteName_;
  std::shared_ptr<Store> store_;
};

}  // namespace platform
