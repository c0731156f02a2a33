#include "platform/data/KeyedArchiver.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>

#include "platform/data/PropertyList.h"
#include "platform/data/internal/ArchiveLayout.h"
#include "platform/data/internal/BinaryPlist.h"
#include "platform/data/internal/RegisteredClass.h"

namespace platform {

using namespace internal::archive;
using internal::BplistBuilder;
using internal::hashText;

namespace {

// Copies of the texts and bytes an archive holds, in a few blocks that never move.
class Arena {
 public:
  std::string_view copy(std::string_view s) {
    char* p = take(s.size());
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    return {p, s.size()};
  }
  // Forgets every copy; the first block stays for the next archive, the others are freed.
  void reset() {
    cur_ = first_;
    left_ = sizeof first_;
    blocks_.clear();
  }
  // A key as the layout stores it: one more '$' before a key that begins with '$'.
  std::string_view escapedKey(std::string_view key) {
    if (key.empty() || key[0] != '$') return copy(key);
    char* p = take(key.size() + 1);
    p[0] = '$';
    std::memcpy(p + 1, key.data(), key.size());
    return {p, key.size() + 1};
  }

 private:
  char* take(std::size_t n) {
    if (n > left_) {
      const std::size_t size = std::max<std::size_t>(n, kBlock);
      blocks_.emplace_back(new char[size]);
      cur_ = blocks_.back().get();
      left_ = size;
    }
    char* p = cur_;
    cur_ += n;
    left_ -= n;
    return p;
  }

  static constexpr std::size_t kBlock = 8192;

  char first_[4096];  // most records fit here
  char* cur_ = first_;
  std::size_t left_ = sizeof first_;
  std::vector<std::unique_ptr<char[]>> blocks_;
};

// A value inside an object entry.
enum class FieldKind : std::uint8_t { Bool, Int, UInt, Real, Uid, UidList, Text, TextList, Data };
struct Field {
  std::string_view key;  // as stored (escaped)
  std::uint32_t seq = 0;  // order of writing: the last write of a key wins
  FieldKind kind = FieldKind::Uid;
  std::uint32_t count = 0;  // list length
  std::uint64_t bits = 0;   // number, UID, or first element of a list in its pool
  std::string_view text;    // Text, or the bytes of Data
};

// An entry of the object table.
enum class EntryKind : std::uint8_t { Text, Int, UInt, Real, Bool, Data, Object };
struct Entry {
  EntryKind kind = EntryKind::Object;
  std::uint32_t fieldCount = 0;
  std::uint64_t bits = 0;  // numbers; the first field of an object
  std::string_view bytes;  // text and data
};

Field uidField(std::string_view key, std::uint64_t ref) {
  Field f;
  f.key = key;
  f.kind = FieldKind::Uid;
  f.bits = ref;
  return f;
}

Field listField(std::string_view key, FieldKind kind, std::uint64_t start, std::size_t count) {
  Field f;
  f.key = key;
  f.kind = kind;
  f.bits = start;
  f.count = static_cast<std::uint32_t>(count);
  return f;
}

// Entry numbers by a key of two words, emptied between archives without touching its slots (open addressing;
// slots of an earlier generation are free). Numbers by their kind and bits; objects by their address.
class RefTable {
 public:
  RefTable() : slots_(64) {}

