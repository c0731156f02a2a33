#pragma once
// The crash reporter's set-up at launch. The shell calls KySetupCrashReporter() once, after the window is up and
// the loggers are configured. It hands the program's identity to the reporter and prepares what a crash needs:
// the current log file, whose tail the reporter attaches to the crash record, and the SSDB server's process id,
// which the reporter stops so that no server outlives a crashed program. Both are prepared here, in ordinary
// threads, because the crash handler may only copy what is ready (it runs inside a signal handler).
//
// Records are kept in the container shared with the face service (KyCrashStorageRoot(), under $XDG_DATA_HOME), the
// service's beside the program's, and sent only to the service the service settings name (KyServiceSettings:
// "crashReportEndpoint" with its two keys); without it nothing leaves the machine.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "crashreporter/FenlowSettings.h"

namespace platform {
class Bundle;
class Logger;
}  // namespace platform
class KyServiceSettings;

// The folder under which the program and the face service keep their crash records (each in
// ".fenlow/<bundle id>/"): the shared app-group container; nothing without one.
std::optional<std::filesystem::path> KyCrashStorageRoot();

// The reporter's settings for this program: the identity of `bundle`, the endpoint, keys and trust anchors of
// `services` (no endpoint unless configured) and the storage root `storageRoot`.
FenlowSettings KyCrashReporterSettings(const platform::Bundle& bundle, const KyServiceSettings& services,
                                       const std::filesystem::path& storageRoot);

// Longest tail of a log file handed to the crash reporter, in characters.
inline constexpr std::size_t KyCrashLogTailCharacters = 10240;

// ".fenlow/<bundle identifier>/crash_metrics.txt", formed when the program is loaded. Read by nothing at present.
extern const std::string KyCrashMetricsPath;

// Sets the reporter up once per process (later calls do nothing).
void KySetupCrashReporter();

// The application's activation changed (main thread): becoming active lets the crash module query its strategy
// again once a day has passed; leaving the active state saves its records. Nothing while the state stays the same
// or before KySetupCrashReporter() has run (the reporter is not made here).
void KyCrashApplicationActiveChanged(bool wasActive, bool isActive);

// The reporter's crash callback: runs inside the crash handler, so it is async-signal-safe and does nothing itself
// (the reporter attaches the prepared log tail and stops the prepared process). Returns 0.
long KyCrashCallback();

// The last 10,240 characters (UTF-8) of the current file of the last installed logger, the whole text when
// shorter; nothing when that logger is not a file logger, has no file yet or the file cannot be read. Not for the
// crash handler.
std::optional<std::string> KyCurrentLogTail();

// The same for one given logger.
std::optional<std::string> KyLogTail(const std::shared_ptr<platform::Logger>& logger);

// "<short version>.<build>" of a bundle, the version the reporter is told.
std::string KyCrashBundleVersion(const platform::Bundle& bundle);
