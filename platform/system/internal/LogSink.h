#pragma once
// The bridge between our loggers and spdlog, which carries messages to a background thread and owns the sinks.
// Only this library's .cpp files include it, so spdlog stays out of the public headers.
#include <spdlog/formatter.h>
#include <spdlog/sinks/sink.h>

#include <cstdint>
#include <memory>

#include "platform/system/Log.h"

namespace platform::internal {

struct LogSinkHandle {
  std::shared_ptr<spdlog::sinks::sink> sink;
};

spdlog::level::level_enum levelForFlag(std::uint64_t flag);
std::uint64_t flagForLevel(spdlog::level::level_enum level);

// Runs one of our formatters inside a spdlog sink. Marks the whole line (without its line feed) as the coloured
// range for the console.
class FormatterAdapter final : public spdlog::formatter {
 public:
  explicit FormatterAdapter(std::shared_ptr<const LogFormatter> formatter) : formatter_(std::move(formatter)) {}
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
  std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<FormatterAdapter>(formatter_); }

 private:
  const std::shared_ptr<const LogFormatter> formatter_;
};

}  // namespace platform::internal
