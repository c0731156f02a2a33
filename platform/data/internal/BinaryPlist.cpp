// Binary property lists ("bplist00"): the layout is described in FORMAT.md beside the library.
#include "platform/data/internal/BinaryPlist.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>

namespace platform::internal {

namespace {

constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kTrailerBytes = 32;
constexpr std::uint8_t kMagic[kHeaderBytes] = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};


// Reads n bytes, most significant first, so 01 2C gives 300. n must be at most 8, since a longer
// run would shift its leading bytes out; 16-byte integers are read as two halves.
std::uint64_t readBigEndian(const std::uint8_t* p, std::size_t n) {
  switch (n) {  // the widths offsets and references come in
    case 1: return p[0];
    case 2: return std::uint64_t{p[0]} << 8 | p[1];
    default: break;
  }
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// Writes one code point as one to four bytes: U+20AC becomes E2 82 AC. Nothing is checked here, so
// callers must pass a code point that is not a surrogate; text() and readableUtf8() substitute
// U+FFFD first.
void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at s[i]; returns its length or 0 when it is not well-formed.
std::size_t decodeUtf8(std::string_view s, std::size_t i, std::uint32_t* cp) {
  // i must be inside s. The code point is stored only on success, so a caller that gets 0 must not
  // read it.
  const auto c0 = static_cast<std::uint8_t>(s[i]);
  if (c0 < 0x80) {
    *cp = c0;
    return 1;
  }
  std::size_t n;
  std::uint32_t v, min;
  if ((c0 & 0xE0) == 0xC0) {
    n = 2, v = c0 & 0x1F, min = 0x80;
  } else if ((c0 & 0xF0) == 0xE0) {
    n = 3, v = c0 & 0x0F, min = 0x800;
  } else if ((c0 & 0xF8) == 0xF0) {
    n = 4, v = c0 & 0x07, min = 0x10000;
  } else {
    // A continuation byte (80 to BF) or F8 and above cannot start a sequence.
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<std::uint8_t>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    v = (v << 6) | (c & 0x3F);
  }
  // Refuses overlong forms, surrogates and values past the Unicode range. C0 80 decodes to 0,
  // below the two-byte minimum 0x80; ED A0 80 decodes to D800; F5 80 80 80 decodes to 0x140000.
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return n;
}

// ---------------------------------------------------------------------------------------------------------------
// Reader of whole documents

class Reader {
 public:
  Reader(std::span<const std::uint8_t> b, const PlistLimits& limits) : b_(b), limits_(limits) {
    // Memory a document may expand to: shared containers are copied on every reference, so a small document
    // could otherwise describe an exponential tree.
    const std::uint64_t scaled = static_cast<std::uint64_t>(b.size()) * 4;
    // At least 1048576 nodes are allowed; four per input byte takes over once the document exceeds
    // 256 KiB. The byte budget below starts at 64 MiB and scales from 16 MiB of input.
    nodeBudget_ = std::max<std::uint64_t>(1u << 20, scaled);
    byteBudget_ = std::max<std::uint64_t>(64u << 20, scaled);
  }

  std::optional<Value> read(Error* error) {
    if (!view_.open(b_, error)) return std::nullopt;
    // One flag per object, so this has to follow open(), which establishes the object count.
    inProgress_.assign(view_.objectCount(), 0);
    Value out;
    if (!parse(view_.topObject(), 0, out)) {
      // Failures found by this class are in error_; if it is still empty, the view refused the
      // document and holds the reason.
      if (error) *error = error_.domain.empty() ? view_.error() : error_;
      return std::nullopt;
    }
    return out;
  }

 private:
  bool bad(const std::string& what, std::uint64_t offset, std::int64_t code = kDataErrorMalformed) {
    error_ = Error(kDataErrorDomain, code, "binary property list: " + what + " at offset " + std::to_string(offset));
    return false;
  }

  // Builds the value of one object, recursing into containers. Each visit is charged to the
  // budgets, so an object referenced ten times costs ten nodes.
  bool parse(std::uint64_t index, unsigned depth, Value& out) {
    if (nodeBudget_ == 0) return bad("document expands beyond the node limit", 0, kDataErrorLimitExceeded);
    --nodeBudget_;
    BplistView::Object o;
    if (!view_.object(index, &o)) return false;
    if (o.type == BplistView::kData || o.type == BplistView::kAscii || o.type == BplistView::kUtf16) {
      const std::uint64_t n = BplistView::textBytes(o);
      // Charged before leafValue() copies the text or data, so the limit is met before the memory
      // is taken.
      if (n > byteBudget_) return bad("document expands beyond the size limit", o.offset, kDataErrorLimitExceeded);
      byteBudget_ -= n;
    }
    if (o.type != BplistView::kArray && o.type != BplistView::kDict) {
      if (!view_.leafValue(o, &out)) return bad("integer out of range", o.offset);
      return true;
    }
    // The root is at depth 0, so with maxDepth 64 containers can stand at depths 0 to 63, and
    // leaves one level deeper.
    if (depth >= limits_.maxDepth) return bad("nesting deeper than the limit", o.offset, kDataErrorLimitExceeded);
    // The flag covers just the containers on the current path and is cleared on the way out. A
    // container shared by two parents is therefore accepted, while one reached from inside itself
    // is refused.
    if (inProgress_[index]) return bad("container contains itself", o.offset);
    inProgress_[index] = 1;
    bool ok = true;
    const std::uint64_t n = o.count;
    if (o.type == BplistView::kArray) {
      Value::Array a;
      a.reserve(n);
      for (std::uint64_t i = 0; ok && i < n; ++i) {
        std::uint64_t r;
        // The element is created first and parsed in place, which spares moving each finished
        // child into the array.
        a.emplace_back();
        ok = view_.ref(o, i, &r) && parse(r, depth + 1, a.back());
      }
      if (ok) out = Value(std::move(a));
    } else {
      Value::Dictionary d;
      for (std::uint64_t i = 0; ok && i < n; ++i) {
        std::uint64_t kr, vr;
        Value key, value;
        // A dictionary's references are all n keys followed by all n values, so the value for key
        // i is at n + i.
        ok = view_.ref(o, i, &kr) && view_.ref(o, n + i, &vr) && parse(kr, depth + 1, key);
        if (ok && !key.isString()) ok = bad("dictionary key is not a string", o.offset);
        if (ok) ok = parse(vr, depth + 1, value);
        // A key that appears twice keeps its last value.
        if (ok) d.insert_or_assign(std::move(*key.asString()), std::move(value));
      }
      if (ok) out = Value(std::move(d));
    }
    inProgress_[index] = 0;
    return ok;
  }

  std::span<const std::uint8_t> b_;
  // Held by reference, so the caller's limits must outlive the reader.
  const PlistLimits& limits_;
  BplistView view_;
  std::vector<std::uint8_t> inProgress_;  // 1 while a container at that index is being read (cycle check)
  std::uint64_t nodeBudget_ = 0, byteBudget_ = 0;
  Error error_;
};

// ---------------------------------------------------------------------------------------------------------------
// Writer of whole documents

class Writer {
 public:
  explicit Writer(const PlistLimits& limits) : limits_(limits) {}

  // The builder keeps pointers to the strings and data inside root, so root must stay unchanged
  // until finish() has copied them out.
  std::optional<Data> write(const Value& root, Error* error) {
    const std::uint64_t top = visit(root, 0);
    if (failed_) {
      if (error) *error = error_;
      return std::nullopt;
    }
    return builder_.finish(top);
  }

 private:
  using Kind = BplistBuilder::Kind;

  void failWith(std::int64_t code, std::string message) {
    // The first failure is kept, since it names the cause.
    if (!failed_) error_ = Error(kDataErrorDomain, code, std::move(message));
    failed_ = true;
  }

  // Adds v and everything under it to the builder and returns its object index. After a failure it
  // returns 0, which is also a real index, so write() has to test failed_ before using the result.
  std::uint64_t visit(const Value& v, unsigned depth) {
    if (failed_) return 0;
    switch (v.type()) {
      case Value::Type::Null:
        failWith(kDataErrorUnsupportedValue, "a property list cannot hold null");
        return 0;
      case Value::Type::Object:
        failWith(kDataErrorUnsupportedValue, "a property list cannot hold an object (archive it instead)");
        return 0;
      case Value::Type::Bool: return builder_.scalar(Kind::Bool, *v.asBool() ? 1u : 0u);
      case Value::Type::Integer:
        // Values above INT64_MAX have no signed form, so asInt64() would give nothing for them;
        // unsigned integers go through as UInt, and emit() picks the encoding.
        if (v.isUnsignedInteger()) return builder_.scalar(Kind::UInt, *v.asUInt64());
        return builder_.scalar(Kind::Int, static_cast<std::uint64_t>(*v.asInt64()));
      case Value::Type::Real: return builder_.scalar(Kind::Real, std::bit_cast<std::uint64_t>(*v.asDouble()));
      case Value::Type::Date:
        // The node holds seconds since 1970; emit() moves them to the format's own epoch.
        return builder_.scalar(Kind::Date, std::bit_cast<std::uint64_t>(v.asDate()->timeIntervalSince1970()));
      case Value::Type::String: return builder_.text(*v.asString());
      case Value::Type::Data: return builder_.data(*v.asData());
      case Value::Type::Uid: return builder_.uid(v.asUid()->value);
      case Value::Type::Array:
      case Value::Type::Dictionary: break;
    }
    if (depth >= limits_.maxDepth) {
      failWith(kDataErrorLimitExceeded, "property list nested deeper than " + std::to_string(limits_.maxDepth));
      return 0;
    }
    std::uint64_t slots;
    if (const auto* a = v.asArray()) {
      // The container takes its index and its reference slots before its children are visited. The
      // slots are addressed by position, not pointer, because nested containers enlarge the same
      // array meanwhile.
      const std::uint64_t self = builder_.container(Kind::Array, a->size(), &slots);
      for (std::size_t i = 0; i < a->size(); ++i) builder_.setRef(slots + i, visit((*a)[i], depth + 1));
      return self;
    }
    const auto& d = *v.asDictionary();
    const std::uint64_t n = d.size();
    const std::uint64_t self = builder_.container(Kind::Dict, n, &slots);
    std::uint64_t i = 0;
    for (const auto& [k, value] : d) {
      // Keys share one table with string values, so a key repeated over many dictionaries is
      // stored once.
      builder_.setRef(slots + i, builder_.text(k));
      builder_.setRef(slots + n + i, visit(value, depth + 1));
      ++i;
    }
    return self;
  }

  const PlistLimits& limits_;
  BplistBuilder builder_;
  bool failed_ = false;
  Error error_;
};

// Folds the high bits into the low ones, which are what the table mask keeps. The doubles 1.0 and
// 2.0 differ only in their top bits, and multiplication alone would leave them in the same slot.
std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}

// Gathers the bits of eight bytes at a time and tests the top bit of each byte once at the end. An
// empty string counts as ASCII.
bool isAscii(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::uint64_t high = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    // A copy instead of a pointer cast, because the text may start at any alignment.
    std::memcpy(&w, p + i, 8);
    high |= w;
  }
  high &= 0x8080808080808080ULL;
  for (; i < n; ++i) high |= p[i] & 0x80u;
  return high == 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// BplistBuilder

BplistBuilder::BplistBuilder() {
  // Typical documents (an archived record, a settings file) have tens to hundreds of objects.
  nodes_.reserve(256);
  refs_.reserve(512);
  // The size must stay a power of two, as find() and grow() use size - 1 as a mask; grow() keeps
  // this by doubling.
  table_.resize(256);
}

BplistBuilder::~BplistBuilder() = default;

// Prepares the builder for another document while keeping the capacity of its node, reference and
// hash tables. finish() leaves the nodes in place, so without this call a second document would
// contain the first.
void BplistBuilder::reset() {
  nodes_.clear();
  refs_.clear();
  offsets_.clear();
  out_.clear();
  w_ = nullptr;
  tableUsed_ = 0;
  textBytes_ = 0;
  scalars_ = 0;
  // Slots of earlier generations count as free, so the table needs no clearing; when the counter wraps, the old
  // generations' marks are wiped once.
  if (++generation_ == 0) {
    // Without the wipe, a slot last written in generation 1 would look current again after the
    // wrap, with a node index from an old document.
    for (Slot& slot : table_) slot.generation = 0;
    generation_ = 1;
  }
}

// Linear probing: returns the slot of an equal entry, or the free slot where it belongs, and the
// caller tells them apart by the generation. The loop ends because grow() keeps at least half the
// slots free.
BplistBuilder::Slot* BplistBuilder::find(std::uint64_t hash, Kind kind, std::uint64_t bits, std::string_view text) {
  const std::size_t mask = table_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& s = table_[i];
    if (s.generation != generation_) return &s;
    if (s.hash != hash) continue;
    const Node& n = nodes_[s.node];
    // The kind is part of identity, so the integer 1 and the boolean true stay separate objects
    // although their bits agree.
    if (n.kind != kind) continue;
    if (kind == Kind::Text) {
      if (n.count == text.size() && sameBytes(n.bytes, text.data(), text.size())) return &s;
    } else if (n.bits == bits) {
      return &s;
    }
  }
}

