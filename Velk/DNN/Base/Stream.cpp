/*
 * Implements the byte streams over stdio files and over memory blocks. The input streams track
 * their position so that BytesLeft can bound a request before it is made. A file reader latches
 * mFailed at the first short read or failed skip, while a memory reader just moves to its end.
 */
#include "Velk/DNN/Base/Stream.h"

#include <sys/stat.h>

#include <cstring>
#include <limits>

namespace velk::NStream {

CSequentialInputFile::~CSequentialInputFile() {
  if (mFile) std::fclose(mFile);
}

bool CSequentialInputFile::Open(const char* path) {
  if (!path) return false;
  if (!mFile) {
    mFile = std::fopen(path, "rb");
    mFailed = mFile == nullptr;
    if (mFile) {
      struct stat st {};
      if (fstat(fileno(mFile), &st) == 0 && S_ISREG(st.st_mode)) {
        mSize = static_cast<uint64_t>(st.st_size);
        mSizeKnown = true;
      }
    }
  }
  return mFile != nullptr;
}

bool CSequentialInputFile::Read(void* buffer, uint64_t n, uint64_t& nread) {
  nread = 0;
  if (!mFile) return false;
  if (mFailed) return n == 0;
  const size_t got = std::fread(buffer, 1, n, mFile);
  mPosition += got;
  if (got != n) {
    mFailed = true;  // a failed stream stays failed: later reads deliver nothing
    nread = got;
    return false;
  }
  nread = n;
  return true;
}

bool CSequentialInputFile::Skip(uint64_t n) {
  if (!mFile || mFailed) return false;
  // Seeking past the end of a regular file succeeds in stdio, so without this comparison an
  // oversized skip would go unnoticed until the next read.
  if (mSizeKnown && n > BytesLeft()) {
    std::fseek(mFile, 0, SEEK_END);
    mPosition = mSize;
    mFailed = true;
    return false;
  }
  if (n > static_cast<uint64_t>(std::numeric_limits<long>::max()) ||
      std::fseek(mFile, static_cast<long>(n), SEEK_CUR) != 0) {
    std::fseek(mFile, 0, SEEK_END);
    mFailed = true;
    return false;
  }
  mPosition += n;
  return true;
}

uint64_t CSequentialInputFile::BytesLeft() const {
  if (!mFile) return 0;
  if (!mSizeKnown) return std::numeric_limits<uint64_t>::max();
  // The file may have grown since Open: at position 120 with a recorded size of 100 the answer is
  // 0, not a wrapped difference.
  return mPosition <= mSize ? mSize - mPosition : 0;
}

bool CSequentialInputMem::Open(const NMemory::RefCntMem& block) {
  if (!block.Data()) return false;
  // Copying takes a share of the block, so the caller's object may go away while the stream reads.
  mBlock = block;
  mData = mBlock.Data();
  mPosition = 0;
  return true;
}

bool CSequentialInputMem::Read(void* buffer, uint64_t n, uint64_t& nread) {
  nread = 0;
  if (!IsOpen()) return false;
  const uint64_t size = mBlock.Size();
  // mPosition never exceeds size, so the subtraction cannot wrap, and a huge n cannot overflow as
  // mPosition + n could. With 10 bytes and position 6, a read of 8 delivers 4 and answers false.
  if (n <= size - mPosition) {
    if (n) std::memcpy(buffer, mData + mPosition, n);
    mPosition += n;
    nread = n;
    return true;
  }
  if (mPosition < size) {
    std::memcpy(buffer, mData + mPosition, size - mPosition);
    nread = size - mPosition;
    mPosition = size;
  }
  return false;
}

bool CSequentialInputMem::Skip(uint64_t n) {
  if (!IsOpen()) return false;
  const uint64_t size = mBlock.Size();
  if (n <= size - mPosition) {
    mPosition += n;
    return true;
  }
  mPosition = size;
  return false;
}

CSequentialOutputFile::~CSequentialOutputFile() {
  if (mFile) std::fclose(mFile);
}

bool CSequentialOutputFile::Open(const char* path) {
  if (!path) return false;
  if (!mFile) mFile = std::fopen(path, "wb");
  return mFile != nullptr;
}

bool CSequentialOutputFile::Write(const void* data, uint64_t n) {
  if (!mFile) return false;
  // The stream's error flag is sticky, so one failed write keeps later calls false even if their
  // own bytes are accepted.
  return std::fwrite(data, 1, n, mFile) == n && !std::ferror(mFile);
}

bool CSequentialOutputFile::Flush() {
  if (!mFile) return false;
  return std::fflush(mFile) == 0 && !std::ferror(mFile);
}

bool CSequentialOutputMem::Write(const void* data, uint64_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  // The source must not lie inside mBytes, since a vector cannot insert a range of its own
  // elements.
  mBytes.insert(mBytes.end(), p, p + n);
  return true;
}

}  // namespace velk::NStream
