#include "platform/system/DateFormatter.h"

#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "platform/system/internal/IcuText.h"

namespace platform {

namespace {

// A pattern made only of fixed-width numbers (yyyy, MM, dd, HH, mm, ss, SSS) and ASCII punctuation, such as EXIF's
// "yyyy:MM:dd HH:mm:ss": a text of exactly that shape is read digit by digit into the fields the parser would set,
// and the formatter's calendar checks and converts them as it does after a parse. ICU's parse costs several times
// that, and such texts come by the thousand (one per photo). Any other pattern or text goes to ICU.
struct NumericField {
  char letter = 0;  // 0: a literal character
  int width = 0;    // digits, or 1 for a literal
  UCalendarDateFields field = UCAL_YEAR;
  int offset = 0;    // added to the number (months count from 0)
  char literal = 0;  // the character a literal stands for
};

std::vector<NumericField> numericFields(const std::string& pattern) {
  static constexpr struct {
    char letter;
    int width;
    UCalendarDateFields field;
    int offset;
  } kKnown[] = {{'y', 4, UCAL_YEAR, 0},        {'M', 2, UCAL_MONTH, -1},  {'d', 2, UCAL_DATE, 0},
                {'H', 2, UCAL_HOUR_OF_DAY, 0}, {'m', 2, UCAL_MINUTE, 0},  {'s', 2, UCAL_SECOND, 0},
                {'S', 3, UCAL_MILLISECOND, 0}};
  std::vector<NumericField> out;
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter) {
      if (c == '\'' || static_cast<unsigned char>(c) >= 0x80) return {};
      out.push_back({0, 1, UCAL_YEAR, 0, c});
      ++i;
      continue;
    }
    std::size_t run = i;
    while (run < pattern.size() && pattern[run] == c) ++run;
    const auto* known = std::find_if(std::begin(kKnown), std::end(kKnown), [&](const auto& k) { return k.letter == c; });
    if (known == std::end(kKnown) || static_cast<int>(run - i) != known->width) return {};
    out.push_back({c, known->width, known->field, known->offset, 0});
    i = run;
  }
  return out;
}

}  // namespace

struct DateFormatter::Impl {
  std::string pattern;
  std::string zoneId;
  std::unique_ptr<icu::SimpleDateFormat> format;
  std::vector<NumericField> numeric;  // the pattern's fixed-width fields; empty when it has others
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
  impl_->numeric = numericFields(impl_->pattern);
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
  impl_->numeric = numericFields(impl_->pattern);
}

std::string DateFormatter::string(const Date& date) const {
  std::lock_guard lock(mu_);
  if (!impl_->valid) return {};
  icu::UnicodeString out;
  impl_->format->format(internal::toUDate(date.timeIntervalSince1970()), out);
  return internal::fromIcu(out);
}

std::optional<Date> DateFormatter::date(std::string_view text) const {
  {
    std::lock_guard lock(mu_);
    if (!impl_->valid) return std::nullopt;
    if (!impl_->numeric.empty()) {
      // As the parser does: a copy of the calendar, cleared, given the fields, asked for its time (a field out of
      // range makes the non-lenient calendar fail, and the text names no date).
      std::size_t at = 0;
      bool shaped = true;
      std::vector<std::pair<UCalendarDateFields, int>> values;
      for (const NumericField& f : impl_->numeric) {
        if (at + static_cast<std::size_t>(f.width) > text.size()) {
          shaped = false;
          break;
        }
        if (f.letter == 0) {
          shaped = text[at] == f.literal;
        } else {
          int v = 0;
          for (int k = 0; k < f.width && shaped; ++k) {
            const char d = text[at + static_cast<std::size_t>(k)];
            shaped = d >= '0' && d <= '9';
            v = v * 10 + (d - '0');
          }
          values.emplace_back(f.field, v + f.offset);
        }
        if (!shaped) break;
        at += static_cast<std::size_t>(f.width);
      }
      if (shaped && at == text.size()) {
        std::unique_ptr<icu::Calendar> cal(impl_->format->getCalendar()->clone());
        if (cal) {
          cal->clear();
          for (const auto& [field, value] : values) cal->set(field, value);
          UErrorCode status = U_ZERO_ERROR;
          const UDate d = cal->getTime(status);
          if (U_FAILURE(status)) return std::nullopt;
          return Date::fromTimeIntervalSince1970(internal::fromUDate(d));
        }
      }
    }
  }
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
