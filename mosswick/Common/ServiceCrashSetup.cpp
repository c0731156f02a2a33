#include "mosswick/Common/ServiceCrashSetup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "Lumarch/Common/KyDeviceHelper.h"
#include "Lumarch/Common/KyGroupsPathHelper.h"
#include "Lumarch/Common/KyLogger.h"
#include "Lumarch/Common/KyServiceSettings.h"
#include "crashreporter/CrashReporter.h"
#include "crashreporter/FenlowModelBase.h"
#include "crashreporter/FenlowSettings.h"
#include "crashreporter/FenlowSigHandler.h"
#include "platform/data/UserDefaults.h"
#include "platform/system/Bundle.h"
#include "platform/system/FileLogger.h"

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

void KyServicePrepareCrashMetrics(const std::filesystem::path& storageRoot, const std::string& shortVersion) {
  const auto path = storageRoot.empty() ? std::string() : (storageRoot / KyServiceCrashMetricsFile()).string();
  copyInto(gMetricsPath, sizeof(gMetricsPath), path.size() < sizeof(gMetricsPath) ? path : std::string());
  copyInto(gVersion, sizeof(gVersion), shortVersion);
  gVersionLength = std::strlen(gVersion);
}

long KyServiceCrashCallback() {
  if (gMetricsPath[0] == '\0') return 0;
  const int fd = ::open(gMetricsPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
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
    // Records live in the shared container beside the program's (its log archive takes both); older versions
    // wrote to Documents.
    const std::filesystem::path root = KyGroupsPathHelper::groupsBaseURL().value_or(std::filesystem::path());
    if (!root.empty()) fenlowMoveLegacyStorage(bundle.identifier(), root);
    KyServicePrepareCrashMetrics(root, bundle.shortVersion());
    FenlowSettings settings;
    FenlowBundleInfo info = FenlowBundleInfo::fromRunningProcess();
    info.identifier = bundle.identifier();
    info.version = bundle.buildVersion();
    info.shortVersion = bundle.shortVersion();
    info.resourcePath = bundle.resourcePath().string();
    settings.bundle = std::move(info);
    // Sent only to the service the program's service settings name; none by default.
    const KyServiceSettings::CrashService crash = KyServiceSettings::sharedInstance().crashService();
    settings.endpoint = crash.endpoint;
    if (!crash.endpoint.empty()) {
      settings.requestKey = crash.requestKey;
      settings.replyKey = crash.replyKey;
    }
    settings.caFile = crash.trustAnchorsFile;
    settings.storageRoot = root;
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
