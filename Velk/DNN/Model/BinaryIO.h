#pragma once
// Little-endian field readers and writers over the engine's sequential streams, shared by the model file and the
// custom operators' parameter blocks. Every count read from a stream is checked against the bytes left before
// anything is allocated for it (on a stream that cannot tell its size the check passes; see Stream.h). Both
// borrow their stream, which must outlive them. A false answer means the stream failed or ended: the field read
// may be partly written and the record it belongs to is to be dropped; nothing is skipped to resynchronise.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Velk/DNN/Base/Stream.h"

namespace velk::dnn::NDnnModelIO {

// Reads the fields of one record in file order, straight from the stream (no buffer of its own). It shares the
// stream's position with anyone else reading that stream, so one reader per stream at a time.
class FieldReader {
 public:
  explicit FieldReader(NStream::CSequentialInputStream& stream) : mStream(stream) {}

  // Exactly n bytes into `p`.
  // False on a short read: the bytes delivered before the end are in `p`. Does not bound `n`; the caller checks it
  // with Fits or BytesLeft first. Requires: `p` has room for n bytes.
  bool Raw(void* p, uint64_t n) {
    uint64_t got = 0;
    return mStream.Read(p, n, got);
  }
  // Little-endian whatever the host's order. The I32 and F32 forms reinterpret the same four bytes. In all three the
  // output is untouched on failure, and no value is judged here (a NaN or a negative count passes to the caller).
  bool U32(uint32_t& v) {
    uint8_t b[4];
    if (!Raw(b, 4)) return false;
    v = uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
    return true;
  }
  bool I32(int32_t& v) {
    uint32_t u;
    if (!U32(u)) return false;
    std::memcpy(&v, &u, 4);
    return true;
  }
  bool F32(float& v) {
    uint32_t u;
    if (!U32(u)) return false;
    std::memcpy(&v, &u, 4);
    return true;
  }
  // True when `count` items of at least `minBytes` each can still be in the stream.
  // Always true on a stream that cannot tell its size. Requires: minBytes > 0.
  bool Fits(uint64_t count, uint64_t minBytes) const { return count <= mStream.BytesLeft() / minBytes; }
  // A u32 byte count, then the bytes (no terminator, not checked as UTF-8).
  // The length is bounded by the bytes left, not by a fixed limit: a caller that keeps names bounds them itself.
  // `s` is untouched when the count does not fit, and holds a partial value after a short read.
  bool String(std::string& s) {
    uint32_t n;
    if (!U32(n) || !Fits(n, 1)) return false;
    s.resize(n);
    return n == 0 || Raw(s.data(), n);
  }
  // A u32 element count, then that many 4-byte little-endian values, copied bit for bit into T.
  template <class T>
  // On failure `list` may already be resized and hold a prefix; it belongs to the record that is dropped.
  bool List(std::vector<T>& list) {
    static_assert(sizeof(T) == 4);
    uint32_t n;
    if (!U32(n) || !Fits(n, 4)) return false;
    list.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t u;
      if (!U32(u)) return false;
      std::memcpy(&list[i], &u, 4);
    }
    return true;
  }
  // Bytes the stream can still deliver; UINT64_MAX when it cannot tell.
  uint64_t BytesLeft() const { return mStream.BytesLeft(); }

 private:
  NStream::CSequentialInputStream& mStream;
};

// Writes the fields FieldReader reads, in the same encodings and order. One writer per stream at a time. After a
// false answer the stream holds a partial record and the output as a whole is to be discarded (a file written
// through CSequentialOutputFile stays partial at its path; see Stream.h).
class FieldWriter {
 public:
  explicit FieldWriter(NStream::CSequentialOutputStream& stream) : mStream(stream) {}

  // A zero-byte write succeeds without touching the stream.
  bool Raw(const void* p, uint64_t n) { return n == 0 || mStream.Write(p, n); }
  // Little-endian whatever the host's order; I32 and F32 write the bits of their value unchanged.
  bool U32(uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
    return Raw(b, 4);
  }
  bool I32(int32_t v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return U32(u);
  }
  bool F32(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return U32(u);
  }
  // False for a count that does not fit the u32 the readers expect; nothing is written then.
  bool Count(uint64_t n) { return n <= 0xFFFFFFFFull && U32(static_cast<uint32_t>(n)); }
  // A u32 byte count, then the bytes without a terminator.
  bool String(const std::string& s) { return Count(s.size()) && Raw(s.data(), s.size()); }
  template <class T>
  // The u32 count, then each value's four bytes. For a list too long to count nothing is written; a failed value
  // write leaves the count and a prefix in the stream.
  bool List(const std::vector<T>& list) {
    static_assert(sizeof(T) == 4);
    if (!Count(list.size())) return false;
    for (const T& v : list) {
      uint32_t u;
      std::memcpy(&u, &v, 4);
      if (!U32(u)) return false;
    }
    return true;
  }

 private:
  NStream::CSequentialOutputStream& mStream;
};

}  // namespace velk::dnn::NDnnModelIO
