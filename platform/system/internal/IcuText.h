#pragma once
// Small bridges between our UTF-8 strings and ICU. Only this library's .cpp files include it.
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <string_view>

namespace platform::internal {

inline icu::UnicodeString toIcu(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

inline std::string fromIcu(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// The locale for an id such as "zh_CN" or "en_US_POSIX"; the process default for an empty id.
icu::Locale localeFor(const std::string& id);

// The zone for an Olson id ("Asia/Shanghai", "GMT", "UTC"); the host's zone (read from TZ and the system at this
// call) for an empty id. An unknown id gives nothing.
std::unique_ptr<icu::TimeZone> timeZoneFor(const std::string& id);

// ICU's dates are milliseconds since 1970.
inline double toUDate(double secondsSince1970) { return secondsSince1970 * 1000.0; }
inline double fromUDate(double udate) { return udate / 1000.0; }

}  // namespace platform::internal
