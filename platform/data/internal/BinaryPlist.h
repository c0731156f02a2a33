#pragma once
// The binary property-list codec shared by PropertyList and the keyed archives (layout: FORMAT.md). Internal to
// platform/data.
//
// Two layers: `readBinaryPlist` / `writeBinaryPlist` turn whole documents into `Value` trees and back; underneath,
// `BplistBuilder` numbers and writes objects without a tree, and `BplistView` reads single objects of a document in
// place, each one checked against the bytes when it is asked for. The keyed archiver and unarchiver use those two
// directly, so that an archive is never built or parsed as a tree of values.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/PropertyList.h"

namespace platform::internal {

std::optional<Value> readBinaryPlist(std::span<const std::uint8_t> bytes, const PlistLimits& limits, Error* error);
std::optional<Data> writeBinaryPlist(const Value& root, const PlistLimits& limits, Error* error);

// Text helpers: true when `s` is well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool isValidUtf8(std::string_view s);
// `s` as well-formed UTF-8: every byte that begins no well-formed sequence becomes U+FFFD.
std::string readableUtf8(std::string_view s);

inline std::uint64_t load8(const unsigned char* x) {  // unaligned, in the machine's order
  std::uint64_t v;
  std::memcpy(&v, x, 8);
  return v;
}
inline std::uint64_t load4(const unsigned char* x) {
  std::uint32_t v;
  std::memcpy(&v, x, 4);
  return v;
}
// Whether `n` bytes at `a` and `b` are equal: short runs, compared in place by whole words (the texts and keys
// of an archive are mostly a few letters long, where a library call costs more than the comparison).
inline bool sameBytes(const void* a, const void* b, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(a);
  const auto* q = static_cast<const unsigned char*>(b);
  if (n >= 8) {  // whole words, then the last word (which may overlap the one before)
    for (std::size_t i = 0; i + 8 < n; i += 8)
      if (load8(p + i) != load8(q + i)) return false;
    return load8(p + n - 8) == load8(q + n - 8);
  }
  if (n >= 4) return load4(p) == load4(q) && load4(p + n - 4) == load4(q + n - 4);
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] != q[i]) return false;
  return true;
}

// A hash of `n` bytes for the tables that store each text once: whole words at a time (texts are mostly short
// keys, where a byte-at-a-time hash costs more than the table lookup it serves). Not for anything stored.
inline std::uint64_t hashBytes(const void* data, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ULL;
  std::uint64_t h = (n + 1) * kMul;
  if (n >= 8) {  // whole words, then the last word (which may overlap the one before: the length is mixed in)
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      h = (h ^ load8(p + i)) * kMul;
      h ^= h >> 32;
    }
    h = (h ^ load8(p + n - 8)) * kMul;
  } else if (n >= 4) {
    h = (h ^ (load4(p) | load4(p + n - 4) << 32)) * kMul;
  } else if (n > 0) {
    h = (h ^ (std::uint64_t{p[0]} | std::uint64_t{p[n / 2]} << 8 | std::uint64_t{p[n - 1]} << 16)) * kMul;
  }
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ULL;
  return h ^ (h >> 32);
}
inline std::uint64_t hashText(std::string_view s) { return hashBytes(s.data(), s.size()); }

inline void setError(Error* error, std::int64_t code, std::string message) {
  if (error) *error = Error(kDataErrorDomain, code, std::move(message));
}

// ---------------------------------------------------------------------------------------------------------------
// Writing: objects are numbered in the order they are added; strings and numbers are stored once (the first
// addition's number serves every later one); containers reserve their reference slots when added and have them
// filled in later. `finish` writes the objects in number order, the offset table and the trailer. A builder may
// build one document after another (`reset` between them), keeping its memory.
class BplistBuilder {
 public:
  enum class Kind : std::uint8_t { Int, UInt, Real, Bool, Date, Text, Data, Uid, Array, Dict };

  BplistBuilder();
  ~BplistBuilder();
  BplistBuilder(const BplistBuilder&) = delete;
  BplistBuilder& operator=(const BplistBuilder&) = delete;