  // The entry filed under (kind, bits), or nullptr with `*slot` set to where it goes.
  std::uint64_t* find(std::uint64_t kind, std::uint64_t bits, std::size_t* slot) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hashOf(kind, bits) & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.generation != generation_) {
        *slot = i;
        return nullptr;
      }
      if (s.bits == bits && s.kind == kind) return &s.ref;
    }
  }
  // Files `ref` at the slot `find` gave (nothing else filed since).
  void insert(std::size_t slot, std::uint64_t kind, std::uint64_t bits, std::uint64_t ref) {
    slots_[slot] = Slot{bits, ref, static_cast<std::uint32_t>(kind), generation_};
    if (++used_ * 2 > slots_.size()) grow();
  }
  void put(std::uint64_t kind, std::uint64_t bits, std::uint64_t ref) {
    std::size_t slot;
    if (std::uint64_t* found = find(kind, bits, &slot)) {
      *found = ref;
      return;
    }
    insert(slot, kind, bits, ref);
  }
  void clear() {
    used_ = 0;
    if (++generation_ == 0) {  // the counter wrapped: wipe the old marks once
      for (Slot& s : slots_) s.generation = 0;
      generation_ = 1;
    }
  }

 private:
  struct Slot {
    std::uint64_t bits = 0;
    std::uint64_t ref = 0;
    std::uint32_t kind = 0;
    std::uint32_t generation = 0;
  };
  static std::uint64_t hashOf(std::uint64_t kind, std::uint64_t bits) {
    std::uint64_t h = (bits ^ (kind << 59)) * 0x9E3779B97F4A7C15ULL;
    return h ^ (h >> 31);
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.generation != generation_) continue;
      std::size_t i = hashOf(s.kind, s.bits) & mask;
      while (slots_[i].generation == generation_) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  std::uint32_t generation_ = 1;
};

// Kinds of RefTable keys.
constexpr std::uint64_t kSignedKey = 0, kUnsignedKey = 1, kRealKey = 2, kBoolKey = 3, kObjectKey = 4;

// Each thread's class chains (a class's name and its superclasses, as the registry gives them), kept until a
// registration moves the registry on: the registry's lock and copies are then paid once per class, not per archive.
class ClassChains {
 public:
  const std::vector<std::string>& chain(std::string_view name) {
    const std::uint64_t generation = internal::registryGeneration();
    if (generation != generation_ || chains_.size() >= kMaxClasses) {
      chains_.clear();
      generation_ = generation;  // read before the chains below: a registration meanwhile clears them next time
    }
    for (const auto& [n, c] : chains_)
      if (n == name) return c;
    chains_.emplace_back(std::string(name), CodingRegistry::classChain(name));
    return chains_.back().second;
  }

 private:
  static constexpr std::size_t kMaxClasses = 64;
  std::uint64_t generation_ = ~std::uint64_t{0};
  std::deque<std::pair<std::string, std::vector<std::string>>> chains_;  // a deque: what `chain` returns stays put
};

}  // namespace

struct KeyedArchiver::State {
  BplistBuilder builder;
  Arena arena;
  std::vector<Entry> entries;          // the object table; entry 0 is "$null"
  std::vector<Field> pending;          // fields of the objects being written, innermost last; top-level keys first
  std::vector<Field> fields;           // fields of finished entries, each entry's sorted by key
  std::vector<std::uint64_t> uids;     // UID lists of finished entries
  std::vector<std::uint64_t> uidStack; // UID lists being collected, innermost last
  std::vector<std::string_view> texts; // text lists (class chains)
  std::uint32_t seq = 0;

  // Text entries by content (open addressing; a slot is taken when its generation is the current one).
  struct StringSlot {
    std::uint64_t hash = 0;
    std::uint32_t entry = 0;
    std::uint32_t generation = 0;
  };
  std::vector<StringSlot> stringSlots = std::vector<StringSlot>(64);
  std::size_t stringCount = 0;
  std::uint32_t stringGeneration = 1;
  RefTable scalarRefs;
  std::vector<std::pair<std::string_view, std::uint64_t>> classRefs;
  RefTable objectRefs;                             // objects (and their substitutes) written, by address
  std::vector<std::shared_ptr<Coding>> keepAlive;  // so that no address is reused meanwhile

  State() {
    entries.reserve(64);
    pending.reserve(64);
    fields.reserve(128);
    start();
  }

  // Ready for the next archive; memory kept from the last one is reused.
  void start() {
    Entry null;
    null.kind = EntryKind::Text;
    null.bytes = kNullEntry;  // not filed by content: a string "$null" written later is an entry of its own
    null.bits = hashText(kNullEntry);
    entries.push_back(null);
  }
  void clear() {
    builder.reset();
    arena.reset();
    entries.clear();
    pending.clear();
    fields.clear();
    uids.clear();
    uidStack.clear();
    texts.clear();
    seq = 0;
    stringCount = 0;
    if (++stringGeneration == 0) {
      for (auto& slot : stringSlots) slot.generation = 0;
      stringGeneration = 1;
    }
    scalarRefs.clear();
    classRefs.clear();
    objectRefs.clear();
    keepAlive.clear();
  }
  // Whether this state (before `clear`) is small enough to keep for the thread's next archive: a thread keeps the
  // memory of a typical record's archive (some tens of kilobytes at most), not that of the largest archive it
  // ever wrote. A state kept has only ever written small archives, so its buffers' capacities stay bounded too.
  bool worthKeeping() const {
    return entries.size() <= 512 && fields.size() <= 512 && uids.size() <= 1024 && texts.size() <= 256 &&
           builder.objectCount() <= 2048;
  }


