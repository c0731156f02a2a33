#pragma once
// A point in time as seconds since 1970-01-01 UTC, with sub-second precision. Immutable value; copy freely.
// The platform's reference date (2001-01-01 UTC) is 978307200 seconds after 1970; stored property lists use it.
#include <bit>
#include <compare>
#include <cstdint>
#include <limits>
#include <optional>

namespace platform {

class Date {
 public:
  static constexpr double kReferenceDateOffset = 978307200.0;  // 2001-01-01 UTC in seconds since 1970

  constexpr Date() = default;
  static constexpr Date fromTimeIntervalSince1970(double s) { return Date(s); }
  static constexpr Date fromTimeIntervalSinceReferenceDate(double s) { return Date(s + kReferenceDateOffset); }
  static Date now();                        // the wall clock
  static constexpr Date distantPast() { return Date(-62135769600.0); }
  static constexpr Date distantFuture() { return Date(64092211200.0); }

  constexpr double timeIntervalSince1970() const { return seconds_; }
  constexpr double timeIntervalSinceReferenceDate() const { return seconds_ - kReferenceDateOffset; }
  constexpr double timeIntervalSince(const Date& other) const { return seconds_ - other.seconds_; }
  constexpr Date addingTimeInterval(double s) const { return Date(seconds_ + s); }

  constexpr auto operator<=>(const Date&) const = default;

 private:
  constexpr explicit Date(double s) : seconds_(s) {}
  double seconds_ = 0;
};

namespace detail {
// A NaN told by its bits, so that no optimisation of floating-point compares changes the answer.
constexpr bool isNaN(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  return (bits & 0x7ff0000000000000ull) == 0x7ff0000000000000ull && (bits & 0x000fffffffffffffull) != 0;
}
}  // namespace detail

// An optional date in the room of a date: "no date" is a NaN, which no date is (a NaN given as a date is no date).
// A folder of photos keeps a few per file, where std::optional's flag would double each one.
class OptionalDate {
 public:
  constexpr OptionalDate() = default;
  constexpr OptionalDate(std::nullopt_t) {}
  constexpr OptionalDate(Date date) : date_(date) {}
  constexpr OptionalDate(const std::optional<Date>& date) : date_(date ? *date : none()) {}

  constexpr bool has_value() const { return !detail::isNaN(date_.timeIntervalSince1970()); }
  constexpr explicit operator bool() const { return has_value(); }
  // Only with a date.
  constexpr const Date& operator*() const { return date_; }
  constexpr const Date* operator->() const { return &date_; }
  constexpr void reset() { date_ = none(); }
  constexpr operator std::optional<Date>() const { return has_value() ? std::optional<Date>(date_) : std::nullopt; }
  friend constexpr bool operator==(const OptionalDate& a, const OptionalDate& b) {
    return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
  }

 private:
  static constexpr Date none() { return Date::fromTimeIntervalSince1970(std::numeric_limits<double>::quiet_NaN()); }
  Date date_ = none();
};
static_assert(sizeof(OptionalDate) == sizeof(Date));

// An optional date looked up once and kept, in the room of a date: not looked up yet, looked up and absent, or a
// date. Both states without a date are NaNs of their own bits.
class LookedUpDate {
 public:
  constexpr LookedUpDate() = default;
  // True once an answer is kept.
  constexpr bool known() const { return std::bit_cast<std::uint64_t>(seconds_) != kUnknown; }
  constexpr explicit operator bool() const { return known(); }
  // The answer kept; nothing when none is (or when the answer was no date).
  constexpr std::optional<Date> operator*() const {
    return detail::isNaN(seconds_) ? std::nullopt : std::optional<Date>(Date::fromTimeIntervalSince1970(seconds_));
  }
  constexpr LookedUpDate& operator=(const std::optional<Date>& answer) {
    seconds_ = answer && !detail::isNaN(answer->timeIntervalSince1970()) ? answer->timeIntervalSince1970()
                                                                          : std::bit_cast<double>(kAbsent);
    return *this;
  }
  // Forgets the answer: the next look-up asks again.
  constexpr void reset() { seconds_ = std::bit_cast<double>(kUnknown); }

 private:
  static constexpr std::uint64_t kUnknown = 0x7ff8000000000001ull;  // quiet NaNs with payloads of their own
  static constexpr std::uint64_t kAbsent = 0x7ff8000000000002ull;
  double seconds_ = std::bit_cast<double>(kUnknown);
};
static_assert(sizeof(LookedUpDate) == sizeof(Date));

}  // namespace platform
