#pragma once
// A disk that fills on demand, for the store's tests: while full, every write to a file, every new file and the
// free space answer as a full disk does ("No space left on device", 0 bytes free); once emptied, everything goes
// to the real files again. Installed for the stores opened while it lives (KyRocksDB::setEnvForTesting); only one
// at a time. Safe from any thread.
#include <memory>

class KyFullDisk {
 public:
  KyFullDisk();
  KyFullDisk(const KyFullDisk&) = delete;
  KyFullDisk& operator=(const KyFullDisk&) = delete;
  ~KyFullDisk();  // stores opened meanwhile must be closed first

  void setFull(bool full);
  // Writes refused so far.
  int refusedWrites() const;

 private:
  struct Impl;
  const std::unique_ptr<Impl> impl_;
};