  std::uint64_t add(Entry e) {
    entries.push_back(e);
    return entries.size() - 1;
  }

  // Finished fields of an entry whose fields are written directly (already in key order).
  void setFields(std::uint64_t entry, std::initializer_list<Field> list) {
    entries[entry].bits = fields.size();
    entries[entry].fieldCount = static_cast<std::uint32_t>(list.size());
    fields.insert(fields.end(), list.begin(), list.end());
  }

  // Moves the fields written since `frame` to the entry, sorted by key, keeping the last write of each key.
  void closeFrame(std::uint64_t entry, std::size_t frame) {
    auto first = pending.begin() + static_cast<std::ptrdiff_t>(frame);
    std::sort(first, pending.end(), [](const Field& a, const Field& b) {
      const int c = a.key.compare(b.key);
      return c < 0 || (c == 0 && a.seq < b.seq);
    });
    const std::size_t start = fields.size();
    for (auto it = first; it != pending.end(); ++it) {
      if (it + 1 != pending.end() && (it + 1)->key == it->key) continue;
      fields.push_back(*it);
    }
    entries[entry].bits = start;
    entries[entry].fieldCount = static_cast<std::uint32_t>(fields.size() - start);
    pending.resize(frame);
  }

  std::size_t stringSlot(std::string_view s, std::uint64_t hash) const {
    const std::size_t mask = stringSlots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const auto& slot = stringSlots[i];
      if (slot.generation != stringGeneration) return i;
      if (slot.hash == hash) {
        const std::string_view other = entries[slot.entry].bytes;
        if (other.size() == s.size() && internal::sameBytes(other.data(), s.data(), s.size())) return i;
      }
    }
  }

  std::uint64_t string(std::string_view s) {
    const std::uint64_t hash = hashText(s);
    std::size_t i = stringSlot(s, hash);
    if (stringSlots[i].generation == stringGeneration) return stringSlots[i].entry;
    Entry e;
    e.kind = EntryKind::Text;
    e.bytes = arena.copy(s);
    e.bits = hash;  // the builder files the text by the same hash
    const std::uint64_t ref = add(e);
    stringSlots[i] = {hash, static_cast<std::uint32_t>(ref), stringGeneration};
    if (++stringCount * 2 > stringSlots.size()) {
      std::vector<StringSlot> old(stringSlots.size() * 2);
      old.swap(stringSlots);
      const std::size_t mask = stringSlots.size() - 1;
      for (const auto& slot : old) {
        if (slot.generation != stringGeneration) continue;
        std::size_t j = slot.hash & mask;
        while (stringSlots[j].generation == stringGeneration) j = (j + 1) & mask;
        stringSlots[j] = slot;
      }
    }
    return ref;
  }

  std::uint64_t data(const Data& d) {
    Entry e;
    e.kind = EntryKind::Data;
    e.bytes = arena.copy(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
    return add(e);
  }

  // A field of the object being written (or a top-level key).
  void put(std::string_view key, Field f) {
    f.key = arena.escapedKey(key);
    f.seq = seq++;
    pending.push_back(f);
  }

  std::uint64_t fieldNode(BplistBuilder& b, const Field& f) const;
  std::uint64_t entryNode(BplistBuilder& b, const Entry& e) const;
  std::uint64_t fieldsNode(BplistBuilder& b, std::uint64_t start, std::uint64_t count) const;
};


// ---------------------------------------------------------------------------------------------------------------
// Writing the table as a binary property list, object for object in the order a tree of the same values would
// be written (FORMAT.md), so that the bytes are exactly those of that tree.

