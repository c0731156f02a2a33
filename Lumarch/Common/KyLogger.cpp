#include "Lumarch/Common/KyLogger.h"

#include <mutex>

#include "Lumarch/Common/KyGroupsPathHelper.h"
#include "Lumarch/Common/VURLogger.h"
#include "platform/system/Bundle.h"
#include "platform/system/ConsoleLogger.h"
#include "platform/system/FileLogger.h"
#include "platform/system/Log.h"

namespace {

std::once_flag gConfigOnce;
std::mutex gMu;  // guards gFileLogger
std::shared_ptr<platform::FileLogger> gFileLogger;

}  // namespace

void KyLogger::config() {
  std::call_once(gConfigOnce, [] {
    std::shared_ptr<platform::FileLogger> file;
    if (auto folder = KyGroupsPathHelper::logPathURL()) {
      platform::FileLogger::Options options;  // the back end's defaults: daily, 1 MiB, 5 files, 20 MiB
      options.directory = *folder;
      options.fileNamePrefix = platform::Bundle::main().identifier();
      file = std::make_shared<platform::FileLogger>(std::move(options));
      std::lock_guard<std::mutex> lock(gMu);
      gFileLogger = file;
    }
    auto& log = platform::Log::shared();
    log.addLogger(VURLogger::sharedConsoleLogger());
    if (file) log.addLogger(file);
  });
}

std::shared_ptr<platform::FileLogger> KyLogger::fileLogger() {
  std::lock_guard<std::mutex> lock(gMu);
  return gFileLogger;
}
