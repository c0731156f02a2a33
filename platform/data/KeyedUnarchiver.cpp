#include "platform/data/KeyedUnarchiver.h"

#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>

#include "platform/data/PropertyList.h"
#include "platform/data/internal/ArchiveLayout.h"
#include "platform/data/internal/BinaryPlist.h"
#include "platform/data/internal/RegisteredClass.h"

// Archives are read in place: the property list is never turned into a tree of values. Each entry, key and value
// is checked against the bytes when it is read (internal::BplistView), so damage anywhere in the document fails
// the read the moment it is met, and only what the objects ask for is ever looked at.

namespace platform {

using namespace internal::archive;
using internal::BplistView;
using Obj = BplistView::Object;

namespace {

enum class Kind { Registered, Array, Dictionary, Date, String, Data, Url };

struct ClassInfo {
  std::uint64_t ref = 0;  // the class description's entry
  Kind kind = Kind::Registered;
  std::string_view name;  // the built-in's static name, or the registered class's own
  const std::string_view* builtinChain = nullptr;  // the chain of a built-in class, ending with "NSObject"
  std::size_t builtinLength = 0;
  // A registered class, from our registry; held by the reader (`KeyedUnarchiver::Impl::known` or `retired`) until
  // the archive is read.
  const internal::RegisteredClass* registered = nullptr;
};

const ClassSet& plainClasses() {
  static const ClassSet kPlain{ArchiveClass::kString, ArchiveClass::kNumber,     ArchiveClass::kData,
                               ArchiveClass::kDate,   ArchiveClass::kUrl,        ArchiveClass::kArray,
                               ArchiveClass::kDictionary};
  return kPlain;
}

// The collection and value classes read without registration, with their superclass chains.
bool builtinClass(std::string_view name, ClassInfo* info) {
  struct Builtin {
    std::string_view name;
    Kind kind;
    std::string_view chain[4];
    std::size_t length;
  };
  static constexpr Builtin kBuiltins[] = {
      {ArchiveClass::kArray, Kind::Array, {ArchiveClass::kArray, ArchiveClass::kObject}, 2},
      {ArchiveClass::kMutableArray, Kind::Array,
       {ArchiveClass::kMutableArray, ArchiveClass::kArray, ArchiveClass::kObject}, 3},
      {ArchiveClass::kDictionary, Kind::Dictionary, {ArchiveClass::kDictionary, ArchiveClass::kObject}, 2},
      {ArchiveClass::kMutableDictionary, Kind::Dictionary,
       {ArchiveClass::kMutableDictionary, ArchiveClass::kDictionary, ArchiveClass::kObject}, 3},
      {ArchiveClass::kDate, Kind::Date, {ArchiveClass::kDate, ArchiveClass::kObject}, 2},
      {ArchiveClass::kString, Kind::String, {ArchiveClass::kString, ArchiveClass::kObject}, 2},
      {ArchiveClass::kMutableString, Kind::String,
       {ArchiveClass::kMutableString, ArchiveClass::kString, ArchiveClass::kObject}, 3},
      {ArchiveClass::kData, Kind::Data, {ArchiveClass::kData, ArchiveClass::kObject}, 2},
      {ArchiveClass::kMutableData, Kind::Data,
       {ArchiveClass::kMutableData, ArchiveClass::kData, ArchiveClass::kObject}, 3},
      {ArchiveClass::kUrl, Kind::Url, {ArchiveClass::kUrl, ArchiveClass::kObject}, 2},
  };
  for (const auto& b : kBuiltins) {
    if (name != b.name) continue;
    info->kind = b.kind;
    info->name = b.name;
    info->builtinChain = b.chain;
    info->builtinLength = b.length;
    return true;
  }
  return false;
}

// True when `allowed` names only plain values (no registered class, and not "NSObject", which allows them all).
bool onlyPlainClasses(const ClassSet& allowed) {
  for (const auto& name : allowed.names()) {
    ClassInfo info;
    if (name != ArchiveClass::kNumber && !builtinClass(name, &info)) return false;
  }
  return true;
}

bool chainAllowed(const ClassInfo& ci, const ClassSet& allowed) {
  for (std::size_t i = 0; i < ci.builtinLength; ++i)
    if (allowed.containsName(ci.builtinChain[i])) return true;
  if (ci.registered)
    for (const auto& c : ci.registered->chain)
      if (allowed.containsName(c)) return true;
  return false;
}

bool scalarAllowed(const char* className, const ClassSet* allowed) {
  return !allowed || allowed->containsName(className) || allowed->containsName(ArchiveClass::kObject);
}

Error dataError(std::int64_t code, std::string message) {
  return Error(kDataErrorDomain, code, "keyed archive: " + std::move(message));
}

bool isBinary(std::span<const std::uint8_t> b) {
  return b.size() >= 8 && std::memcmp(b.data(), "bplist00", 8) == 0;
}

}  // namespace

struct KeyedUnarchiver::Impl {
  enum : std::uint8_t { kUnread = 0, kReading = 1, kDone = 2 };
  // A key of an object being read, and the property-list object of its value.
  struct Key {
    std::string_view name;
    std::uint64_t value;
  };

  Data owned;  // the archive's bytes when the caller's may not outlive the reading
  std::span<const std::uint8_t> bytes;  // the binary archive being read
  std::shared_ptr<const void> bytesOwner;  // keeps `bytes` alive, when the caller shares them
  // What deferred values hold on to: the caller's shared bytes, else a copy made for the first one.
  std::shared_ptr<const void> sharedOwner;
  std::span<const std::uint8_t> sharedBytes;
  BplistView view;
  Obj table;                                   // the "$objects" array
  std::vector<std::uint8_t> state;             // per entry: unread, being read, read
  // By entry: registered objects read or being read. Sized on use and kept from one archive to the next; only
  // the entries in `made` are ever set, and only those are let go.
  std::vector<std::shared_ptr<Coding>> objects;
  std::vector<std::uint64_t> made;
  std::vector<std::uint64_t> refScratch;  // the references of the collections being read, innermost last
  std::deque<ClassInfo> classes;  // class descriptions met (stable while nested reads add more)
  std::vector<Key> keys;                       // keys of the entries being read, innermost last; top level first
  struct Frame {
    std::size_t base;      // where the entry's keys begin in `keys`
    std::uint64_t serial;  // tells this entry's frame from any other pushed at the same place (from 1)
  };
  std::vector<Frame> frames;  // the entries being read, innermost last
  std::uint64_t frameSerial = 0;
  // The innermost frame's keys by a short hash of their text (length, first and last letters), made when a frame
  // with many keys is pushed (and again by a lookup once a nested entry's frame has taken it over): a lookup walks
  // one short chain instead of every key. Chains run from the latest key back, so the first match is the last of
  // equal keys.
  static constexpr std::size_t kIndexSlots = 64, kIndexMinKeys = 8, kIndexMaxKeys = 255;
  static constexpr std::uint8_t kIndexEnd = 0xFF;
  std::uint64_t indexSerial = 0;  // the frame the index is of (0: none)
  std::array<std::uint8_t, kIndexSlots> indexHead;
  std::array<std::uint8_t, kIndexMaxKeys> indexNext;
  std::vector<std::unique_ptr<std::string>> convertedKeys;  // keys stored as UTF-16, converted (rare)
  struct KeyText {
    std::uint64_t index = ~std::uint64_t{0};  // the text object, or none
    std::uint32_t archive = 0;                // the `archiveNumber` it was read in
    std::string_view name;
  };
  std::array<KeyText, 64> keyTexts;  // key texts read lately, by their object number
  std::uint32_t archiveNumber = 1;   // moves on per archive, so that texts of earlier ones are not used
  // Classes met by this thread's readers, by name, kept from one archive to the next: the built-in ones always,
  // registered ones while no class is registered in between. Most archives name the same few classes, so a class
  // description met again is settled by its name alone.
  struct KnownClass {
    ClassInfo info;
    std::shared_ptr<const internal::RegisteredClass> hold;  // a registered class's entry
  };
  std::vector<KnownClass> known;
  std::uint64_t knownGeneration = 0;  // the registration state the kept registered classes belong to (0: none)
  // Registered classes the current archive's classes point to that `known` let go of meanwhile: held until the
  // archive is read.
  std::vector<std::shared_ptr<const internal::RegisteredClass>> retired;
  // The allowed classes decodeDeferred was last given and whether they name only plain values. Readers give
  // the same set for every record; holding it keeps its address from passing to another set.
  std::shared_ptr<const ClassSet> deferredAllowed;
  bool deferredAllowedPlain = false;
  unsigned depth = 0;
  std::uint64_t nodeBudget = 0;  // values an archive may still produce (shared entries are read per reference)
  std::uint64_t byteBudget = 0;  // bytes of text and data it may still produce