std::uint64_t KeyedArchiver::State::fieldNode(BplistBuilder& b, const Field& f) const {
  using Kind = BplistBuilder::Kind;
  std::uint64_t slots;
  switch (f.kind) {
    case FieldKind::Bool: return b.scalar(Kind::Bool, f.bits);
    case FieldKind::Int: return b.scalar(Kind::Int, f.bits);
    case FieldKind::UInt: return b.scalar(Kind::UInt, f.bits);
    case FieldKind::Real: return b.scalar(Kind::Real, f.bits);
    case FieldKind::Uid: return b.uid(f.bits);
    case FieldKind::Text: return b.text(f.text);
    case FieldKind::Data:
      return b.data(std::span(reinterpret_cast<const std::uint8_t*>(f.text.data()), f.text.size()));
    case FieldKind::UidList: {
      const std::uint64_t self = b.container(Kind::Array, f.count, &slots);
      for (std::uint32_t i = 0; i < f.count; ++i) b.setRef(slots + i, b.uid(uids[f.bits + i]));
      return self;
    }
    case FieldKind::TextList: {
      const std::uint64_t self = b.container(Kind::Array, f.count, &slots);
      for (std::uint32_t i = 0; i < f.count; ++i) b.setRef(slots + i, b.text(texts[f.bits + i]));
      return self;
    }
  }
  return 0;
}

std::uint64_t KeyedArchiver::State::fieldsNode(BplistBuilder& b, std::uint64_t start, std::uint64_t count) const {
  std::uint64_t slots;
  const std::uint64_t self = b.container(BplistBuilder::Kind::Dict, count, &slots);
  for (std::uint64_t i = 0; i < count; ++i) {
    const Field& f = fields[start + i];
    b.setRef(slots + i, b.text(f.key));
    b.setRef(slots + count + i, fieldNode(b, f));
  }
  return self;
}

