#include "platform/system/FileLogger.h"

#include <errno.h>

#include "platform/system/LogFormatters.h"
#include "platform/system/internal/LogSink.h"
#include "platform/system/internal/RollingFileSink.h"

namespace platform {

namespace {

std::shared_ptr<internal::LogSinkHandle> makeSink(FileLogger::Options o) {
  internal::RollingFileOptions r;
  r.directory = std::move(o.directory);
  r.prefix = o.fileNamePrefix.empty() ? std::string(program_invocation_short_name) : std::move(o.fileNamePrefix);
  r.rollingFrequencySeconds = o.rollingFrequencySeconds;
  r.maximumFileSizeBytes = o.maximumFileSizeBytes;
  r.maximumNumberOfLogFiles = o.maximumNumberOfLogFiles;
  r.diskQuotaBytes = o.diskQuotaBytes;
  r.clock = std::move(o.clock);
  r.timeZone = std::move(o.timeZone);
  auto handle = std::make_shared<internal::LogSinkHandle>();
  handle->sink = std::make_shared<internal::RollingFileSink>(std::move(r));
  return handle;
}

}  // namespace

FileLogger::FileLogger(Options options)
    : Logger(makeSink(std::move(options)), std::make_shared<DefaultLogFormatter>()),
      rolling_(static_cast<internal::RollingFileSink*>(sink().sink.get())) {}

FileLogger::~FileLogger() = default;

std::vector<std::filesystem::path> FileLogger::logFilePaths() const { return rolling_->logFiles(); }

std::optional<std::filesystem::path> FileLogger::currentLogFilePath() const { return rolling_->currentFile(); }

void FileLogger::setCurrentFileHandler(std::function<void(const std::filesystem::path&)> handler) {
  rolling_->setFileOpenedHandler(std::move(handler));
}

}  // namespace platform