  // The class named `name` (a built-in or a registered class) into `info`, all but its `ref`; false for an
  // unknown name.
  bool resolveClass(std::string_view name, ClassInfo* info) {
    if (knownGeneration != internal::registryGeneration() && knownGeneration != kNoRegistered) {
      std::erase_if(known, [this](KnownClass& c) {
        if (c.hold) retired.push_back(std::move(c.hold));
        return c.info.registered != nullptr;
      });
      knownGeneration = kNoRegistered;  // until the registry says which state its answer belongs to
    }
    for (const auto& c : known)
      if (sameKey(c.info.name, name)) {
        *info = c.info;
        return true;
      }
    std::shared_ptr<const internal::RegisteredClass> hold;
    if (!builtinClass(name, info)) {
      // The hierarchy comes from our registry, never from the archive's own "$classes" list.
      std::uint64_t generation = 0;
      hold = internal::registeredClass(name, &generation);
      if (!hold) return false;  // unknown names are not kept: a hostile archive could name any number of them
      info->kind = Kind::Registered;
      info->name = hold->name;  // the registry's entry outlives the class info that holds it
      info->registered = hold.get();
      if (knownGeneration != kNoRegistered && knownGeneration != generation) {  // not kept
        retired.push_back(std::move(hold));
        return true;
      }
      knownGeneration = generation;
    }
    constexpr std::size_t kMaxKnown = 32;
    if (known.size() >= kMaxKnown) {
      if (known.front().hold) retired.push_back(std::move(known.front().hold));
      known.erase(known.begin());
    }
    known.push_back(KnownClass{*info, std::move(hold)});
    return true;
  }
  static constexpr std::uint64_t kNoRegistered = 0;

  // Fails the read with what the view found.
  static void failView(KeyedUnarchiver& u, const BplistView& view) {
    Error e = view.error();
    e.message = "keyed archive: " + e.message;
    u.failWithError(std::move(e));
  }

  bool entry(KeyedUnarchiver& u, std::uint64_t ref, Obj* out) {
    std::uint64_t index;
    if (!view.ref(table, ref, &index) || !view.object(index, out)) {
      failView(u, view);
      return false;
    }
    return true;
  }

  bool object(KeyedUnarchiver& u, std::uint64_t index, Obj* out) {
    if (view.object(index, out)) return true;
    failView(u, view);
    return false;
  }

  // The text of key object `kr`: entries share their key texts ("$class", "NS.objects", the field names of one
  // class), so each is read once per archive. False when it is damaged or not text (the read has failed then).
  // Inline, as every key of every entry comes through here; UTF-16 keys and damage go to `otherKeyName`.
  [[gnu::always_inline]] bool keyName(KeyedUnarchiver& u, std::uint64_t kr, std::string_view* name) {
    KeyText& cached = keyTexts[kr % keyTexts.size()];
    if (cached.index == kr && cached.archive == archiveNumber) {
      *name = cached.name;
      return true;
    }
    Obj k;
    if (view.object(kr, &k) && k.type == BplistView::kAscii) {
      const auto bytes = view.bytesPayload(k);
      *name = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      cached = KeyText{kr, archiveNumber, *name};
      return true;
    }
    return otherKeyName(u, kr, name);
  }
  [[gnu::noinline]] bool otherKeyName(KeyedUnarchiver& u, std::uint64_t kr, std::string_view* name) {
    Obj k;
    if (!view.object(kr, &k)) {
      failView(u, view);
      return false;
    }
    if (k.type == BplistView::kUtf16) {
      convertedKeys.push_back(std::make_unique<std::string>(view.text(k)));
      *name = *convertedKeys.back();
      return true;
    }
    u.failWithError(
        dataError(kDataErrorMalformed, "a dictionary key is not a string at offset " + std::to_string(k.offset)));
    return false;
  }

  // Makes the keys of dictionary `d` the current ones (keys must be text).
  bool pushKeys(KeyedUnarchiver& u, const Obj& d) {
    const std::size_t base = keys.size();
    frames.push_back(Frame{base, ++frameSerial});
    keys.reserve(base + d.count);  // the keys are appended without clearing the places first
    // A frame that lookups will find through the index gets it here, while each key's text is at hand.
    const bool indexed = d.count >= kIndexMinKeys && d.count <= kIndexMaxKeys;
    if (indexed) {
      indexSerial = 0;  // the index is the outer frame's no more
      indexHead.fill(kIndexEnd);
    }
    for (std::uint64_t i = 0; i < d.count; ++i) {
      std::uint64_t kr, vr;
      std::string_view name;
      if (!view.ref(d, i, &kr) || !view.ref(d, d.count + i, &vr)) {
        failView(u, view);
        return false;
      }
      if (!keyName(u, kr, &name)) return false;
      keys.push_back(Key{name, vr});
      if (indexed) indexKey(i, name);
    }
    if (indexed) indexSerial = frameSerial;
    return true;
  }

  // The value objects of the keys `names` (as stored) of dictionary `d`, found without making its keys the
  // current ones: the last of equal keys, `kAbsent` where a key is missing. Every key and reference of `d` is
  // checked as pushKeys checks them. For entries read from a few keys of their own (the archive's frame, class
  // descriptions, dates, URLs). False when `d` is damaged (the read has failed then).
  static constexpr std::uint64_t kAbsent = ~std::uint64_t{0};
  bool findKeys(KeyedUnarchiver& u, const Obj& d, std::span<const std::string_view> names, std::uint64_t* values) {
    std::fill_n(values, names.size(), kAbsent);
    for (std::uint64_t i = 0; i < d.count; ++i) {
      std::uint64_t kr, vr;
      std::string_view name;
      if (!view.ref(d, i, &kr) || !view.ref(d, d.count + i, &vr)) {
        failView(u, view);
        return false;
      }
      if (!keyName(u, kr, &name)) return false;
      for (std::size_t j = 0; j < names.size(); ++j)
        if (sameKey(name, names[j])) {
          values[j] = vr;
          break;
        }
    }
    return true;
  }
  void popKeys() {
    keys.resize(frames.back().base);
    frames.pop_back();
  }

