#pragma once
// Console lines of the crash reporter. One process-wide level governs them all: error lines from level 1, warnings
// from 3, information from 4; workflow lines are always written. Lines go to standard error (or to a test sink).
// Safe from any thread. Never call these from the signal path: they format and allocate.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// Console log level of the whole reporter; 0 silences everything but the workflow lines.
extern std::atomic<std::int32_t> fenlow_LogLevel;

namespace fenlow {

enum class LogKind { Error, Warn, Info, Workflow, Plain };

// Writes one line of the kind (prefix added here) when the level lets it through.
void logLine(LogKind kind, const std::string& text);
void logf(LogKind kind, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Redirects every written line (prefix included) to `sink` instead of standard error; an empty function restores
// standard error. For tests.
void setLogSinkForTesting(std::function<void(const std::string&)> sink);

}  // namespace fenlow

#define FENLOG_ERROR(...) ::fenlow::logf(::fenlow::LogKind::Error, __VA_ARGS__)
#define FENLOG_WARN(...) ::fenlow::logf(::fenlow::LogKind::Warn, __VA_ARGS__)
#define FENLOG_INFO(...) ::fenlow::logf(::fenlow::LogKind::Info, __VA_ARGS__)
#define FENLOG_WORKFLOW(...) ::fenlow::logf(::fenlow::LogKind::Workflow, __VA_ARGS__)
#define FENLOG_PLAIN(...) ::fenlow::logf(::fenlow::LogKind::Plain, __VA_ARGS__)
