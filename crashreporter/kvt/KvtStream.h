#pragma once
// Kvt: the compact tagged binary encoding of every record the crash reporter exchanges with its server.
//
// Format note. A field is a head and a body; multi-byte numbers are big-endian.
//   head:  tags 0..14 take one byte (tag << 4 | type); tags 15..255 take two (0xF0 | type, tag).
//   types: 0 int8, 1 int16, 2 int32, 3 int64, 4 float, 5 double (skipped only), 6 string (1-byte length),
//          7 string (4-byte length, at most 100 MiB), 8 map (count at tag 0, then key at tag 0 / value at tag 1),
//          9 list (count at tag 0, elements at tag 0), 10 struct begin (fields, then an end head 0x0B),
//          11 struct end, 12 zero (any integer 0), 13 byte sequence (0x00, length at tag 0, raw bytes).
//   Integers are written in the narrowest form that holds them. A record writes every field in ascending tag
//   order; a reader finds fields by tag, skips the ones it does not know and keeps defaults for absent optional
//   fields. A top-level payload is a bare field list; a nested record is wrapped in struct begin / end.
// Readers never trust the input: every length is checked against the bytes left before anything is allocated,
// nesting is bounded, and every failure throws KvtDecodeException (callers catch it at their edge).
// Not thread-safe: one stream per thread.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace statrelay {

// Base of every codec error; its what() text names the tag and the type that failed.
class KvtException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Malformed or truncated input, a missing required field, or a value too large to encode.
// The stream is left somewhere inside the failed field: discard it rather than reading on.
class KvtDecodeException : public KvtException {
 public:
  using KvtException::KvtException;
};

// The low nibble of a field head: how the body after the head is laid out.
enum KvtType : std::uint8_t {
  kKvtChar = 0,
  kKvtShort = 1,
  kKvtInt32 = 2,
  kKvtInt64 = 3,
  kKvtFloat = 4,
  kKvtDouble = 5,
  kKvtString1 = 6,
  kKvtString4 = 7,
  kKvtMap = 8,
  kKvtList = 9,
  kKvtStructBegin = 10,
  kKvtStructEnd = 11,
  kKvtZeroTag = 12,
  kKvtSimpleList = 13,
};

inline constexpr std::uint32_t kKvtMaxStringSize = 104857600;  // 100 MiB
inline constexpr int kKvtMaxDepth = 64;                         // nested structs, maps and lists

// Silences the skipToTag warning on standard output (the fuzz and mutation tests read millions of bad inputs).
// Default: not quiet. Process-wide (an atomic flag), safe from any thread.
void setKvtWarningsQuiet(bool quiet);

// A growable byte buffer. A new writer has no buffer; growing allocates twice the needed size.
class BufferWriter {
 public:
  BufferWriter() = default;
  BufferWriter(const BufferWriter&) = delete;
  BufferWriter& operator=(const BufferWriter&) = delete;

  // Null until the first append; valid until the next append or the writer's destruction.
  const std::uint8_t* data() const { return buf_.get(); }
  std::size_t length() const { return len_; }
  std::size_t capacity() const { return cap_; }
  // A copy of the written bytes; the writer keeps its own.
  std::vector<std::uint8_t> bytes() const { return std::vector<std::uint8_t>(buf_.get(), buf_.get() + len_); }

  // Copies n bytes from p to the end; n == 0 is a no-op and may pass a null p.
  void append(const void* p, std::size_t n);
  void clear() { len_ = 0; }  // keeps the buffer

 private:
  // Grows buf_ to (len_ + n) * 2 when the n bytes do not fit, copying what is written.
  void reserveMore(std::size_t n);
  // Owned; cap_ bytes long, the first len_ of them written.
  std::unique_ptr<std::uint8_t[]> buf_;
  std::size_t len_ = 0;
  std::size_t cap_ = 0;
};

// A cursor over bytes it does not own; they must outlive the reader.
// Every read is checked against the end and throws KvtDecodeException instead of running past it;
// a failed read leaves the cursor where it was.
class BufferReader {
 public:
  // Points the reader at n bytes from p, cursor at 0. The reader never writes or frees them.
  void reset(const std::uint8_t* p, std::size_t n) {
    p_ = p;
    len_ = n;
    cur_ = 0;
  }
  std::size_t cursor() const { return cur_; }
  std::size_t length() const { return len_; }
  std::size_t remaining() const { return len_ - cur_; }

