#pragma once
// A logger that writes lines to standard error, optionally coloured per flag with 24-bit terminal colours.
#include <cstdint>

#include "platform/system/Log.h"

namespace platform {

class ConsoleLogger : public Logger {
 public:
  // The default formatter is LevelWordLogFormatter ("date [LVL] message"). Colours are off until enabled.
  ConsoleLogger();
  ~ConsoleLogger() override;

  // Colour escapes on or off (a terminal shows them; a pipe or file gets them as text).
  void setColorsEnabled(bool enabled);
  // The foreground colour of lines of `flag` (one of the five flags), each channel 0 to 255.
  void setForegroundColor(std::uint64_t flag, int red, int green, int blue);
};

}  // namespace platform
