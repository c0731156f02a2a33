#pragma once
// The Gregorian calendar in one time zone: a date's fields (year, month, day, weekday, ...), dates from fields, and
// the starts of days, months and years. Through ICU. Safe from any thread (one calendar may be shared).
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Date.h"

namespace platform {

struct DateComponents {
  int year = 0;         // 2026
  int month = 0;        // 1 to 12
  int day = 0;          // 1 to 31
  int hour = 0;         // 0 to 23
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int weekday = 0;      // 1 Sunday to 7 Saturday
  int dayOfYear = 0;    // 1 to 366
  int weekOfYear = 0;   // by the calendar's locale rules
  bool operator==(const DateComponents&) const = default;
};

class Calendar {
 public:
  // `timeZone`: an Olson id; empty: the local zone as it is when the calendar is made. `locale` only decides the
  // first weekday and week numbering; empty: the process default. An unknown zone gives an invalid calendar, whose
  // answers are all empty (components of zeros, no dates).
  explicit Calendar(std::string timeZone = {}, std::string locale = {});
  Calendar(const Calendar&) = delete;
  Calendar& operator=(const Calendar&) = delete;
  ~Calendar();

  bool isValid() const;
  std::string timeZoneId() const;

  DateComponents components(const Date& date) const;
  // The moment of the given local fields. Out-of-range fields are refused (month 13, day 31 in April), except
  // that a local time skipped by a daylight-saving change resolves to the moment after the gap.
  std::optional<Date> date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                           int millisecond = 0) const;

  Date startOfDay(const Date& date) const;    // local 00:00 of the date's day
  Date startOfMonth(const Date& date) const;  // local 00:00 of the first of the month
  Date startOfYear(const Date& date) const;   // local 00:00 of 1 January
  bool isSameDay(const Date& a, const Date& b) const;
  bool isSameMonth(const Date& a, const Date& b) const;
  // The date `days` calendar days (local wall-clock days, so 23 or 25 hours across a daylight-saving change) later.
  Date addingDays(const Date& date, int days) const;
  Date addingMonths(const Date& date, int months) const;  // the 31st plus one month is the last day of the next month

 private:
  struct Impl;
  mutable std::mutex mu_;  // guards impl_'s calendar, which ICU changes while it computes
  const std::unique_ptr<Impl> impl_;
};

}  // namespace platform
