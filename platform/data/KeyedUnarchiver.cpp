#include "platform/data/KeyedUnarchiver.h"

#include <cmath>
#include <limits>
#include <unordered_map>

#include "platform/data/PropertyList.h"
#include "platform/data/internal/ArchiveLayout.h"

namespace platform {

using namespace internal::archive;

namespace {

enum class Kind { Registered, Array, Dictionary, Date, String, Data, Url };

struct ClassInfo {
  Kind kind = Kind::Registered;
  std::string name;
  std::vector<std::string> chain;  // the class and its superclasses, ending with "NSObject"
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
    const char* name;
    Kind kind;
    const char* super;  // null when the class derives from the root directly
  };
  static constexpr Builtin kBuiltins[] = {
      {ArchiveClass::kArray, Kind::Array, nullptr},
      {ArchiveClass::kMutableArray, Kind::Array, ArchiveClass::kArray},
      {ArchiveClass::kDictionary, Kind::Dictionary, nullptr},
      {ArchiveClass::kMutableDictionary, Kind::Dictionary, ArchiveClass::kDictionary},
      {ArchiveClass::kDate, Kind::Date, nullptr},
      {ArchiveClass::kString, Kind::String, nullptr},
      {ArchiveClass::kMutableString, Kind::String, ArchiveClass::kString},
      {ArchiveClass::kData, Kind::Data, nullptr},
      {ArchiveClass::kMutableData, Kind::Data, ArchiveClass::kData},
      {ArchiveClass::kUrl, Kind::Url, nullptr},
  };
  for (const auto& b : kBuiltins) {
    if (name != b.name) continue;
    info->kind = b.kind;
    info->name = b.name;
    info->chain = {b.name};
    if (b.super) info->chain.emplace_back(b.super);
    info->chain.emplace_back(ArchiveClass::kObject);
    return true;
  }
  return false;
}

bool chainAllowed(const std::vector<std::string>& chain, const ClassSet& allowed) {
  for (const auto& c : chain)
    if (allowed.containsName(c)) return true;
  return false;
}

bool scalarAllowed(const char* className, const ClassSet* allowed) {
  return !allowed || allowed->containsName(className) || allowed->containsName(ArchiveClass::kObject);
}

Error dataError(std::int64_t code, std::string message) {
  return Error(kDataErrorDomain, code, "keyed archive: " + std::move(message));
}

}  // namespace

struct KeyedUnarchiver::Impl {
  enum : std::uint8_t { kUnread = 0, kReading = 1, kDone = 2 };
  struct Slot {
    std::uint8_t state = kUnread;
    std::shared_ptr<Coding> object;  // registered objects only: the instance being or already read
  };

  Value archive;
  const Value::Array* objects = nullptr;
  const Value::Dictionary* top = nullptr;
  const Value::Dictionary* current = nullptr;  // the object whose keys are being read; top when none
  std::vector<Slot> slots;
  std::unordered_map<std::uint64_t, ClassInfo> classes;  // by the reference of the class description
  unsigned depth = 0;
  std::uint64_t nodeBudget = 0;  // values a document may still produce (shared entries are read per reference)

  const Value* lookup(std::string_view key) const {
    const Value::Dictionary* d = current ? current : top;
    if (!d) return nullptr;
    auto it = !key.empty() && key[0] == '$' ? d->find(escapeKey(key)) : d->find(key);
    return it == d->end() ? nullptr : &it->second;
  }
};