  // The current entry's value under `stored` (the key as stored); the last of equal keys, as a reader of the
  // whole dictionary would keep it.
  static bool sameKey(std::string_view a, std::string_view b) {
    // Most keys differ in length or in their last letter: that settles it without a call.
    return a.size() == b.size() && (a.empty() || (a.back() == b.back() && internal::sameBytes(a.data(), b.data(), a.size())));
  }
  const Key* rawLookup(std::string_view stored) { return find(stored, false); }
  // The same for a key of an object's own (escaped as it was written).
  const Key* lookup(std::string_view key) { return find(key, !key.empty() && key[0] == '$'); }

  static std::size_t indexSlot(std::size_t size, unsigned char first, unsigned char last) {
    return (size * 7 + first * 3 + last) % kIndexSlots;
  }
  // Adds key `i` (below kIndexMaxKeys) of the frame being indexed, after the keys before it.
  void indexKey(std::size_t i, std::string_view name) {
    const std::size_t slot = name.empty() ? 0 : indexSlot(name.size(), name.front(), name.back());
    indexNext[i] = indexHead[slot];
    indexHead[slot] = static_cast<std::uint8_t>(i);
  }
  // Indexes a frame again after a nested entry's frame took the index over.
  [[gnu::noinline]] void indexFrame(const Frame& frame, std::size_t n) {
    indexHead.fill(kIndexEnd);
    for (std::size_t i = 0; i < n; ++i) indexKey(i, keys[frame.base + i].name);
    indexSerial = frame.serial;
  }
  // The innermost frame's key `key`, stored as it is or, when `escaped`, with one more '$' in front.
  const Key* find(std::string_view key, bool escaped) {
    if (frames.empty()) return nullptr;
    const Frame& frame = frames.back();
    const std::size_t n = keys.size() - frame.base;
    auto matches = [&](std::string_view stored) {
      return escaped ? stored.size() == key.size() + 1 && stored[0] == '$' && sameKey(stored.substr(1), key)
                     : sameKey(stored, key);
    };
    if (n < kIndexMinKeys || n > kIndexMaxKeys || key.empty()) {
      for (std::size_t i = keys.size(); i-- > frame.base;)
        if (matches(keys[i].name)) return &keys[i];
      return nullptr;
    }
    if (indexSerial != frame.serial) indexFrame(frame, n);
    const std::size_t slot = escaped ? indexSlot(key.size() + 1, '$', key.back())
                                     : indexSlot(key.size(), key.front(), key.back());
    for (std::uint8_t i = indexHead[slot]; i != kIndexEnd; i = indexNext[i])
      if (matches(keys[frame.base + i].name)) return &keys[frame.base + i];
    return nullptr;
  }

  bool takeBytes(KeyedUnarchiver& u, const Obj& o) {
    if (o.type != BplistView::kData && !view.isText(o)) return true;
    const std::uint64_t n = BplistView::textBytes(o);
    if (n > byteBudget) {
      u.failWithError(dataError(kDataErrorLimitExceeded, "archive expands beyond the size limit"));
      return false;
    }
    byteBudget -= n;
    return true;
  }

  // The plain value of the current entry's key: false when missing or damaged (then the read has failed). A
  // container stands as an empty array: no decoder takes one.
  bool field(KeyedUnarchiver& u, std::string_view key, Value* out) {
    Obj o;
    return fieldObject(u, key, &o) && fieldValue(u, o, out);
  }
  // The two halves of `field`: the key's object, then its value. Numbers are read from the object directly.
  bool fieldObject(KeyedUnarchiver& u, std::string_view key, Obj* out) {
    const Key* k = lookup(key);
    return k && object(u, k->value, out);
  }
  bool fieldValue(KeyedUnarchiver& u, const Obj& o, Value* out) {
    if (o.type == BplistView::kArray || o.type == BplistView::kDict) {
      *out = Value(Value::Array{});
      return true;
    }
    if (!takeBytes(u, o)) return false;
    if (!view.leafValue(o, out)) {
      u.failWithError(dataError(kDataErrorMalformed, "integer out of range at offset " + std::to_string(o.offset)));
      return false;
    }
    return true;
  }

  // The object reference under `key` (what most keys of a record hold): 1 with `*ref` set; -1 for a present value
  // that is not a reference (read all the same, so that damage in it fails the read); 0 when missing or damaged
  // (the read has failed then).
  int reference(KeyedUnarchiver& u, std::string_view key, std::uint64_t* ref) {
    const Key* k = lookup(key);
    if (!k) return 0;
    Obj o;
    if (!object(u, k->value, &o)) return 0;
    if (o.type == BplistView::kUid) {
      *ref = view.unsignedPayload(o);
      return 1;
    }
    Value other;
    return fieldValue(u, o, &other) ? -1 : 0;
  }

