/*
 * Implements checked access, container lookup, ordering and printing over the variant inside a
 * Value. type() reduces the variant's alternatives to the public types, and compare() builds on
 * it: it ranks the types first, then compares payloads of the same kind, recursing through arrays
 * and dictionaries. Number pairs go to helpers that never round a 64-bit integer to a double,
 * which keeps the order exact. A mismatched access or failed lookup is not an error but gives an
 * empty optional, a null pointer, a null value or the caller's fallback.
 */
#include "platform/data/Value.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>

#include "platform/data/Coding.h"

namespace platform {

namespace {

// Rank of a type in the total order; all numbers share one rank so that they compare by value.
int typeRank(Value::Type t) {
  // There is no default label, so compilers can warn when a new type has no rank. The return after
  // the switch covers only values outside the enumeration.
  switch (t) {
    case Value::Type::Null: return 0;
    case Value::Type::Bool: return 1;
    case Value::Type::Integer:
    case Value::Type::Real: return 2;
    case Value::Type::String: return 3;
    case Value::Type::Data: return 4;
    case Value::Type::Date: return 5;
    case Value::Type::Array: return 6;
    case Value::Type::Dictionary: return 7;
    case Value::Type::Uid: return 8;
    case Value::Type::Object: return 9;
  }
  return 10;
}

template <class T>
int cmp(const T& a, const T& b) {
  // Needs only operator< and gives exactly -1, 0 or 1.
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Exact comparison of a signed integer with a double (no rounding of large integers). NaN sorts after numbers.
int compareIntReal(std::int64_t i, double d) {
  if (std::isnan(d)) return -1;
  // Both range checks must come before the cast below, because converting a double that does not
  // fit is undefined. INT64_MAX has no exact double, hence >= against 2^63, while -2^63 is itself
  // a valid int64, hence the strict < on the next line.
  if (d >= 9223372036854775808.0) return -1;  // 2^63: above every int64
  if (d < -9223372036854775808.0) return 1;
  const double t = std::trunc(d);
  const auto ti = static_cast<std::int64_t>(t);
  if (i != ti) return cmp(i, ti);
  // For 2 against 2.5 the rest is 0.5 and the result -1; for -2 against -2.5 it is -0.5 and the
  // result 1.
  return cmp(0.0, d - t);  // same integer part: the fraction decides
}

int compareUIntReal(std::uint64_t u, double d) {
  if (std::isnan(d)) return -1;
  // Settles every negative real before the cast to unsigned, including -0.5, whose integer part
  // would be 0.
  if (d < 0) return 1;
  if (d >= 18446744073709551616.0) return -1;  // 2^64
  const double t = std::trunc(d);
  const auto tu = static_cast<std::uint64_t>(t);
  if (u != tu) return cmp(u, tu);
  return cmp(0.0, d - t);
}

int compareReals(double a, double b) {
  const bool an = std::isnan(a), bn = std::isnan(b);
  // Two NaNs count as equal and a NaN follows every number. With < alone a NaN would seem equal to
  // everything, and the order would not be consistent.
  if (an || bn) return an && bn ? 0 : (an ? 1 : -1);
  return cmp(a, b);
}

}  // namespace

Value::Value(std::shared_ptr<Coding> object) {
  // A null pointer leaves the variant in its null state. compare() and debugDescription() use the
  // held object without a null check and rely on this.
  if (object) v_ = std::move(object);
}

Value::Type Value::type() const {
  // The numbers are positions in `Storage`, so adding or moving an alternative there means
  // renumbering here. Positions 2 and 3 are the signed and unsigned integers.
  switch (v_.index()) {
    case 0: return Type::Null;
    case 1: return Type::Bool;
    case 2:
    case 3: return Type::Integer;
    case 4: return Type::Real;
    case 5: return Type::String;
    case 6: return Type::Data;
    case 7: return Type::Date;
    case 8: return Type::Array;
    case 9: return Type::Dictionary;
    case 10: return Type::Uid;
    default: return Type::Object;
  }
}

std::optional<bool> Value::asBool() const {
  if (auto* b = std::get_if<bool>(&v_)) return *b;
  return std::nullopt;
}

std::optional<std::int64_t> Value::asInt64() const {
  if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
  if (auto* u = std::get_if<std::uint64_t>(&v_)) {
    // 2^63 and above give nothing instead of wrapping to a negative number.
    if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(*u);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> Value::asUInt64() const {
  if (auto* u = std::get_if<std::uint64_t>(&v_)) return *u;
  if (auto* i = std::get_if<std::int64_t>(&v_)) {
    // -1 gives nothing instead of becoming 2^64 - 1.
    if (*i >= 0) return static_cast<std::uint64_t>(*i);
  }
  return std::nullopt;
}

std::optional<double> Value::asDouble() const {
  if (auto* d = std::get_if<double>(&v_)) return *d;
  // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
  if (auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
  if (auto* u = std::get_if<std::uint64_t>(&v_)) return static_cast<double>(*u);
  return std::nullopt;
}

std::optional<platform::Date> Value::asDate() const {
  if (auto* d = std::get_if<platform::Date>(&v_)) return *d;
  return std::nullopt;
}

std::optional<platform::Uid> Value::asUid() const {
  if (auto* u = std::get_if<platform::Uid>(&v_)) return *u;
  return std::nullopt;
}

std::shared_ptr<Coding> Value::asObject() const {
  if (auto* o = std::get_if<std::shared_ptr<Coding>>(&v_)) return *o;
  return nullptr;
}

std::string Value::stringValue(std::string_view fallback) const {
  if (auto* s = asString()) return *s;
  return std::string(fallback);
}

std::size_t Value::size() const {
  if (auto* a = asArray()) return a->size();
  if (auto* d = asDictionary()) return d->size();
  // Strings and data also give 0 here, not their length.
  return 0;
}

const Value& Value::at(std::size_t index) const& {
  auto* a = asArray();
  // The reference to the shared null stays valid, whereas one to an element lasts only as long as
  // the array keeps it in place.
  if (!a || index >= a->size()) return null();
  return (*a)[index];
}

Value Value::at(std::size_t index) && {
  // Inside this overload *this is still an lvalue, so the non-const asArray() is chosen and the
  // element can be moved out.
  auto* a = asArray();
  if (!a || index >= a->size()) return {};
  return std::move((*a)[index]);
}

const Value& Value::valueForKey(std::string_view key) const& {
  auto* d = asDictionary();
  if (!d) return null();
  auto it = d->find(key);
  return it == d->end() ? null() : it->second;
}

Value Value::valueForKey(std::string_view key) && {
  auto* d = asDictionary();
  if (!d) return {};
  auto it = d->find(key);
  return it == d->end() ? Value() : std::move(it->second);
}

bool Value::contains(std::string_view key) const {
  auto* d = asDictionary();
  // A key stored with a null value counts as present, which valueForKey() alone cannot tell from a
  // missing one.
  return d && d->find(key) != d->end();
}

const Value& Value::null() {
  // Built on first use, so it is ready even for callers that run during static initialisation.
  static const Value kNull;
  return kNull;
}

int Value::compare(const Value& other) const {
  const Type ta = type(), tb = other.type();
  const int ra = typeRank(ta), rb = typeRank(tb);
  if (ra != rb) return cmp(ra, rb);
  // With equal ranks both sides have the same type, except that an integer may meet a real; that
  // case looks at both variants again.
  switch (ta) {
    case Type::Null: return 0;
    case Type::Bool: return cmp(std::get<bool>(v_), std::get<bool>(other.v_));
    case Type::Integer:
    case Type::Real: {
      // Four combinations of int64/uint64/double; reduce each to an exact comparison.
      const auto* ai = std::get_if<std::int64_t>(&v_);
      const auto* au = std::get_if<std::uint64_t>(&v_);
      const auto* ad = std::get_if<double>(&v_);
      const auto* bi = std::get_if<std::int64_t>(&other.v_);
      const auto* bu = std::get_if<std::uint64_t>(&other.v_);
      const auto* bd = std::get_if<double>(&other.v_);
      if (ad && bd) return compareReals(*ad, *bd);
      // The helpers take the integer first, so the result is negated: for 2.5 against 2 the helper
      // gives -1 and this returns 1.
      if (ad) return -(bi ? compareIntReal(*bi, *ad) : compareUIntReal(*bu, *ad));
      if (bd) return ai ? compareIntReal(*ai, *bd) : compareUIntReal(*au, *bd);
      if (ai && bi) return cmp(*ai, *bi);
      if (au && bu) return cmp(*au, *bu);
      // The sign is tested before the cast, since -1 as unsigned would rank above nearly
      // everything.
      if (ai) return *ai < 0 ? -1 : cmp(static_cast<std::uint64_t>(*ai), *bu);
      return *bi < 0 ? 1 : cmp(*au, static_cast<std::uint64_t>(*bi));
    }
    case Type::String: {
      const int c = std::get<std::string>(v_).compare(std::get<std::string>(other.v_));
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case Type::Data: return cmp(std::get<platform::Data>(v_), std::get<platform::Data>(other.v_));
    case Type::Date:
      return compareReals(std::get<platform::Date>(v_).timeIntervalSince1970(),
                          std::get<platform::Date>(other.v_).timeIntervalSince1970());
    case Type::Array: {
      const auto& a = std::get<Array>(v_);
      const auto& b = std::get<Array>(other.v_);
      // The first differing element decides, so [2] follows [1, 9]. If one array is the start of
      // the other, the shorter comes first.
      for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (int c = a[i].compare(b[i])) return c;
      return cmp(a.size(), b.size());
    }
    case Type::Dictionary: {
      const auto& a = std::get<Dictionary>(v_);
      const auto& b = std::get<Dictionary>(other.v_);
      // Maps iterate in key order, so a parallel walk is enough. Keys are compared before values:
      // {a: 5} precedes {b: 0} whatever the values are.
      auto ia = a.begin(), ib = b.begin();
      for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
        if (int c = ia->first.compare(ib->first)) return c < 0 ? -1 : 1;
        if (int c = ia->second.compare(ib->second)) return c;
      }
      return cmp(a.size(), b.size());
    }
    case Type::Uid: return cmp(std::get<platform::Uid>(v_), std::get<platform::Uid>(other.v_));
    case Type::Object: {
      const auto& a = std::get<std::shared_ptr<Coding>>(v_);
      const auto& b = std::get<std::shared_ptr<Coding>>(other.v_);
      // isEqual is asked of the left object only, so overrides must be symmetric for == to be
      // symmetric.
      if (a == b || a->isEqual(*b)) return 0;
      // Addresses differ between runs, so this order must not be stored or relied on later.
      return cmp(static_cast<const void*>(a.get()), static_cast<const void*>(b.get()));
    }
  }
  return 0;
}

std::string Value::debugDescription() const {
  switch (type()) {
    case Type::Null: return "null";
    case Type::Bool: return std::get<bool>(v_) ? "true" : "false";
    case Type::Integer:
      // The suffix tells 5u from 5 in output, although the two compare equal.
      if (auto* u = std::get_if<std::uint64_t>(&v_)) return std::to_string(*u) + "u";
      return std::to_string(std::get<std::int64_t>(v_));
    case Type::Real: {
      char buf[40];
      // 17 significant digits are enough to tell any two doubles apart, so 0.1 prints as
      // 0.10000000000000001.
      std::snprintf(buf, sizeof buf, "%.17g", std::get<double>(v_));
      return buf;
    }
    case Type::String: return "\"" + std::get<std::string>(v_) + "\"";
    case Type::Data: return "<" + std::to_string(std::get<platform::Data>(v_).size()) + " bytes>";
    case Type::Date: {
      char buf[48];
      std::snprintf(buf, sizeof buf, "date(%.6f)", std::get<platform::Date>(v_).timeIntervalSince1970());
      return buf;
    }
    case Type::Array: {
      std::string s = "[";
      // A length above 1 means that something already follows the bracket, so a separator is due.
      for (const auto& v : std::get<Array>(v_)) s += (s.size() > 1 ? ", " : "") + v.debugDescription();
      return s + "]";
    }
    case Type::Dictionary: {
      std::string s = "{";
      for (const auto& [k, v] : std::get<Dictionary>(v_)) s += (s.size() > 1 ? ", " : "") + k + ": " + v.debugDescription();
      return s + "}";
    }
    case Type::Uid: return "uid(" + std::to_string(std::get<platform::Uid>(v_).value) + ")";
    case Type::Object: return "<" + std::get<std::shared_ptr<Coding>>(v_)->className() + ">";
  }
  return {};
}

// GoogleTest finds this function through the argument's namespace and uses it to print values in
// failed expectations.
void PrintTo(const Value& value, std::ostream* os) { *os << value.debugDescription(); }

}  // namespace platform