KeyedUnarchiver::KeyedUnarchiver(std::span<const std::uint8_t> data, bool requiresSecureCoding)
    : impl_(std::make_unique<Impl>()), secure_(requiresSecureCoding) {
  // An archive is already in memory when it gets here and the reader's expansion budget scales with its size.
  // Large transfers (every image record of a library, with faces) can run to hundreds of megabytes, so the size
  // bound sits well above the default for property lists.
  PlistLimits limits;
  limits.maxInputBytes = std::size_t{1} << 30;
  Error e;
  auto parsed = PropertyList::read(data, &e, nullptr, limits);
  if (!parsed) {
    e.message = "keyed archive: " + e.message;
    failWithError(std::move(e));
    return;
  }
  impl_->archive = std::move(*parsed);
  const Value& a = impl_->archive;
  const auto* archiver = a.valueForKey(kArchiverKey).asString();
  const auto version = a.valueForKey(kVersionKey).asInt64();
  impl_->objects = a.valueForKey(kObjectsTableKey).asArray();
  impl_->top = a.valueForKey(kTopKey).asDictionary();
  if (!archiver || *archiver != kArchiverName || version != kArchiveVersion) {
    failWithError(dataError(kDataErrorMalformed, "not a keyed archive of a known archiver and version"));
    return;
  }
  if (!impl_->objects || impl_->objects->empty() || !impl_->top ||
      impl_->objects->front().stringValue() != kNullEntry) {
    failWithError(dataError(kDataErrorMalformed, "missing or damaged object table"));
    return;
  }
  impl_->slots.resize(impl_->objects->size());
  impl_->nodeBudget = std::max<std::uint64_t>(1u << 20, 4 * static_cast<std::uint64_t>(data.size()));
}

