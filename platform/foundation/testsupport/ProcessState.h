#pragma once
// Whether a process runs, for tests of what a program leaves behind.
#include <sys/types.h>

#include <fstream>
#include <string>

namespace platform::testing {

// Running and not a zombie (an orphan is reaped by whoever adopted it, maybe late).
inline bool isRunning(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

}  // namespace platform::testing
