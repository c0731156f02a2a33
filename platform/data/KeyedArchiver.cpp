#include "platform/data/KeyedArchiver.h"

#include <bit>

#include "platform/data/PropertyList.h"
#include "platform/data/internal/ArchiveLayout.h"
#include "platform/data/internal/BinaryPlist.h"

namespace platform {

using namespace internal::archive;

KeyedArchiver::KeyedArchiver(bool requiresSecureCoding) : requiresSecureCoding_(requiresSecureCoding) {
  objects_.reserve(32);
  stringRefs_.reserve(16);
  objects_.emplace_back(kNullEntry);
}

KeyedArchiver::~KeyedArchiver() = default;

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

void KeyedArchiver::put(std::string_view key, Value value) {
  if (failed_ || finished_) return;
  Value::Dictionary& target = current_ < 0 ? top_ : *objects_[static_cast<std::size_t>(current_)].asDictionary();
  target.insert_or_assign(escapeKey(key), std::move(value));
}

std::uint64_t KeyedArchiver::newEntry(Value entry) {
  objects_.push_back(std::move(entry));
  return objects_.size() - 1;
}

std::uint64_t KeyedArchiver::refForString(std::string_view s) {
  auto it = stringRefs_.find(s);
  if (it != stringRefs_.end()) return it->second;
  const std::uint64_t ref = newEntry(Value(s));
  stringRefs_.emplace(std::string(s), ref);
  return ref;
}

std::uint64_t KeyedArchiver::refForScalar(const Value& v) {
  std::pair<int, std::uint64_t> key;
  if (auto b = v.asBool()) {
    key = {3, *b};
  } else if (v.isReal()) {
    key = {2, std::bit_cast<std::uint64_t>(*v.asDouble())};
  } else if (v.isUnsignedInteger()) {
    key = {1, *v.asUInt64()};
  } else {
    key = {0, static_cast<std::uint64_t>(*v.asInt64())};
  }
  auto it = scalarRefs_.find(key);
  if (it != scalarRefs_.end()) return it->second;
  const std::uint64_t ref = newEntry(v);
  scalarRefs_.emplace(key, ref);
  return ref;
}

std::uint64_t KeyedArchiver::classRef(const std::string& className) {
  auto it = classRefs_.find(className);
  if (it != classRefs_.end()) return it->second;
  Value::Array chain;
  for (auto& c : CodingRegistry::classChain(className)) chain.emplace_back(std::move(c));
  Value::Dictionary d;
  d.emplace(kClassNameKey, Value(className));
  d.emplace(kClassesKey, Value(std::move(chain)));
  const std::uint64_t ref = newEntry(Value(std::move(d)));
  classRefs_.emplace(className, ref);
  return ref;
}

std::uint64_t KeyedArchiver::refForObject(const std::shared_ptr<Coding>& object) {
  if (!object) return 0;
  if (auto it = objectRefs_.find(object.get()); it != objectRefs_.end()) return it->second;
  // Everything written stays alive until the archive is done, so no address is reused for another object.
  keepAlive_.push_back(object);
  std::shared_ptr<Coding> actual = object;
  if (delegate_) {
    actual = delegate_->willEncodeObject(*this, object);
    if (actual && actual != object) {
      keepAlive_.push_back(actual);
      if (auto it = objectRefs_.find(actual.get()); it != objectRefs_.end()) {
        objectRefs_.emplace(object.get(), it->second);
        return it->second;
      }
    }
  }
  if (!actual) {
    objectRefs_.emplace(object.get(), 0);
    return 0;
  }
  const std::string className = actual->className();
  if (requiresSecureCoding_ && !actual->supportsSecureCoding()) {
    failWithError(Error(kDataErrorDomain, kDataErrorClassNotAllowed,
                        "class " + className + " does not support secure coding"));
    return 0;
  }
  if (depth_ >= kMaxDepth) {
    failWithError(Error(kDataErrorDomain, kDataErrorLimitExceeded,
                        "object graph nested deeper than " + std::to_string(kMaxDepth)));
    return 0;
  }
  const std::uint64_t self = newEntry(Value(Value::Dictionary{}));
  objectRefs_.emplace(object.get(), self);
  objectRefs_.emplace(actual.get(), self);
  const std::int64_t saved = current_;
  current_ = static_cast<std::int64_t>(self);
  ++depth_;
  actual->encodeWithCoder(*this);
  --depth_;
  current_ = saved;
  const std::uint64_t cls = classRef(className);
  objects_[self].asDictionary()->insert_or_assign(kClassKey, Value(Uid{cls}));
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
    case Value::Type::Data: return newEntry(v);
    case Value::Type::Date: {
      Value::Dictionary d;
      d.emplace(kTimeKey, Value(v.asDate()->timeIntervalSinceReferenceDate()));
      d.emplace(kClassKey, Value(Uid{classRef(ArchiveClass::kDate)}));
      return newEntry(Value(std::move(d)));
    }
    case Value::Type::Uid:
      failWithError(Error(kDataErrorDomain, kDataErrorUnsupportedValue, "a UID cannot be archived as a value"));
      return 0;
    case Value::Type::Object: return refForObject(v.asObject());
    case Value::Type::Array:
    case Value::Type::Dictionary: break;
  }
  if (depth_ >= kMaxDepth) {
    failWithError(Error(kDataErrorDomain, kDataErrorLimitExceeded,
                        "object graph nested deeper than " + std::to_string(kMaxDepth)));
    return 0;
  }
  const std::uint64_t self = newEntry(Value());
  ++depth_;
  Value::Dictionary entry;
  if (const auto* a = v.asArray()) {
    Value::Array refs;
    refs.reserve(a->size());
    for (const auto& e : *a) refs.emplace_back(Uid{refFor(e)});
    entry.emplace(kObjectsKey, Value(std::move(refs)));
    entry.emplace(kClassKey, Value(Uid{classRef(ArchiveClass::kArray)}));
  } else {
    const auto& d = *v.asDictionary();
    Value::Array keys, values;
    keys.reserve(d.size());
    values.reserve(d.size());
    for (const auto& [k, e] : d) {
      keys.emplace_back(Uid{refForString(k)});
      values.emplace_back(Uid{refFor(e)});
    }
    entry.emplace(kKeysKey, Value(std::move(keys)));
    entry.emplace(kObjectsKey, Value(std::move(values)));
    entry.emplace(kClassKey, Value(Uid{classRef(ArchiveClass::kDictionary)}));
  }
  --depth_;
  objects_[self] = Value(std::move(entry));
  return self;
}

