#pragma once
// The crash reporter's front object: the one way the program and the face service use it. Installed once per
// process at launch; captures fatal signals and uncaught C++ exceptions, keeps each crash as a record with its
// crash log in ".fenlow/<bundle id>/", and sends stored records at the next start, plus strategy queries and daily
// user information, to the configured crash-report service.
//
// Launch order (what the application's set-up does):
//   CrashReporter::configure(settings)          endpoint, DES keys, trust anchors, storage root, bundle values
//   auto& r = CrashReporter::sharedInstance();
//   r.setBundleVer("2.1.345"); r.installWithAppkey(bundle id); r.enableLog(true);
//   r.setEnableSymbolicateInProcess(true); r.setChannel("test"); r.setDeviceId(device identity);
//   r.setAttachLogFile(current log file)        prepared beforehand: its tail goes with a crash record
//   r.setCrashStopProcess(ssdb pid)             prepared beforehand: sent SIGTERM after a crash is recorded
//   exp_call_back_func = ...                    optional; runs inside the crash handler: async-signal-safe only
// and, as the application becomes active or inactive: applicationWillBecomeActive() / ...WillResignActive().
//
// Nothing of the above reads files or writes logs inside the crash handler: the log tail and the child's process
// id are prepared beforehand, so the handler only copies. Safe from any thread.
#include <sys/types.h>

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "crashreporter/FenlowCrashData.h"
#include "crashreporter/FenlowSettings.h"
#include "crashreporter/FenlowSigHandler.h"

namespace fenlow {
class FenlowRuntime;
}

// Owns nothing: every call goes to the runtime it was made over (the process-wide one for sharedInstance()), which
// owns the model, the storage, the handlers and the senders. Failures never throw: a bool answers false (after a
// log line when logging is on) and nothing changes; the getters answer empty when there is no current crash.
// Installation is process-wide (the signal actions): at most one installed reporter per process, whichever
// runtime it uses.
class CrashReporter {
 public:
  // Settings for the shared reporter; false (and ignored) once the reporter exists.
  static bool configure(FenlowSettings settings);
  static CrashReporter& sharedInstance();
  // A reporter over a runtime of its own (tests, tools); the runtime must outlive it.
  explicit CrashReporter(fenlow::FenlowRuntime& runtime);

  // Installs once per process: false for a blank key or when installed already. Stored crashes of earlier runs are
  // completed into records and, when there are any, uploaded.
  bool installWithAppkey(const std::string& appKey);
  void uninstall();
  bool isInstalled() const;
  bool resetDBPath(const std::string& folder);

  // Ignored for empty values (and, for the ids, for the current value).
  void setBundleId(const std::string& id);
  void setBundleVer(const std::string& version);
  void setChannel(const std::string& channel);
  void setUserId(const std::string& userId);
  void setDeviceId(const std::string& deviceId);

  void enableLog(bool on);
  void setEnableSymbolicateInProcess(bool on);
  void setUserMachHandler(bool on);
  void setExpMergeUpload(bool on);
  bool isLastCloseByCrash();
  bool setExcludeShortName(std::vector<std::string> names);
  bool setIncludeShortName(std::vector<std::string> names);
  bool setLastCloseByIncludExclued(bool on);

  std::optional<FenlowException> getCurrentException();
  std::string getCrashLog();
  std::string getCrashStack();
  std::string getCrashType();

  void addSessionEvent(const std::string& event);
  void setUserData(const std::string& key, const std::string& value);
  void setAttachLog(const std::optional<std::string>& text);
  void setScene(unsigned long scene);
  void addSceneValue(const std::string& value, const std::string& key);

  // Linux additions, prepared beforehand for the crash handler (see above). An empty path / 0 clears them.
  void setAttachLogFile(const std::string& path);
  void setCrashStopProcess(pid_t pid);
  // The application's activation changes (the platform's become-active / resign-active notifications).
  void applicationWillBecomeActive();
  void applicationWillResignActive();

  bool expExist();
  bool checkAndUpload();
  bool checkSignalHandler();
  bool checkNSExceptionHandler();
  bool enableSignalHandlerCheckable(bool on);
  void enableNSExceptionReporter(bool on);
  void enableSignalErrorReporter(bool on);

  // Records a caught exception (its stack: the caller's, as C++ exceptions carry none); the process goes on.
  void reportException(const std::exception& e, const std::optional<std::string>& message);
  void reportException(const FenlowException& e, const std::optional<std::string>& message);
  void reportError(const std::string& name, const std::string& reason, const std::string& callStack,
                   const std::optional<std::string>& threadScenes);
  void reportError(const std::string& error, const std::string& log);
  void reportUnityExceptionWithName(const std::string& name, const std::string& reason, const std::string& stack);

  std::string sdkVersion();
  std::string deviceIdentifier();
  void enableBlockMonitor(bool, bool) {}
  void startBlockMonitor() {}
  void stopBlockMonitor() {}
  bool checkBlockDataExistAndReport() { return false; }
  // Throws std::out_of_range (reads index 2 of a one-element vector), for trying the reporter out.
  void testThrowNSException();

 private:
  fenlow::FenlowRuntime& runtime_;
};