std::uint64_t KeyedArchiver::State::entryNode(BplistBuilder& b, const Entry& e) const {
  using Kind = BplistBuilder::Kind;
  switch (e.kind) {
    case EntryKind::Text: return b.text(e.bytes, e.bits);
    case EntryKind::Int: return b.scalar(Kind::Int, e.bits);
    case EntryKind::UInt: return b.scalar(Kind::UInt, e.bits);
    case EntryKind::Real: return b.scalar(Kind::Real, e.bits);
    case EntryKind::Bool: return b.scalar(Kind::Bool, e.bits);
    case EntryKind::Data:
      return b.data(std::span(reinterpret_cast<const std::uint8_t*>(e.bytes.data()), e.bytes.size()));
    case EntryKind::Object: return fieldsNode(b, e.bits, e.fieldCount);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------------------------

namespace {

// Each thread's last archiver state, kept for its next archive (an archiver made while another is at work on the
// same thread makes its own). Its tables and buffers then need no allocation for a typical record. Held without
// its type, which is private to the archiver; only the archiver's members put one in or take it out.
struct KeptState {
  std::unique_ptr<void, void (*)(void*)> state{nullptr, nullptr};
};
thread_local KeptState tKeptState;
thread_local ClassChains tClassChains;

}  // namespace

KeyedArchiver::KeyedArchiver(bool requiresSecureCoding) : requiresSecureCoding_(requiresSecureCoding) {
  if (tKeptState.state) {
    s_.reset(static_cast<State*>(tKeptState.state.release()));
  } else {
    s_ = std::make_unique<State>();
  }
}

KeyedArchiver::~KeyedArchiver() {
  const bool keep = !tKeptState.state && s_->worthKeeping();
  // The objects written are let go of here, not when the state is next used.
  s_->clear();
  if (keep) {
    s_->start();
    tKeptState.state = {s_.release(), [](void* p) { delete static_cast<State*>(p); }};
  }
}

std::optional<Data> KeyedArchiver::archivedData(const Value& root, bool requiresSecureCoding, Error* error,
                                                KeyedArchiverDelegate* delegate) {
  KeyedArchiver archiver(requiresSecureCoding);
  archiver.setDelegate(delegate);
  archiver.encodeObject(root, kRootKey);
  if (!archiver.finishEncoding()) {
    if (error) *error = archiver.error();
    return std::nullopt;
  }
  return std::move(archiver.data_);
}

void KeyedArchiver::failWithError(Error error) {
  if (!failed_) error_ = std::move(error);
  failed_ = true;
}

void KeyedArchiver::failDepth() {
  failWithError(Error(kDataErrorDomain, kDataErrorLimitExceeded,
                      "object graph nested deeper than " + std::to_string(kMaxDepth)));
}

std::uint64_t KeyedArchiver::refForString(std::string_view s) {
  if (internal::isValidUtf8(s)) return s_->string(s);
  // A property list's text is ASCII or UTF-16, so bytes that are not UTF-8 (a file name in another encoding) have
  // no text form other readers accept. They go into a string entry: readable text (U+FFFD for each stray byte) for
  // every reader, the exact bytes beside it for ours (FORMAT.md).
  const std::uint64_t cls = classRef(ArchiveClass::kString);
  const std::uint64_t self = s_->add(Entry{});
  Field text;
  text.key = kStringKey;
  text.kind = FieldKind::Text;
  text.text = s_->arena.copy(internal::readableUtf8(s));
  Field bytes;
  bytes.key = kStringBytesKey;
  bytes.kind = FieldKind::Data;
  bytes.text = s_->arena.copy(s);
  s_->setFields(self, {uidField(kClassKey, cls), bytes, text});  // in key order, as closeFrame leaves fields
  return self;
}

std::uint64_t KeyedArchiver::refForScalar(const Value& v) {
  std::uint64_t kind, bits;
  Entry e;
  if (v.type() == Value::Type::Bool) {
    kind = kBoolKey;
    bits = *v.asBool() ? 1u : 0u;
    e.kind = EntryKind::Bool;
  } else if (v.isReal()) {
    kind = kRealKey;
    bits = std::bit_cast<std::uint64_t>(*v.asDouble());
    e.kind = EntryKind::Real;
  } else if (v.isUnsignedInteger()) {
    kind = kUnsignedKey;
    bits = *v.asUInt64();
    e.kind = EntryKind::UInt;
  } else {
    kind = kSignedKey;
    bits = static_cast<std::uint64_t>(*v.asInt64());
    e.kind = EntryKind::Int;
  }
  std::size_t slot;
  if (const std::uint64_t* found = s_->scalarRefs.find(kind, bits, &slot)) return *found;
  e.bits = bits;
  const std::uint64_t ref = s_->add(e);
  s_->scalarRefs.insert(slot, kind, bits, ref);
  return ref;
}

std::uint64_t KeyedArchiver::classRef(std::string_view className) {
  for (const auto& [name, ref] : s_->classRefs)
    if (name == className) return ref;
  const std::string_view name = s_->arena.copy(className);
  const std::uint64_t start = s_->texts.size();
  for (const auto& c : tClassChains.chain(className)) s_->texts.push_back(s_->arena.copy(c));
  const std::uint64_t ref = s_->add(Entry{});
  Field classes = listField(kClassesKey, FieldKind::TextList, start, s_->texts.size() - start);
  Field classname;
  classname.key = kClassNameKey;
  classname.kind = FieldKind::Text;
  classname.text = name;
  s_->setFields(ref, {classes, classname});  // "$classes" sorts before "$classname"
  s_->classRefs.emplace_back(name, ref);
  return ref;
}

std::uint64_t KeyedArchiver::refForObject(const std::shared_ptr<Coding>& object) {
  if (!object) return 0;
  auto& refs = s_->objectRefs;
  const auto address = [](const Coding* p) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)); };
  std::size_t slot;
  if (const std::uint64_t* found = refs.find(kObjectKey, address(object.get()), &slot)) return *found;
  // Everything written stays alive until the archive is done, so no address is reused for another object.
  s_->keepAlive.push_back(object);
  std::shared_ptr<Coding> actual = object;
  if (delegate_) {
    actual = delegate_->willEncodeObject(*this, object);
    if (actual && actual != object) {
      s_->keepAlive.push_back(actual);
      std::size_t other;
      if (const std::uint64_t* found = refs.find(kObjectKey, address(actual.get()), &other)) {
        const std::uint64_t ref = *found;
        refs.put(kObjectKey, address(object.get()), ref);
        return ref;
      }
    }
  }
  if (!actual) {
    refs.put(kObjectKey, address(object.get()), 0);
    return 0;
  }
  const std::string className = actual->className();
  if (requiresSecureCoding_ && !actual->supportsSecureCoding()) {
    failWithError(Error(kDataErrorDomain, kDataErrorClassNotAllowed,
                        "class " + className + " does not support secure coding"));
    return 0;
  }
  if (depth_ >= kMaxDepth) {
    failDepth();
    return 0;
  }
  const std::uint64_t self = s_->add(Entry{});
  // The first filing of an address stays (as before with a map's emplace): `actual` may already be filed.
  if (!refs.find(kObjectKey, address(object.get()), &slot)) refs.insert(slot, kObjectKey, address(object.get()), self);
  if (!refs.find(kObjectKey, address(actual.get()), &slot)) refs.insert(slot, kObjectKey, address(actual.get()), self);
  const std::size_t frame = s_->pending.size();
  ++depth_;
  actual->encodeWithCoder(*this);
  --depth_;
  const std::uint64_t cls = classRef(className);
  s_->pending.push_back(uidField(kClassKey, cls));  // the layout's own key: never escaped
  s_->closeFrame(self, frame);
  return self;
}

