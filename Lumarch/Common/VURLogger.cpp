#include "Lumarch/Common/VURLogger.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Common/VURLogFileFormatter.h"
#include "platform/system/Bundle.h"
#include "platform/system/ConsoleLogger.h"
#include "platform/system/FileLogger.h"
#include "platform/system/Log.h"

struct VURLogger::Impl {
  std::once_flag configureOnce;
  mutable std::mutex mu;  // guards fileLogger
  std::shared_ptr<platform::FileLogger> fileLogger;
};

VURLogger::Impl& VURLogger::impl() {
  static Impl* state = new Impl;  // lives until exit: loggers write until the very end
  return *state;
}

void VURLogger::load() {
  ::setenv(kColorSwitchVariable, "YES", 0);  // an existing value is left alone
  sharedInstance().configureLoggers();
}

VURLogger& VURLogger::sharedInstance() {
  static VURLogger* shared = new VURLogger;
  return *shared;
}

std::shared_ptr<platform::ConsoleLogger> VURLogger::sharedConsoleLogger() {
  static const std::shared_ptr<platform::ConsoleLogger> console = [] {
    auto logger = std::make_shared<platform::ConsoleLogger>();
    const char* colors = std::getenv(kColorSwitchVariable);
    logger->setColorsEnabled(colors != nullptr && std::strcmp(colors, "YES") == 0 && ::isatty(STDERR_FILENO) == 1);
    logger->setForegroundColor(platform::kLogFlagError, 255, 44, 56);
    logger->setForegroundColor(platform::kLogFlagWarning, 188, 124, 72);
    logger->setForegroundColor(platform::kLogFlagInfo, 65, 204, 69);
    logger->setForegroundColor(platform::kLogFlagDebug, 102, 102, 102);
    logger->setForegroundColor(platform::kLogFlagVerbose, 204, 204, 204);
    return logger;
  }();
  return console;
}

void VURLogger::configureLoggers() {
  std::call_once(impl().configureOnce, [this] {
    std::shared_ptr<platform::FileLogger> file;
    if (auto folder = KySetting::logsPath()) {
      platform::FileLogger::Options options;
      options.directory = *folder;
      options.fileNamePrefix = platform::Bundle::main().identifier();
      options.rollingFrequencySeconds = 86400.0;
      options.maximumFileSizeBytes = 1024 * 1024;
      options.maximumNumberOfLogFiles = 5;
      file = std::make_shared<platform::FileLogger>(std::move(options));
      file->setFormatter(std::make_shared<VURLogFileFormatter>());
      setFileLogger(file);
    }
    auto& log = platform::Log::shared();
    log.addLogger(sharedConsoleLogger());
    if (file) log.addLogger(file);
  });
}

std::shared_ptr<platform::FileLogger> VURLogger::fileLogger() const {
  std::lock_guard<std::mutex> lock(impl().mu);
  return impl().fileLogger;
}

void VURLogger::setFileLogger(std::shared_ptr<platform::FileLogger> logger) {
  std::lock_guard<std::mutex> lock(impl().mu);
  impl().fileLogger = std::move(logger);
}

std::uint64_t VURLogger::logLevel() { return platform::Log::levelMask(); }

void VURLogger::setLogLevel(std::uint64_t mask) { platform::Log::setLevelMask(mask); }
