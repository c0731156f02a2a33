#include "Lumarch/Common/KyDate.h"

#include "platform/system/Calendar.h"

namespace {

// Made once: a calendar costs far more to make than to use, and grouping asks for every image.
const platform::Calendar& currentCalendar() {
  static const platform::Calendar* calendar = new platform::Calendar();
  return *calendar;
}

}  // namespace

KyDate KyDate::nsdateToKyDate(const platform::Date& date) { return nsdateToKyDate(date, currentCalendar()); }

KyDate KyDate::nsdateToKyDate(const platform::Date& date, const platform::Calendar& calendar) {
  const auto c = calendar.components(date);
  return KyDate(c.year, c.month, c.day);
}

bool KyDate::isSameDay(const platform::Date& first, const platform::Date& second) {
  return isSameDay(first, second, currentCalendar());
}

bool KyDate::isSameDay(const platform::Date& first, const platform::Date& second, const platform::Calendar& calendar) {
  return nsdateToKyDate(first, calendar) == nsdateToKyDate(second, calendar);
}

bool KyDate::isSameMonth(const platform::Date& first, const platform::Date& second) {
  return isSameMonth(first, second, currentCalendar());
}

bool KyDate::isSameMonth(const platform::Date& first, const platform::Date& second,
                         const platform::Calendar& calendar) {
  const KyDate a = nsdateToKyDate(first, calendar);
  const KyDate b = nsdateToKyDate(second, calendar);
  return a.year() == b.year() && a.month() == b.month();
}

std::int64_t KyDate::subDayOfDate(const platform::Date& first, const platform::Date& second) {
  const double seconds = second.timeIntervalSince1970() - first.timeIntervalSince1970();
  return static_cast<std::int64_t>(seconds / 86400.0);  // truncates toward zero
}
