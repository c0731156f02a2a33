// Binary property lists ("bplist00"): the layout is described in FORMAT.md beside the library.
#include "platform/data/internal/BinaryPlist.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>

namespace platform::internal {

namespace {

constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kTrailerBytes = 32;
constexpr std::uint8_t kMagic[kHeaderBytes] = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};

// Marker high nibbles.
enum : std::uint8_t {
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

std::uint64_t readBigEndian(const std::uint8_t* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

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
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<std::uint8_t>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    v = (v << 6) | (c & 0x3F);
  }
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return n;
}

// ---------------------------------------------------------------------------------------------------------------
// Reader

class Reader {
 public:
  Reader(std::span<const std::uint8_t> b, const PlistLimits& limits) : b_(b), limits_(limits) {
    // Memory a document may expand to: shared containers are copied on every reference, so a small document
    // could otherwise describe an exponential tree.
    const std::uint64_t scaled = static_cast<std::uint64_t>(b.size()) * 4;
    nodeBudget_ = std::max<std::uint64_t>(1u << 20, scaled);
    byteBudget_ = std::max<std::uint64_t>(64u << 20, scaled);
  }

  std::optional<Value> read(Error* error) {
    if (b_.size() < kHeaderBytes + kTrailerBytes || std::memcmp(b_.data(), kMagic, kHeaderBytes) != 0)
      return fail(error, kDataErrorMalformed, "not a binary property list", 0);
    const std::uint8_t* t = b_.data() + b_.size() - kTrailerBytes;
    offsetSize_ = t[6];
    refSize_ = t[7];
    numObjects_ = readBigEndian(t + 8, 8);
    const std::uint64_t top = readBigEndian(t + 16, 8);
    tableOffset_ = readBigEndian(t + 24, 8);
    const std::uint64_t tableLimit = b_.size() - kTrailerBytes;
    auto validSize = [](std::uint8_t s) { return s == 1 || s == 2 || s == 4 || s == 8; };
    if (!validSize(offsetSize_) || !validSize(refSize_))
      return fail(error, kDataErrorMalformed, "bad integer sizes in trailer", b_.size() - kTrailerBytes);
    if (numObjects_ == 0 || top >= numObjects_ || tableOffset_ < kHeaderBytes || tableOffset_ > tableLimit ||
        numObjects_ > (tableLimit - tableOffset_) / offsetSize_)
      return fail(error, kDataErrorMalformed, "bad object count or offset table", b_.size() - kTrailerBytes);
    if (refSize_ < 8 && numObjects_ > (std::uint64_t{1} << (8 * refSize_)))
      return fail(error, kDataErrorMalformed, "more objects than references can name", b_.size() - kTrailerBytes);
    inProgress_.assign(numObjects_, 0);
    Value out;
    if (!parse(top, 0, out)) {
      if (error) *error = error_;
      return std::nullopt;
    }
    return out;
  }

 private:
  std::optional<Value> fail(Error* error, std::int64_t code, const std::string& what, std::uint64_t offset) {
    setError(error, code, "binary property list: " + what + " at offset " + std::to_string(offset));
    return std::nullopt;
  }
  bool bad(const std::string& what, std::uint64_t offset, std::int64_t code = kDataErrorMalformed) {
    error_ = Error(kDataErrorDomain, code, "binary property list: " + what + " at offset " + std::to_string(offset));
    return false;
  }

  bool objectOffset(std::uint64_t index, std::uint64_t* offset) {
    const std::uint64_t entry = tableOffset_ + index * offsetSize_;  // index < numObjects_: fits in the table
    *offset = readBigEndian(b_.data() + entry, offsetSize_);
    if (*offset < kHeaderBytes || *offset >= tableOffset_) return bad("object offset out of range", entry);
    return true;
  }

  // Reads the element count of a marker at `off`, either in its low nibble or as an integer object after it.
  bool count(std::uint64_t off, std::uint8_t info, std::uint64_t* n, std::uint64_t* start) {
    if (info != 0xF) {
      *n = info;
      *start = off + 1;
      return true;
    }
    if (off + 2 > tableOffset_) return bad("truncated length", off);
    const std::uint8_t m = b_[off + 1];
    if ((m >> 4) != kInt || (m & 0xF) > 3) return bad("bad length marker", off + 1);
    const std::size_t len = std::size_t{1} << (m & 0xF);
    if (off + 2 + len > tableOffset_) return bad("truncated length", off + 1);
    *n = readBigEndian(b_.data() + off + 2, len);
    if (len == 8 && (*n >> 63)) return bad("negative length", off + 1);
    *start = off + 2 + len;
    return true;
  }