  // Copies n bytes starting `offset` past the cursor into dst without moving; throws if they are not all there.
  void peekBuf(void* dst, std::size_t n, std::size_t offset = 0) const;
  // peekBuf at the cursor, then moves the cursor past the n bytes.
  void readBuf(void* dst, std::size_t n);
  // Moves the cursor n bytes on; throws (cursor unchanged) if fewer remain.
  void skip(std::size_t n);
  // Throws unless n bytes remain; used before allocating for a length read from the input.
  void requireRemaining(std::size_t n) const;

 private:
  const std::uint8_t* p_ = nullptr;
  std::size_t len_ = 0;
  std::size_t cur_ = 0;
};

class KvtOutputStream;
class KvtInputStream;

// A record type provides its field writer and field reader.
template <class T>
// writeTo writes the record's fields in ascending tag order; readFrom reads them with read(field, tag, required).
concept KvtStruct = requires(const T& c, T& m, KvtOutputStream& os, KvtInputStream& is) {
  c.writeTo(os);
  m.readFrom(is);
};

// Encodes fields into its own growing buffer. Writing cannot fail except for the size limits noted below.
// Used by one thread at a time; copying is disabled through the buffer.
class KvtOutputStream {
 public:
  BufferWriter& writer() { return w_; }
  const BufferWriter& writer() const { return w_; }
  // A copy of everything written since construction or the last clear().
  std::vector<std::uint8_t> bytes() const { return w_.bytes(); }
  void clear() { w_.clear(); }

  // Writes only the head; the caller writes the body that `type` announces.
  void writeHead(std::uint8_t type, std::uint8_t tag);
  void write(bool v, std::uint8_t tag) { write(static_cast<std::int8_t>(v ? 1 : 0), tag); }
  // The integer writers use the narrowest type that holds the value; 0 becomes a bodiless zero field.
  void write(std::int8_t v, std::uint8_t tag);
  void write(std::int16_t v, std::uint8_t tag);
  void write(std::int32_t v, std::uint8_t tag);
  void write(std::int64_t v, std::uint8_t tag);
  void write(const std::string& v, std::uint8_t tag);  // throws KvtDecodeException above 100 MiB
  void write(const std::vector<std::uint8_t>& v, std::uint8_t tag) { writeBytes(v.data(), v.size(), tag); }
  // A byte sequence (type 13); throws KvtDecodeException when n exceeds INT32_MAX. p may be null when n is 0.
  void writeBytes(const std::uint8_t* p, std::size_t n, std::uint8_t tag);

  template <class T>
  // A list of elements of one type, each at tag 0; T may itself be a list, map or record.
  void write(const std::vector<T>& list, std::uint8_t tag) {
    writeHead(kKvtList, tag);
    write(static_cast<std::int32_t>(list.size()), 0);
    for (const auto& e : list) write(e, 0);
  }
  template <class K, class V>
  // Keys in the map's order, each key at tag 0 followed by its value at tag 1.
  void write(const std::map<K, V>& m, std::uint8_t tag) {
    writeHead(kKvtMap, tag);
    write(static_cast<std::int32_t>(m.size()), 0);
    for (const auto& [k, v] : m) {
      write(k, 0);
      write(v, 1);
    }
  }
  template <KvtStruct T>
  // A nested record: struct begin, its fields, struct end.
  void write(const T& s, std::uint8_t tag) {
    writeHead(kKvtStructBegin, tag);
    s.writeTo(*this);
    writeHead(kKvtStructEnd, 0);
  }

 private:
  // Appends the low `bytes` bytes of v, most significant first.
  void writeBe(std::uint64_t v, int bytes);
  BufferWriter w_;
};

// Decodes fields from bytes it does not own; they must outlive the stream (hence the deleted rvalue constructor).
// Each read(v, tag, required) looks for `tag` from the cursor on: when found it decodes into v and moves past the
// field; when absent it leaves v untouched, or throws KvtDecodeException if `required`. A field of a narrower
// integer type is accepted by a wider read; any other type throws. Used by one thread at a time.
class KvtInputStream {
 public:
  KvtInputStream() = default;
  // p may be null when n is 0 (every read then finds nothing).
  KvtInputStream(const std::uint8_t* p, std::size_t n) { r_.reset(p, n); }
  explicit KvtInputStream(const std::vector<std::uint8_t>& v) { r_.reset(v.data(), v.size()); }
  explicit KvtInputStream(std::vector<std::uint8_t>&&) = delete;  // the bytes must outlive the stream
  // Starts over on new bytes at nesting depth 0.
  void reset(const std::uint8_t* p, std::size_t n) {
    r_.reset(p, n);
    depth_ = 0;
  }
  BufferReader& reader() { return r_; }

