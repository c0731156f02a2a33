#include "Lumarch/Common/VURLogFileFormatter.h"

#include "platform/system/DateFormatter.h"
#include "platform/system/LogFormatters.h"

VURLogFileFormatter::VURLogFileFormatter() : VURLogFileFormatter(nullptr) {}

VURLogFileFormatter::VURLogFileFormatter(std::shared_ptr<const platform::DateFormatter> dateFormatter)
    : dateFormatter_(std::move(dateFormatter)) {}

VURLogFileFormatter::~VURLogFileFormatter() = default;

const char* VURLogFileFormatter::levelWord(std::uint64_t flag) {
  switch (flag) {
    case platform::kLogFlagError:
      return "ERR";
    case platform::kLogFlagWarning:
      return "WAR";
    case platform::kLogFlagInfo:
      return "INF";
    default:
      return "VER";
  }
}

std::string VURLogFileFormatter::format(const platform::LogMessage& message) const {
  std::string line =
      dateFormatter_ ? dateFormatter_->string(message.timestamp) : platform::localLogTimestamp(message.timestamp);
  line += " [";
  line += levelWord(message.flag);
  line += "] ";
  line += message.text;
  return line;
}