std::uint64_t KeyedArchiver::refFor(const Value& v) {
  if (failed_ || finished_) return 0;
  switch (v.type()) {
    case Value::Type::Null: return 0;
    case Value::Type::Bool:
    case Value::Type::Integer:
    case Value::Type::Real: return refForScalar(v);
    case Value::Type::String: return refForString(*v.asString());
    case Value::Type::Data: return s_->data(*v.asData());
    case Value::Type::Date: {
      const std::uint64_t cls = classRef(ArchiveClass::kDate);
      const std::uint64_t self = s_->add(Entry{});
      Field time;
      time.key = kTimeKey;
      time.kind = FieldKind::Real;
      time.bits = std::bit_cast<std::uint64_t>(v.asDate()->timeIntervalSinceReferenceDate());
      s_->setFields(self, {uidField(kClassKey, cls), time});
      return self;
    }
    case Value::Type::Uid:
      failWithError(Error(kDataErrorDomain, kDataErrorUnsupportedValue, "a UID cannot be archived as a value"));
      return 0;
    case Value::Type::Object: return refForObject(v.asObject());
    case Value::Type::Array:
    case Value::Type::Dictionary: break;
  }
  if (depth_ >= kMaxDepth) {
    failDepth();
    return 0;
  }
  const std::uint64_t self = s_->add(Entry{});
  auto& stack = s_->uidStack;
  const std::size_t mark = stack.size();
  ++depth_;
  if (const auto* a = v.asArray()) {
    for (const auto& e : *a) {
      const std::uint64_t r = refFor(e);
      stack.push_back(r);
    }
    const std::uint64_t cls = classRef(ArchiveClass::kArray);
    const std::uint64_t start = s_->uids.size();
    s_->uids.insert(s_->uids.end(), stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
    s_->setFields(self, {uidField(kClassKey, cls), listField(kObjectsKey, FieldKind::UidList, start, a->size())});
  } else {
    const auto& d = *v.asDictionary();
    for (const auto& [k, e] : d) {
      const std::uint64_t kr = refForString(k);
      stack.push_back(kr);
      const std::uint64_t vr = refFor(e);
      stack.push_back(vr);
    }
    const std::uint64_t cls = classRef(ArchiveClass::kDictionary);
    const std::uint64_t keys = s_->uids.size();
    for (std::size_t i = mark; i < stack.size(); i += 2) s_->uids.push_back(stack[i]);
    const std::uint64_t values = s_->uids.size();
    for (std::size_t i = mark + 1; i < stack.size(); i += 2) s_->uids.push_back(stack[i]);
    s_->setFields(self, {uidField(kClassKey, cls), listField(kKeysKey, FieldKind::UidList, keys, d.size()),
                         listField(kObjectsKey, FieldKind::UidList, values, d.size())});
  }
  --depth_;
  stack.resize(mark);
  return self;
}

namespace {

Field numberField(FieldKind kind, std::uint64_t bits) {
  Field f;
  f.kind = kind;
  f.bits = bits;
  return f;
}

}  // namespace

bool KeyedArchiver::writable() const { return !failed_ && !finished_; }

void KeyedArchiver::encodeBool(bool value, std::string_view key) {
  if (writable()) s_->put(key, numberField(FieldKind::Bool, value ? 1 : 0));
}
void KeyedArchiver::encodeInt32(std::int32_t value, std::string_view key) { encodeInt64(value, key); }
void KeyedArchiver::encodeInt64(std::int64_t value, std::string_view key) {
  if (writable()) s_->put(key, numberField(FieldKind::Int, static_cast<std::uint64_t>(value)));
}
void KeyedArchiver::encodeUInt64(std::uint64_t value, std::string_view key) {
  if (writable()) s_->put(key, numberField(FieldKind::UInt, value));
}
void KeyedArchiver::encodeDouble(double value, std::string_view key) {
  if (writable()) s_->put(key, numberField(FieldKind::Real, std::bit_cast<std::uint64_t>(value)));
}
void KeyedArchiver::encodeFloat(float value, std::string_view key) { encodeDouble(static_cast<double>(value), key); }

void KeyedArchiver::encodeString(std::string_view value, std::string_view key) {
  if (writable()) s_->put(key, uidField({}, refForString(value)));
}

void KeyedArchiver::encodeData(const Data& value, std::string_view key) {
  if (writable()) s_->put(key, uidField({}, s_->data(value)));
}

void KeyedArchiver::encodeDate(Date value, std::string_view key) { encodeObject(Value(value), key); }

void KeyedArchiver::encodeUrl(std::string_view absoluteUrl, std::string_view key) {
  if (!writable()) return;
  const std::uint64_t text = refForString(absoluteUrl);
  const std::uint64_t cls = classRef(ArchiveClass::kUrl);
  const std::uint64_t ref = s_->add(Entry{});
  s_->setFields(ref, {uidField(kClassKey, cls), uidField(kUrlBaseKey, 0), uidField(kUrlRelativeKey, text)});
  s_->put(key, uidField({}, ref));
}

void KeyedArchiver::encodeObject(const Value& value, std::string_view key) {
  if (!writable()) return;
  const std::uint64_t ref = refFor(value);
  if (writable()) s_->put(key, uidField({}, ref));
}

bool KeyedArchiver::finishEncoding() {
  if (finished_) return !failed_;
  finished_ = true;
  if (failed_) return false;
  // The top-level keys are what is left of the pending fields; they go last, as an entry of their own.
  State& s = *s_;
  Entry top;
  const std::uint64_t topEntry = s.add(top);
  s.closeFrame(topEntry, 0);
  const Entry topFields = s.entries.back();
  s.entries.pop_back();

  // The archive dictionary, its keys in order: "$archiver", "$objects", "$top", "$version".
  BplistBuilder& b = s.builder;
  std::uint64_t slots;
  const std::uint64_t root = b.container(BplistBuilder::Kind::Dict, 4, &slots);
  b.setRef(slots + 0, b.text(kArchiverKey));
  b.setRef(slots + 4, b.text(kArchiverName));
  b.setRef(slots + 1, b.text(kObjectsTableKey));
  std::uint64_t tableSlots;
  const std::uint64_t table = b.container(BplistBuilder::Kind::Array, s.entries.size(), &tableSlots);
  for (std::size_t i = 0; i < s.entries.size(); ++i) b.setRef(tableSlots + i, s.entryNode(b, s.entries[i]));
  b.setRef(slots + 5, table);
  b.setRef(slots + 2, b.text(kTopKey));
  b.setRef(slots + 6, s.fieldsNode(b, topFields.bits, topFields.fieldCount));
  b.setRef(slots + 3, b.text(kVersionKey));
  b.setRef(slots + 7, b.scalar(BplistBuilder::Kind::Int, static_cast<std::uint64_t>(kArchiveVersion)));
  data_ = b.finish(root);
  s.keepAlive.clear();
  return true;
}

}  // namespace platform
