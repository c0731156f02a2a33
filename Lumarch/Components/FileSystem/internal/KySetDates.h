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

// The local calendar day as the number yyyyMMdd (20240307); 0 without a date.
std::int64_t dayNumberOfDate(const std::optional<platform::Date>& date);

}  // namespace ky::internal
