// The store's RocksDB handle, built as the module lib/halcyra/libhalcyra-rocksdb.so: the store opens it with its
// first database, so RocksDB and its compressors are not loaded at the start of the programs that link the store
// (KyRocksDBHandle.h). The options are the store's; what a failure means stays in KyRocksDB.
#include <rocksdb/db.h>
#include <rocksdb/env.h>
#include <rocksdb/filter_policy.h>
#include <rocksdb/options.h>
#include <rocksdb/table.h>
#include <rocksdb/write_batch.h>

#include <exception>
#include <memory>

#include "Lumarch/Components/Database/KyRocksDBHandle.h"
#include "Lumarch/Components/Database/RocksDBLogs.h"

namespace {

KyRocksDBStatus statusOf(const rocksdb::Status& s) {
  KyRocksDBStatus out;
  out.ok = s.ok();
  out.notFound = s.IsNotFound();
  if (out.ok || out.notFound) return out;
  out.ioError = s.IsIOError();
  out.corruption = s.IsCorruption();
  out.noSpace = s.IsNoSpace() || s.subcode() == rocksdb::Status::kSpaceLimit;
  out.code = static_cast<std::int64_t>(s.code());
  out.text = s.ToString();
  return out;
}

rocksdb::Slice slice(std::string_view bytes) { return rocksdb::Slice(bytes.data(), bytes.size()); }
rocksdb::Slice slice(std::span<const std::uint8_t> bytes) {
  return rocksdb::Slice(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
std::span<const std::uint8_t> bytesOf(const rocksdb::PinnableSlice& value) {
  return {reinterpret_cast<const std::uint8_t*>(value.data()), value.size()};
}
bool inBuffer(const rocksdb::PinnableSlice& value, const std::string* buffer) {
  return buffer != nullptr && !value.IsPinned() && value.data() == buffer->data();
}

rocksdb::Options storeOptions(rocksdb::Env* env) {
  rocksdb::Options options;
  // Four background jobs, one flush and three compactions at most, each on a thread of its own that RocksDB starts
  // at the open: a photo store's writes come in small batches, and more threads cost each launch processor time
  // (twelve more about a millisecond and a half on one core). Not IncreaseParallelism(4): it starts a fourth
  // compaction thread that these limits never give work.
  options.max_background_jobs = 4;
  // The open reads every table file's index (all files stay open), by default on fifteen threads it starts for the
  // purpose whatever the number of files: a photo store holds a handful of files of up to 64 MB, read here in turn.
  options.max_file_opening_threads = 1;
  options.OptimizeLevelStyleCompaction(536870912);
  options.create_if_missing = true;
  // RocksDB reserves each new write-ahead log at a little over the write buffer (128 MiB here) and each manifest
  // at 4 MiB: a store of a few kilobytes would hold well over 100 MB of a laptop's disk. The files grow as written.
  options.allow_fallocate = false;
  // A filter over the keys in memory: a look-up of a key never written since the last flush (a new photo's record,
  // the usual case on a first visit) skips the walk through the write buffer. In memory only, so the files on disk
  // stay as they were. 168 KB for the 128 MiB buffer: about ten bits a key for 130,000 keys in the buffer, with
  // under 1% false hits up to there (4% at 200,000). Each new buffer clears its whole filter at once, and the
  // store's open makes one: at eight times this size that was some 330 page faults of every open.
  options.memtable_prefix_bloom_size_ratio = 0.00125;
  options.memtable_whole_key_filtering = true;
  // The same for the files: each table file written from now on carries a Bloom filter of its keys (10 bits a key,
  // about 1% false hits), so a look-up of a missing key (a group never marked, a file never hashed) reads no block of
  // that file. The filter is an optional block of the standard table format: older builds and any RocksDB read these
  // files and simply skip it, and files written without one are read as before.
  rocksdb::BlockBasedTableOptions table;
  table.filter_policy.reset(rocksdb::NewBloomFilterPolicy(10));
  options.table_factory.reset(rocksdb::NewBlockBasedTableFactory(table));
  // Each open starts a new info log and keeps the last one aside: a few are enough to read what happened.
  options.keep_log_file_num = 8;
  // Records a previous run wrote after its last flush are replayed from its write-ahead logs into memory, and those
  // logs are kept until they are flushed, instead of the open writing them out as a table file and syncing it
  // (with a new manifest) before it returns: the program's first reads wait for the open.
  // KyRocksDB::flushRecoveredRecords() writes them out later; until then a crash recovers them from the same logs.
  options.avoid_flush_during_recovery = true;
  if (env) options.env = env;
  return options;
}

class Handle final : public KyRocksDBHandle {
 public:
  explicit Handle(std::unique_ptr<rocksdb::DB> db) : db_(std::move(db)) {}

  KyRocksDBStatus close() override { return statusOf(db_->Close()); }

  KyRocksDBStatus put(std::string_view key, std::span<const std::uint8_t> value) override {
    return statusOf(db_->Put(rocksdb::WriteOptions(), slice(key), slice(value)));
  }
  KyRocksDBStatus remove(std::string_view key) override {
    return statusOf(db_->Delete(rocksdb::WriteOptions(), slice(key)));
  }
  KyRocksDBStatus write(const std::vector<Write>& writes) override {
    rocksdb::WriteBatch batch;
    for (const auto& [key, value] : writes) {
      const auto s = value ? batch.Put(slice(key), slice(*value)) : batch.Delete(slice(key));
      if (!s.ok()) return statusOf(s);
    }
    return statusOf(db_->Write(rocksdb::WriteOptions(), &batch));
  }
  KyRocksDBStatus removeRange(std::string_view fromKey, std::string_view toKey) override {
    return statusOf(
        db_->DeleteRange(rocksdb::WriteOptions(), db_->DefaultColumnFamily(), slice(fromKey), slice(toKey)));
  }

  KyRocksDBStatus get(std::string_view key, std::string* buffer, const Read& read) const override {
    std::string own;
    rocksdb::PinnableSlice value(buffer ? buffer : &own);
    const auto s = db_->Get(rocksdb::ReadOptions(), db_->DefaultColumnFamily(), slice(key), &value);
    if (s.ok()) read(bytesOf(value), inBuffer(value, buffer));
    return statusOf(s);
  }
  void multiGet(const std::vector<std::string_view>& keys, const std::vector<std::string*>& buffers,
                const ReadEach& each) const override {
    if (keys.empty()) return;
    std::vector<rocksdb::Slice> slices;
    std::vector<rocksdb::PinnableSlice> values;
    slices.reserve(keys.size());
    values.reserve(keys.size());  // no move once made: a value may point into its own buffer
    for (std::size_t i = 0; i < keys.size(); ++i) {
      slices.push_back(slice(keys[i]));
      std::string* buffer = buffers.empty() ? nullptr : buffers[i];
      if (buffer) {
        values.emplace_back(buffer);
      } else {
        values.emplace_back();
      }
    }
    std::vector<rocksdb::Status> statuses(keys.size());
    db_->MultiGet(rocksdb::ReadOptions(), db_->DefaultColumnFamily(), keys.size(), slices.data(), values.data(),
                  statuses.data());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const auto status = statusOf(statuses[i]);
      if (status.ok) {
        each(i, status, bytesOf(values[i]), inBuffer(values[i], buffers.empty() ? nullptr : buffers[i]));
      } else {
        each(i, status, {}, false);
      }
    }
  }
  KyRocksDBStatus hasKeyInRange(std::string_view fromKey, std::string_view toKey, bool* found) const override {
    *found = false;
    const auto to = slice(toKey);
    rocksdb::ReadOptions options;
    options.iterate_upper_bound = &to;
    std::unique_ptr<rocksdb::Iterator> it(db_->NewIterator(options));
    it->Seek(slice(fromKey));
    *found = it->Valid();
    return *found ? KyRocksDBStatus() : statusOf(it->status());
  }

  KyRocksDBStatus compactRange(std::string_view fromKey, std::string_view toKey) override {
    const auto from = slice(fromKey);
    const auto to = slice(toKey);
    return statusOf(db_->CompactRange(rocksdb::CompactRangeOptions(), &from, &to));
  }
  KyRocksDBStatus flush() override {
    rocksdb::FlushOptions options;
    options.wait = true;
    return statusOf(db_->Flush(options));
  }
  bool holdsRecords() const override {
    std::uint64_t entries = 0;
    return db_->GetIntProperty(rocksdb::DB::Properties::kNumEntriesActiveMemTable, &entries) && entries > 0;
  }

 private:
  const std::unique_ptr<rocksdb::DB> db_;
};

KyRocksDBHandle* open(const std::string& path, rocksdb::Env* env, KyRocksDBStatus* status) {
  const rocksdb::Options options = storeOptions(env);
  rocksdb::DB* raw = nullptr;
  rocksdb::Status s;
  try {
    s = rocksdb::DB::Open(options, path, &raw);
  } catch (const std::exception& e) {
    s = rocksdb::Status::IOError(e.what());
  }
  if (!s.ok() || raw == nullptr) {
    delete raw;
    *status = statusOf(s.ok() ? rocksdb::Status::IOError("no handle") : s);
    return nullptr;
  }
  std::unique_ptr<rocksdb::DB> db(raw);
  if (!options.track_and_verify_wals_in_manifest) rocksdblogs::removeEmptyOlderWriteAheadLogs(*db, path);
  *status = KyRocksDBStatus();
  return new Handle(std::move(db));
}

std::optional<std::uint64_t> freeSpace(const std::string& path, rocksdb::Env* env) {
  std::uint64_t bytes = 0;
  if (!(env ? env : rocksdb::Env::Default())->GetFreeSpace(path, &bytes).ok()) return std::nullopt;
  return bytes;
}

constexpr KyRocksDBFunctions kFunctions{&open, &freeSpace};

}  // namespace

extern "C" __attribute__((visibility("default"))) const KyRocksDBFunctions* halcyra_rocksdb_functions() {
  return &kFunctions;
}