void BplistBuilder::grow() {
  std::vector<Slot> old(table_.size() * 2);
  old.swap(table_);
  const std::size_t mask = table_.size() - 1;
  for (const Slot& s : old) {
    // Slots of earlier generations are dropped. The live ones are known to differ from each other,
    // so a free slot is enough and no contents are compared.
    if (s.generation != generation_) continue;
    std::size_t i = s.hash & mask;
    while (table_[i].generation == generation_) i = (i + 1) & mask;
    table_[i] = s;
  }
}

// Returns the index of this text, adding a node if it is new. The node points at the caller's
// bytes, which must live until finish(). The same text must come with the same hash each time, or
// it is stored twice.
std::uint64_t BplistBuilder::text(std::string_view s, std::uint64_t hash) {
  Slot* slot = find(hash, Kind::Text, 0, s);
  if (slot->generation == generation_) return slot->node;
  const std::uint64_t n = add(Node{Kind::Text, 0, s.size(), s.data()});
  *slot = Slot{hash, static_cast<std::uint32_t>(n), generation_};
  textBytes_ += s.size();
  // Growth comes after the slot is filled, since it replaces the table and leaves the slot pointer
  // dangling. With 256 slots, the 129th entry triggers it.
  if (++tableUsed_ * 2 > table_.size()) grow();
  return n;
}

