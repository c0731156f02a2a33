#pragma once
// The logging back end: one dispatcher hands each message over to a background thread, which passes it to every
// installed logger (file, console), each with its own formatter. A process-wide mask of enabled flags lets log
// statements skip building messages nobody wants. The flags are bits: error 1, warning 2, info 4, debug 8,
// verbose 16; a message carries one of them.
// Safe from any thread. Messages from one thread reach each logger in the order they were logged.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/foundation/Date.h"

namespace platform {

inline constexpr std::uint64_t kLogFlagError = 1;
inline constexpr std::uint64_t kLogFlagWarning = 2;
inline constexpr std::uint64_t kLogFlagInfo = 4;
inline constexpr std::uint64_t kLogFlagDebug = 8;
inline constexpr std::uint64_t kLogFlagVerbose = 16;
inline constexpr std::uint64_t kLogFlagsAll = ~std::uint64_t{0};

// One message as a formatter sees it; valid only during the format call.
struct LogMessage {
  std::uint64_t flag = 0;  // one of the five flags above (other bits arrive as kLogFlagVerbose)
  std::string_view text;
  Date timestamp;                   // when it was logged
  const char* file = nullptr;       // source file path, or null
  const char* function = nullptr;   // function name, or null
  int line = 0;
  std::uint64_t threadId = 0;       // the logging thread's system id
};

// Turns one message into one line. Called on the logging thread, one message at a time per logger; a formatter
// shared by several loggers must be safe to call from two at once (the ones in LogFormatters.h are).
class LogFormatter {
 public:
  virtual ~LogFormatter() = default;
  // The text to write; a line feed is added when it does not end with one.
  virtual std::string format(const LogMessage& message) const = 0;
};

namespace internal {
struct LogSinkHandle;
}

// A destination for messages: FileLogger, ConsoleLogger. Installed in a Log with addLogger().
class Logger {
 public:
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;
  virtual ~Logger();

  // Replaces the formatter; later messages use the new one. Null restores the logger's default.
  void setFormatter(std::shared_ptr<const LogFormatter> formatter);
  std::shared_ptr<const LogFormatter> formatter() const;

 protected:
  Logger(std::shared_ptr<internal::LogSinkHandle> sink, std::shared_ptr<const LogFormatter> defaultFormatter);
  internal::LogSinkHandle& sink() const { return *sink_; }

 private:
  friend class Log;
  const std::shared_ptr<internal::LogSinkHandle> sink_;
  const std::shared_ptr<const LogFormatter> defaultFormatter_;
  mutable std::mutex mu_;  // guards formatter_
  std::shared_ptr<const LogFormatter> formatter_;
};

class Log {
 public:
  // The process's dispatcher, made on first use and never destroyed; pending messages are written at exit.
  static Log& shared();

  // A dispatcher of its own (tests, tools), with its own thread. Destroying it writes what is pending first.
  Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;
  ~Log();

  // The process-wide mask of enabled flags; all bits set at start.
  static std::uint64_t levelMask();
  static void setLevelMask(std::uint64_t mask);
  static bool isEnabled(std::uint64_t flag) { return (levelMask() & flag) != 0; }

  // Installs a logger (once, however often it is added) / removes it. Messages already handed over may still
  // reach a removed logger.
  void addLogger(std::shared_ptr<Logger> logger);
  void removeLogger(const std::shared_ptr<Logger>& logger);
  void removeAllLoggers();

  // Hands the message over and returns at once; nothing happens when `flag` is not in the mask. When the queue
  // is full (a writer far behind) the call waits for room rather than drop the message.
  void log(std::uint64_t flag, std::string_view text, const char* file = nullptr, const char* function = nullptr,
           int line = 0);

  // Waits until every message handed over before this call has been written and the loggers flushed. False when
  // that took longer than `timeout`.
  bool flush(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  struct Impl;
  const std::unique_ptr<Impl> impl_;
};

}  // namespace platform
