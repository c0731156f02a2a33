#pragma once
// The line layout of the application's own log files: "2026/01/31 09:05:03:042 [VER] Folder loaded" (the time,
// the level word in brackets, the message). Level words: error "ERR", warning "WAR", info "INF", anything else
// "VER". Safe to share between loggers and threads.
#include <memory>
#include <string>

#include "platform/system/Log.h"

namespace platform {
class DateFormatter;
}

class VURLogFileFormatter : public platform::LogFormatter {
 public:
  static constexpr const char* kDatePattern = "yyyy/MM/dd HH:mm:ss:SSS";

  // With the local zone's time stamps (platform::localLogTimestamp(), kDatePattern's text).
  VURLogFileFormatter();
  // With `dateFormatter` for the time stamps; null gives the default ones.
  explicit VURLogFileFormatter(std::shared_ptr<const platform::DateFormatter> dateFormatter);
  ~VURLogFileFormatter() override;

  static const char* levelWord(std::uint64_t flag);
  std::string format(const platform::LogMessage& message) const override;

 private:
  const std::shared_ptr<const platform::DateFormatter> dateFormatter_;  // null: the local zone's
};