  // Back to the state of a new reader, keeping the buffers. Objects read are let go: the reader must not keep
  // them alive.
  void clear() {
    owned.clear();
    bytes = {};
    bytesOwner.reset();
    sharedOwner.reset();
    sharedBytes = {};
    view = BplistView();
    table = Obj();
    state.clear();
    for (const auto ref : made) objects[ref].reset();
    made.clear();
    refScratch.clear();
    classes.clear();
    retired.clear();
    keys.clear();
    frames.clear();
    frameSerial = 0;
    indexSerial = 0;
    convertedKeys.clear();
    if (++archiveNumber == 0) {  // wrapped: forget every text, so that none reads as the new archive's
      for (auto& k : keyTexts) k = KeyText();
      archiveNumber = 1;
    }
    depth = 0;
    nodeBudget = 0;
    byteBudget = 0;
  }
  // Whether keeping the buffers for the next reader is worth their memory.
  bool worthKeeping() const {
    constexpr std::size_t kMaxKept = 64 * 1024;
    return owned.capacity() <= kMaxKept && state.capacity() <= kMaxKept && objects.capacity() <= kMaxKept / 16 && made.capacity() <= kMaxKept / 8 &&
           refScratch.capacity() <= kMaxKept / 8 && keys.capacity() <= kMaxKept / 16;
  }
};

namespace {

// Records are read one after another, by the thousand: each thread keeps the last reader's state for the next one
// instead of allocating its buffers again. A reader opened while another is open on the thread makes its own.
thread_local std::unique_ptr<KeyedUnarchiver::Impl> tSpareState;

std::unique_ptr<KeyedUnarchiver::Impl> takeState() {
  if (tSpareState) return std::move(tSpareState);
  return std::make_unique<KeyedUnarchiver::Impl>();
}

}  // namespace

KeyedUnarchiver::KeyedUnarchiver(std::span<const std::uint8_t> data, bool requiresSecureCoding)
    : impl_(takeState()), secure_(requiresSecureCoding) {
  impl_->owned.assign(data.begin(), data.end());  // read later, by the caller's decode calls
  open(impl_->owned);
}

KeyedUnarchiver::KeyedUnarchiver(Borrowed, std::span<const std::uint8_t> data, bool requiresSecureCoding)
    : impl_(takeState()), secure_(requiresSecureCoding) {
  open(data);
}

void KeyedUnarchiver::open(std::span<const std::uint8_t> data) {
  Impl& s = *impl_;
  // An archive is already in memory when it gets here and the reader's expansion budget scales with its size.
  // Large transfers (every image record of a library, with faces) can run to hundreds of megabytes, so the size
  // bound sits well above the default for property lists.
  constexpr std::size_t kMaxBytes = std::size_t{1} << 30;
  if (data.size() > kMaxBytes) {
    failWithError(dataError(kDataErrorLimitExceeded, "archive of " + std::to_string(data.size()) +
                                                         " bytes is over the limit of " + std::to_string(kMaxBytes)));
    return;
  }
  if (!isBinary(data)) {
    // Another form (XML): through the document reader, then read as the binary form.
    PlistLimits limits;
    limits.maxInputBytes = kMaxBytes;
    Error e;
    auto parsed = PropertyList::read(data, &e, nullptr, limits);
    auto binary = parsed ? internal::writeBinaryPlist(*parsed, limits, &e) : std::nullopt;
    if (!binary) {
      e.message = "keyed archive: " + e.message;
      failWithError(std::move(e));
      return;
    }
    s.owned = std::move(*binary);
    data = s.owned;
  }
  s.bytes = data;
  Error e;
  if (!s.view.open(data, &e)) {
    e.message = "keyed archive: " + e.message;
    failWithError(std::move(e));
    return;
  }
  Obj root;
  if (!s.object(*this, s.view.topObject(), &root)) return;
  // The archive's own keys, found in place; then the top-level keys become the current ones.
  static constexpr std::array<std::string_view, 4> kFrameKeys{kArchiverKey, kVersionKey, kObjectsTableKey, kTopKey};
  std::array<std::uint64_t, kFrameKeys.size()> at;
  if (root.type != BplistView::kDict || !s.findKeys(*this, root, kFrameKeys, at.data())) {
    failWithError(dataError(kDataErrorMalformed, "not a keyed archive of a known archiver and version"));
    return;
  }
  auto objectOf = [&](std::uint64_t ref, Obj* o) { return ref != Impl::kAbsent && s.view.object(ref, o); };
  auto versionOf = [&](const Obj& o) -> std::optional<std::int64_t> {
    if (o.type != BplistView::kInt) return std::nullopt;
    if (o.count <= 8) return static_cast<std::int64_t>(s.view.unsignedPayload(o));
    Value v;
    if (!s.view.leafValue(o, &v)) return std::nullopt;
    return v.asInt64();
  };
  Obj archiver, version, table, top;
  if (!objectOf(at[0], &archiver) || !s.view.textEquals(archiver, kArchiverName) || !objectOf(at[1], &version) ||
      versionOf(version) != kArchiveVersion) {
    failWithError(dataError(kDataErrorMalformed, "not a keyed archive of a known archiver and version"));
    return;
  }
  Obj first;
  std::uint64_t firstIndex;
  if (!objectOf(at[2], &table) || table.type != BplistView::kArray || table.count == 0 || !objectOf(at[3], &top) ||
      top.type != BplistView::kDict || !s.view.ref(table, 0, &firstIndex) || !s.view.object(firstIndex, &first) ||
      !s.view.textEquals(first, kNullEntry)) {
    failWithError(dataError(kDataErrorMalformed, "missing or damaged object table"));
    return;
  }
  s.table = table;
  if (!s.pushKeys(*this, top)) return;
  s.state.assign(table.count, Impl::kUnread);
  s.keys.reserve(64);
  s.frames.reserve(16);
  s.nodeBudget = std::max<std::uint64_t>(1u << 20, 4 * static_cast<std::uint64_t>(data.size()));
  s.byteBudget = std::max<std::uint64_t>(64u << 20, 4 * static_cast<std::uint64_t>(data.size()));
}

KeyedUnarchiver::~KeyedUnarchiver() {
  if (tSpareState || !impl_->worthKeeping()) return;
  impl_->clear();
  tSpareState = std::move(impl_);
}

void KeyedUnarchiver::failWithError(Error error) {
  if (!failed_) error_ = std::move(error);
  failed_ = true;
}

Error KeyedUnarchiver::typeMismatch(std::string_view expected) {
  return dataError(kDataErrorDecodeFailed, "decoded object is not " + std::string(expected));
}

namespace {

// The recursive reader. A free-standing class over the unarchiver's state so that the header stays small.
class Reader {
 public:
  Reader(KeyedUnarchiver& u, KeyedUnarchiver::Impl& impl) : u_(u), s_(impl) {}

  // Reads entry `ref` when it is a plain entry of `plainType` or an object of the class kind `kind` (a string,
  // data, date or URL); anything else is never read and sets `*mismatched`.
  Value readTyped(std::uint64_t ref, Value::Type plainType, Kind kind, std::string_view key, bool* mismatched) {
    Obj e;
    if (ref >= s_.table.count || !s_.entry(u_, ref, &e)) return read(ref, nullptr, key);  // reports the damage
    if (e.type != BplistView::kDict) {
      Value::Type t;
      switch (e.type) {
        case BplistView::kAscii:
        case BplistView::kUtf16: t = Value::Type::String; break;
        case BplistView::kData: t = Value::Type::Data; break;
        default: t = Value::Type::Uid; break;  // numbers and the rest: never what a typed key holds
      }
      if (t != plainType) {
        *mismatched = true;
        return {};
      }
      // A text or data entry, checked above: read here rather than looked up again.
      if (s_.nodeBudget == 0) return fail(kDataErrorLimitExceeded, "archive expands beyond the node limit");
      --s_.nodeBudget;
      if (!s_.takeBytes(u_, e)) return {};
      return t == Value::Type::Data ? leaf(e) : Value(s_.view.text(e));
    }
    // A value object: its class and its few keys are found in place, without making its keys the current ones.
    std::array<std::string_view, 3> names{kClassKey};
    const std::size_t n = 1 + valueMembers(kind, names.data() + 1);
    std::array<std::uint64_t, 3> at;
    if (!s_.findKeys(u_, e, std::span<const std::string_view>(names.data(), n), at.data())) return {};
    const ClassInfo* ci = classAt(ref, at[0]);
    if (!ci) return {};
    if (ci->kind != kind) {
      *mismatched = true;
      return {};
    }
    if (s_.nodeBudget == 0) return fail(kDataErrorLimitExceeded, "archive expands beyond the node limit");
    --s_.nodeBudget;
    if (s_.depth >= kMaxDepth) return fail(kDataErrorLimitExceeded, "objects nested deeper than " + std::to_string(kMaxDepth));
    return valueObject(ref, kind, at.data() + 1);
  }

