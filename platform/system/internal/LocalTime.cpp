#include "platform/system/internal/LocalTime.h"

#include <time.h>

#include <cmath>

namespace platform::internal {

std::optional<LocalFields> localFields(const Date& date) {
  // As ICU counts: whole milliseconds since 1970, rounded down, split into the local day's fields.
  const double millis = std::floor(date.timeIntervalSince1970() * 1000.0);
  const double seconds = std::floor(millis / 1000.0);
  const time_t t = static_cast<time_t>(seconds);
  struct tm local {};
  if (::localtime_r(&t, &local) == nullptr) return std::nullopt;
  return LocalFields{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                     local.tm_min,          local.tm_sec,      static_cast<int>(millis - seconds * 1000.0)};
}

std::optional<Date> dateFromLocalFields(const LocalFields& f) {
  if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31 || f.hour < 0 || f.hour > 23 || f.minute < 0 ||
      f.minute > 59 || f.second < 0 || f.second > 59 || f.millisecond < 0 || f.millisecond > 999)
    return std::nullopt;
  // Both readings of the wall time, in daylight-saving time and out of it; only those that give the same fields
  // back name it (none: the day does not exist or the zone skips that time).
  std::optional<time_t> found;
  for (int dst : {1, 0}) {
    struct tm wall {};
    wall.tm_year = f.year - 1900;
    wall.tm_mon = f.month - 1;
    wall.tm_mday = f.day;
    wall.tm_hour = f.hour;
    wall.tm_min = f.minute;
    wall.tm_sec = f.second;
    wall.tm_isdst = dst;
    const time_t t = ::mktime(&wall);  // a failure's -1 gives other fields back below
    struct tm back {};
    if (::localtime_r(&t, &back) == nullptr) continue;
    if (back.tm_year != f.year - 1900 || back.tm_mon != f.month - 1 || back.tm_mday != f.day ||
        back.tm_hour != f.hour || back.tm_min != f.minute || back.tm_sec != f.second)
      continue;
    if (!found || t > *found) found = t;
  }
  if (!found) return std::nullopt;
  // Through milliseconds, as ICU gives its dates back (the same double, also before 1970).
  return Date::fromTimeIntervalSince1970((static_cast<double>(*found) * 1000.0 + f.millisecond) / 1000.0);
}

}  // namespace platform::internal