  bool fits(std::uint64_t start, std::uint64_t n, std::uint64_t unit) const {
    return start <= tableOffset_ && n <= (tableOffset_ - start) / unit;
  }

  bool takeBytes(std::uint64_t n, std::uint64_t off) {
    if (n > byteBudget_) return bad("document expands beyond the size limit", off, kDataErrorLimitExceeded);
    byteBudget_ -= n;
    return true;
  }

  bool parse(std::uint64_t index, unsigned depth, Value& out) {
    if (nodeBudget_ == 0) return bad("document expands beyond the node limit", 0, kDataErrorLimitExceeded);
    --nodeBudget_;
    std::uint64_t off;
    if (!objectOffset(index, &off)) return false;
    const std::uint8_t marker = b_[off];
    const std::uint8_t type = marker >> 4, info = marker & 0xF;
    switch (type) {
      case kSimple:
        if (marker == 0x00) {
          out = Value();
        } else if (marker == 0x08 || marker == 0x09) {
          out = Value(marker == 0x09);
        } else {
          return bad("unsupported simple object", off);
        }
        return true;
      case kInt: {
        if (info > 4) return bad("bad integer size", off);
        const std::size_t len = std::size_t{1} << info;
        if (off + 1 + len > tableOffset_) return bad("truncated integer", off);
        const std::uint8_t* p = b_.data() + off + 1;
        if (len < 8) {
          out = Value(static_cast<std::int64_t>(readBigEndian(p, len)));
        } else if (len == 8) {
          out = Value(static_cast<std::int64_t>(readBigEndian(p, 8)));
        } else {
          // 128-bit: what fits 64 bits (unsigned, or a negative number sign-extended) is read, the rest refused.
          const std::uint64_t hi = readBigEndian(p, 8), lo = readBigEndian(p + 8, 8);
          if (hi == 0) {
            out = Value(lo);
          } else if (hi == ~std::uint64_t{0} && (lo >> 63)) {
            out = Value(static_cast<std::int64_t>(lo));
          } else {
            return bad("integer out of range", off);
          }
        }
        return true;
      }
      case kReal: {
        if (info != 2 && info != 3) return bad("bad real size", off);
        const std::size_t len = std::size_t{1} << info;
        if (off + 1 + len > tableOffset_) return bad("truncated real", off);
        const std::uint64_t bits = readBigEndian(b_.data() + off + 1, len);
        if (len == 4) {
          out = Value(static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bits))));
        } else {
          out = Value(std::bit_cast<double>(bits));
        }
        return true;
      }
      case kDate: {
        if (info != 3) return bad("bad date size", off);
        if (off + 9 > tableOffset_) return bad("truncated date", off);
        out = Value(Date::fromTimeIntervalSinceReferenceDate(std::bit_cast<double>(readBigEndian(b_.data() + off + 1, 8))));
        return true;
      }
      case kData:
      case kAscii: {
        std::uint64_t n, start;
        if (!count(off, info, &n, &start)) return false;
        if (!fits(start, n, 1)) return bad("truncated data or string", off);
        if (!takeBytes(n, off)) return false;
        const auto* p = b_.data() + start;
        if (type == kData) {
          out = Value(Data(p, p + n));
        } else {
          // Other writers put only ASCII here; ours also keeps text that is not valid UTF-8 here, byte for byte.
          out = Value(std::string(reinterpret_cast<const char*>(p), n));
        }
        return true;
      }
      case kUtf16: {
        std::uint64_t n, start;
        if (!count(off, info, &n, &start)) return false;
        if (!fits(start, n, 2)) return bad("truncated string", off);
        if (!takeBytes(n * 3, off)) return false;
        std::string s;
        s.reserve(n);
        const auto* p = b_.data() + start;
        for (std::uint64_t i = 0; i < n; ++i) {
          std::uint32_t u = (p[2 * i] << 8) | p[2 * i + 1];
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
        out = Value(std::move(s));
        return true;
      }
      case kUid: {
        const std::size_t len = std::size_t{info} + 1;
        if (len > 8) return bad("bad UID size", off);
        if (off + 1 + len > tableOffset_) return bad("truncated UID", off);
        out = Value(Uid{readBigEndian(b_.data() + off + 1, len)});
        return true;
      }
      case kArray:
      case kDict: {
        std::uint64_t n, start;
        if (!count(off, info, &n, &start)) return false;
        const std::uint64_t refs = type == kDict ? 2 : 1;
        if (n > std::numeric_limits<std::uint64_t>::max() / refs || !fits(start, n * refs, refSize_))
          return bad("container longer than the document", off);
        if (depth >= limits_.maxDepth) return bad("nesting deeper than the limit", off, kDataErrorLimitExceeded);
        if (inProgress_[index]) return bad("container contains itself", off);
        inProgress_[index] = 1;
        const std::uint8_t* p = b_.data() + start;
        auto ref = [&](std::uint64_t i, std::uint64_t* r) {
          *r = readBigEndian(p + i * refSize_, refSize_);
          if (*r >= numObjects_) return bad("reference out of range", start + i * refSize_);
          return true;
        };
        bool ok = true;
        if (type == kArray) {
          Value::Array a;
          a.reserve(n);
          for (std::uint64_t i = 0; ok && i < n; ++i) {
            std::uint64_t r;
            a.emplace_back();
            ok = ref(i, &r) && parse(r, depth + 1, a.back());
          }
          if (ok) out = Value(std::move(a));
        } else {
          Value::Dictionary d;
          for (std::uint64_t i = 0; ok && i < n; ++i) {
            std::uint64_t kr, vr;
            Value key, value;
            ok = ref(i, &kr) && ref(n + i, &vr) && parse(kr, depth + 1, key);
            if (ok && !key.isString()) ok = bad("dictionary key is not a string", off);
            if (ok) ok = parse(vr, depth + 1, value);
            if (ok) d.insert_or_assign(std::move(*key.asString()), std::move(value));
          }
          if (ok) out = Value(std::move(d));
        }
        inProgress_[index] = 0;
        return ok;
      }
      default:
        return bad("unknown object type", off);
    }
  }

  std::span<const std::uint8_t> b_;
  const PlistLimits& limits_;
  std::uint8_t offsetSize_ = 0, refSize_ = 0;
  std::uint64_t numObjects_ = 0, tableOffset_ = 0;
  std::vector<std::uint8_t> inProgress_;  // 1 while a container at that index is being read (cycle check)
  std::uint64_t nodeBudget_ = 0, byteBudget_ = 0;
  Error error_;
};

