#pragma once
// A property-list value: null, bool, integer, real, string, data, date, array, dictionary with string keys, plus
// two kinds that only keyed archives use: a UID (an archive's reference to one of its objects) and an archivable
// object (a `Coding` instance inside an object graph). Plain value semantics: copies are deep (objects are shared).
// Not thread-safe: a value shared between threads must not be changed while it is read.
//
// Numbers: signed and unsigned 64-bit integers are kept apart so that an unsigned value above INT64_MAX survives
// a property list; both have type Integer and compare by numeric value (5 == 5u). Integers and reals compare by
// numeric value too (1 == 1.0); bools are not numbers (true != 1).
#include <compare>
#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"

namespace platform {

class Coding;

// A keyed archive's reference to an entry of its object table.
struct Uid {
  std::uint64_t value = 0;
  constexpr auto operator<=>(const Uid&) const = default;
};

class Value {
 public:
  enum class Type { Null, Bool, Integer, Real, String, Data, Date, Array, Dictionary, Uid, Object };
  using Array = std::vector<Value>;
  using Dictionary = std::map<std::string, Value, std::less<>>;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  Value(T i) {
    if constexpr (std::is_signed_v<T>)
      v_ = static_cast<std::int64_t>(i);
    else
      v_ = static_cast<std::uint64_t>(i);
  }
  Value(double d) : v_(d) {}
  Value(float f) : v_(static_cast<double>(f)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(platform::Data d) : v_(std::move(d)) {}
  Value(platform::Date d) : v_(d) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Dictionary d) : v_(std::move(d)) {}
  Value(platform::Uid u) : v_(u) {}
  // A null object pointer gives a null value.
  Value(std::shared_ptr<Coding> object);
  template <class T>
    requires(std::derived_from<T, Coding> && !std::same_as<T, Coding>)
  Value(std::shared_ptr<T> object) : Value(std::shared_ptr<Coding>(std::move(object))) {}

  Type type() const;
  bool isNull() const { return v_.index() == 0; }
  bool isBool() const { return type() == Type::Bool; }
  bool isInteger() const { return type() == Type::Integer; }
  bool isReal() const { return type() == Type::Real; }
  bool isNumber() const { return isInteger() || isReal(); }
  bool isString() const { return type() == Type::String; }
  bool isData() const { return type() == Type::Data; }
  bool isDate() const { return type() == Type::Date; }
  bool isArray() const { return type() == Type::Array; }
  bool isDictionary() const { return type() == Type::Dictionary; }
  bool isUid() const { return type() == Type::Uid; }
  bool isObject() const { return type() == Type::Object; }
  // True for an integer held as unsigned (a value above INT64_MAX read from a property list is one).
  bool isUnsignedInteger() const { return std::holds_alternative<std::uint64_t>(v_); }

  // Typed access: nothing (or null) when the value has another type. Integers convert between signed and
  // unsigned only when the number fits; asDouble also takes integers.
  std::optional<bool> asBool() const;
  std::optional<std::int64_t> asInt64() const;
  std::optional<std::uint64_t> asUInt64() const;
  std::optional<double> asDouble() const;
  std::optional<platform::Date> asDate() const;
  std::optional<platform::Uid> asUid() const;
  //
  // The pointer forms point into this value, so they are refused on a temporary: the pointer would outlive it.
  // Keep the value in a variable first (or use stringValue(), at(), valueForKey(), which copy out of one).
  const std::string* asString() const& { return std::get_if<std::string>(&v_); }
  std::string* asString() & { return std::get_if<std::string>(&v_); }
  const std::string* asString() const&& = delete;
  const platform::Data* asData() const& { return std::get_if<platform::Data>(&v_); }
  const platform::Data* asData() const&& = delete;
  const Array* asArray() const& { return std::get_if<Array>(&v_); }
  Array* asArray() & { return std::get_if<Array>(&v_); }
  const Array* asArray() const&& = delete;
  const Dictionary* asDictionary() const& { return std::get_if<Dictionary>(&v_); }
  Dictionary* asDictionary() & { return std::get_if<Dictionary>(&v_); }
  const Dictionary* asDictionary() const&& = delete;
  // The object, or null when the value holds no object.
  std::shared_ptr<Coding> asObject() const;
  // The object as a T, or null when the value holds no object or an object of another C++ type.
  template <class T>
  std::shared_ptr<T> object() const {
    return std::dynamic_pointer_cast<T>(asObject());
  }

  // The same with a fallback for a missing or mismatched value.
  bool boolValue(bool fallback = false) const { return asBool().value_or(fallback); }
  std::int64_t int64Value(std::int64_t fallback = 0) const { return asInt64().value_or(fallback); }
  std::uint64_t uint64Value(std::uint64_t fallback = 0) const { return asUInt64().value_or(fallback); }
  double doubleValue(double fallback = 0) const { return asDouble().value_or(fallback); }
  std::string stringValue(std::string_view fallback = {}) const;

  // Containers. The lookups give a null value when this is not a dictionary/array or has no such entry. On a
  // temporary they give the entry by value (moved out), so `const auto& v = f().valueForKey("k")` holds a value of
  // its own instead of a reference into the destroyed temporary.
  std::size_t size() const;  // element count of an array or dictionary, else 0
  const Value& at(std::size_t index) const&;
  Value at(std::size_t index) &&;
  const Value& valueForKey(std::string_view key) const&;
  Value valueForKey(std::string_view key) &&;
  bool contains(std::string_view key) const;

  // Total order: by type (in the order of Type, all numbers together), then by value. Objects are equal when
  // they are the same object or `Coding::isEqual` says so; otherwise they order by address.
  friend bool operator==(const Value& a, const Value& b) { return a.compare(b) == 0; }
  friend std::weak_ordering operator<=>(const Value& a, const Value& b) { return a.compare(b) <=> 0; }
  int compare(const Value& other) const;

  // A short human-readable form for logs and test failures (not a serialisation).
  std::string debugDescription() const;

  static const Value& null();

 private:
  using Storage = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, platform::Data,
                               platform::Date, Array, Dictionary, platform::Uid, std::shared_ptr<Coding>>;
  Storage v_;
};

void PrintTo(const Value& value, std::ostream* os);

}  // namespace platform
