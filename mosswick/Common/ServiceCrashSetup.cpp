#include "mosswick/Common/ServiceCrashSetup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "Lumarch/Common/KyDeviceHelper.h"
#include "Lumarch/Common/KyLogger.h"
#include "crashreporter/CrashReporter.h"
#include "crashreporter/FenlowSettings.h"
#include "crashreporter/FenlowSigHandler.h"
#include "platform/system/Bundle.h"
#include "platform/system/FileLogger.h"
#include "platform/system/SearchPaths.h"

namespace {

// Filled before the reporter is installed and never changed while it may run; the crash handler only reads them.
char gMetricsPath[4096];
char gVersion[256];
std::size_t gVersionLength = 0;

void copyInto(char* dst, std::size_t size, const std::string& s) {
  const std::size_t n = std::min(size - 1, s.size());
  std::memcpy(dst, s.data(), n);
  dst[n] = '\0';
}

}  // namespace

std::string KyServiceCrashMetricsFile() {
  return ".fenlow/" + platform::Bundle::main().identifier() + "/crash_metrics.txt";
}

void KyServicePrepareCrashMetrics(const std::filesystem::path& documents, const std::string& shortVersion) {
  const auto path = documents.empty() ? std::string() : (documents / KyServiceCrashMetricsFile()).string();
  copyInto(gMetricsPath, sizeof(gMetricsPath), path.size() < sizeof(gMetricsPath) ? path : std::string());
  copyInto(gVersion, sizeof(gVersion), shortVersion);
  gVersionLength = std::strlen(gVersion);
}

long KyServiceCrashCallback() {
  if (gMetricsPath[0] == '\0') return 0;
  const int fd = ::open(gMetricsPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return 0;  // no folder for it: the record still gets the log tail
  std::size_t done = 0;
  while (done < gVersionLength) {
    const ssize_t n = ::write(fd, gVersion + done, gVersionLength - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return 0;
}

void KyServiceInitCrashAnalyser() {
  static std::once_flag once;
  std::call_once(once, [] {
    const platform::Bundle& bundle = platform::Bundle::main();
    KyServicePrepareCrashMetrics(platform::SearchPaths::directory(platform::SearchPathDirectory::kDocuments).value_or(""),
                                 bundle.shortVersion());
    FenlowSettings settings;
    FenlowBundleInfo info = FenlowBundleInfo::fromRunningProcess();
    info.identifier = bundle.identifier();
    info.version = bundle.buildVersion();
    info.shortVersion = bundle.shortVersion();
    info.resourcePath = bundle.resourcePath().string();
    settings.bundle = std::move(info);
    CrashReporter::configure(std::move(settings));  // false when something made the reporter already

    auto& reporter = CrashReporter::sharedInstance();
    reporter.setBundleVer(bundle.shortVersion() + "." + bundle.buildVersion());
    reporter.installWithAppkey(bundle.identifier());
    reporter.enableLog(true);
    reporter.setEnableSymbolicateInProcess(true);
    reporter.setChannel("test");
    if (auto udid = KyDeviceHelper::UDID()) reporter.setDeviceId(*udid);
    if (auto logger = KyLogger::fileLogger())
      if (auto path = logger->currentLogFilePath()) reporter.setAttachLogFile(path->string());
    exp_call_back_func = &KyServiceCrashCallback;
  });
}
