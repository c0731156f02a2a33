#pragma once
// Date texts and calendar starts shared by the image sets, the file item sets and their factories. One formatter
// per pattern is made on first use (local time zone as it is then, default locale) and kept for the process, so
// two threads formatting with different patterns never see each other's pattern. Safe from any thread.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Date.h"

namespace ky::internal {

// `date` written with `pattern`; the empty string when there is no date.
std::string formatSetDate(const std::optional<platform::Date>& date, const std::string& pattern);

// The first instant (00:00 local) of the date's month / day: the date written as "yyyy-MM" / "yyyy-MM-dd" and read
// back. Nothing when the text cannot be read back.
std::optional<platform::Date> startOfMonthOfDate(const platform::Date& date);
std::optional<platform::Date> startOfDayOfDate(const platform::Date& date);

// Tells whether dates met newest first fall in the local month (or day) of the run's first date, with a calendar
// computation per run instead of two per date: months and days are unbroken spans of time, so a date between the
// start of the first date's span and the first date itself belongs to it. Any other date (an older one, or one out of
// order) is compared through the calendar. Not thread-safe; one walk at a time.
class KySpanRun {
 public:
  explicit KySpanRun(bool byDay) : byDay_(byDay) {}
  // Starts a run at `first`.
  void start(const platform::Date& first);
  // Whether `date` lies in the span (month or day) of the run's first date. Requires: start() was called.
  bool contains(const platform::Date& date) const;

 private:
  bool byDay_;
  platform::Date first_;
  std::optional<platform::Date> spanStart_;  // the start of the first date's span, when it lies in that span
};

// The revision of what the calendar trees order records by (KyImageSetFactory::calendarKeyRevision): counted up
// after every change of a record's creation date, node or name and of a node's creation date.
std::uint64_t calendarKeyRevision();
void noteCalendarKeyChange();

// The local calendar day as the number yyyyMMdd (20240307); 0 without a date.
std::int64_t dayNumberOfDate(const std::optional<platform::Date>& date);

}  // namespace ky::internal
