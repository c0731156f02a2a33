/*
 * Simulates a disk that runs out of space by placing a wrapper around RocksDB's default file
 * system and handing it to KyRocksDB as its Env. The file system and the writable files it opens
 * share one State, so a single switch affects new opens and files already open alike. While the
 * switch is on, opens for writing and appends fail with a no-space status and are counted; reads,
 * deletes and renames still reach the real disk.
 */
#include "Lumarch/Components/Database/testsupport/KyFullDisk.h"

#include <rocksdb/env.h>
#include <rocksdb/file_system.h>

#include <atomic>

#include "Lumarch/Components/Database/KyRocksDB.h"

namespace {

// Atomic because RocksDB also writes from its background threads while a test flips the switch or
// reads the count.
struct State {
  std::atomic<bool> full{false};
  std::atomic<int> refused{0};
  // The NoSpace status is what the module's statusOf() turns into noSpace, so callers see the same
  // kind of failure as on a real full disk.
  rocksdb::IOStatus refuse() {
    ++refused;
    return rocksdb::IOStatus::NoSpace("No space left on device");
  }
};

// Both overloads of Append and PositionedAppend are overridden, since the wrapper forwards each
// one separately: one left out would still write to a full disk. A refused append writes none of
// its bytes.
class FullFile : public rocksdb::FSWritableFileOwnerWrapper {
 public:
  FullFile(std::unique_ptr<rocksdb::FSWritableFile> file, State& state)
      : FSWritableFileOwnerWrapper(std::move(file)), state_(state) {}
  rocksdb::IOStatus Append(const rocksdb::Slice& data, const rocksdb::IOOptions& options,
                           rocksdb::IODebugContext* dbg) override {
    if (state_.full) return state_.refuse();
    return FSWritableFileOwnerWrapper::Append(data, options, dbg);
  }
  rocksdb::IOStatus Append(const rocksdb::Slice& data, const rocksdb::IOOptions& options,
                           const rocksdb::DataVerificationInfo& info, rocksdb::IODebugContext* dbg) override {
    if (state_.full) return state_.refuse();
    return FSWritableFileOwnerWrapper::Append(data, options, info, dbg);
  }
  rocksdb::IOStatus PositionedAppend(const rocksdb::Slice& data, uint64_t offset, const rocksdb::IOOptions& options,
                                     rocksdb::IODebugContext* dbg) override {
    if (state_.full) return state_.refuse();
    return FSWritableFileOwnerWrapper::PositionedAppend(data, offset, options, dbg);
  }
  rocksdb::IOStatus PositionedAppend(const rocksdb::Slice& data, uint64_t offset, const rocksdb::IOOptions& options,
                                     const rocksdb::DataVerificationInfo& info, rocksdb::IODebugContext* dbg) override {
    if (state_.full) return state_.refuse();
    return FSWritableFileOwnerWrapper::PositionedAppend(data, offset, options, info, dbg);
  }

 private:
  State& state_;
};

class FullFileSystem : public rocksdb::FileSystemWrapper {
 public:
  explicit FullFileSystem(State& state) : FileSystemWrapper(rocksdb::FileSystem::Default()), state_(state) {}
  static const char* kClassName() { return "KyFullDiskFileSystem"; }
  const char* Name() const override { return kClassName(); }
  rocksdb::IOStatus NewWritableFile(const std::string& name, const rocksdb::FileOptions& options,
                                    std::unique_ptr<rocksdb::FSWritableFile>* result,
                                    rocksdb::IODebugContext* dbg) override {
    if (state_.full) return state_.refuse();
    std::unique_ptr<rocksdb::FSWritableFile> file;
    auto s = target()->NewWritableFile(name, options, &file, dbg);
    // Wrapped even though the disk has room now, so that a later setFull(true) also stops appends
    // to this file.
    if (s.ok()) result->reset(new FullFile(std::move(file), state_));
    return s;
  }
  rocksdb::IOStatus ReopenWritableFile(const std::string& name, const rocksdb::FileOptions& options,
                                       std::unique_ptr<rocksdb::FSWritableFile>* result,
                                       rocksdb::IODebugContext* dbg) override {
    if (state_.full) return state_.refuse();
    std::unique_ptr<rocksdb::FSWritableFile> file;
    auto s = target()->ReopenWritableFile(name, options, &file, dbg);
    if (s.ok()) result->reset(new FullFile(std::move(file), state_));
    return s;
  }
  rocksdb::IOStatus ReuseWritableFile(const std::string& name, const std::string& old, const rocksdb::FileOptions& options,
                                      std::unique_ptr<rocksdb::FSWritableFile>* result,
                                      rocksdb::IODebugContext* dbg) override {
    // Refused before the target is called, so the old file keeps its name and contents.
    if (state_.full) return state_.refuse();
    std::unique_ptr<rocksdb::FSWritableFile> file;
    auto s = target()->ReuseWritableFile(name, old, options, &file, dbg);
    if (s.ok()) result->reset(new FullFile(std::move(file), state_));
    return s;
  }
  rocksdb::IOStatus GetFreeSpace(const std::string& path, const rocksdb::IOOptions& options, uint64_t* freeBytes,
                                 rocksdb::IODebugContext* dbg) override {
    // Succeeds with 0 bytes rather than failing: the module's freeSpace() turns a failed call into
    // nullopt, which would read as unknown, not as full. It does not add to the refused count.
    if (state_.full) {
      *freeBytes = 0;
      return rocksdb::IOStatus::OK();
    }
    return target()->GetFreeSpace(path, options, freeBytes, dbg);
  }

 private:
  State& state_;
};

}  // namespace

struct KyFullDisk::Impl {
  // Declared first, so destroyed last: fs and its files hold references to it, and env is built on
  // fs.
  State state;
  std::shared_ptr<rocksdb::FileSystem> fs = std::make_shared<FullFileSystem>(state);
  std::unique_ptr<rocksdb::Env> env = rocksdb::NewCompositeEnv(fs);
};

KyFullDisk::KyFullDisk() : impl_(std::make_unique<Impl>()) { KyRocksDB::setEnvForTesting(impl_->env.get()); }

// Unregisters the Env before impl_ frees it. A store opened through it must be closed by then, as
// RocksDB keeps using the raw pointer.
KyFullDisk::~KyFullDisk() { KyRocksDB::setEnvForTesting(nullptr); }

void KyFullDisk::setFull(bool full) { impl_->state.full = full; }

// Counts refused opens as well as appends, and setFull(false) does not reset it: one refused open
// and two refused appends give 3.
int KyFullDisk::refusedWrites() const { return impl_->state.refused.load(); }
