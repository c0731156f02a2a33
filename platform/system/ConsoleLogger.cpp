#include "platform/system/ConsoleLogger.h"

#include <spdlog/sinks/ansicolor_sink.h>

#include <algorithm>
#include <string>

#include "platform/system/LogFormatters.h"
#include "platform/system/internal/LogSink.h"

namespace platform {

namespace {

using ColorSink = spdlog::sinks::ansicolor_stderr_sink_mt;

std::shared_ptr<internal::LogSinkHandle> makeSink() {
  auto handle = std::make_shared<internal::LogSinkHandle>();
  handle->sink = std::make_shared<ColorSink>(spdlog::color_mode::never);
  return handle;
}

}  // namespace

ConsoleLogger::ConsoleLogger() : Logger(makeSink(), std::make_shared<LevelWordLogFormatter>()) {}

ConsoleLogger::~ConsoleLogger() = default;

void ConsoleLogger::setColorsEnabled(bool enabled) {
  static_cast<ColorSink*>(sink().sink.get())
      ->set_color_mode(enabled ? spdlog::color_mode::always : spdlog::color_mode::never);
}

void ConsoleLogger::setForegroundColor(std::uint64_t flag, int red, int green, int blue) {
  auto clamp = [](int v) { return std::to_string(std::clamp(v, 0, 255)); };
  const std::string code = "\033[38;2;" + clamp(red) + ";" + clamp(green) + ";" + clamp(blue) + "m";
  static_cast<ColorSink*>(sink().sink.get())->set_color(internal::levelForFlag(flag), code);
}

}  // namespace platform
