#include "crashreporter/FenlowLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

std::atomic<std::int32_t> fenlow_LogLevel{0};

namespace fenlow {
namespace {

// Both live for the process: a worker may still log while the process exits.
std::mutex& sinkMutex() {
  static std::mutex* mu = new std::mutex();
  return *mu;
}
std::function<void(const std::string&)>& sink() {  // guarded by sinkMutex()
  static auto* s = new std::function<void(const std::string&)>();
  return *s;
}

}  // namespace

void logLine(LogKind kind, const std::string& text) {
  const int level = fenlow_LogLevel.load(std::memory_order_relaxed);
  const char* prefix = "";
  switch (kind) {
    case LogKind::Error:
      if (level < 1) return;
      prefix = "<ERROR> Fenlow: ";
      break;
    case LogKind::Warn:
      if (level < 3) return;
      prefix = "<WARN> Fenlow: ";
      break;
    case LogKind::Info:
      if (level < 4) return;
      prefix = "<INFO> Fenlow: ";
      break;
    case LogKind::Workflow:
      prefix = "<WORKFLOW>: ";
      break;
    case LogKind::Plain:
      break;
  }
  std::string line = std::string(prefix) + text;
  std::lock_guard<std::mutex> lock(sinkMutex());
  if (sink()) {
    sink()(line);
    return;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
}

void logf(LogKind kind, const char* fmt, ...) {
  // Cheap level test first, so silenced lines cost no formatting.
  const int level = fenlow_LogLevel.load(std::memory_order_relaxed);
  if ((kind == LogKind::Error && level < 1) || (kind == LogKind::Warn && level < 3) ||
      (kind == LogKind::Info && level < 4))
    return;
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  va_copy(ap2, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string text;
  if (n > 0) {
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), fmt, ap2);
    text.resize(static_cast<size_t>(n));
  }
  va_end(ap2);
  logLine(kind, text);
}

void setLogSinkForTesting(std::function<void(const std::string&)> s) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  sink() = std::move(s);
}

}  // namespace fenlow