std::uint64_t BplistBuilder::scalar(Kind kind, std::uint64_t bits) {
  const std::uint64_t hash = mix(bits * 0x9E3779B97F4A7C15ULL + static_cast<std::uint64_t>(kind));
  Slot* slot = find(hash, kind, bits, {});
  if (slot->generation == generation_) return slot->node;
  const std::uint64_t n = add(Node{kind, bits, 0, nullptr});
  *slot = Slot{hash, static_cast<std::uint32_t>(n), generation_};
  // Counted so that finish() can allow 8 more bytes for each, which the 17-byte form of a large
  // unsigned number needs.
  ++scalars_;
  if (++tableUsed_ * 2 > table_.size()) grow();
  return n;
}

// Data is not looked up for duplicates: each call adds an object, even for equal bytes. As with
// text, the bytes are borrowed until finish().
std::uint64_t BplistBuilder::data(std::span<const std::uint8_t> bytes) {
  textBytes_ += bytes.size();
  return add(Node{Kind::Data, 0, bytes.size(), bytes.data()});
}

// Reserves the references and reports the position of the first. For a dictionary count is the
// number of pairs, so three pairs take six slots, keys in the first three. The caller must fill
// each slot with setRef().
std::uint64_t BplistBuilder::container(Kind kind, std::uint64_t count, std::uint64_t* slots) {
  *slots = refs_.size();
  refs_.resize(refs_.size() + (kind == Kind::Dict ? 2 * count : count));
  return add(Node{kind, *slots, count, nullptr});
}

