#include "Lumarch/Components/Launch/KyCrashSetup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "Lumarch/Common/KyDeviceHelper.h"
#include "Lumarch/Common/KyGroupsPathHelper.h"
#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KyLogger.h"
#include "Lumarch/Common/KyServiceSettings.h"
#include "Lumarch/Common/KyStartupTimeMonitor.h"
#include "Lumarch/Common/KyUserDefaults.h"
#include "Lumarch/Common/VURLogger.h"
#include "Lumarch/Components/Launch/KyKeychainSecretStore.h"
#include "Lumarch/Components/SSDB/SSDBManager.h"
#include "crashreporter/CrashReporter.h"
#include "crashreporter/FenlowModelBase.h"
#include "crashreporter/FenlowSettings.h"
#include "crashreporter/FenlowSigHandler.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/Process.h"
#include "platform/security/Keychain.h"
#include "platform/system/Bundle.h"
#include "platform/system/FileLogger.h"
#include "platform/system/Log.h"

const std::string KyCrashMetricsPath = ".fenlow/" + platform::Bundle::main().identifier() + "/crash_metrics.txt";

namespace {

// A UTF-8 character takes at most 4 bytes: this many bytes from the end always hold the tail.
constexpr off_t kTailBytes = static_cast<off_t>(KyCrashLogTailCharacters) * 4;

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::optional<std::string> readTail(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  const off_t start = st.st_size > kTailBytes ? st.st_size - kTailBytes : 0;
  std::string bytes(static_cast<std::size_t>(st.st_size - start), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, start + static_cast<off_t>(got));
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;  // shrank meanwhile
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);

  // Walk back over whole characters; a sequence cut by the start of the window is not one of them.
  std::size_t count = 0;
  std::size_t pos = bytes.size();
  while (pos > 0 && count < KyCrashLogTailCharacters) {
    std::size_t lead = pos - 1;
    while (lead > 0 && isContinuationByte(bytes[lead])) --lead;
    if (isContinuationByte(bytes[lead])) break;  // only a cut sequence is left
    pos = lead;
    ++count;
  }
  return bytes.substr(pos);
}

// The file logger installed last: the app-group logger once KyLogger::config() has made one, else the
// application's own.
std::shared_ptr<platform::FileLogger> lastFileLogger() {
  if (auto logger = KyLogger::fileLogger()) return logger;
  return VURLogger::sharedInstance().fileLogger();
}

// The current file of a file logger, once a line has reached it.
std::optional<std::filesystem::path> currentLogFile(const std::shared_ptr<platform::FileLogger>& logger) {
  if (!logger) return std::nullopt;
  if (auto path = logger->currentLogFilePath()) return path;
  platform::Log::shared().flush(std::chrono::seconds(1));
  return logger->currentLogFilePath();
}

}  // namespace

std::optional<std::filesystem::path> KyCrashStorageRoot() { return KyGroupsPathHelper::groupsBaseURL(); }

FenlowSettings KyCrashReporterSettings(const platform::Bundle& bundle, const KyServiceSettings& services,
                                       const std::filesystem::path& storageRoot) {
  FenlowSettings settings;
  FenlowBundleInfo info = FenlowBundleInfo::fromRunningProcess();
  info.identifier = bundle.identifier();
  info.version = bundle.buildVersion();
  info.shortVersion = bundle.shortVersion();
  info.resourcePath = bundle.resourcePath().string();
  settings.bundle = std::move(info);
  const KyServiceSettings::CrashService crash = services.crashService();
  settings.endpoint = crash.endpoint;
  if (!crash.endpoint.empty()) {
    settings.requestKey = crash.requestKey;
    settings.replyKey = crash.replyKey;
  }
  settings.caFile = crash.trustAnchorsFile;
  settings.storageRoot = storageRoot;
  return settings;
}

std::string KyCrashBundleVersion(const platform::Bundle& bundle) {
  return bundle.shortVersion() + "." + bundle.buildVersion();
}

std::optional<std::string> KyLogTail(const std::shared_ptr<platform::Logger>& logger) {
  const auto file = std::dynamic_pointer_cast<platform::FileLogger>(logger);
  if (!file) return std::nullopt;
  const auto path = file->currentLogFilePath();
  if (!path) return std::nullopt;
  return readTail(*path);
}

std::optional<std::string> KyCurrentLogTail() { return KyLogTail(lastFileLogger()); }

long KyCrashCallback() { return 0; }

namespace {
std::atomic<bool> crashReporterSetUp{false};
}  // namespace

void KyCrashApplicationActiveChanged(bool wasActive, bool isActive) {
  if (wasActive == isActive || !crashReporterSetUp.load()) return;
  auto& reporter = CrashReporter::sharedInstance();
  if (wasActive) reporter.applicationWillResignActive();
  if (isActive) reporter.applicationWillBecomeActive();
}

void KySetupCrashReporter() {
  static std::once_flag once;
  std::call_once(once, [] {
    const platform::Bundle& bundle = platform::Bundle::main();
    const auto root = KyCrashStorageRoot();
    if (root) fenlowMoveLegacyStorage(bundle.identifier(), *root);  // out of Documents, where older versions wrote
    FenlowSettings settings =
        KyCrashReporterSettings(bundle, KyServiceSettings::sharedInstance(), root.value_or(std::filesystem::path()));
    // The reporter's identifiers and keys live in the user's keychain, not only for this run.
    settings.secretStore = std::make_shared<KyKeychainSecretStore>(platform::security::Keychain::shared());
    if (settings.endpoint.empty()) KyLogInfo("No crash-report service configured: crash records stay on this machine");
    CrashReporter::configure(std::move(settings));  // false when something made the reporter already

    auto& reporter = CrashReporter::sharedInstance();
    reporter.setBundleVer(KyCrashBundleVersion(bundle));
    reporter.installWithAppkey(bundle.identifier());
    reporter.enableLog(true);
    reporter.setEnableSymbolicateInProcess(true);
    reporter.setChannel("test");
    if (auto udid = KyDeviceHelper::UDID()) reporter.setDeviceId(*udid);

    // The handler reads the file's tail itself; it keeps the file open from here on.
    KyLogDebug("Crash reporter set up, version %s", KyCrashBundleVersion(bundle).c_str());
    // A crash record carries the tail of the file being written, so the handler follows the log as it rolls.
    const auto logger = lastFileLogger();
    if (logger)
      logger->setCurrentFileHandler([](const std::filesystem::path& p) {
        CrashReporter::sharedInstance().setAttachLogFile(p.string());
      });
    if (auto path = currentLogFile(logger)) reporter.setAttachLogFile(path->string());

    // The server's process id follows every launch and exit. The observer may run on another thread at once, so
    // the current id is only taken when no report has come in since. The server starts once the first window is
    // painted, and so is the manager (it writes its configuration) made then: the first paint does not wait for it.
    KyStartupTimeMonitor::sharedMonitor().runAfterLaunch([] {
      struct Pid {
        std::mutex mu;
        bool reported = false;
      };
      static Pid pidState;
      auto& manager = SSDBManager::sharedInstance();
      manager.setProcessIdObserver([](pid_t pid) {
        std::lock_guard lock(pidState.mu);
        pidState.reported = true;
        CrashReporter::sharedInstance().setCrashStopProcess(pid);
      });
      const auto task = manager.task();
      const pid_t current = task ? task->processIdentifier() : 0;
      std::lock_guard lock(pidState.mu);
      if (!pidState.reported) CrashReporter::sharedInstance().setCrashStopProcess(current);
    });

    exp_call_back_func = &KyCrashCallback;
    crashReporterSetUp.store(true);
  });
}
