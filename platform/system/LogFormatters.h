#pragma once
// The two line layouts of the log files. Both write the time with the pattern "yyyy/MM/dd HH:mm:ss:SSS" in the
// local zone (or a given one) and are safe to share between loggers and threads.
#include <memory>
#include <string>

#include "platform/system/Log.h"

namespace platform {

class DateFormatter;

// `date` as "yyyy/MM/dd HH:mm:ss:SSS" in the process's local zone (milliseconds cut, not rounded), as a
// DateFormatter with that pattern writes it in a locale with ASCII digits, without making one: the loggers are set
// up first thing in main, and an ICU formatter costs more to make than a launch's whole log to write.
std::string localLogTimestamp(const Date& date);

// "2026/01/31 09:05:03:042  message": the time, two blanks, the message.
class DefaultLogFormatter : public LogFormatter {
 public:
  static constexpr const char* kDatePattern = "yyyy/MM/dd HH:mm:ss:SSS";
  // `locale` and `timeZone` as for DateFormatter; both empty: the process's (see localLogTimestamp()).
  explicit DefaultLogFormatter(std::string locale = {}, std::string timeZone = {});
  ~DefaultLogFormatter() override;
  std::string format(const LogMessage& message) const override;

 protected:
  std::string timestamp(const LogMessage& message) const;

 private:
  const std::unique_ptr<DateFormatter> dates_;  // null: localLogTimestamp()
};

// "2026/01/31 09:05:03:042 [VER] message": the time, the level word in brackets, the message. Words: error "ERR",
// warning "WAR", info "INF", anything else "VER".
class LevelWordLogFormatter : public DefaultLogFormatter {
 public:
  using DefaultLogFormatter::DefaultLogFormatter;
  static const char* levelWord(std::uint64_t flag);
  std::string format(const LogMessage& message) const override;
};

}  // namespace platform
