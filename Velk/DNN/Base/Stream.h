#pragma once
// Sequential byte streams over files and memory, through which model files are read and written.
// A read of n bytes succeeds only when it delivers exactly n bytes. Readers of outside data bound every count by
// BytesLeft() before they allocate. A stream object is used by one thread at a time; the memory ones share their
// block read-only, so several readers of one block may run on different threads.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "Velk/DNN/Base/RefCntMem.h"

namespace velk::NStream {

class CSequentialInputStream {
 public:
  virtual ~CSequentialInputStream() = default;
  // Whether the stream has a source; every other call on a closed stream answers false (BytesLeft 0).
  virtual bool IsOpen() const = 0;
  // Reads exactly n bytes; false with nread < n on a short read (the nread bytes delivered are in `buffer`).
  virtual bool Read(void* buffer, uint64_t n, uint64_t& nread) = 0;
  // Passes n bytes; false when fewer are left, and the stream is then at its end.
  virtual bool Skip(uint64_t n) = 0;
  // Bytes that can still be read; UINT64_MAX when the stream cannot tell.
  virtual uint64_t BytesLeft() const = 0;
};

class CSequentialOutputStream {
 public:
  virtual ~CSequentialOutputStream() = default;
  virtual bool IsOpen() const = 0;
  // Write is false unless all n bytes went out; Flush hands buffered bytes to the system (no sync to disk).
  virtual bool Write(const void* data, uint64_t n) = 0;
  virtual bool Flush() = 0;
};

// Owns its FILE. A short read or a failed skip fails the stream for good: later reads deliver nothing. The size
// is taken at open, for regular files only; a pipe or device answers UINT64_MAX to BytesLeft, so the bound on
// counts does not hold there and such a source must be trusted.
class CSequentialInputFile : public CSequentialInputStream {
 public:
  CSequentialInputFile() = default;
  CSequentialInputFile(const CSequentialInputFile&) = delete;
  CSequentialInputFile& operator=(const CSequentialInputFile&) = delete;
  ~CSequentialInputFile() override;

  // Opens in binary read mode unless a file is already open; returns whether a file is open afterwards.
  bool Open(const char* path);
  bool IsOpen() const override { return mFile != nullptr; }
  // Once failed, a read answers true only for 0 bytes. A skip past the known end leaves the stream at its end.
  bool Read(void* buffer, uint64_t n, uint64_t& nread) override;
  bool Skip(uint64_t n) override;
  uint64_t BytesLeft() const override;

 private:
  std::FILE* mFile = nullptr;
  bool mFailed = false;
  uint64_t mSize = 0;      // file size at open
  uint64_t mPosition = 0;  // bytes consumed
  bool mSizeKnown = false;
};

// Reads a shared block; keeps it alive while open. Not failed for good by a short read: it only stops at the end.
class CSequentialInputMem : public CSequentialInputStream {
 public:
  // Shares the block; false when it holds no data.
  // A second Open starts over on the new block. Reads never copy the block: only the bytes asked for.
  bool Open(const NMemory::RefCntMem& block);
  bool IsOpen() const override { return mBlock.Data() != nullptr && mData != nullptr; }
  bool Read(void* buffer, uint64_t n, uint64_t& nread) override;
  bool Skip(uint64_t n) override;
  uint64_t BytesLeft() const override { return IsOpen() ? mBlock.Size() - mPosition : 0; }

 private:
  NMemory::RefCntMem mBlock;
  const uint8_t* mData = nullptr;
  uint64_t mPosition = 0;
};

// Owns its FILE. Open truncates at once, so a write that fails later leaves a partial file at the path. Write is
// false on a short write or a stream error. Nothing is synced to disk and the close in the destructor reports
// nothing: a caller that needs to know the bytes left the process calls Flush and checks it.
class CSequentialOutputFile : public CSequentialOutputStream {
 public:
  CSequentialOutputFile() = default;
  CSequentialOutputFile(const CSequentialOutputFile&) = delete;
  CSequentialOutputFile& operator=(const CSequentialOutputFile&) = delete;
  ~CSequentialOutputFile() override;

  // Creates or truncates the file in binary write mode unless one is already open.
  bool Open(const char* path);
  bool IsOpen() const override { return mFile != nullptr; }
  // Appends and answers true; running out of memory throws, as any allocation does.
  bool Write(const void* data, uint64_t n) override;
  bool Flush() override;

 private:
  std::FILE* mFile = nullptr;
};

// Collects written bytes in memory (round trips in tests and tools).
class CSequentialOutputMem : public CSequentialOutputStream {
 public:
  bool IsOpen() const override { return true; }
  bool Write(const void* data, uint64_t n) override;
  bool Flush() override { return true; }
  const std::vector<uint8_t>& Bytes() const { return mBytes; }

 private:
  std::vector<uint8_t> mBytes;
};

}  // namespace velk::NStream