  // Decodes the head at the cursor without moving; returns its length (1 or 2).
  std::size_t readHead(std::uint8_t& type, std::uint8_t& tag) const;
  // Moves to the field of `tag`; false when absent (cursor left on the first greater tag or the struct end).
  // A decode error met while skipping is printed (unless quiet) and reported as absent.
  bool skipToTag(std::uint8_t tag);
  // Moves past the body of a field of `type` whose head is already consumed; throws on an unknown type.
  void skipField(std::uint8_t type);
  // Skips fields up to and past the next struct end at this level (what a record reader left unread).
  void skipToStructEnd();

  // Any non-zero integer reads as true.
  void read(bool& v, std::uint8_t tag, bool required);
  void read(std::int8_t& v, std::uint8_t tag, bool required);
  void read(std::int16_t& v, std::uint8_t tag, bool required);
  void read(std::int32_t& v, std::uint8_t tag, bool required);
  void read(std::int64_t& v, std::uint8_t tag, bool required);
  // Throws for a length above kKvtMaxStringSize or beyond the bytes left, before allocating.
  void read(std::string& v, std::uint8_t tag, bool required);
  void read(std::vector<std::uint8_t>& v, std::uint8_t tag, bool required);  // byte sequence (13, or 9 of int8)

  template <class T>
  // Replaces the list only when every element decoded; a failure leaves it untouched. Throws for a negative count.
  void read(std::vector<T>& list, std::uint8_t tag, bool required) {
    if (!enterField(tag, required)) return;
    std::uint8_t type = takeHead();
    if (type != kKvtList) throwMismatch("list", tag, type);
    Depth d(*this);
    std::int32_t n = 0;
    read(n, 0, true);
    if (n < 0) throwInvalidListSize(tag, n);
    std::vector<T> out;
    for (std::int32_t i = 0; i < n; ++i) {
      T e{};
      read(e, 0, true);
      out.push_back(std::move(e));
    }
    list = std::move(out);
  }
  template <class K, class V>
  // Clears m before reading the entries, so a failure part-way leaves it partly filled.
  void read(std::map<K, V>& m, std::uint8_t tag, bool required) {
    if (!enterField(tag, required)) return;
    std::uint8_t type = takeHead();
    if (type != kKvtMap) throwMismatch("map", tag, type);
    Depth d(*this);
    std::int32_t n = 0;
    read(n, 0, true);
    if (n < 0) throwInvalidMap(tag, n);
    m.clear();
    for (std::int32_t i = 0; i < n; ++i) {
      K k{};
      V v{};
      read(k, 0, true);
      read(v, 1, true);
      m.emplace(std::move(k), std::move(v));  // a repeated key keeps its first value
    }
  }
  template <KvtStruct T>
  // Reads a nested record through s.readFrom, then skips any fields it did not read.
  void read(T& s, std::uint8_t tag, bool required) {
    if (!enterField(tag, required)) return;
    std::uint8_t type = takeHead();
    if (type != kKvtStructBegin) throwMismatch("struct", tag, type);
    Depth d(*this);
    s.readFrom(*this);
    skipToStructEnd();
  }

 private:
  // Counts one level of nesting for its lifetime; throws past kKvtMaxDepth so hostile input cannot exhaust the stack.
  struct Depth {
    explicit Depth(KvtInputStream& s);
    ~Depth() { --s_.depth_; }
    KvtInputStream& s_;
  };
  // skipToTag plus the required-field rule; false when an optional field is absent.
  bool enterField(std::uint8_t tag, bool required, bool charMessage = false);
  std::uint8_t takeHead();  // moves past the head at the cursor and returns its type
  // Reads the body of an integer field of `type` (zero, 1, 2, 4 or 8 bytes), sign-extended.
  std::int64_t readIntBody(std::uint8_t type);
  [[noreturn]] static void throwMismatch(const char* kind, std::uint8_t tag, std::uint8_t type);
  [[noreturn]] static void throwInvalidMap(std::uint8_t tag, std::int32_t n);
  [[noreturn]] static void throwInvalidListSize(std::uint8_t tag, std::int32_t n);

  BufferReader r_;
  // Current nesting of maps, lists and records; bounded by kKvtMaxDepth.
  int depth_ = 0;
};

// printf-style formatting for the codec's messages.
// The result is cut at 255 bytes.
std::string kvtFormat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace statrelay
