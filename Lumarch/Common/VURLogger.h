#pragma once
// The application's logging set-up. load() installs, before anything else logs, a coloured console logger and a
// file logger in the application's logs folder (KySetting::logsPath(): <support>/com.orvane.halcyra/Logs) with
// the VURLogFileFormatter layout, rolling daily or at 1 MiB, keeping 5 files within 20 MiB. Files are named
// "<bundle identifier> <yyyy-MM-dd--HH-mm-ss-SSS>.log". Safe from any thread; every step runs once per process.
//
// Console colours follow the environment variable KY_LOG_COLORS: load() sets it to "YES" when it is unset, and
// colours are used when it says "YES" and standard error is a terminal.
#include <cstdint>
#include <memory>

namespace platform {
class ConsoleLogger;
class FileLogger;
}

class VURLogger {
 public:
  static constexpr const char* kColorSwitchVariable = "KY_LOG_COLORS";

  // The start-up step: the colour switch, the shared instance, configureLoggers(). The program's entry file
  // calls it from a static initialiser, so it runs before main(); tests call it in their temporary home.
  static void load();
  static VURLogger& sharedInstance();

  VURLogger(const VURLogger&) = delete;
  VURLogger& operator=(const VURLogger&) = delete;

  // Installs the console logger, then the file logger, into the process's log dispatcher. Once per process.
  void configureLoggers();

  // The file logger installed by configureLoggers(), null before.
  std::shared_ptr<platform::FileLogger> fileLogger() const;
  void setFileLogger(std::shared_ptr<platform::FileLogger> logger);

  // The process-wide mask of enabled log flags (all at start).
  static std::uint64_t logLevel();
  static void setLogLevel(std::uint64_t mask);

  // The process's one console logger, shared by every set-up that adds one (the dispatcher keeps it once).
  static std::shared_ptr<platform::ConsoleLogger> sharedConsoleLogger();

 private:
  VURLogger() = default;
  struct Impl;
  static Impl& impl();
};
