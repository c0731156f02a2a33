#include "platform/system/DateFormatter.h"

#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>

#include "platform/system/internal/IcuText.h"

namespace platform {

struct DateFormatter::Impl {
  std::string pattern;
  std::string zoneId;
  std::unique_ptr<icu::SimpleDateFormat> format;
  bool valid = false;
};

DateFormatter::DateFormatter(std::string pattern, std::string locale, std::string timeZone)
    : impl_(std::make_unique<Impl>()) {
  impl_->pattern = std::move(pattern);
  auto zone = internal::timeZoneFor(timeZone);
  if (!zone) return;
  icu::UnicodeString id;
  impl_->zoneId = internal::fromIcu(zone->getID(id));
  const icu::Locale loc = internal::localeFor(locale);
  UErrorCode status = U_ZERO_ERROR;
  auto fmt = std::make_unique<icu::SimpleDateFormat>(internal::toIcu(impl_->pattern), loc, status);
  if (U_FAILURE(status)) return;
  // The locale's own calendar could be Buddhist or Japanese; every pattern in this program means Gregorian years.
  auto* cal = new icu::GregorianCalendar(zone.release(), loc, status);
  if (U_FAILURE(status)) {
    delete cal;
    return;
  }
  fmt->adoptCalendar(cal);
  fmt->setLenient(false);
  impl_->format = std::move(fmt);
  impl_->valid = true;
}

DateFormatter::~DateFormatter() = default;

bool DateFormatter::isValid() const {
  std::lock_guard lock(mu_);
  return impl_->valid;
}

std::string DateFormatter::pattern() const {
  std::lock_guard lock(mu_);
  return impl_->pattern;
}

std::string DateFormatter::timeZoneId() const {
  std::lock_guard lock(mu_);
  return impl_->zoneId;
}

void DateFormatter::setPattern(std::string pattern) {
  std::lock_guard lock(mu_);
  impl_->pattern = std::move(pattern);
  if (impl_->format) impl_->format->applyPattern(internal::toIcu(impl_->pattern));
}

std::string DateFormatter::string(const Date& date) const {
  std::lock_guard lock(mu_);
  if (!impl_->valid) return {};
  icu::UnicodeString out;
  impl_->format->format(internal::toUDate(date.timeIntervalSince1970()), out);
  return internal::fromIcu(out);
}

std::optional<Date> DateFormatter::date(std::string_view text) const {
  const icu::UnicodeString u = internal::toIcu(text);
  std::lock_guard lock(mu_);
  if (!impl_->valid || u.isEmpty()) return std::nullopt;
  icu::ParsePosition pos(0);
  const UDate d = impl_->format->parse(u, pos);
  if (pos.getErrorIndex() >= 0 || pos.getIndex() != u.length()) return std::nullopt;
  return Date::fromTimeIntervalSince1970(internal::fromUDate(d));
}

std::string DateFormatter::format(const Date& date, std::string pattern, std::string locale, std::string timeZone) {
  return DateFormatter(std::move(pattern), std::move(locale), std::move(timeZone)).string(date);
}

std::optional<Date> DateFormatter::parse(std::string_view text, std::string pattern, std::string locale,
                                         std::string timeZone) {
  return DateFormatter(std::move(pattern), std::move(locale), std::move(timeZone)).date(text);
}

}  // namespace platform
