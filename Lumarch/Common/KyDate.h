#pragma once
// A calendar day (year, month, day) and day comparisons of dates, for grouping images by day and month.
// Immutable helpers; safe from any thread. Without a calendar argument they use the user's calendar and local
// time zone.
#include <cstdint>

#include "platform/foundation/Date.h"

namespace platform {
class Calendar;
}

class KyDate {
 public:
  KyDate() = default;
  KyDate(std::int64_t year, std::int64_t month, std::int64_t day) : year_(year), month_(month), day_(day) {}

  std::int64_t year() const { return year_; }
  void setYear(std::int64_t year) { year_ = year; }
  std::int64_t month() const { return month_; }  // 1 to 12
  void setMonth(std::int64_t month) { month_ = month; }
  std::int64_t day() const { return day_; }
  void setDay(std::int64_t day) { day_ = day; }
  bool operator==(const KyDate&) const = default;

  // The date's year, month and day in the calendar.
  static KyDate nsdateToKyDate(const platform::Date& date);
  static KyDate nsdateToKyDate(const platform::Date& date, const platform::Calendar& calendar);
  static bool isSameDay(const platform::Date& first, const platform::Date& second);
  static bool isSameDay(const platform::Date& first, const platform::Date& second, const platform::Calendar& calendar);
  static bool isSameMonth(const platform::Date& first, const platform::Date& second);
  static bool isSameMonth(const platform::Date& first, const platform::Date& second,
                          const platform::Calendar& calendar);
  // Whole 24-hour spans from `first` to `second`, truncated toward zero (negative when `second` is earlier).
  // Elapsed time, not calendar days.
  static std::int64_t subDayOfDate(const platform::Date& first, const platform::Date& second);

 private:
  std::int64_t year_ = 0;
  std::int64_t month_ = 0;
  std::int64_t day_ = 0;
};