  // Reads the entry `ref`; `allowed` null means any class. `key` is for messages only.
  Value read(std::uint64_t ref, const ClassSet* allowed, std::string_view key) {
    if (u_.failed()) return {};
    if (ref == 0) return {};
    if (ref >= s_.table.count)
      return fail(kDataErrorMalformed, "reference " + std::to_string(ref) + " out of range for key " + std::string(key));
    if (s_.nodeBudget == 0) return fail(kDataErrorLimitExceeded, "archive expands beyond the node limit");
    --s_.nodeBudget;
    Obj e;
    if (!s_.entry(u_, ref, &e)) return {};
    switch (e.type) {
      case BplistView::kAscii:
      case BplistView::kUtf16:
        if (!plainAllowed(kPlainString, ArchiveClass::kString, allowed)) return notAllowed(ArchiveClass::kString, key);
        if (!s_.takeBytes(u_, e)) return {};
        return Value(s_.view.text(e));
      case BplistView::kInt:
      case BplistView::kReal:
        if (!plainAllowed(kPlainNumber, ArchiveClass::kNumber, allowed)) return notAllowed(ArchiveClass::kNumber, key);
        return leaf(e);
      case BplistView::kSimple:
        if (e.marker == 0x00) break;
        if (!plainAllowed(kPlainNumber, ArchiveClass::kNumber, allowed)) return notAllowed(ArchiveClass::kNumber, key);
        return Value(e.marker == 0x09);
      case BplistView::kData:
        if (!plainAllowed(kPlainData, ArchiveClass::kData, allowed)) return notAllowed(ArchiveClass::kData, key);
        if (!s_.takeBytes(u_, e)) return {};
        return leaf(e);
      case BplistView::kDict: {
        if (!s_.pushKeys(u_, e)) return {};
        Value out = readEntry(ref, allowed, key);
        s_.popKeys();
        return out;
      }
      default: break;
    }
    return fail(kDataErrorMalformed, "entry " + std::to_string(ref) + " is not an object");
  }

 private:
  // What the caller's allowed classes say is asked for every element of a collection; the answers are kept for
  // this reader's call (the set lives as long as that).
  enum Plain { kPlainString, kPlainNumber, kPlainData };
  void answersFor(const ClassSet* allowed) {
    if (allowed == answersFor_) return;
    answersFor_ = allowed;
    plainAnswers_.fill(-1);
    classAnswerCount_ = 0;
  }
  bool plainAllowed(Plain which, const char* className, const ClassSet* allowed) {
    if (!allowed) return true;
    answersFor(allowed);
    auto& a = plainAnswers_[which];
    if (a < 0) a = scalarAllowed(className, allowed) ? 1 : 0;
    return a == 1;
  }
  bool classAllowed(const ClassInfo& ci, const ClassSet& allowed) {
    answersFor(&allowed);
    for (std::size_t i = 0; i < classAnswerCount_; ++i)
      if (classAnswers_[i].info == &ci) return classAnswers_[i].ok;
    const bool ok = chainAllowed(ci, allowed);
    if (classAnswerCount_ < std::size(classAnswers_)) classAnswers_[classAnswerCount_++] = ClassAnswer{&ci, ok};
    return ok;
  }

  Value fail(std::int64_t code, std::string message) {
    u_.failWithError(dataError(code, std::move(message)));
    return {};
  }
  Value notAllowed(std::string_view cls, std::string_view key) {
    return fail(kDataErrorClassNotAllowed,
                "class " + std::string(cls) + " is not allowed for key " + std::string(key));
  }
  Value leaf(const Obj& o) {
    Value v;
    if (!s_.view.leafValue(o, &v)) return fail(kDataErrorMalformed, "integer out of range at offset " + std::to_string(o.offset));
    return v;
  }

  // The object `at` (a key's value, or `KeyedUnarchiver::Impl::kAbsent` for a missing key) when it has `type`;
  // false (and a failed read, with `what`, built only then) when it is missing or of another type.
  template <class What>
  bool memberAt(std::uint64_t at, std::uint8_t type, Obj* out, What what) {
    if (at == KeyedUnarchiver::Impl::kAbsent) {
      fail(kDataErrorMalformed, what());
      return false;
    }
    if (!s_.object(u_, at, out)) return false;
    if (out->type == type || (type == BplistView::kAscii && out->type == BplistView::kUtf16)) return true;
    fail(kDataErrorMalformed, what());
    return false;
  }
  // The same for the current entry's key `stored` (the key as stored).
  template <class What>
  bool member(std::string_view stored, std::uint8_t type, Obj* out, What what) {
    const auto* k = s_.rawLookup(stored);
    return memberAt(k ? k->value : KeyedUnarchiver::Impl::kAbsent, type, out, what);
  }

  // Reads a class-described entry whose keys are current.
  Value readEntry(std::uint64_t ref, const ClassSet* allowed, std::string_view key) {
    const ClassInfo* ci = classOf(ref);
    if (!ci) return {};
    if (allowed && !classAllowed(*ci, *allowed)) return notAllowed(ci->name, key);
    if (s_.depth >= kMaxDepth) return fail(kDataErrorLimitExceeded, "objects nested deeper than " + std::to_string(kMaxDepth));
    ++s_.depth;
    Value out = readObject(ref, *ci, allowed, key);
    --s_.depth;
    return out;
  }

  // The class of the entry whose keys are current.
  const ClassInfo* classOf(std::uint64_t ref) {
    const auto* k = s_.rawLookup(kClassKey);
    return classAt(ref, k ? k->value : KeyedUnarchiver::Impl::kAbsent);
  }
  // The class of entry `ref` whose "$class" key holds the object `classValue` (kAbsent when it has none).
  const ClassInfo* classAt(std::uint64_t ref, std::uint64_t classValue) {
    Obj c;
    if (classValue == KeyedUnarchiver::Impl::kAbsent || !s_.object(u_, classValue, &c) || c.type != BplistView::kUid) {
      if (!u_.failed()) fail(kDataErrorMalformed, "entry " + std::to_string(ref) + " has no class");
      return nullptr;
    }
    const std::uint64_t cref = s_.view.unsignedPayload(c);
    for (const auto& ci : s_.classes)
      if (ci.ref == cref) return &ci;
    if (cref >= s_.table.count) {
      fail(kDataErrorMalformed, "class reference of entry " + std::to_string(ref) + " out of range");
      return nullptr;
    }
    Obj desc;
    if (!s_.entry(u_, cref, &desc)) return nullptr;
    auto damaged = [cref] { return "damaged class description at entry " + std::to_string(cref); };
    if (desc.type != BplistView::kDict) {
      fail(kDataErrorMalformed, damaged());
      return nullptr;
    }
    static constexpr std::string_view kNameKey[] = {kClassNameKey};
    std::uint64_t nameAt;
    if (!s_.findKeys(u_, desc, kNameKey, &nameAt)) return nullptr;
    Obj nameObject;
    if (!memberAt(nameAt, BplistView::kAscii, &nameObject, damaged)) return nullptr;
    // A name stored as ASCII is looked at in place; one stored as UTF-16 is converted (rare).
    std::string converted;
    std::string_view name;
    if (nameObject.type == BplistView::kAscii) {
      const auto bytes = s_.view.bytesPayload(nameObject);
      name = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    } else {
      converted = s_.view.text(nameObject);
      name = converted;
    }
    ClassInfo info;
    if (!s_.resolveClass(name, &info)) {
      fail(kDataErrorUnknownClass, "unknown class " + std::string(name));
      return nullptr;
    }
    info.ref = cref;
    return &s_.classes.emplace_back(std::move(info));
  }

