#include "Lumarch/Common/KyLog.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/system/Log.h"

std::uint64_t KyLogLevelMask() { return platform::Log::levelMask(); }

void KyLogSetLevelMask(std::uint64_t mask) { platform::Log::setLevelMask(mask); }

void KyLogWrite(std::uint64_t flag, const char* file, const char* function, int line, const char* format, ...) {
  if (format == nullptr) return;
  // Most lines are short: format on the stack first and allocate only for the long ones.
  char small[512];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    return;
  }
  if (static_cast<std::size_t>(n) < sizeof small) {
    va_end(again);
    platform::Log::shared().log(flag, std::string_view(small, static_cast<std::size_t>(n)), file, function, line);
    return;
  }
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  text.resize(static_cast<std::size_t>(n));
  platform::Log::shared().log(flag, text, file, function, line);
}