  // Forgets the document being built (its objects, texts and output) but keeps the memory for the next one.
  void reset();

  // The text must stay alive and unchanged until `finish` returns. `hash` (when given) is `hashText(s)`.
  std::uint64_t text(std::string_view s) { return text(s, hashText(s)); }
  std::uint64_t text(std::string_view s, std::uint64_t hash);
  // Int: the signed value's bits; UInt: the unsigned value; Real and Date: the double's bits; Bool: 0 or 1.
  std::uint64_t scalar(Kind kind, std::uint64_t bits);
  // The bytes must stay alive until `finish` returns.
  std::uint64_t data(std::span<const std::uint8_t> bytes);
  std::uint64_t uid(std::uint64_t value) { return add(Node{Kind::Uid, value, 0, nullptr}); }
  // An array of `count` references or a dictionary of `count` keys and values (slots 0..count-1 hold the keys,
  // count..2*count-1 the values); `*slots` receives the first slot for `setRef`.
  std::uint64_t container(Kind kind, std::uint64_t count, std::uint64_t* slots);
  void setRef(std::uint64_t slot, std::uint64_t object) { refs_[slot] = object; }
  std::uint64_t objectCount() const { return nodes_.size(); }

  Data finish(std::uint64_t top);

 private:
  struct Node {
    Kind kind;
    std::uint64_t bits;        // scalar value, UID, or the first slot of a container
    std::uint64_t count;       // container length, text or data length
    const void* bytes;         // text or data
  };
  struct Slot {  // of the open-addressing table that finds texts and numbers already added
    std::uint64_t hash = 0;
    std::uint32_t node = 0;        // the object's number
    std::uint32_t generation = 0;  // the slot is taken when this is the builder's generation
  };
  std::uint64_t add(const Node& node) {
    nodes_.push_back(node);
    return nodes_.size() - 1;
  }
  Slot* find(std::uint64_t hash, Kind kind, std::uint64_t bits, std::string_view text);
  void grow();
  void emit(const Node& node, std::uint8_t refSize);
  // Output goes through a cursor into `out_`, sized once in `finish` to a bound on the archive's length.
  void put(std::uint8_t byte) { *w_++ = byte; }
  void putBytes(const void* p, std::size_t n);
  void putBigEndian(std::uint64_t v, std::size_t n);
  void putRefs(const std::uint64_t* refs, std::uint64_t n, std::uint8_t refSize);
  void putInt(std::int64_t v);
  void putMarker(std::uint8_t type, std::uint64_t count);
  void putText(std::string_view s);

  std::vector<Node> nodes_;
  std::vector<std::uint64_t> refs_;
  std::vector<Slot> table_;
  std::vector<std::uint64_t> offsets_;
  std::size_t tableUsed_ = 0;
  std::uint64_t textBytes_ = 0;  // of the texts and data added, and
  std::uint64_t scalars_ = 0;    // the numbers added: for the bound on the output's length
  std::uint32_t generation_ = 1;
  Data out_;
  std::uint8_t* w_ = nullptr;
};

// ---------------------------------------------------------------------------------------------------------------
// Reading in place. `open` checks the header, trailer and offset table; `object` checks one object (its offset,
// marker, sizes, and that its payload or references lie inside the object area) before anything reads it. Nothing
// recurses and nothing is copied unless asked for. The bytes must outlive the view.
class BplistView {
 public:
  enum Type : std::uint8_t {
    kSimple = 0x0,
    kInt = 0x1,
    kReal = 0x2,
    kDate = 0x3,
    kData = 0x4,
    kAscii = 0x5,
    kUtf16 = 0x6,
    kUid = 0x8,
    kArray = 0xA,
    kDict = 0xD,
  };
  struct Object {
    std::uint8_t marker = 0;
    std::uint8_t type = 0;     // the marker's high nibble
    std::uint64_t offset = 0;  // of the marker
    std::uint64_t count = 0;   // payload bytes of numbers and UIDs; bytes of data and ASCII; units of UTF-16 text;
                               // elements of arrays and entries of dictionaries
    std::uint64_t start = 0;   // first payload byte (or reference)
  };