  // Appends the references of an "NS.objects"/"NS.keys" list of the current entry to `out`, each checked to be a
  // UID.
  bool refList(const char* listKey, std::uint64_t ref, std::vector<std::uint64_t>* out) {
    Obj list;
    if (!member(listKey, BplistView::kArray, &list,
                [&] { return "collection entry " + std::to_string(ref) + " has no " + listKey; }))
      return false;
    for (std::uint64_t i = 0; i < list.count; ++i) {
      std::uint64_t index;
      Obj r;
      if (!s_.view.ref(list, i, &index) || !s_.object(u_, index, &r)) {
        if (!u_.failed()) KeyedUnarchiver::Impl::failView(u_, s_.view);
        return false;
      }
      if (r.type != BplistView::kUid) {
        fail(kDataErrorMalformed, "collection entry " + std::to_string(ref) + " holds a non-reference");
        return false;
      }
      out->push_back(s_.view.unsignedPayload(r));
    }
    return true;
  }

  // The keys a value object of `kind` (a date, string, data or URL) is read from, besides "$class"; their count.
  static std::size_t valueMembers(Kind kind, std::string_view* names) {
    switch (kind) {
      case Kind::Date: names[0] = kTimeKey; return 1;
      case Kind::String: names[0] = kStringKey, names[1] = kStringBytesKey; return 2;
      case Kind::Data: names[0] = kDataKey; return 1;
      case Kind::Url: names[0] = kUrlBaseKey, names[1] = kUrlRelativeKey; return 2;
      default: return 0;
    }
  }

  // The value of value object `ref` of `kind`, from the objects `at` of its keys (valueMembers' order).
  Value valueObject(std::uint64_t ref, Kind kind, const std::uint64_t* at) {
    constexpr std::uint64_t kAbsent = KeyedUnarchiver::Impl::kAbsent;
    switch (kind) {
      case Kind::Date: {
        Obj t;
        if (at[0] != kAbsent && s_.object(u_, at[0], &t)) {
          if (t.type == BplistView::kReal)
            return Value(Date::fromTimeIntervalSinceReferenceDate(s_.view.realPayload(t)));
          Value v;
          if (t.type == BplistView::kInt && s_.view.leafValue(t, &v))
            if (const auto seconds = v.asDouble()) return Value(Date::fromTimeIntervalSinceReferenceDate(*seconds));
        }
        if (u_.failed()) return {};
        return fail(kDataErrorMalformed, "date entry " + std::to_string(ref) + " has no time");
      }
      case Kind::String: {
        Obj t;
        if (!memberAt(at[0], BplistView::kAscii, &t, [&] { return "string entry " + std::to_string(ref) + " has no text"; }) ||
            !s_.takeBytes(u_, t))
          return {};
        // Text that is not UTF-8 keeps its exact bytes beside the readable text (FORMAT.md).
        if (at[1] != kAbsent) {
          Obj b;
          if (!memberAt(at[1], BplistView::kData, &b, [&] { return "string entry " + std::to_string(ref) + " has damaged bytes"; }) ||
              !s_.takeBytes(u_, b))
            return {};
          const Value bytes = leaf(b);
          const Data* d = bytes.asData();
          if (!d) return {};
          return Value(std::string(reinterpret_cast<const char*>(d->data()), d->size()));
        }
        return Value(s_.view.text(t));
      }
      case Kind::Data: {
        Obj d;
        if (!memberAt(at[0], BplistView::kData, &d, [&] { return "data entry " + std::to_string(ref) + " has no bytes"; }) ||
            !s_.takeBytes(u_, d))
          return {};
        return leaf(d);
      }
      case Kind::Url: {
        auto damaged = [&] { return "URL entry " + std::to_string(ref) + " is damaged or relative"; };
        if (at[0] != kAbsent) {
          Obj b;
          if (!s_.object(u_, at[0], &b)) return {};
          if (b.type == BplistView::kUid && s_.view.unsignedPayload(b) != 0) return fail(kDataErrorMalformed, damaged());
        }
        Obj rel, text;
        if (!memberAt(at[1], BplistView::kUid, &rel, damaged)) return {};
        const std::uint64_t r = s_.view.unsignedPayload(rel);
        if (r >= s_.table.count) return fail(kDataErrorMalformed, damaged());
        if (!s_.entry(u_, r, &text)) return {};
        if (!s_.view.isText(text)) return fail(kDataErrorMalformed, damaged());
        if (!s_.takeBytes(u_, text)) return {};
        return Value(s_.view.text(text));
      }
      default: return fail(kDataErrorMalformed, "entry " + std::to_string(ref) + " is not a value object");
    }
  }

  Value readObject(std::uint64_t ref, const ClassInfo& ci, const ClassSet* allowed, std::string_view key) {
    auto& state = s_.state[ref];
    switch (ci.kind) {
      case Kind::Array:
      case Kind::Dictionary: {
        // Collections are built after their elements, so one that reaches itself has no finite value.
        if (state == KeyedUnarchiver::Impl::kReading)
          return fail(kDataErrorMalformed, "collection entry " + std::to_string(ref) + " contains itself");
        s_.state[ref] = KeyedUnarchiver::Impl::kReading;
        Value out = ci.kind == Kind::Array ? readArray(ref, allowed, key) : readDictionary(ref, allowed, key);
        s_.state[ref] = KeyedUnarchiver::Impl::kUnread;
        if (u_.failed()) return {};
        return out;
      }
      case Kind::Date:
      case Kind::String:
      case Kind::Data:
      case Kind::Url: {
        std::array<std::string_view, 2> names;
        std::array<std::uint64_t, 2> at;
        const std::size_t n = valueMembers(ci.kind, names.data());
        for (std::size_t i = 0; i < n; ++i) {
          const auto* k = s_.rawLookup(names[i]);
          at[i] = k ? k->value : KeyedUnarchiver::Impl::kAbsent;
        }
        return valueObject(ref, ci.kind, at.data());
      }
      case Kind::Registered: break;
    }
    if (s_.objects.size() < s_.table.count) s_.objects.resize(s_.table.count);
    auto& slot = s_.objects[ref];
    // Read already, or a back reference to an object still being read: the object itself, as the writer's
    // cycle had it.
    if (state != KeyedUnarchiver::Impl::kUnread) return Value(slot);
    auto object = ci.registered && ci.registered->factory ? ci.registered->factory() : nullptr;
    if (!object) return fail(kDataErrorUnknownClass, "class " + std::string(ci.name) + " could not be made");
    if (u_.requiresSecureCoding() && !object->supportsSecureCoding())
      return fail(kDataErrorClassNotAllowed, "class " + std::string(ci.name) + " does not support secure coding");
    slot = object;
    s_.made.push_back(ref);
    s_.state[ref] = KeyedUnarchiver::Impl::kReading;
    const bool ok = object->initWithCoder(u_);
    s_.state[ref] = KeyedUnarchiver::Impl::kDone;
    if (!ok || u_.failed()) {
      s_.objects[ref] = nullptr;
      return {};
    }
    return Value(std::move(object));
  }

  // The references of the collections being read share one stack (`refScratch`); each read leaves it as it
  // found it. Elements are read by position, since nested reads may move the stack.
  struct ScratchMark {
    std::vector<std::uint64_t>& v;
    std::size_t mark;
    explicit ScratchMark(std::vector<std::uint64_t>& s) : v(s), mark(s.size()) {}
    ~ScratchMark() { v.resize(mark); }
  };

