#pragma once
// Dates written and read with a pattern ("yyyy/MM/dd HH:mm:ss:SSS", "yyyy年M月d日", "yyyy-MM"), through ICU, in the
// Gregorian calendar. Pattern letters are the Unicode date-field symbols; text in single quotes and any character
// that is not an ASCII letter (年, 月, '-', ':') is literal.
// Safe from any thread: one formatter may be shared, and setPattern() may race with formatting (each call sees one
// whole pattern). Making one costs far more than using it, so keep shared ones.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Date.h"

namespace platform {

class DateFormatter {
 public:
  // `locale`: an ICU locale id ("zh_CN", "en_US", "en_US_POSIX"); empty: the process default locale.
  // `timeZone`: an Olson id ("Asia/Shanghai", "GMT"); empty: the local zone as it is when the formatter is made.
  // An unknown zone or a pattern ICU rejects gives an invalid formatter (see isValid()).
  explicit DateFormatter(std::string pattern, std::string locale = {}, std::string timeZone = {});
  DateFormatter(const DateFormatter&) = delete;
  DateFormatter& operator=(const DateFormatter&) = delete;
  ~DateFormatter();

  // False when the zone or the pattern was rejected: string() then gives "" and date() nothing.
  bool isValid() const;
  std::string pattern() const;
  std::string timeZoneId() const;
  void setPattern(std::string pattern);

  // The date written with the pattern.
  std::string string(const Date& date) const;
  // The date the whole text names (fields missing from the pattern take their start: day 1, 00:00:00.000); nothing
  // when the text does not match the pattern or has anything after the match. Not lenient: "2024-13" is no month.
  std::optional<Date> date(std::string_view text) const;

  // One-off helpers for rare calls; they make a formatter each time.
  static std::string format(const Date& date, std::string pattern, std::string locale = {},
                            std::string timeZone = {});
  static std::optional<Date> parse(std::string_view text, std::string pattern, std::string locale = {},
                                   std::string timeZone = {});

 private:
  struct Impl;
  mutable std::mutex mu_;  // guards impl_'s contents; ICU formatters change state while they work
  const std::unique_ptr<Impl> impl_;
};

}  // namespace platform
