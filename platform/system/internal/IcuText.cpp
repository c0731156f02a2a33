#include "platform/system/internal/IcuText.h"

namespace platform::internal {

icu::Locale localeFor(const std::string& id) {
  if (id.empty()) return icu::Locale::getDefault();
  return icu::Locale::createCanonical(id.c_str());
}

std::unique_ptr<icu::TimeZone> timeZoneFor(const std::string& id) {
  if (id.empty()) {
    // Not the cached default zone: a process (or a test) that changes TZ gets the new zone in new objects.
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::detectHostTimeZone());
  }
  std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(toIcu(id)));
  if (!tz || *tz == icu::TimeZone::getUnknown()) return nullptr;
  return tz;
}

}  // namespace platform::internal
