#pragma once
// The second log set-up, made once at launch: a file logger in the app-group container's log folder
// (<container>/KyLogs/<bundle identifier>), with the default line layout ("2026/01/31 09:05:03:042  message"),
// rolling daily or at 1 MiB, 5 files within 20 MiB, beside the shared console logger. The face service makes the
// same call, so both processes' logs lie in the same container, each in its own folder. Safe from any thread.
#include <memory>

namespace platform {
class FileLogger;
}

class KyLogger {
 public:
  KyLogger() = delete;

  // Adds the console logger, then the app-group file logger, to the process's log dispatcher. Once per process;
  // without the app-group container only the console logger is added.
  static void config();
  // The file logger config() installed; null before, or without a container.
  static std::shared_ptr<platform::FileLogger> fileLogger();
};
