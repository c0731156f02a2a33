#pragma once
// A logger that writes lines into rolling files in one folder: a new file when the current one is older than the
// rolling frequency or would grow past the size limit, and the oldest files deleted beyond the kept number or the
// folder's quota. File names: "<prefix> <yyyy-MM-dd--HH-mm-ss-SSS>.log" (the moment the file was made, local time);
// other files in the folder are left alone. The folder is made on the first line. A folder or file that cannot be
// written loses its lines, with one complaint on stderr.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/system/Log.h"

namespace platform {

namespace internal {
class RollingFileSink;
}

class FileLogger : public Logger {
 public:
  struct Options {
    std::filesystem::path directory;
    std::string fileNamePrefix;                              // usually the bundle identifier; empty: the process name
    double rollingFrequencySeconds = 86400;                  // 0: never by age
    std::uint64_t maximumFileSizeBytes = 1024 * 1024;        // 0: never by size
    std::size_t maximumNumberOfLogFiles = 5;                 // 0: no limit
    std::uint64_t diskQuotaBytes = 20 * 1024 * 1024;         // 0: no limit
    std::function<Date()> clock;                             // file moments and ages; empty: now. A test hook.
    std::string timeZone;                                    // of file names; empty: local
  };

  // The default formatter is DefaultLogFormatter ("date  message").
  explicit FileLogger(Options options);
  ~FileLogger() override;

  // Our log files in the folder, newest first (for packing them up for support). Safe from any thread.
  std::vector<std::filesystem::path> logFilePaths() const;
  // The file being written, once a line has been.
  std::optional<std::filesystem::path> currentLogFilePath() const;
  // Told the path of every file the logger starts writing from now on (a roll, a replaced deleted file), on the
  // logging thread, before the first line goes into it. The handler must not log. Replaces the previous one.
  void setCurrentFileHandler(std::function<void(const std::filesystem::path&)> handler);

 private:
  internal::RollingFileSink* rolling_;  // owned by the sink handle of the base class
};

}  // namespace platform