// Writes the low n bytes of v and advances w_. There is no bounds check: room comes from the size
// finish() computes. The swaps assume a little-endian host.
void BplistBuilder::putBigEndian(std::uint64_t v, std::size_t n) {
  switch (n) {  // the widths of numbers, UIDs, offsets and references
    case 1: *w_ = static_cast<std::uint8_t>(v); break;
    case 2: {
      const auto be = __builtin_bswap16(static_cast<std::uint16_t>(v));
      std::memcpy(w_, &be, 2);
      break;
    }
    case 4: {
      const auto be = __builtin_bswap32(static_cast<std::uint32_t>(v));
      std::memcpy(w_, &be, 4);
      break;
    }
    case 8: {
      const auto be = __builtin_bswap64(v);
      std::memcpy(w_, &be, 8);
      break;
    }
    default:
      for (std::size_t i = 0; i < n; ++i) w_[i] = static_cast<std::uint8_t>(v >> (8 * (n - 1 - i)));
      break;
  }
  w_ += n;
}

void BplistBuilder::putRefs(const std::uint64_t* refs, std::uint64_t n, std::uint8_t refSize) {
  if (refSize == 1) {  // documents of fewer than 256 objects: most archived records
    for (std::uint64_t i = 0; i < n; ++i) w_[i] = static_cast<std::uint8_t>(refs[i]);
    w_ += n;
    return;
  }
  for (std::uint64_t i = 0; i < n; ++i) putBigEndian(refs[i], refSize);
}

void BplistBuilder::putBytes(const void* p, std::size_t n) {
  // An empty string or data may come with a null pointer, which memcpy does not accept even for
  // zero bytes.
  if (n == 0) return;
  std::memcpy(w_, p, n);
  w_ += n;
}