  // False with `error` (message prefixed "binary property list: ") when the document's frame is damaged.
  bool open(std::span<const std::uint8_t> bytes, Error* error);
  std::uint64_t objectCount() const { return numObjects_; }
  std::uint64_t topObject() const { return top_; }

  // The object numbered `index` (below objectCount()). False when it is damaged; `error()` says why.
  bool object(std::uint64_t index, Object* out) {
    // The common short objects are checked here, inline and by table (no branch per type); the rest (and every
    // damaged object, for its message) go through `checkedObject`, which checks the same things.
    if (index < shortOffsetObjects_) {
      // Offsets one or two bytes wide, read as two bytes (the trailer follows the last one) and shifted.
      const std::uint8_t* e = b_.data() + tableOffset_ + index * offsetSize_;
      const std::uint64_t off = (std::uint64_t{e[0]} << 8 | e[1]) >> offsetShift_;
      if (off >= 8 && off < tableOffset_) {
        const std::uint8_t marker = b_[off];
        std::uint64_t n = kShortCount[marker], start = off + 1, bytes = shortBytes_[marker];
        if (n == kByteCount && off + 2 < tableOffset_ && b_[off + 1] == 0x10) {  // a count of 15 to 255
          n = b_[off + 2];
          start = off + 3;
          bytes = n * unit_[marker >> 4];
        }
        // The payload (n units from `start`) must end before the offset table; n and the unit are small.
        if (n < kByteCount && bytes <= tableOffset_ - start) {
          out->marker = marker;
          out->type = marker >> 4;
          out->offset = off;
          out->count = n;
          out->start = start;
          return true;
        }
      }
    }
    return checkedObject(index, out);
  }
  // Reference `i` of a container (a dictionary's keys come first, then its values), checked below objectCount().
  bool ref(const Object& container, std::uint64_t i, std::uint64_t* out) {
    const std::uint8_t* p = b_.data() + container.start + i * refSize_;  // inside the container: checked by object()
    std::uint64_t r;
    switch (refSize_) {  // the common widths first
      case 1: r = p[0]; break;
      case 2: r = std::uint64_t{p[0]} << 8 | p[1]; break;
      default:
        r = 0;
        for (std::size_t k = 0; k < refSize_; ++k) r = (r << 8) | p[k];
        break;
    }
    *out = r;
    if (r >= numObjects_) return badRef(container.start + i * refSize_);
    return true;
  }

  // Payloads of checked objects.
  std::uint64_t unsignedPayload(const Object& o) const {  // integers up to 8 bytes, UIDs
    return bigEndian(b_.data() + o.start, o.count < 8 ? o.count : 8);
  }
  double realPayload(const Object& o) const {  // reals and dates
    const std::uint64_t bits = bigEndian(b_.data() + o.start, o.count);
    if (o.count == 4) return static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
    return std::bit_cast<double>(bits);
  }
  std::span<const std::uint8_t> bytesPayload(const Object& o) const { return b_.subspan(o.start, o.count); }  // data, ASCII text
  bool isText(const Object& o) const { return o.type == kAscii || o.type == kUtf16; }
  // Text as UTF-8 (UTF-16 converted; an unpaired surrogate becomes U+FFFD). Bytes it produces: `textBytes`.
  std::string text(const Object& o) const;
  static std::uint64_t textBytes(const Object& o) { return o.type == kUtf16 ? o.count * 3 : o.count; }
  // Whether a text object spells `s` exactly.
  bool textEquals(const Object& o, std::string_view s) const;
  // A leaf object (not an array or dictionary) as a value: null, bool, integer (16-byte integers only where they
  // fit 64 bits), real, date, data, text or UID. False for containers and for integers out of range.
  bool leafValue(const Object& o, Value* out);

  const Error& error() const { return error_; }