KeyedUnarchiver::~KeyedUnarchiver() = default;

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

  // What kind of entry `ref` names, without reading it: one of the Kinds for class-described entries,
  // or the value type for plain entries. False when the reference is damaged.
  bool peek(std::uint64_t ref, Value::Type* plain, Kind* kind) {
    if (ref >= s_.objects->size()) return false;
    const Value& e = (*s_.objects)[ref];
    *plain = e.type();
    if (!e.isDictionary()) return true;
    const ClassInfo* ci = classOf(e, ref);
    if (!ci) return false;
    *kind = ci->kind;
    return true;
  }

  // Reads the entry `ref`; `allowed` null means any class. `key` is for messages only.
  Value read(std::uint64_t ref, const ClassSet* allowed, std::string_view key) {
    if (u_.failed()) return {};
    if (ref == 0) return {};
    if (ref >= s_.objects->size())
      return fail(kDataErrorMalformed, "reference " + std::to_string(ref) + " out of range for key " + std::string(key));
    if (s_.nodeBudget == 0) return fail(kDataErrorLimitExceeded, "archive expands beyond the node limit");
    --s_.nodeBudget;
    const Value& e = (*s_.objects)[ref];
    switch (e.type()) {
      case Value::Type::String:
        if (!scalarAllowed(ArchiveClass::kString, allowed)) return notAllowed(ArchiveClass::kString, key);
        return e;
      case Value::Type::Integer:
      case Value::Type::Real:
      case Value::Type::Bool:
        if (!scalarAllowed(ArchiveClass::kNumber, allowed)) return notAllowed(ArchiveClass::kNumber, key);
        return e;
      case Value::Type::Data:
        if (!scalarAllowed(ArchiveClass::kData, allowed)) return notAllowed(ArchiveClass::kData, key);
        return e;
      case Value::Type::Dictionary: break;
      default:
        return fail(kDataErrorMalformed, "entry " + std::to_string(ref) + " is not an object");
    }
    const ClassInfo* ci = classOf(e, ref);
    if (!ci) return {};
    if (allowed && !chainAllowed(ci->chain, *allowed)) return notAllowed(ci->name, key);
    if (s_.depth >= kMaxDepth) return fail(kDataErrorLimitExceeded, "objects nested deeper than " + std::to_string(kMaxDepth));
    ++s_.depth;
    Value out = readObject(e, ref, *ci, allowed, key);
    --s_.depth;
    return out;
  }

 private:
  Value fail(std::int64_t code, std::string message) {
    u_.failWithError(dataError(code, std::move(message)));
    return {};
  }
  Value notAllowed(std::string_view cls, std::string_view key) {
    return fail(kDataErrorClassNotAllowed,
                "class " + std::string(cls) + " is not allowed for key " + std::string(key));
  }

  const ClassInfo* classOf(const Value& entry, std::uint64_t ref) {
    const auto cref = entry.valueForKey(kClassKey).asUid();
    if (!cref) {
      fail(kDataErrorMalformed, "entry " + std::to_string(ref) + " has no class");
      return nullptr;
    }
    if (auto it = s_.classes.find(cref->value); it != s_.classes.end()) return &it->second;
    if (cref->value >= s_.objects->size()) {
      fail(kDataErrorMalformed, "class reference of entry " + std::to_string(ref) + " out of range");
      return nullptr;
    }
    const auto* name = (*s_.objects)[cref->value].valueForKey(kClassNameKey).asString();
    if (!name) {
      fail(kDataErrorMalformed, "damaged class description at entry " + std::to_string(cref->value));
      return nullptr;
    }
    ClassInfo info;
    if (!builtinClass(*name, &info)) {
      if (!CodingRegistry::isRegistered(*name)) {
        fail(kDataErrorUnknownClass, "unknown class " + *name);
        return nullptr;
      }
      info.kind = Kind::Registered;
      info.name = *name;
      // The hierarchy comes from our registry, never from the archive's own "$classes" list.
      info.chain = CodingRegistry::classChain(*name);
    }
    return &s_.classes.emplace(cref->value, std::move(info)).first->second;
  }

  // The references of an "NS.objects"/"NS.keys" list, each checked to be a UID.
  const Value::Array* refList(const Value& entry, const char* listKey, std::uint64_t ref) {
    const auto* list = entry.valueForKey(listKey).asArray();
    if (!list) {
      fail(kDataErrorMalformed, "collection entry " + std::to_string(ref) + " has no " + listKey);
      return nullptr;
    }
    for (const auto& r : *list) {
      if (!r.isUid()) {
        fail(kDataErrorMalformed, "collection entry " + std::to_string(ref) + " holds a non-reference");
        return nullptr;
      }
    }
    return list;
  }

  Value readObject(const Value& e, std::uint64_t ref, const ClassInfo& ci, const ClassSet* allowed,
                   std::string_view key) {
    auto& slot = s_.slots[ref];
    switch (ci.kind) {
      case Kind::Array:
      case Kind::Dictionary: {
        // Collections are built after their elements, so one that reaches itself has no finite value.
        if (slot.state == KeyedUnarchiver::Impl::kReading)
          return fail(kDataErrorMalformed, "collection entry " + std::to_string(ref) + " contains itself");
        slot.state = KeyedUnarchiver::Impl::kReading;
        Value out = ci.kind == Kind::Array ? readArray(e, ref, allowed, key) : readDictionary(e, ref, allowed, key);
        slot.state = KeyedUnarchiver::Impl::kUnread;
        return u_.failed() ? Value() : out;
      }
      case Kind::Date: {
        const auto t = e.valueForKey(kTimeKey).asDouble();
        if (!t) return fail(kDataErrorMalformed, "date entry " + std::to_string(ref) + " has no time");
        return Value(Date::fromTimeIntervalSinceReferenceDate(*t));
      }
      case Kind::String: {
        const auto* s = e.valueForKey(kStringKey).asString();
        if (!s) return fail(kDataErrorMalformed, "string entry " + std::to_string(ref) + " has no text");
        return Value(*s);
      }
      case Kind::Data: {
        const auto* d = e.valueForKey(kDataKey).asData();
        if (!d) return fail(kDataErrorMalformed, "data entry " + std::to_string(ref) + " has no bytes");
        return Value(*d);
      }
      case Kind::Url: {
        const auto base = e.valueForKey(kUrlBaseKey).asUid();
        const auto rel = e.valueForKey(kUrlRelativeKey).asUid();
        if (!rel || (base && base->value != 0) || rel->value >= s_.objects->size() ||
            !(*s_.objects)[rel->value].isString())
          return fail(kDataErrorMalformed, "URL entry " + std::to_string(ref) + " is damaged or relative");
        return (*s_.objects)[rel->value];
      }
      case Kind::Registered: break;
    }
    if (slot.state == KeyedUnarchiver::Impl::kDone) return Value(slot.object);
    // A back reference to an object still being read: the object itself, as the writer's cycle had it.
    if (slot.state == KeyedUnarchiver::Impl::kReading) return Value(slot.object);
    auto object = CodingRegistry::make(ci.name);
    if (!object) return fail(kDataErrorUnknownClass, "class " + ci.name + " could not be made");
    if (u_.requiresSecureCoding() && !object->supportsSecureCoding())
      return fail(kDataErrorClassNotAllowed, "class " + ci.name + " does not support secure coding");
    slot.object = object;
    slot.state = KeyedUnarchiver::Impl::kReading;
    const Value::Dictionary* saved = s_.current;
    s_.current = e.asDictionary();
    const bool ok = object->initWithCoder(u_);
    s_.current = saved;
    slot.state = KeyedUnarchiver::Impl::kDone;  // slots never reallocate, so `slot` is still valid
    if (!ok || u_.failed()) slot.object = nullptr;
    return Value(slot.object);
  }

  Value readArray(const Value& e, std::uint64_t ref, const ClassSet* allowed, std::string_view key) {
    const auto* refs = refList(e, kObjectsKey, ref);
    if (!refs) return {};
    Value::Array out;
    out.reserve(refs->size());
    for (const auto& r : *refs) {
      out.push_back(read(r.asUid()->value, allowed, key));
      if (u_.failed()) return {};
    }
    return Value(std::move(out));
  }

  Value readDictionary(const Value& e, std::uint64_t ref, const ClassSet* allowed, std::string_view key) {
    const auto* keys = refList(e, kKeysKey, ref);
    const auto* values = keys ? refList(e, kObjectsKey, ref) : nullptr;
    if (!values) return {};
    if (keys->size() != values->size())
      return fail(kDataErrorMalformed, "dictionary entry " + std::to_string(ref) + " has unequal key and value lists");
    Value::Dictionary out;
    for (std::size_t i = 0; i < keys->size(); ++i) {
      const std::uint64_t kr = (*keys)[i].asUid()->value;
      if (kr >= s_.objects->size() || !(*s_.objects)[kr].isString())
        return fail(kDataErrorMalformed, "dictionary entry " + std::to_string(ref) + " has a key that is not a string");
      Value v = read((*values)[i].asUid()->value, allowed, key);
      if (u_.failed()) return {};
      out.insert_or_assign(*(*s_.objects)[kr].asString(), std::move(v));
    }
    return Value(std::move(out));
  }

  KeyedUnarchiver& u_;
  KeyedUnarchiver::Impl& s_;
};

}  // namespace