// Takes the narrowest width that holds the number: 300 becomes 11 01 2C. The 1, 2 and 4-byte forms
// are read as unsigned, so a negative number needs all 8 bytes; -1 in one byte would come back as
// 255.
void BplistBuilder::putInt(std::int64_t v) {
  if (v >= 0 && v <= 0xFF) {
    put(0x10);
    putBigEndian(static_cast<std::uint64_t>(v), 1);
  } else if (v >= 0 && v <= 0xFFFF) {
    put(0x11);
    putBigEndian(static_cast<std::uint64_t>(v), 2);
  } else if (v >= 0 && v <= 0xFFFFFFFFLL) {
    put(0x12);
    putBigEndian(static_cast<std::uint64_t>(v), 4);
  } else {
    put(0x13);
    putBigEndian(static_cast<std::uint64_t>(v), 8);
  }
}

// Counts up to 14 fit in the marker's low nibble. The value 15 means an integer object follows, so
// a count of 20 gives a nibble of F and then 10 14.
void BplistBuilder::putMarker(std::uint8_t type, std::uint64_t count) {
  if (count < 15) {
    put(static_cast<std::uint8_t>((type << 4) | count));
  } else {
    put(static_cast<std::uint8_t>((type << 4) | 0xF));
    putInt(static_cast<std::int64_t>(count));
  }
}

void BplistBuilder::putText(std::string_view s) {
  if (isAscii(s) || !isValidUtf8(s)) {
    // Text that is not valid UTF-8 (a file name in another encoding) is kept byte for byte; see FORMAT.md.
    putMarker(BplistView::kAscii, s.size());
    putBytes(s.data(), s.size());
    return;
  }
  // UTF-16 has at most one unit per byte of UTF-8: the units go straight after a marker sized for the most.
  std::uint16_t stack[256];
  std::vector<std::uint16_t> heap;
  std::uint16_t* units = stack;
  if (s.size() > std::size(stack)) {
    heap.resize(s.size());
    units = heap.data();
  }
  // The units are collected first because the marker in front of them states their number, which
  // is not the byte count: a two or three-byte sequence makes one unit and a four-byte one makes
  // two.
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::uint32_t cp;
    i += decodeUtf8(s, i, &cp);  // valid: never 0
    if (cp >= 0x10000) {
      // Splits the code point into a surrogate pair: U+1F600 leaves 0xF600, whose upper ten bits
      // give D83D and lower ten DE00. text() reverses this.
      cp -= 0x10000;
      units[count++] = static_cast<std::uint16_t>(0xD800 + (cp >> 10));
      units[count++] = static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      units[count++] = static_cast<std::uint16_t>(cp);
    }
  }
  putMarker(BplistView::kUtf16, count);
  for (std::size_t i = 0; i < count; ++i) putBigEndian(units[i], 2);
}

// Writes one object at w_. The reference width has to be settled beforehand, so this runs only
// from finish(), when the number of objects is final.
void BplistBuilder::emit(const Node& node, std::uint8_t refSize) {
  switch (node.kind) {
    case Kind::Bool: put(node.bits ? 0x09 : 0x08); return;
    case Kind::Int: putInt(static_cast<std::int64_t>(node.bits)); return;
    case Kind::UInt:
      if (node.bits > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        put(0x14);  // above INT64_MAX: 128-bit with a zero high half
        putBigEndian(0, 8);
        putBigEndian(node.bits, 8);
      } else {
        putInt(static_cast<std::int64_t>(node.bits));
      }
      return;
    case Kind::Real:
      put(0x23);
      putBigEndian(node.bits, 8);
      return;
    case Kind::Date:
      put(0x33);
      // The format counts seconds from the start of 2001, so 978307200 seconds after 1970 is
      // stored as 0.
      putBigEndian(std::bit_cast<std::uint64_t>(
                       Date::fromTimeIntervalSince1970(std::bit_cast<double>(node.bits)).timeIntervalSinceReferenceDate()),
                   8);
      return;
    case Kind::Text: return putText(std::string_view(static_cast<const char*>(node.bytes), node.count));
    case Kind::Data: {
      const auto* p = static_cast<const std::uint8_t*>(node.bytes);
      putMarker(BplistView::kData, node.count);
      putBytes(p, node.count);
      return;
    }
    case Kind::Uid: {
      const std::uint64_t u = node.bits;
      // The marker's low nibble holds the length minus one, so UID 300 takes two bytes, 01 2C,
      // with a nibble of 1.
      const std::size_t len = u < 0x100 ? 1 : u < 0x10000 ? 2 : u < 0x100000000ULL ? 4 : 8;
      put(static_cast<std::uint8_t>((BplistView::kUid << 4) | (len - 1)));
      putBigEndian(u, len);
      return;
    }
    case Kind::Array:
    case Kind::Dict: {
      const bool dict = node.kind == Kind::Dict;
      putMarker(dict ? BplistView::kDict : BplistView::kArray, node.count);
      // For containers, bits is the position of the first reference and count the number of
      // entries, or of pairs in a dictionary.
      putRefs(refs_.data() + node.bits, node.count * (dict ? 2 : 1), refSize);
      return;
    }
  }
}

