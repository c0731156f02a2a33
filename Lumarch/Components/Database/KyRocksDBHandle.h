#pragma once
// RocksDB lives in a module of its own (lib/halcyra/libhalcyra-rocksdb.so, opened by the first store opened), so that
// the programs linking the store start without RocksDB and what it brings (Snappy, bzip2, gflags): some 24,000
// relocations at every start, for a store the program only opens once its first window is painted. What the store
// (KyRocksDB) and the module agree on: the calls of one open handle over bytes, and RocksDB's answers as the store
// tells them apart. Keys, archives, the state after a failed write and the logging stay in KyRocksDB; nothing of
// RocksDB's crosses but the tests' environment, and nothing throws across. Both sides are built from the same tree
// by the same compiler. Only KyRocksDB.cpp and the module include it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rocksdb {
class Env;
}  // namespace rocksdb

// RocksDB's status of a call.
struct KyRocksDBStatus {
  bool ok = true;
  bool notFound = false;
  bool ioError = false;
  bool corruption = false;
  bool noSpace = false;   // the disk or its quota is full
  std::int64_t code = 0;  // RocksDB's code
  std::string text;       // RocksDB's text of it; empty for success and for a missing key
};

// One open database. Safe from any thread, as RocksDB's handle is; keys are passed as they are stored.
class KyRocksDBHandle {
 public:
  // Given a value found: its bytes, valid during the call only; `inBuffer` when they lie in the caller's buffer
  // (which then keeps them), not in RocksDB's own blocks.
  using Read = std::function<void(std::span<const std::uint8_t> bytes, bool inBuffer)>;
  // Given each key of a multi-key look-up in turn: its status and, when found, its bytes as for Read.
  using ReadEach =
      std::function<void(std::size_t index, const KyRocksDBStatus& status, std::span<const std::uint8_t> bytes,
                         bool inBuffer)>;
  // A put (with bytes) or a delete (without).
  using Write = std::pair<std::string_view, std::optional<std::span<const std::uint8_t>>>;

  // Deleting a handle that was not closed closes it without a status.
  virtual ~KyRocksDBHandle() = default;
  virtual KyRocksDBStatus close() = 0;

  virtual KyRocksDBStatus put(std::string_view key, std::span<const std::uint8_t> value) = 0;
  virtual KyRocksDBStatus remove(std::string_view key) = 0;
  // Every entry in one write, in their order: all land or none.
  virtual KyRocksDBStatus write(const std::vector<Write>& writes) = 0;
  virtual KyRocksDBStatus removeRange(std::string_view fromKey, std::string_view toKey) = 0;

  // Looks `key` up; `read` is called when it is found. A value RocksDB copies out lands in `buffer` (null: a
  // buffer of the call's own).
  virtual KyRocksDBStatus get(std::string_view key, std::string* buffer, const Read& read) const = 0;
  // Looks `keys` up in one; `each` is called for every key, in order. `buffers` is empty or one (possibly null) per key.
  virtual void multiGet(const std::vector<std::string_view>& keys, const std::vector<std::string*>& buffers,
                        const ReadEach& each) const = 0;
  // Whether any key lies from `fromKey` (included) to `toKey` (excluded); `found` is left false when the status fails.
  virtual KyRocksDBStatus hasKeyInRange(std::string_view fromKey, std::string_view toKey, bool* found) const = 0;

  virtual KyRocksDBStatus compactRange(std::string_view fromKey, std::string_view toKey) = 0;
  // Writes the write buffer out and returns when it is on disk.
  virtual KyRocksDBStatus flush() = 0;
  // Whether the write buffer holds any record (after the open: records replayed from a previous run's logs).
  virtual bool holdsRecords() const = 0;
};

struct KyRocksDBFunctions {
  // Opens (creating when missing) the database in the folder `path` with the store's options, over `env` (null:
  // RocksDB's default), and removes the empty write-ahead logs earlier opens left. The caller owns the handle. Null,
  // with `status`, when it cannot be opened.
  KyRocksDBHandle* (*open)(const std::string& path, rocksdb::Env* env, KyRocksDBStatus* status);
  // The free bytes of the disk that holds `path`, as `env` (null: RocksDB's default) sees it; nothing when unknown.
  std::optional<std::uint64_t> (*freeSpace)(const std::string& path, rocksdb::Env* env);
};

inline constexpr const char* kKyRocksDBModuleFile = "libhalcyra-rocksdb.so";
inline constexpr const char* kKyRocksDBFunctionsSymbol = "halcyra_rocksdb_functions";
using KyRocksDBFunctionsEntry = const KyRocksDBFunctions* (*)();
extern "C" const KyRocksDBFunctions* halcyra_rocksdb_functions();
