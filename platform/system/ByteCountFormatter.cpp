#include "platform/system/ByteCountFormatter.h"

#include <unicode/numberformatter.h>

#include <cmath>
#include <cstdlib>

#include "platform/system/internal/IcuText.h"

namespace platform {

namespace {

struct Unit {
  const char* name;
  int fractionDigits;
};
constexpr Unit kUnits[] = {{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}};

std::string formatNumber(const icu::Locale& loc, double value, int fractionDigits) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString s = icu::number::NumberFormatter::withLocale(loc)
                             .precision(icu::number::Precision::minMaxFraction(0, fractionDigits))
                             .roundingMode(UNUM_ROUND_HALFUP)
                             .formatDouble(value, status)
                             .toString(status);
  if (U_FAILURE(status)) return std::to_string(static_cast<long long>(std::llround(value)));
  return internal::fromIcu(s);
}

double roundTo(double v, int digits) {
  const double scale = std::pow(10.0, digits);
  return std::round(v * scale) / scale;
}

}  // namespace

std::string formatByteCount(std::int64_t bytes, const std::string& locale) {
  const icu::Locale loc = internal::localeFor(locale);
  if (bytes == 0) return "零 KB";
  const double magnitude = std::fabs(static_cast<double>(bytes));
  const std::string sign = bytes < 0 ? "-" : "";
  if (magnitude < 1000) return sign + formatNumber(loc, magnitude, 0) + " 字节";
  double value = magnitude / 1000.0;
  std::size_t unit = 0;
  // Move up while the rounded value would read 1000 or more: 999,999 bytes is "1 MB", not "1,000 KB".
  while (unit + 1 < std::size(kUnits) && roundTo(value, kUnits[unit].fractionDigits) >= 1000.0) {
    value /= 1000.0;
    ++unit;
  }
  return sign + formatNumber(loc, value, kUnits[unit].fractionDigits) + " " + kUnits[unit].name;
}

}  // namespace platform