// Lays out the header, the objects in index order, the offset table and the 32-byte trailer, then
// hands the buffer over. Call reset() before building another document.
Data BplistBuilder::finish(std::uint64_t top) {
  const std::uint64_t n = nodes_.size();
  const std::uint8_t refSize = n < 0x100 ? 1 : n < 0x10000 ? 2 : n < 0x100000000ULL ? 4 : 8;
  // One allocation: per object at most 9 bytes of marker and length (17 for a number) and 8 of offset, text at
  // most twice its UTF-8 length, the references at their width.
  const std::uint64_t bound =
      kHeaderBytes + kTrailerBytes + n * (9 + 8) + scalars_ * 8 + 2 * textBytes_ + refs_.size() * refSize;
  // The writers below advance w_ unchecked, so a change that makes any object longer must raise
  // this bound too. The excess is cut off at the end.
  out_.resize(bound);
  w_ = out_.data();
  putBytes(kMagic, kHeaderBytes);
  offsets_.resize(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    offsets_[i] = static_cast<std::uint64_t>(w_ - out_.data());
    emit(nodes_[i], refSize);
  }
  const std::uint64_t tableOffset = static_cast<std::uint64_t>(w_ - out_.data());
  // Objects are written in order, so the last offset is the largest and decides the width of all
  // of them.
  const std::uint64_t last = n ? offsets_.back() : 0;
  const std::uint8_t offsetSize = last < 0x100 ? 1 : last < 0x10000 ? 2 : last < 0x100000000ULL ? 4 : 8;
  putRefs(offsets_.data(), n, offsetSize);
  for (int i = 0; i < 6; ++i) put(0);
  put(offsetSize);
  put(refSize);
  putBigEndian(n, 8);
  putBigEndian(top, 8);
  putBigEndian(tableOffset, 8);
  out_.resize(static_cast<std::size_t>(w_ - out_.data()));
  w_ = nullptr;
  return std::move(out_);
}

// ---------------------------------------------------------------------------------------------------------------
// BplistView

bool BplistView::bad(const std::string& what, std::uint64_t offset) {
  error_ = Error(kDataErrorDomain, kDataErrorMalformed,
                 "binary property list: " + what + " at offset " + std::to_string(offset));
  return false;
}

// Checks the trailer and prepares lookups; the objects themselves are checked as they are asked
// for. The view keeps the span without copying, so the bytes must outlive it.
bool BplistView::open(std::span<const std::uint8_t> b, Error* error) {
  b_ = b;
  auto fail = [&](const std::string& what, std::uint64_t offset) {
    bad(what, offset);
    if (error) *error = error_;
    return false;
  };
  if (b.size() < kHeaderBytes + kTrailerBytes || std::memcmp(b.data(), kMagic, kHeaderBytes) != 0)
    return fail("not a binary property list", 0);
  const std::uint8_t* t = b.data() + b.size() - kTrailerBytes;
  offsetSize_ = t[6];
  refSize_ = t[7];
  numObjects_ = readBigEndian(t + 8, 8);
  top_ = readBigEndian(t + 16, 8);
  tableOffset_ = readBigEndian(t + 24, 8);
  const std::uint64_t tableLimit = b.size() - kTrailerBytes;
  auto validSize = [](std::uint8_t s) { return s == 1 || s == 2 || s == 4 || s == 8; };
  if (!validSize(offsetSize_) || !validSize(refSize_))
    return fail("bad integer sizes in trailer", b.size() - kTrailerBytes);
  // Dividing the room avoids the overflow that multiplying an arbitrary object count could cause.
  // In a 100-byte file the trailer starts at 68; a table at 60 with 2-byte offsets has room for 4
  // objects.
  if (numObjects_ == 0 || top_ >= numObjects_ || tableOffset_ < kHeaderBytes || tableOffset_ > tableLimit ||
      numObjects_ > (tableLimit - tableOffset_) / offsetSize_)
    return fail("bad object count or offset table", b.size() - kTrailerBytes);
  // One-byte references can name 256 objects. Width 8 is left out because a shift by 64 bits is
  // undefined.
  if (refSize_ < 8 && numObjects_ > (std::uint64_t{1} << (8 * refSize_)))
    return fail("more objects than references can name", b.size() - kTrailerBytes);
  unit_[kArray] = refSize_;
  unit_[kDict] = static_cast<std::uint8_t>(2 * refSize_);
  // The width is known to be 1, 2, 4 or 8 by now, so its trailing zero count is an index from 0 to
  // 3.
  shortBytes_ = kShortBytes[std::countr_zero(refSize_)].data();
  shortOffsetObjects_ = offsetSize_ <= 2 ? numObjects_ : 0;
  offsetShift_ = offsetSize_ == 1 ? 8 : 0;
  return true;
}

