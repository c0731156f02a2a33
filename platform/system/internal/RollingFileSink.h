#pragma once
// The file sink behind FileLogger: writes each line straight to the current log file, starts a new file when the
// current one is too old or would grow past the size limit, and deletes the oldest files beyond the kept number or
// the folder's quota. Runs on the logging thread; the base class's mutex serialises it.
//
// Files: "<prefix> <yyyy-MM-dd--HH-mm-ss-SSS>.log", named after the moment the file was made (local time). Only
// names of that shape with our prefix are ours: other files in the folder are never touched. A file made in the
// same millisecond as an existing one takes the next free millisecond, so names stay unique and in order.
#include <spdlog/sinks/base_sink.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"

namespace platform {
class DateFormatter;
}

namespace platform::internal {

struct RollingFileOptions {
  std::filesystem::path directory;
  std::string prefix;
  double rollingFrequencySeconds = 86400;
  std::uint64_t maximumFileSizeBytes = 1024 * 1024;
  std::size_t maximumNumberOfLogFiles = 5;
  std::uint64_t diskQuotaBytes = 20 * 1024 * 1024;
  std::function<Date()> clock;
  std::string timeZone;
};

class RollingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit RollingFileSink(RollingFileOptions options);
  ~RollingFileSink() override;

  // Our log files, newest first. Safe from any thread.
  std::vector<std::filesystem::path> logFiles() const;
  std::optional<std::filesystem::path> currentFile();
  // Told the path of each file the sink starts writing (on the logging thread, under the sink's lock: it must not
  // log). Replaces the previous handler.
  void setFileOpenedHandler(std::function<void(const std::filesystem::path&)> handler);

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}

 private:
  struct Managed {
    std::filesystem::path path;
    std::string stamp;  // the name's date text; sorts like the moments
  };
  std::vector<Managed> listManaged() const;
  bool openCurrent(bool reuseNewest);
  void closeCurrent();
  void prune();
  void write(const char* data, std::size_t size);
  Date now() const;
  void complain(const std::string& what, int err);
  // A file name's date text and back: in the options' zone through ICU, in the local one without it.
  std::string stampOf(const Date& moment) const;
  std::optional<Date> momentOf(const std::string& stamp) const;

  const RollingFileOptions options_;
  const std::unique_ptr<DateFormatter> names_;  // null for the local zone
  // Below: touched only under the base class's mutex.
  int fd_ = -1;
  std::function<void(const std::filesystem::path&)> opened_;
  std::filesystem::path currentPath_;
  Date currentCreated_;
  std::uint64_t currentSize_ = 0;
  bool complained_ = false;
};

}  // namespace platform::internal
