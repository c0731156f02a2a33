#pragma once
// One value bound to a statement's "?" parameter or read from a result column: null, a 64-bit integer, a real, UTF-8
// text or a blob. Values only ever reach SQLite as bound parameters, never as SQL text, so a name holding quotes or
// SQL is stored as the text it is. Immutable; copy freely.
//
// Conversions are implicit so that arguments read naturally: db.executeUpdate(sql, {42, "name", nullptr, data}).
// Unsigned 64-bit integers do not convert (SQLite's integers are signed): the caller decides, e.g. decimal text.
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/foundation/Data.h"

namespace platform {

class SqlValue {
 public:
  enum class Type { Null, Integer, Real, Text, Blob };

  SqlValue() = default;
  SqlValue(std::nullptr_t) {}
  template <std::signed_integral T>
  SqlValue(T v) : v_(static_cast<std::int64_t>(v)) {}
  // bool and unsigned integers narrower than 64 bits fit a signed 64-bit integer.
  template <std::unsigned_integral T>
    requires(sizeof(T) < sizeof(std::int64_t))
  SqlValue(T v) : v_(static_cast<std::int64_t>(v)) {}
  template <std::unsigned_integral T>
    requires(sizeof(T) >= sizeof(std::int64_t))
  SqlValue(T v) = delete;
  SqlValue(double v) : v_(v) {}
  SqlValue(float v) : v_(static_cast<double>(v)) {}
  SqlValue(std::string v) : v_(std::move(v)) {}
  SqlValue(std::string_view v) : v_(std::string(v)) {}
  // A null pointer binds as NULL.
  SqlValue(const char* v) {
    if (v != nullptr) v_ = std::string(v);
  }
  SqlValue(Data v) : v_(std::move(v)) {}
  template <class T>
  SqlValue(const std::optional<T>& v) {
    if (v) *this = SqlValue(*v);
  }

  Type type() const { return static_cast<Type>(v_.index()); }
  bool isNull() const { return type() == Type::Null; }

  // The value when it has that type; nothing otherwise (no conversion between types).
  std::optional<std::int64_t> integer() const { return get<std::int64_t>(); }
  std::optional<double> real() const { return get<double>(); }
  std::optional<std::string> text() const { return get<std::string>(); }
  std::optional<Data> blob() const { return get<Data>(); }

  // The stored text or blob without a copy; null for another type. Valid while this value lives.
  const std::string* textData() const { return std::get_if<std::string>(&v_); }
  const Data* blobData() const { return std::get_if<Data>(&v_); }

  friend bool operator==(const SqlValue& a, const SqlValue& b) { return a.v_ == b.v_; }

 private:
  template <class T>
  std::optional<T> get() const {
    if (const T* p = std::get_if<T>(&v_)) return *p;
    return std::nullopt;
  }

  // The alternatives follow Type's order.
  std::variant<std::monostate, std::int64_t, double, std::string, Data> v_;
};

}  // namespace platform