// Reads the element count of a marker at `off`, either in its low nibble or as an integer object after it.
bool BplistView::count(std::uint64_t off, std::uint8_t info, std::uint64_t* n, std::uint64_t* start) {
  if (info != 0xF) {
    *n = info;
    *start = off + 1;
    return true;
  }
  // Objects must end before the offset table, so tableOffset_ is the limit here and in
  // checkedObject(), not the end of the file.
  if (off + 2 > tableOffset_) return bad("truncated length", off);
  const std::uint8_t m = b_[off + 1];
  if ((m >> 4) != kInt || (m & 0xF) > 3) return bad("bad length marker", off + 1);
  const std::size_t len = std::size_t{1} << (m & 0xF);
  if (off + 2 + len > tableOffset_) return bad("truncated length", off + 1);
  *n = readBigEndian(b_.data() + off + 2, len);
  // Refusing the top bit keeps counts below 2^63, so doubling one for key and value references
  // cannot wrap.
  if (len == 8 && (*n >> 63)) return bad("negative length", off + 1);
  *start = off + 2 + len;
  return true;
}

// Finds an object through the offset table and checks that its payload lies before that table. The
// meaning of count depends on the type: bytes for numbers, UIDs, data and single-byte text, units
// for UTF-16, entries for arrays and pairs for dictionaries.
bool BplistView::checkedObject(std::uint64_t index, Object* o) {
  if (index >= numObjects_) return bad("reference out of range", tableOffset_);
  const std::uint64_t entry = tableOffset_ + index * offsetSize_;  // index < numObjects_: fits in the table
  const std::uint64_t off = readBigEndian(b_.data() + entry, offsetSize_);
  if (off < kHeaderBytes || off >= tableOffset_) return bad("object offset out of range", entry);
  const std::uint8_t marker = b_[off];
  const std::uint8_t info = marker & 0xF;
  o->marker = marker;
  o->type = marker >> 4;
  o->offset = off;
  o->start = off + 1;
  o->count = 0;
  switch (o->type) {
    case kSimple:
      if (marker != 0x00 && marker != 0x08 && marker != 0x09) return bad("unsupported simple object", off);
      return true;
    case kInt:
      if (info > 4) return bad("bad integer size", off);
      o->count = std::size_t{1} << info;
      if (off + 1 + o->count > tableOffset_) return bad("truncated integer", off);
      return true;
    case kReal:
      if (info != 2 && info != 3) return bad("bad real size", off);
      o->count = std::size_t{1} << info;
      if (off + 1 + o->count > tableOffset_) return bad("truncated real", off);
      return true;
    case kDate:
      if (info != 3) return bad("bad date size", off);
      o->count = 8;
      if (off + 9 > tableOffset_) return bad("truncated date", off);
      return true;
    case kData:
    case kAscii:
      if (!count(off, info, &o->count, &o->start)) return false;
      if (!fits(o->start, o->count, 1)) return bad("truncated data or string", off);
      return true;
    case kUtf16:
      if (!count(off, info, &o->count, &o->start)) return false;
      if (!fits(o->start, o->count, 2)) return bad("truncated string", off);
      return true;
    case kUid:
      o->count = std::size_t{info} + 1;
      if (o->count > 8) return bad("bad UID size", off);
      if (off + 1 + o->count > tableOffset_) return bad("truncated UID", off);
      return true;
    case kArray:
    case kDict: {
      if (!count(off, info, &o->count, &o->start)) return false;
      const std::uint64_t refs = o->type == kDict ? 2 : 1;
      if (o->count > std::numeric_limits<std::uint64_t>::max() / refs || !fits(o->start, o->count * refs, refSize_))
        return bad("container longer than the document", off);
      return true;
    }
    default: return bad("unknown object type", off);
  }
}

