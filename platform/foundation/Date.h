#pragma once
// A point in time as seconds since 1970-01-01 UTC, with sub-second precision. Immutable value; copy freely.
// The platform's reference date (2001-01-01 UTC) is 978307200 seconds after 1970; stored property lists use it.
#include <compare>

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

}  // namespace platform
