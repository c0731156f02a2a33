#include "platform/system/Calendar.h"

#include <unicode/gregocal.h>

#include "platform/system/internal/IcuText.h"

namespace platform {

struct Calendar::Impl {
  std::unique_ptr<icu::GregorianCalendar> cal;
  std::string zoneId;

  // Reads one field after setTime(); the calendar is valid here.
  int get(UCalendarDateFields f) {
    UErrorCode status = U_ZERO_ERROR;
    const int v = cal->get(f, status);
    return U_FAILURE(status) ? 0 : v;
  }

  std::optional<Date> setTime(const Date& d) {
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(internal::toUDate(d.timeIntervalSince1970()), status);
    if (U_FAILURE(status)) return std::nullopt;
    return d;
  }

  std::optional<Date> now() {
    UErrorCode status = U_ZERO_ERROR;
    const UDate t = cal->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return Date::fromTimeIntervalSince1970(internal::fromUDate(t));
  }

  // Clears the fields below `keep` (month, day of month or year) to their starts and returns the moment.
  Date truncate(const Date& d, UCalendarDateFields keep) {
    if (!setTime(d)) return d;
    const int year = get(UCAL_YEAR), era = get(UCAL_ERA), month = get(UCAL_MONTH), day = get(UCAL_DATE);
    cal->clear();
    cal->set(UCAL_ERA, era);
    cal->set(UCAL_YEAR, year);
    cal->set(UCAL_MONTH, keep == UCAL_YEAR ? 0 : month);
    cal->set(UCAL_DATE, keep == UCAL_DATE ? day : 1);
    return now().value_or(d);
  }
};

Calendar::Calendar(std::string timeZone, std::string locale) : impl_(std::make_unique<Impl>()) {
  auto zone = internal::timeZoneFor(timeZone);
  if (!zone) return;
  icu::UnicodeString id;
  impl_->zoneId = internal::fromIcu(zone->getID(id));
  UErrorCode status = U_ZERO_ERROR;
  auto cal = std::make_unique<icu::GregorianCalendar>(zone.release(), internal::localeFor(locale), status);
  if (U_FAILURE(status)) return;
  impl_->cal = std::move(cal);
}

Calendar::~Calendar() = default;

bool Calendar::isValid() const { return impl_->cal != nullptr; }
std::string Calendar::timeZoneId() const { return impl_->zoneId; }

DateComponents Calendar::components(const Date& date) const {
  DateComponents c;
  std::lock_guard lock(mu_);
  if (!impl_->cal || !impl_->setTime(date)) return c;
  const int era = impl_->get(UCAL_ERA);
  const int y = impl_->get(UCAL_YEAR);
  c.year = era == icu::GregorianCalendar::BC ? 1 - y : y;
  c.month = impl_->get(UCAL_MONTH) + 1;
  c.day = impl_->get(UCAL_DATE);
  c.hour = impl_->get(UCAL_HOUR_OF_DAY);
  c.minute = impl_->get(UCAL_MINUTE);
  c.second = impl_->get(UCAL_SECOND);
  c.millisecond = impl_->get(UCAL_MILLISECOND);
  c.weekday = impl_->get(UCAL_DAY_OF_WEEK);
  c.dayOfYear = impl_->get(UCAL_DAY_OF_YEAR);
  c.weekOfYear = impl_->get(UCAL_WEEK_OF_YEAR);
  return c;
}

std::optional<Date> Calendar::date(int year, int month, int day, int hour, int minute, int second,
                                   int millisecond) const {
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59 || millisecond < 0 || millisecond > 999) {
    return std::nullopt;
  }
  std::lock_guard lock(mu_);
  if (!impl_->cal) return std::nullopt;
  auto& cal = *impl_->cal;
  cal.clear();
  cal.setLenient(true);  // lets a wall-clock time inside a daylight-saving gap resolve forward
  cal.set(UCAL_EXTENDED_YEAR, year);
  cal.set(UCAL_MONTH, month - 1);
  cal.set(UCAL_DATE, day);
  cal.set(UCAL_HOUR_OF_DAY, hour);
  cal.set(UCAL_MINUTE, minute);
  cal.set(UCAL_SECOND, second);
  cal.set(UCAL_MILLISECOND, millisecond);
  auto result = impl_->now();
  if (!result) return std::nullopt;
  // Day 31 of a 30-day month would roll over into the next month: refuse it rather than move it.
  if (impl_->get(UCAL_MONTH) != month - 1 || impl_->get(UCAL_DATE) != day) return std::nullopt;
  return result;
}

Date Calendar::startOfDay(const Date& date) const {
  std::lock_guard lock(mu_);
  return impl_->cal ? impl_->truncate(date, UCAL_DATE) : date;
}

Date Calendar::startOfMonth(const Date& date) const {
  std::lock_guard lock(mu_);
  return impl_->cal ? impl_->truncate(date, UCAL_MONTH) : date;
}

Date Calendar::startOfYear(const Date& date) const {
  std::lock_guard lock(mu_);
  return impl_->cal ? impl_->truncate(date, UCAL_YEAR) : date;
}

bool Calendar::isSameDay(const Date& a, const Date& b) const {
  const auto x = components(a), y = components(b);
  return x.year == y.year && x.month == y.month && x.day == y.day;
}

bool Calendar::isSameMonth(const Date& a, const Date& b) const {
  const auto x = components(a), y = components(b);
  return x.year == y.year && x.month == y.month;
}

Date Calendar::addingDays(const Date& date, int days) const {
  std::lock_guard lock(mu_);
  if (!impl_->cal || !impl_->setTime(date)) return date;
  UErrorCode status = U_ZERO_ERROR;
  impl_->cal->add(UCAL_DATE, days, status);
  if (U_FAILURE(status)) return date;
  return impl_->now().value_or(date);
}

Date Calendar::addingMonths(const Date& date, int months) const {
  std::lock_guard lock(mu_);
  if (!impl_->cal || !impl_->setTime(date)) return date;
  UErrorCode status = U_ZERO_ERROR;
  impl_->cal->add(UCAL_MONTH, months, status);
  if (U_FAILURE(status)) return date;
  return impl_->now().value_or(date);
}

}  // namespace platform