// ---------------------------------------------------------------------------------------------------------------
// Writer

struct ScalarKey {
  std::uint8_t kind;  // 0 int64, 1 uint64, 2 real, 3 bool, 4 date
  std::uint64_t bits;
  bool operator==(const ScalarKey&) const = default;
};
struct ScalarKeyHash {
  std::size_t operator()(const ScalarKey& k) const { return std::hash<std::uint64_t>()(k.bits * 31 + k.kind); }
};

class Writer {
 public:
  explicit Writer(const PlistLimits& limits) : limits_(limits) {}

  std::optional<Data> write(const Value& root, Error* error) {
    // Typical documents (an archived record, a settings file) have tens of entries; start with room for them.
    nodes_.reserve(64);
    refs_.reserve(128);
    strings_.reserve(64);
    scalars_.reserve(32);
    const std::uint64_t top = visit(root, 0);
    if (failed_) {
      if (error) *error = error_;
      return std::nullopt;
    }
    const std::uint64_t n = nodes_.size();
    refSize_ = n < 0x100 ? 1 : n < 0x10000 ? 2 : n < 0x100000000ULL ? 4 : 8;

    out_.reserve(64 + n * 8);
    out_.insert(out_.end(), kMagic, kMagic + kHeaderBytes);
    std::vector<std::uint64_t> offsets(n);
    for (std::uint64_t i = 0; i < n; ++i) {
      offsets[i] = out_.size();
      emit(nodes_[i]);
    }
    const std::uint64_t tableOffset = out_.size();
    const std::uint64_t last = n ? offsets.back() : 0;
    const std::uint8_t offsetSize = last < 0x100 ? 1 : last < 0x10000 ? 2 : last < 0x100000000ULL ? 4 : 8;
    for (auto o : offsets) putBigEndian(o, offsetSize);
    for (int i = 0; i < 6; ++i) out_.push_back(0);
    out_.push_back(offsetSize);
    out_.push_back(refSize_);
    putBigEndian(n, 8);
    putBigEndian(top, 8);
    putBigEndian(tableOffset, 8);
    return std::move(out_);
  }

