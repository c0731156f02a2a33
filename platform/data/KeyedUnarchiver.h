#pragma once
// Reads keyed archives written by KeyedArchiver (FORMAT.md beside this file). Archives come from the database,
// from the SSDB server and from the other process over the service channel, so they are read as hostile input:
// wrong types, dangling references, reference loops, huge counts, unknown classes and deep nesting fail the read
// cleanly (null and an error), never crash and never recurse without bound.
//
// Secure reading (the default) accepts, for each key, only the classes its reader names (and their registered
// subclasses), and only classes that support secure coding. The first failure fails the whole archive: every later
// decode call returns its empty value at once and the top-level call returns null with the error.
//
// One unarchiver reads one archive, on one thread. Decode calls made outside any object's `initWithCoder` read
// the top-level keys ("root" for archives made by `archivedData`).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/Coding.h"
#include "platform/data/DeferredValue.h"
#include "platform/data/Value.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"

namespace platform {

class KeyedUnarchiver {
 public:
  // The root object of a secure archive if its class is in `allowed`; null on any failure (`error` says why).
  // A stored null root is null with no error.
  [[nodiscard]] static Value unarchivedObjectOfClasses(std::span<const std::uint8_t> data, const ClassSet& allowed,
                                                       Error* error = nullptr);
  template <class T>
  [[nodiscard]] static std::shared_ptr<T> unarchivedObjectOfClass(std::span<const std::uint8_t> data,
                                                                  std::string_view className, Error* error = nullptr) {
    return checkedCast<T>(unarchivedObjectOfClasses(data, ClassSet{className}, error), className, error);
  }
  // Not secure: the root object whatever its (registered) class, for archives this program wrote itself into its
  // own stores. Null on failure.
  [[nodiscard]] static Value unarchiveObject(std::span<const std::uint8_t> data, Error* error = nullptr);
  // The same for bytes that `owner` keeps alive: values left unread (decodeDeferred) hold on to it instead of
  // copying the archive.
  [[nodiscard]] static Value unarchiveObject(std::shared_ptr<const void> owner, std::span<const std::uint8_t> data,
                                             Error* error = nullptr);

  // Opens an archive for reading keys one by one (it keeps a copy of the bytes, read as the keys are asked for).
  // Check `failed()`.
  explicit KeyedUnarchiver(std::span<const std::uint8_t> data, bool requiresSecureCoding = true);
  KeyedUnarchiver(const KeyedUnarchiver&) = delete;
  KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;
  ~KeyedUnarchiver();

  bool requiresSecureCoding() const { return secure_; }
  bool failed() const { return failed_; }
  const Error& error() const { return error_; }
  // Fails the whole archive (the first failure is kept). For an object that finds the archive inconsistent.
  void failWithError(Error error);

  // Whether the current object holds `key` (a stored null counts as present).
  bool containsValueForKey(std::string_view key) const;

  // Plain values of the current object. A missing key gives the empty value; a value of another type gives it too
  // and, when reading securely, fails the archive. Numbers convert where nothing is lost: an integer reads as a
  // double, a double with no fraction that fits reads as an integer; a value out of range is a type mismatch.
  bool decodeBool(std::string_view key);
  std::int32_t decodeInt32(std::string_view key);
  std::int64_t decodeInt64(std::string_view key);
  std::uint64_t decodeUInt64(std::string_view key);
  double decodeDouble(std::string_view key);
  float decodeFloat(std::string_view key);
  // String, data, date and URL objects: nothing when missing or null.
  std::optional<std::string> decodeString(std::string_view key);
  std::optional<Data> decodeData(std::string_view key);
  std::optional<Date> decodeDate(std::string_view key);
  std::optional<std::string> decodeUrl(std::string_view key);  // the URL's absolute text