  Value readArray(std::uint64_t ref, const ClassSet* allowed, std::string_view key) {
    auto& refs = s_.refScratch;
    const ScratchMark mark(refs);
    if (!refList(kObjectsKey, ref, &refs)) return {};
    const std::size_t n = refs.size() - mark.mark;
    Value::Array out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      out.push_back(read(refs[mark.mark + i], allowed, key));
      if (u_.failed()) return {};
    }
    return Value(std::move(out));
  }

  Value readDictionary(std::uint64_t ref, const ClassSet* allowed, std::string_view key) {
    auto& refs = s_.refScratch;
    const ScratchMark mark(refs);
    if (!refList(kKeysKey, ref, &refs)) return {};
    const std::size_t n = refs.size() - mark.mark;
    if (!refList(kObjectsKey, ref, &refs)) return {};
    if (refs.size() - mark.mark != 2 * n)
      return fail(kDataErrorMalformed, "dictionary entry " + std::to_string(ref) + " has unequal key and value lists");
    Value::Dictionary out;
    for (std::size_t i = 0; i < n; ++i) {
      Obj k;
      const std::uint64_t keyRef = refs[mark.mark + i];
      if (keyRef >= s_.table.count)
        return fail(kDataErrorMalformed, "dictionary entry " + std::to_string(ref) + " has a key that is not a string");
      if (!s_.entry(u_, keyRef, &k)) return {};
      std::string name;
      if (s_.view.isText(k)) {
        if (!s_.takeBytes(u_, k)) return {};
        name = s_.view.text(k);
      } else {
        // A key that is not UTF-8 is a string entry holding its exact bytes (FORMAT.md).
        static const ClassSet kStringOnly{ArchiveClass::kString};
        const Value named = read(keyRef, &kStringOnly, key);
        if (u_.failed()) return {};
        const std::string* text = named.asString();
        if (!text)
          return fail(kDataErrorMalformed, "dictionary entry " + std::to_string(ref) + " has a key that is not a string");
        name = *text;
      }
      Value v = read(refs[mark.mark + n + i], allowed, key);
      if (u_.failed()) return {};
      // The writer stores keys in order, so each one usually lands at the end; an equal key keeps the last value.
      if (out.empty() || out.rbegin()->first < name)
        out.emplace_hint(out.end(), std::move(name), std::move(v));
      else
        out.insert_or_assign(std::move(name), std::move(v));
    }
    return Value(std::move(out));
  }

  KeyedUnarchiver& u_;
  KeyedUnarchiver::Impl& s_;
  const ClassSet* answersFor_ = nullptr;
  std::array<int, 3> plainAnswers_{-1, -1, -1};
  // Only the first `classAnswerCount_` are set: a reader is made per decode call, and most never ask.
  struct ClassAnswer {
    const ClassInfo* info;
    bool ok;
  };
  ClassAnswer classAnswers_[8];
  std::size_t classAnswerCount_ = 0;
};

}  // namespace

Value KeyedUnarchiver::unarchivedObjectOfClasses(std::span<const std::uint8_t> data, const ClassSet& allowed,
                                                 Error* error) {
  KeyedUnarchiver u(Borrowed{}, data, true);
  Value root = u.decodeObjectOfClasses(kRootKey, allowed);
  if (u.failed()) {
    if (error) *error = u.error();
    return {};
  }
  return root;
}

Value KeyedUnarchiver::unarchiveObject(std::span<const std::uint8_t> data, Error* error) {
  return unarchiveObject(nullptr, data, error);
}

Value KeyedUnarchiver::unarchiveObject(std::shared_ptr<const void> owner, std::span<const std::uint8_t> data,
                                       Error* error) {
  KeyedUnarchiver u(Borrowed{}, data, false);
  if (owner && u.impl_->bytes.data() == data.data()) u.impl_->bytesOwner = std::move(owner);  // read in place
  Value root = u.decodeObject(kRootKey);
  if (u.failed()) {
    if (error) *error = u.error();
    return {};
  }
  return root;
}

bool KeyedUnarchiver::containsValueForKey(std::string_view key) const {
  return !failed_ && impl_->lookup(key) != nullptr;
}

namespace {

// How a present value of the wrong type is handled: the empty value, and a failed archive when reading securely.
template <class T>
T mismatch(KeyedUnarchiver& u, std::string_view key, const char* expected, T fallback) {
  if (u.requiresSecureCoding())
    u.failWithError(dataError(kDataErrorDecodeFailed, "key " + std::string(key) + " does not hold " + expected));
  return fallback;
}

}  // namespace

namespace {

// An integer of up to 8 bytes (every writer's form for values that fit 64 bits), read in place as a signed value.
bool shortInteger(const Obj& o) { return o.type == BplistView::kInt && o.count <= 8; }
bool booleanObject(const Obj& o) { return o.type == BplistView::kSimple && o.marker != 0x00; }

}  // namespace

// The scalar decoders read the common numbers and booleans from the object in place; anything else goes through
// a value, with the conversions Value gives.
bool KeyedUnarchiver::decodeBool(std::string_view key) {
  Impl& s = *impl_;
  Obj o;
  if (failed_ || !s.fieldObject(*this, key, &o)) return false;
  if (booleanObject(o)) return o.marker == 0x09;
  if (shortInteger(o)) return s.view.unsignedPayload(o) != 0;
  Value v;
  if (!s.fieldValue(*this, o, &v)) return false;
  if (auto b = v.asBool()) return *b;
  if (auto i = v.asInt64()) return *i != 0;
  return mismatch(*this, key, "a boolean", false);
}