bool BplistView::badRef(std::uint64_t at) { return bad("reference out of range", at); }

// Returns the text as stored for single-byte strings and converts UTF-16 to UTF-8. The object must
// have passed its checks, as the payload is read without further bounds tests.
std::string BplistView::text(const Object& o) const {
  const auto* p = b_.data() + o.start;
  if (o.type == kAscii) return std::string(reinterpret_cast<const char*>(p), o.count);
  // Other writers put only ASCII in single-byte text; ours also keeps text that is not valid UTF-8 there.
  std::string s;
  s.reserve(o.count);
  const std::uint64_t n = o.count;
  for (std::uint64_t i = 0; i < n; ++i) {
    std::uint32_t u = (p[2 * i] << 8) | p[2 * i + 1];
    // A high surrogate is joined to the next unit only if there is one and it is a low surrogate:
    // D83D DE00 gives U+1F600. Otherwise the next unit is left to be decoded by itself.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
      const std::uint32_t lo = (p[2 * i + 2] << 8) | p[2 * i + 3];
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        ++i;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;  // an unpaired surrogate
    appendUtf8(s, u);
  }
  return s;
}

// Single-byte text is compared in place without building a string. UTF-16 is converted first, so
// an unpaired surrogate matches U+FFFD in s. Objects that are not text compare unequal.
bool BplistView::textEquals(const Object& o, std::string_view s) const {
  if (o.type == kAscii)
    return o.count == s.size() && sameBytes(b_.data() + o.start, s.data(), s.size());
  return o.type == kUtf16 && text(o) == s;
}

// Converts an object that is not a container. False means a 128-bit integer outside the 64-bit
// ranges, or a type with no leaf form.
bool BplistView::leafValue(const Object& o, Value* out) {
  switch (o.type) {
    case kSimple: *out = o.marker == 0x00 ? Value() : Value(o.marker == 0x09); return true;
    case kInt:
      if (o.count <= 8) {
        *out = Value(static_cast<std::int64_t>(unsignedPayload(o)));
      } else {
        // 128-bit: what fits 64 bits (unsigned, or a negative number sign-extended) is read, the rest refused.
        const std::uint64_t hi = readBigEndian(b_.data() + o.start, 8), lo = readBigEndian(b_.data() + o.start + 8, 8);
        // A zero high half gives an unsigned value, which is how emit() stores numbers above
        // INT64_MAX. A high half of all ones needs the top bit of the low half set as well, or the
        // number is below INT64_MIN.
        if (hi == 0) {
          *out = Value(lo);
        } else if (hi == ~std::uint64_t{0} && (lo >> 63)) {
          *out = Value(static_cast<std::int64_t>(lo));
        } else {
          return false;
        }
      }
      return true;
    case kReal: *out = Value(realPayload(o)); return true;
    case kDate: *out = Value(Date::fromTimeIntervalSinceReferenceDate(realPayload(o))); return true;
    case kData: {
      const auto bytes = bytesPayload(o);
      *out = Value(Data(bytes.begin(), bytes.end()));
      return true;
    }
    case kAscii:
    case kUtf16: *out = Value(text(o)); return true;
    case kUid: *out = Value(Uid{unsignedPayload(o)}); return true;
    default: return false;
  }
}


// Steps by whole sequences and stops at the first bad one; an empty string is valid. putText()
// relies on this check when it ignores a zero length from decodeUtf8().
bool isValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::uint32_t cp;
    const std::size_t n = decodeUtf8(s, i, &cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string readableUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 2);
  for (std::size_t i = 0; i < s.size();) {
    std::uint32_t cp;
    const std::size_t n = decodeUtf8(s, i, &cp);
    // Skips a single byte and tries again at the next, so valid text after a bad byte survives: 61
    // FF 62 becomes "a", U+FFFD, "b". A sequence cut short yields one replacement for each of its
    // bytes.
    if (n == 0) {
      appendUtf8(out, 0xFFFD);
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

// The reader lives for this call only; the result holds its own copies of text and data, so the
// input can be released afterwards.
std::optional<Value> readBinaryPlist(std::span<const std::uint8_t> bytes, const PlistLimits& limits, Error* error) {
  return Reader(bytes, limits).read(error);
}

std::optional<Data> writeBinaryPlist(const Value& root, const PlistLimits& limits, Error* error) {
  return Writer(limits).write(root, error);
}

}  // namespace platform::internal