  // Any object whose class (or, inside arrays and dictionaries, every element's class) is in `allowed`. Null
  // when missing; null and a failed archive when a class is not allowed.
  Value decodeObjectOfClasses(std::string_view key, const ClassSet& allowed);
  // Reading securely: strings, numbers, data, dates, URLs and arrays and dictionaries of them; otherwise anything.
  Value decodeObject(std::string_view key);
  template <class T>
  std::shared_ptr<T> decodeObjectOfClass(std::string_view key, std::string_view className) {
    return checkedCast<T>(decodeObjectOfClasses(key, ClassSet{className}));
  }
  // An array whose elements are all objects of `className` (nulls are dropped). Nothing when missing.
  template <class T>
  std::optional<std::vector<std::shared_ptr<T>>> decodeArrayOfObjectsOfClass(std::string_view key,
                                                                            std::string_view className) {
    return castElements<T>(decodeObjectOfClasses(key, ClassSet{ArchiveClass::kArray, className}));
  }
  template <class T>
  std::optional<std::map<std::string, std::shared_ptr<T>>> decodeDictionaryOfObjectsOfClass(
      std::string_view key, std::string_view className) {
    return castEntries<T>(decodeObjectOfClasses(key, ClassSet{ArchiveClass::kDictionary, className}));
  }
  // The value under `key`, to be read when it is first asked for (DeferredValue). Only the reference is checked
  // now (a reference outside the archive fails it at once, as any read would); damage inside the value shows when
  // it is read. Values whose `allowed` classes include registered ones are read at once, so that objects shared
  // with the rest of the graph stay the same objects. Nothing stored when the key is missing or null.
  DeferredValue decodeDeferred(std::string_view key, std::shared_ptr<const ClassSet> allowed);

 public:
  struct Impl;  // opaque; shared with the reader in the .cpp

 private:
  struct Borrowed {};
  // Reads `data` in place: the bytes must outlive the unarchiver (the one-call reads above).
  KeyedUnarchiver(Borrowed, std::span<const std::uint8_t> data, bool requiresSecureCoding);
  void open(std::span<const std::uint8_t> data);
  friend class DeferredValue;
  static std::shared_ptr<const Value> readDeferred(const DeferredValue::State& state, Error* error);

  template <class T>
  static std::shared_ptr<T> checkedCast(const Value& v, std::string_view className, Error* error) {
    auto p = v.object<T>();
    if (!p && v.isObject() && error) *error = typeMismatch(className);
    return p;
  }
  template <class T>
  std::shared_ptr<T> checkedCast(const Value& v) {
    auto p = v.object<T>();
    if (!p && !v.isNull()) failWithError(typeMismatch("the expected type"));
    return p;
  }
  template <class T>
  std::optional<std::vector<std::shared_ptr<T>>> castElements(const Value& v) {
    const auto* a = v.asArray();
    if (!a) {
      if (!v.isNull()) failWithError(typeMismatch("an array"));
      return std::nullopt;
    }
    std::vector<std::shared_ptr<T>> out;
    out.reserve(a->size());
    for (const auto& e : *a) {
      if (e.isNull()) continue;
      auto p = e.template object<T>();
      if (!p) {
        failWithError(typeMismatch("an array of the expected type"));
        return std::nullopt;
      }
      out.push_back(std::move(p));
    }
    return out;
  }
  template <class T>
  std::optional<std::map<std::string, std::shared_ptr<T>>> castEntries(const Value& v) {
    const auto* d = v.asDictionary();
    if (!d) {
      if (!v.isNull()) failWithError(typeMismatch("a dictionary"));
      return std::nullopt;
    }
    std::map<std::string, std::shared_ptr<T>> out;
    for (const auto& [k, e] : *d) {
      if (e.isNull()) continue;
      auto p = e.template object<T>();
      if (!p) {
        failWithError(typeMismatch("a dictionary of the expected type"));
        return std::nullopt;
      }
      out.emplace(k, std::move(p));
    }
    return out;
  }
  static Error typeMismatch(std::string_view expected);

  std::unique_ptr<Impl> impl_;
  const bool secure_;
  bool failed_ = false;
  Error error_;
};

}  // namespace platform