 private:
  static std::uint64_t bigEndian(const std::uint8_t* p, std::uint64_t n) {
    switch (n) {  // the common widths first
      case 1: return p[0];
      case 2: return std::uint64_t{p[0]} << 8 | p[1];
      case 4: {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return __builtin_bswap32(v);
      }
      case 8: {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        return __builtin_bswap64(v);
      }
      default: break;
    }
    std::uint64_t v = 0;
    for (std::uint64_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
  }
  bool bad(const std::string& what, std::uint64_t offset);
  bool checkedObject(std::uint64_t index, Object* out);
  bool badRef(std::uint64_t at);
  bool count(std::uint64_t off, std::uint8_t info, std::uint64_t* n, std::uint64_t* start);
  bool fits(std::uint64_t start, std::uint64_t n, std::uint64_t unit) const {
    return start <= tableOffset_ && n <= (tableOffset_ - start) / unit;
  }

  // By marker: the count of an object whose size the marker gives alone (no separate length) and that is
  // well-formed as far as the marker shows; kByteCount for counted objects whose count follows the marker (read
  // here when it is a one-byte integer); kNotShort for the rest.
  static constexpr std::uint16_t kByteCount = 0x100;
  static constexpr std::uint16_t kNotShort = 0x101;
  static constexpr std::array<std::uint16_t, 256> kShortCount = [] {
    std::array<std::uint16_t, 256> c{};
    c.fill(kNotShort);
    c[0x00] = c[0x08] = c[0x09] = 0;                                                 // null, false, true
    for (int i = 0; i <= 4; ++i) c[0x10 | i] = static_cast<std::uint16_t>(1 << i);   // integers
    c[0x22] = 4, c[0x23] = 8, c[0x33] = 8;                                           // reals, date
    for (int i = 0; i < 0xF; ++i) c[0x40 | i] = c[0x50 | i] = c[0x60 | i] = c[0xA0 | i] = c[0xD0 | i] = i;
    c[0x4F] = c[0x5F] = c[0x6F] = c[0xAF] = c[0xDF] = kByteCount;
    for (int i = 0; i < 8; ++i) c[0x80 | i] = static_cast<std::uint16_t>(i + 1);     // UIDs
    return c;
  }();
  // By reference width (1, 2, 4 or 8 bytes, as rows 0 to 3) and marker: the payload bytes of an object whose count
  // the marker gives alone (its count times the unit of its type); 0 for the rest, whose count kShortCount tells
  // apart. Looked up with the count, so that checking a common object waits on one table read, not two.
  static constexpr std::array<std::array<std::uint16_t, 256>, 4> kShortBytes = [] {
    std::array<std::array<std::uint16_t, 256>, 4> t{};
    for (int row = 0; row < 4; ++row) {
      const int ref = 1 << row;
      for (int m = 0; m < 256; ++m) {
        const std::uint16_t n = kShortCount[m];
        if (n >= kByteCount) continue;
        const int type = m >> 4;
        const int unit = type == kUtf16 ? 2 : type == kArray ? ref : type == kDict ? 2 * ref : 1;
        t[row][m] = static_cast<std::uint16_t>(n * unit);
      }
    }
    return t;
  }();
  std::span<const std::uint8_t> b_;
  const std::uint16_t* shortBytes_ = kShortBytes[0].data();  // the row of this document's reference width
  std::uint8_t offsetSize_ = 0, refSize_ = 0;
  // Bytes per counted unit, by type: 2 for UTF-16 text, the reference width for arrays, twice that for
  // dictionaries, else 1. Set by `open`.
  std::array<std::uint8_t, 16> unit_{1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  // The object count when offsets are one or two bytes wide (else 0: every object goes through checkedObject),
  // and the shift that takes a two-byte read to a one-byte offset. Set by `open`.
  std::uint64_t shortOffsetObjects_ = 0;
  std::uint8_t offsetShift_ = 0;
  std::uint64_t numObjects_ = 0, top_ = 0, tableOffset_ = 0;
  Error error_;
};

}  // namespace platform::internal