std::int64_t KeyedUnarchiver::decodeInt64(std::string_view key) {
  Impl& s = *impl_;
  Obj o;
  if (failed_ || !s.fieldObject(*this, key, &o)) return 0;
  if (shortInteger(o)) return static_cast<std::int64_t>(s.view.unsignedPayload(o));
  if (booleanObject(o)) return o.marker == 0x09 ? 1 : 0;
  Value v;
  if (!s.fieldValue(*this, o, &v)) return 0;
  if (auto i = v.asInt64()) return *i;
  if (auto b = v.asBool()) return *b ? 1 : 0;
  if (v.isReal()) {
    const double d = *v.asDouble();
    if (std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
      return static_cast<std::int64_t>(d);
  }
  return mismatch<std::int64_t>(*this, key, "a 64-bit integer", 0);
}

std::int32_t KeyedUnarchiver::decodeInt32(std::string_view key) {
  const std::int64_t v = decodeInt64(key);
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    return mismatch<std::int32_t>(*this, key, "a 32-bit integer", 0);
  return static_cast<std::int32_t>(v);
}

std::uint64_t KeyedUnarchiver::decodeUInt64(std::string_view key) {
  Impl& s = *impl_;
  Obj o;
  if (failed_ || !s.fieldObject(*this, key, &o)) return 0;
  if (shortInteger(o)) {
    const auto i = static_cast<std::int64_t>(s.view.unsignedPayload(o));
    if (i >= 0) return static_cast<std::uint64_t>(i);
  }
  if (booleanObject(o)) return o.marker == 0x09 ? 1 : 0;
  Value v;
  if (!s.fieldValue(*this, o, &v)) return 0;
  if (auto u = v.asUInt64()) return *u;
  if (auto b = v.asBool()) return *b ? 1 : 0;
  return mismatch<std::uint64_t>(*this, key, "an unsigned 64-bit integer", 0);
}

double KeyedUnarchiver::decodeDouble(std::string_view key) {
  Impl& s = *impl_;
  Obj o;
  if (failed_ || !s.fieldObject(*this, key, &o)) return 0;
  if (o.type == BplistView::kReal) return s.view.realPayload(o);
  if (shortInteger(o)) return static_cast<double>(static_cast<std::int64_t>(s.view.unsignedPayload(o)));
  Value v;
  if (!s.fieldValue(*this, o, &v)) return 0;
  if (auto d = v.asDouble()) return *d;
  return mismatch(*this, key, "a number", 0.0);
}

float KeyedUnarchiver::decodeFloat(std::string_view key) { return static_cast<float>(decodeDouble(key)); }

Value KeyedUnarchiver::decodeObjectOfClasses(std::string_view key, const ClassSet& allowed) {
  std::uint64_t ref = 0;
  const int found = failed_ ? 0 : impl_->reference(*this, key, &ref);
  if (found == 0) return {};
  if (found < 0) return mismatch(*this, key, "an object reference", Value());
  return Reader(*this, *impl_).read(ref, &allowed, key);
}

Value KeyedUnarchiver::decodeObject(std::string_view key) {
  if (secure_) return decodeObjectOfClasses(key, plainClasses());
  std::uint64_t ref = 0;
  const int found = failed_ ? 0 : impl_->reference(*this, key, &ref);
  if (found == 0) return {};
  if (found < 0) return mismatch(*this, key, "an object reference", Value());
  return Reader(*this, *impl_).read(ref, nullptr, key);
}

namespace {

// Reads a key that must hold one kind of value object (string, data, date or URL). A value of another kind is a
// type mismatch; it is never read, so no other class gets made.
template <class T, class Get>
std::optional<T> decodeTyped(KeyedUnarchiver& u, KeyedUnarchiver::Impl& impl, std::string_view key,
                             Value::Type plainType, Kind kind, const char* className, Get get) {
  std::uint64_t ref = 0;
  const int found = u.failed() ? 0 : impl.reference(u, key, &ref);
  if (found == 0) return std::nullopt;
  if (found < 0) return mismatch<std::optional<T>>(u, key, className, std::nullopt);
  if (ref == 0) return std::nullopt;
  bool mismatched = false;
  Value out = Reader(u, impl).readTyped(ref, plainType, kind, key, &mismatched);
  if (mismatched) return mismatch<std::optional<T>>(u, key, className, std::nullopt);
  return get(out);
}

}  // namespace

std::optional<std::string> KeyedUnarchiver::decodeString(std::string_view key) {
  return decodeTyped<std::string>(*this, *impl_, key, Value::Type::String, Kind::String, ArchiveClass::kString,
                                  [](Value& v) -> std::optional<std::string> {
                                    if (auto* s = v.asString()) return std::move(*s);
                                    return std::nullopt;
                                  });
}

std::optional<Data> KeyedUnarchiver::decodeData(std::string_view key) {
  return decodeTyped<Data>(*this, *impl_, key, Value::Type::Data, Kind::Data, ArchiveClass::kData,
                           [](Value& v) -> std::optional<Data> {
                             if (auto* d = v.asData()) return *d;
                             return std::nullopt;
                           });
}

std::optional<Date> KeyedUnarchiver::decodeDate(std::string_view key) {
  // No plain entry holds a date: Value::Type::Null never matches an entry, so only date objects pass.
  return decodeTyped<Date>(*this, *impl_, key, Value::Type::Null, Kind::Date, ArchiveClass::kDate,
                           [](Value& v) { return v.asDate(); });
}

std::optional<std::string> KeyedUnarchiver::decodeUrl(std::string_view key) {
  return decodeTyped<std::string>(*this, *impl_, key, Value::Type::Null, Kind::Url, ArchiveClass::kUrl,
                                  [](Value& v) -> std::optional<std::string> {
                                    if (auto* s = v.asString()) return std::move(*s);
                                    return std::nullopt;
                                  });
}

struct DeferredValue::State {
  std::shared_ptr<const void> owner;    // keeps `bytes` alive until the value is read
  std::span<const std::uint8_t> bytes;  // the whole archive
  std::uint64_t ref = 0;              // the value's entry
  std::shared_ptr<const ClassSet> allowed;
  std::string key;  // for messages
  std::once_flag once;
  std::shared_ptr<const Value> value;
  Error error;
};

DeferredValue KeyedUnarchiver::decodeDeferred(std::string_view key, std::shared_ptr<const ClassSet> allowed) {
  DeferredValue out;
  if (failed_ || !allowed) return out;
  Impl& s = *impl_;
  if (s.deferredAllowed != allowed) {
    s.deferredAllowedPlain = onlyPlainClasses(*allowed);
    s.deferredAllowed = allowed;
  }
  if (!s.deferredAllowedPlain) {
    Value v = decodeObjectOfClasses(key, *allowed);
    if (failed_ || v.isNull()) return out;
    out.state_ = std::make_shared<DeferredValue::State>();
    out.state_->value = std::make_shared<const Value>(std::move(v));
    return out;
  }
  std::uint64_t ref = 0;
  const int found = s.reference(*this, key, &ref);
  if (found == 0) return out;
  if (found < 0) return mismatch(*this, key, "an object reference", out);
  if (ref == 0) return out;
  if (ref >= s.table.count) {
    failWithError(dataError(kDataErrorMalformed,
                            "reference " + std::to_string(ref) + " out of range for key " + std::string(key)));
    return out;
  }
  if (!s.sharedOwner) {
    if (s.bytesOwner) {
      s.sharedOwner = std::move(s.bytesOwner);  // the reader's own hold passes on: nothing else uses it
      s.sharedBytes = s.bytes;
    } else {
      auto copy = std::make_shared<const Data>(s.bytes.begin(), s.bytes.end());
      s.sharedBytes = *copy;
      s.sharedOwner = std::move(copy);
    }
  }
  out.state_ = std::make_shared<DeferredValue::State>();
  out.state_->owner = s.sharedOwner;
  out.state_->bytes = s.sharedBytes;
  out.state_->ref = ref;
  out.state_->allowed = std::move(allowed);
  out.state_->key = key;
  return out;
}

std::shared_ptr<const Value> KeyedUnarchiver::readDeferred(const DeferredValue::State& state, Error* error) {
  KeyedUnarchiver u(Borrowed{}, state.bytes, true);
  Value v;
  if (!u.failed()) v = Reader(u, *u.impl_).read(state.ref, state.allowed.get(), state.key);
  if (u.failed()) {
    if (error) *error = u.error();
    return nullptr;
  }
  return std::make_shared<const Value>(std::move(v));
}

std::shared_ptr<const Value> DeferredValue::value(Error* error) const {
  if (!state_) return nullptr;
  State& s = *state_;
  std::call_once(s.once, [&s] {
    if (!s.owner) return;  // read when it was taken
    s.value = KeyedUnarchiver::readDeferred(s, &s.error);
    s.owner.reset();
    s.bytes = {};
  });
  if (!s.value && error) *error = s.error;
  return s.value;
}

}  // namespace platform