 private:
  struct Node {
    const Value* value = nullptr;        // null for a string node made from a dictionary key
    const std::string* text = nullptr;   // the string of a string node
    std::uint64_t childStart = 0;        // first reference in refs_
    std::uint64_t childCount = 0;        // elements of an array, entries of a dictionary
  };

  void failWith(std::int64_t code, std::string message) {
    if (!failed_) error_ = Error(kDataErrorDomain, code, std::move(message));
    failed_ = true;
  }

  std::uint64_t add(Node node) {
    nodes_.push_back(node);
    return nodes_.size() - 1;
  }

  std::uint64_t visitString(const std::string& s) {
    auto [it, inserted] = strings_.try_emplace(std::string_view(s), nodes_.size());
    if (inserted) add(Node{nullptr, &s});
    return it->second;
  }

  std::uint64_t visitScalar(const Value& v, ScalarKey key) {
    auto [it, inserted] = scalars_.try_emplace(key, nodes_.size());
    if (inserted) add(Node{&v});
    return it->second;
  }

  std::uint64_t visit(const Value& v, unsigned depth) {
    if (failed_) return 0;
    switch (v.type()) {
      case Value::Type::Null:
        failWith(kDataErrorUnsupportedValue, "a property list cannot hold null");
        return 0;
      case Value::Type::Object:
        failWith(kDataErrorUnsupportedValue, "a property list cannot hold an object (archive it instead)");
        return 0;
      case Value::Type::Bool: return visitScalar(v, {3, *v.asBool() ? 1u : 0u});
      case Value::Type::Integer:
        if (v.isUnsignedInteger()) return visitScalar(v, {1, *v.asUInt64()});
        return visitScalar(v, {0, static_cast<std::uint64_t>(*v.asInt64())});
      case Value::Type::Real: return visitScalar(v, {2, std::bit_cast<std::uint64_t>(*v.asDouble())});
      case Value::Type::Date:
        return visitScalar(v, {4, std::bit_cast<std::uint64_t>(v.asDate()->timeIntervalSince1970())});
      case Value::Type::String: return visitString(*v.asString());
      case Value::Type::Data:
      case Value::Type::Uid: return add(Node{&v});
      case Value::Type::Array:
      case Value::Type::Dictionary: break;
    }
    if (depth >= limits_.maxDepth) {
      failWith(kDataErrorLimitExceeded, "property list nested deeper than " + std::to_string(limits_.maxDepth));
      return 0;
    }
    const std::uint64_t self = add(Node{&v});
    const std::uint64_t start = refs_.size();
    if (const auto* a = v.asArray()) {
      refs_.resize(start + a->size());
      for (std::size_t i = 0; i < a->size(); ++i) refs_[start + i] = visit((*a)[i], depth + 1);
      nodes_[self].childCount = a->size();
    } else {
      const auto& d = *v.asDictionary();
      const std::size_t n = d.size();
      refs_.resize(start + 2 * n);
      std::size_t i = 0;
      for (const auto& [k, value] : d) {
        refs_[start + i] = visitString(k);
        refs_[start + n + i] = visit(value, depth + 1);
        ++i;
      }
      nodes_[self].childCount = n;
    }
    nodes_[self].childStart = start;
    return self;
  }

  void putBigEndian(std::uint64_t v, std::size_t n) {
    for (std::size_t i = n; i-- > 0;) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }

  void putInt(std::int64_t v) {
    if (v >= 0 && v <= 0xFF) {
      out_.push_back(0x10);
      putBigEndian(static_cast<std::uint64_t>(v), 1);
    } else if (v >= 0 && v <= 0xFFFF) {
      out_.push_back(0x11);
      putBigEndian(static_cast<std::uint64_t>(v), 2);
    } else if (v >= 0 && v <= 0xFFFFFFFFLL) {
      out_.push_back(0x12);
      putBigEndian(static_cast<std::uint64_t>(v), 4);
    } else {
      out_.push_back(0x13);
      putBigEndian(static_cast<std::uint64_t>(v), 8);
    }
  }

