#pragma once
// Writes an object graph as a keyed archive: a binary property list in the standard keyed-archive layout
// (FORMAT.md beside this file). Objects met more than once are written once and referenced, so shared objects
// stay shared and cycles work. Used by the key-value store, the SSDB client and the service channel.
//
// Objects and collections may nest at most 200 deep (readers refuse deeper archives); deeper graphs fail to encode.
//
// One archiver writes one archive, on one thread. Encode the root with `encodeObject(root, "root")` (or use
// `archivedData`), then `finishEncoding()`. Encoding calls made outside any object's `encodeWithCoder` write
// top-level keys.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/Coding.h"
#include "platform/data/Value.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"

namespace platform {

class KeyedArchiver;

class KeyedArchiverDelegate {
 public:
  virtual ~KeyedArchiverDelegate() = default;
  // Asked once for every archivable object before it is written, the root included; returns the object to write
  // in its place: the object itself, another one (a reduced copy), or null to write nothing. Every later reference
  // to the same object gets the same answer without asking again. Strings, numbers, data, dates, arrays and
  // dictionaries are values, not objects, and are not asked about.
  virtual std::shared_ptr<Coding> willEncodeObject(KeyedArchiver& archiver, const std::shared_ptr<Coding>& object) = 0;
};

class KeyedArchiver {
 public:
  // The root key that the standard layout and every reader of ours use.
  static constexpr const char* kRootKey = "root";

  // With `requiresSecureCoding`, writing an object whose class does not support secure coding fails the archive.
  explicit KeyedArchiver(bool requiresSecureCoding = false);
  KeyedArchiver(const KeyedArchiver&) = delete;
  KeyedArchiver& operator=(const KeyedArchiver&) = delete;
  ~KeyedArchiver();

  // The archive of `root` under "root", or nothing when encoding failed (`error` says why). `delegate` (may be
  // null) is borrowed for the call.
  [[nodiscard]] static std::optional<Data> archivedData(const Value& root, bool requiresSecureCoding = false,
                                                        Error* error = nullptr,
                                                        KeyedArchiverDelegate* delegate = nullptr);

  // Borrowed; must outlive the archiver (or be reset to null first).
  void setDelegate(KeyedArchiverDelegate* delegate) { delegate_ = delegate; }
  bool requiresSecureCoding() const { return requiresSecureCoding_; }

  // Values of the current object. Writing a key twice keeps the last value.
  void encodeBool(bool value, std::string_view key);
  void encodeInt32(std::int32_t value, std::string_view key);
  void encodeInt64(std::int64_t value, std::string_view key);
  void encodeUInt64(std::uint64_t value, std::string_view key);
  void encodeDouble(double value, std::string_view key);
  void encodeFloat(float value, std::string_view key);  // single precision: reads back as the nearest float
  void encodeString(std::string_view value, std::string_view key);
  void encodeData(const Data& value, std::string_view key);
  void encodeDate(Date value, std::string_view key);
  // A URL as its absolute text ("file:///..."), written as a URL object.
  void encodeUrl(std::string_view absoluteUrl, std::string_view key);
  // Any value: null, numbers, strings, data, dates, arrays and dictionaries (as collection objects holding their
  // elements) and archivable objects. A UID cannot be encoded (fails the archive).
  void encodeObject(const Value& value, std::string_view key);
  template <class T>
  void encodeObjects(const std::vector<std::shared_ptr<T>>& objects, std::string_view key) {
    Value::Array a;
    a.reserve(objects.size());
    for (const auto& o : objects) a.emplace_back(o);
    encodeObject(Value(std::move(a)), key);
  }
  template <class T>
  void encodeObjectDictionary(const std::map<std::string, std::shared_ptr<T>>& objects, std::string_view key) {
    Value::Dictionary d;
    for (const auto& [k, o] : objects) d.emplace(k, Value(o));
    encodeObject(Value(std::move(d)), key);
  }

  // Makes the archive fail with `error` (the first failure is kept). For an object whose state cannot be written.
  void failWithError(Error error);
  bool failed() const { return failed_; }
  const Error& error() const { return error_; }

  // Ends encoding and builds the archive; later encoding calls are ignored. Returns false when encoding failed.
  bool finishEncoding();
  // The archive after a successful `finishEncoding`, else empty.
  const Data& encodedData() const { return data_; }

 private:
  struct State;  // the object table being written; opaque
  std::uint64_t refFor(const Value& value);
  std::uint64_t refForObject(const std::shared_ptr<Coding>& object);
  std::uint64_t refForString(std::string_view s);
  std::uint64_t refForScalar(const Value& v);
  std::uint64_t classRef(std::string_view className);
  void failDepth();
  bool writable() const;

  const bool requiresSecureCoding_;
  KeyedArchiverDelegate* delegate_ = nullptr;  // borrowed
  std::unique_ptr<State> s_;
  unsigned depth_ = 0;  // nesting of objects and collections being written
  bool failed_ = false;
  bool finished_ = false;
  Error error_;
  Data data_;
};

}  // namespace platform
