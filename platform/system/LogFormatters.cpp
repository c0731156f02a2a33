#include "platform/system/LogFormatters.h"

#include "platform/system/DateFormatter.h"

namespace platform {

DefaultLogFormatter::DefaultLogFormatter(std::string locale, std::string timeZone)
    : dates_(std::make_unique<DateFormatter>(kDatePattern, std::move(locale), std::move(timeZone))) {}

DefaultLogFormatter::~DefaultLogFormatter() = default;

std::string DefaultLogFormatter::timestamp(const LogMessage& message) const {
  return dates_->string(message.timestamp);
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
