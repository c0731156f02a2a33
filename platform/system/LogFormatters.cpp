#include "platform/system/LogFormatters.h"

#include <cstdio>

#include "platform/system/DateFormatter.h"
#include "platform/system/internal/LocalTime.h"

namespace platform {

std::string localLogTimestamp(const Date& date) {
  const auto f = internal::localFields(date);
  if (!f) return {};
  char text[48];
  const int n = std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d:%03d", f->year, f->month, f->day,
                              f->hour, f->minute, f->second, f->millisecond);
  return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

DefaultLogFormatter::DefaultLogFormatter(std::string locale, std::string timeZone)
    : dates_(locale.empty() && timeZone.empty()
                 ? nullptr
                 : std::make_unique<DateFormatter>(kDatePattern, std::move(locale), std::move(timeZone))) {}

DefaultLogFormatter::~DefaultLogFormatter() = default;

std::string DefaultLogFormatter::timestamp(const LogMessage& message) const {
  return dates_ ? dates_->string(message.timestamp) : localLogTimestamp(message.timestamp);
}

std::string DefaultLogFormatter::format(const LogMessage& message) const {
  std::string line = timestamp(message);
  line += "  ";
  line += message.text;
  return line;
}

const char* LevelWordLogFormatter::levelWord(std::uint64_t flag) {
  switch (flag) {
    case kLogFlagError:
      return "ERR";
    case kLogFlagWarning:
      return "WAR";
    case kLogFlagInfo:
      return "INF";
    default:
      return "VER";
  }
}

std::string LevelWordLogFormatter::format(const LogMessage& message) const {
  std::string line = timestamp(message);
  line += " [";
  line += levelWord(message.flag);
  line += "] ";
  line += message.text;
  return line;
}

}  // namespace platform