Value KeyedUnarchiver::unarchivedObjectOfClasses(std::span<const std::uint8_t> data, const ClassSet& allowed,
                                                 Error* error) {
  KeyedUnarchiver u(data, true);
  Value root = u.decodeObjectOfClasses(kRootKey, allowed);
  if (u.failed()) {
    if (error) *error = u.error();
    return {};
  }
  return root;
}

Value KeyedUnarchiver::unarchiveObject(std::span<const std::uint8_t> data, Error* error) {
  KeyedUnarchiver u(data, false);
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

bool KeyedUnarchiver::decodeBool(std::string_view key) {
  const Value* v = failed_ ? nullptr : impl_->lookup(key);
  if (!v) return false;
  if (auto b = v->asBool()) return *b;
  if (auto i = v->asInt64()) return *i != 0;
  return mismatch(*this, key, "a boolean", false);
}

std::int64_t KeyedUnarchiver::decodeInt64(std::string_view key) {
  const Value* v = failed_ ? nullptr : impl_->lookup(key);
  if (!v) return 0;
  if (auto i = v->asInt64()) return *i;
  if (auto b = v->asBool()) return *b ? 1 : 0;
  if (v->isReal()) {
    const double d = *v->asDouble();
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
  const Value* v = failed_ ? nullptr : impl_->lookup(key);
  if (!v) return 0;
  if (auto u = v->asUInt64()) return *u;
  if (auto b = v->asBool()) return *b ? 1 : 0;
  return mismatch<std::uint64_t>(*this, key, "an unsigned 64-bit integer", 0);
}

double KeyedUnarchiver::decodeDouble(std::string_view key) {
  const Value* v = failed_ ? nullptr : impl_->lookup(key);
  if (!v) return 0;
  if (auto d = v->asDouble()) return *d;
  return mismatch(*this, key, "a number", 0.0);
}

float KeyedUnarchiver::decodeFloat(std::string_view key) { return static_cast<float>(decodeDouble(key)); }

Value KeyedUnarchiver::decodeObjectOfClasses(std::string_view key, const ClassSet& allowed) {
  const Value* v = failed_ ? nullptr : impl_->lookup(key);
  if (!v) return {};
  const auto ref = v->asUid();
  if (!ref) return mismatch(*this, key, "an object reference", Value());
  return Reader(*this, *impl_).read(ref->value, &allowed, key);
}

Value KeyedUnarchiver::decodeObject(std::string_view key) {
  if (secure_) return decodeObjectOfClasses(key, plainClasses());
  const Value* v = failed_ ? nullptr : impl_->lookup(key);
  if (!v) return {};
  const auto ref = v->asUid();
  if (!ref) return mismatch(*this, key, "an object reference", Value());
  return Reader(*this, *impl_).read(ref->value, nullptr, key);
}

namespace {

// Reads a key that must hold one kind of value object (string, data, date or URL). A value of another kind is a
// type mismatch; it is never read, so no other class gets made.
template <class T, class Get>
std::optional<T> decodeTyped(KeyedUnarchiver& u, KeyedUnarchiver::Impl& impl, std::string_view key,
                             Value::Type plainType, Kind kind, const char* className, Get get) {
  const Value* v = u.failed() ? nullptr : impl.lookup(key);
  if (!v) return std::nullopt;
  const auto ref = v->asUid();
  if (!ref) return mismatch<std::optional<T>>(u, key, className, std::nullopt);
  if (ref->value == 0) return std::nullopt;
  Reader reader(u, impl);
  Value::Type t;
  Kind k = Kind::Registered;
  if (!reader.peek(ref->value, &t, &k)) {
    reader.read(ref->value, nullptr, key);  // reports the damage
    return std::nullopt;
  }
  if (t != plainType && !(t == Value::Type::Dictionary && k == kind))
    return mismatch<std::optional<T>>(u, key, className, std::nullopt);
  const ClassSet allowed{className};
  Value out = reader.read(ref->value, &allowed, key);
  return get(out);
}

}  // namespace

std::optional<std::string> KeyedUnarchiver::decodeString(std::string_view key) {
  return decodeTyped<std::string>(*this, *impl_, key, Value::Type::String, Kind::String, ArchiveClass::kString,
                                  [](const Value& v) -> std::optional<std::string> {
                                    if (auto* s = v.asString()) return *s;
                                    return std::nullopt;
                                  });
}

std::optional<Data> KeyedUnarchiver::decodeData(std::string_view key) {
  return decodeTyped<Data>(*this, *impl_, key, Value::Type::Data, Kind::Data, ArchiveClass::kData,
                           [](const Value& v) -> std::optional<Data> {
                             if (auto* d = v.asData()) return *d;
                             return std::nullopt;
                           });
}

std::optional<Date> KeyedUnarchiver::decodeDate(std::string_view key) {
  // No plain entry holds a date: Value::Type::Null never matches an entry, so only date objects pass.
  return decodeTyped<Date>(*this, *impl_, key, Value::Type::Null, Kind::Date, ArchiveClass::kDate,
                           [](const Value& v) { return v.asDate(); });
}

std::optional<std::string> KeyedUnarchiver::decodeUrl(std::string_view key) {
  return decodeTyped<std::string>(*this, *impl_, key, Value::Type::Null, Kind::Url, ArchiveClass::kUrl,
                                  [](const Value& v) -> std::optional<std::string> {
                                    if (auto* s = v.asString()) return *s;
                                    return std::nullopt;
                                  });
}

}  // namespace platform
