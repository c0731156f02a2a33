#pragma once
// Bounded random access to an image's bytes, from a file or from memory. Only this library uses it.
// Every read is checked against the size: a parser asking past the end gets fewer bytes, never garbage.
// One reader serves one thread at a time.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"

namespace platform::imageio {

class ByteReader {
 public:
  // A reader over the regular file at `path` (the file stays open while the reader lives). Null and `error`
  // when it cannot be opened or is not a regular file (a pipe is never waited on).
  static std::unique_ptr<ByteReader> openFile(const std::filesystem::path& path, Error* error);
  // A reader over `data`, which it owns.
  static std::unique_ptr<ByteReader> fromData(Data data);

  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;
  ~ByteReader();

  std::uint64_t size() const { return size_; }
  // Copies up to `length` bytes at `offset` into `out`; the number copied (0 at or past the end, or on an error).
  std::size_t readAt(std::uint64_t offset, void* out, std::size_t length) const;
  // True when exactly `length` bytes could be read.
  bool readExactly(std::uint64_t offset, void* out, std::size_t length) const {
    return readAt(offset, out, length) == length;
  }

  // The path for a file reader, empty for memory.
  const std::filesystem::path& path() const { return path_; }
  // The bytes of a memory reader, null for a file.
  const Data* data() const { return fd_ < 0 ? &data_ : nullptr; }

 private:
  ByteReader() = default;
  std::size_t readFromFile(std::uint64_t offset, void* out, std::size_t length) const;
  std::filesystem::path path_;
  int fd_ = -1;
  Data data_;
  std::uint64_t size_ = 0;
  // Header parsers make many small reads close together: a file reader serves them from one window of the file.
  // Not thread-safe, like the reader itself.
  static constexpr std::size_t kWindowBytes = 16 * 1024;
  mutable std::unique_ptr<std::uint8_t[]> window_;  // kWindowBytes, allocated on first use, never zero-filled
  mutable std::size_t windowSize_ = 0;              // bytes of the window holding file data
  mutable std::uint64_t windowOffset_ = 0;
};

// Little- and big-endian reads from a byte buffer whose bounds the caller has checked.
inline std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
inline std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
inline std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[1] << 8 | p[0]); }
inline std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

}  // namespace platform::imageio