  void putMarker(std::uint8_t type, std::uint64_t count) {
    if (count < 15) {
      out_.push_back(static_cast<std::uint8_t>((type << 4) | count));
    } else {
      out_.push_back(static_cast<std::uint8_t>((type << 4) | 0xF));
      putInt(static_cast<std::int64_t>(count));
    }
  }

  void putString(const std::string& s) {
    bool ascii = true;
    for (char c : s) ascii &= static_cast<unsigned char>(c) < 0x80;
    if (ascii || !isValidUtf8(s)) {
      // Text that is not valid UTF-8 (a file name in another encoding) is kept byte for byte; see FORMAT.md.
      putMarker(kAscii, s.size());
      out_.insert(out_.end(), s.begin(), s.end());
      return;
    }
    std::vector<std::uint16_t> units;
    units.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
      std::uint32_t cp;
      i += decodeUtf8(s, i, &cp);  // valid: never 0
      if (cp >= 0x10000) {
        cp -= 0x10000;
        units.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
        units.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
      } else {
        units.push_back(static_cast<std::uint16_t>(cp));
      }
    }
    putMarker(kUtf16, units.size());
    for (auto u : units) putBigEndian(u, 2);
  }

  void emit(const Node& node) {
    if (!node.value) return putString(*node.text);
    const Value& v = *node.value;
    switch (v.type()) {
      case Value::Type::Bool: out_.push_back(*v.asBool() ? 0x09 : 0x08); return;
      case Value::Type::Integer:
        if (v.isUnsignedInteger() && !v.asInt64()) {
          out_.push_back(0x14);  // above INT64_MAX: 128-bit with a zero high half
          putBigEndian(0, 8);
          putBigEndian(*v.asUInt64(), 8);
        } else {
          putInt(*v.asInt64());
        }
        return;
      case Value::Type::Real:
        out_.push_back(0x23);
        putBigEndian(std::bit_cast<std::uint64_t>(*v.asDouble()), 8);
        return;
      case Value::Type::Date:
        out_.push_back(0x33);
        putBigEndian(std::bit_cast<std::uint64_t>(v.asDate()->timeIntervalSinceReferenceDate()), 8);
        return;
      case Value::Type::String: return putString(*v.asString());
      case Value::Type::Data: {
        const auto& d = *v.asData();
        putMarker(kData, d.size());
        out_.insert(out_.end(), d.begin(), d.end());
        return;
      }
      case Value::Type::Uid: {
        const std::uint64_t u = v.asUid()->value;
        const std::size_t len = u < 0x100 ? 1 : u < 0x10000 ? 2 : u < 0x100000000ULL ? 4 : 8;
        out_.push_back(static_cast<std::uint8_t>((kUid << 4) | (len - 1)));
        putBigEndian(u, len);
        return;
      }
      case Value::Type::Array:
      case Value::Type::Dictionary: {
        const bool dict = v.isDictionary();
        putMarker(dict ? kDict : kArray, node.childCount);
        const std::uint64_t refs = node.childCount * (dict ? 2 : 1);
        for (std::uint64_t i = 0; i < refs; ++i) putBigEndian(refs_[node.childStart + i], refSize_);
        return;
      }
      case Value::Type::Null:
      case Value::Type::Object: return;  // refused by visit()
    }
  }

  const PlistLimits& limits_;
  std::vector<Node> nodes_;
  std::vector<std::uint64_t> refs_;
  std::unordered_map<std::string_view, std::uint64_t> strings_;
  std::unordered_map<ScalarKey, std::uint64_t, ScalarKeyHash> scalars_;
  std::uint8_t refSize_ = 1;
  Data out_;
  bool failed_ = false;
  Error error_;
};

}  // namespace

bool isValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::uint32_t cp;
    const std::size_t n = decodeUtf8(s, i, &cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::optional<Value> readBinaryPlist(std::span<const std::uint8_t> bytes, const PlistLimits& limits, Error* error) {
  return Reader(bytes, limits).read(error);
}

std::optional<Data> writeBinaryPlist(const Value& root, const PlistLimits& limits, Error* error) {
  return Writer(limits).write(root, error);
}

}  // namespace platform::internal