void KeyedArchiver::encodeBool(bool value, std::string_view key) { put(key, Value(value)); }
void KeyedArchiver::encodeInt32(std::int32_t value, std::string_view key) { put(key, Value(value)); }
void KeyedArchiver::encodeInt64(std::int64_t value, std::string_view key) { put(key, Value(value)); }
void KeyedArchiver::encodeUInt64(std::uint64_t value, std::string_view key) { put(key, Value(value)); }
void KeyedArchiver::encodeDouble(double value, std::string_view key) { put(key, Value(value)); }
void KeyedArchiver::encodeFloat(float value, std::string_view key) { put(key, Value(static_cast<double>(value))); }

void KeyedArchiver::encodeString(std::string_view value, std::string_view key) {
  if (failed_ || finished_) return;
  const std::uint64_t ref = refForString(value);
  put(key, Value(Uid{ref}));
}

void KeyedArchiver::encodeData(const Data& value, std::string_view key) {
  if (failed_ || finished_) return;
  const std::uint64_t ref = newEntry(Value(value));
  put(key, Value(Uid{ref}));
}

void KeyedArchiver::encodeDate(Date value, std::string_view key) { encodeObject(Value(value), key); }

void KeyedArchiver::encodeUrl(std::string_view absoluteUrl, std::string_view key) {
  if (failed_ || finished_) return;
  const std::uint64_t text = refForString(absoluteUrl);
  Value::Dictionary d;
  d.emplace(kUrlBaseKey, Value(Uid{0}));
  d.emplace(kUrlRelativeKey, Value(Uid{text}));
  d.emplace(kClassKey, Value(Uid{classRef(ArchiveClass::kUrl)}));
  const std::uint64_t ref = newEntry(Value(std::move(d)));
  put(key, Value(Uid{ref}));
}

void KeyedArchiver::encodeObject(const Value& value, std::string_view key) {
  if (failed_ || finished_) return;
  const std::uint64_t ref = refFor(value);
  put(key, Value(Uid{ref}));
}

bool KeyedArchiver::finishEncoding() {
  if (finished_) return !failed_;
  finished_ = true;
  if (failed_) return false;
  Value::Dictionary archive;
  archive.emplace(kArchiverKey, Value(kArchiverName));
  archive.emplace(kVersionKey, Value(kArchiveVersion));
  archive.emplace(kTopKey, Value(std::move(top_)));
  archive.emplace(kObjectsTableKey, Value(std::move(objects_)));
  Error e;
  auto bytes = internal::writeBinaryPlist(Value(std::move(archive)), PlistLimits{}, &e);
  if (!bytes) {
    failWithError(e);
    return false;
  }
  data_ = std::move(*bytes);
  keepAlive_.clear();
  return true;
}

}  // namespace platform
