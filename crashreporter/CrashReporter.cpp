/*
 * Puts the public interface over a runtime that holds all the working state. Setters change the
 * model's facts or pass straight to the crash handler, crash data or module. Reports become a
 * CaughtError, which fills the runtime's crash data, and the crash getters read that same data
 * back. The only state kept here is the process-wide installed flag and its lock: installing sets
 * the flag, turns leftovers of earlier runs into records, enables the module and then uploads,
 * while reports made without the flag are dropped with a log line.
 */
#include "crashreporter/CrashReporter.h"

#include <atomic>
#include <cxxabi.h>
#include <mutex>
#include <typeinfo>

#include "crashreporter/CaughtError.h"
#include "crashreporter/FenlowCrashHandler.h"
#include "crashreporter/FenlowCrashModule.h"
#include "crashreporter/FenlowDeviceUtil.h"
#include "crashreporter/FenlowFilePersistHandler.h"
#include "crashreporter/FenlowLog.h"
#include "crashreporter/FenlowModelBase.h"
#include "crashreporter/FenlowStackCollector.h"
#include "crashreporter/FenlowUploadHandlers.h"
#include "crashreporter/internal/CrashState.h"
#include "crashreporter/internal/FenlowClock.h"
#include "crashreporter/internal/FenlowRuntime.h"
#include "crashreporter/internal/FenlowText.h"
#include "crashreporter/internal/ThreadCaptureEngine.h"

namespace {

std::mutex gFacadeMu;             // the facade's lock around install and uninstall
// Atomic because the report calls read it without the lock. It belongs to the process, not to an
// object: a second CrashReporter over another runtime sees it set too.
std::atomic<bool> gInstalled{false};

// Gives a readable type name, such as "std::out_of_range" for "St12out_of_range". When demangling
// fails the raw name is returned. The buffer comes from malloc, hence the free, which accepts
// null.
std::string demangled(const char* name) {
  int status = 0;
  char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = status == 0 && d ? d : name;
  std::free(d);
  return out;
}

}  // namespace

bool CrashReporter::configure(FenlowSettings settings) {
  return fenlow::FenlowRuntime::configureShared(std::move(settings));
}

CrashReporter& CrashReporter::sharedInstance() {
  // Created on the first call, which is also when the shared runtime is asked for, so settings
  // have to be configured earlier. It is never deleted, so calls made from static destructors at
  // exit still find it.
  static CrashReporter* r = new CrashReporter(fenlow::FenlowRuntime::shared());  // lives for the process
  return *r;
}

CrashReporter::CrashReporter(fenlow::FenlowRuntime& runtime) : runtime_(runtime) {}

bool CrashReporter::isInstalled() const { return gInstalled.load(); }

bool CrashReporter::installWithAppkey(const std::string& appKey) {
  // Trimming serves this test only; a key with outer spaces is stored as given.
  if (fenlow::trimWhitespace(appKey).empty()) return false;
  auto& model = runtime_.model();
  model.update([&](FenlowModelFacts& m) { m.appId = appKey; });
  model.checkVer();
  const FenlowModelFacts m = model.facts();
  FENLOG_WORKFLOW("init sdk[%s] with appid[%s] in the bundle [%s] on the device[%s, %s]", m.sdkVersion.c_str(),
                  appKey.c_str(), m.bundleId.c_str(), m.hardwareModel.c_str(), m.osVer.c_str());
  if (gInstalled.load()) {
    FENLOG_WARN("sdk has been initialized");
    return false;
  }
  gInstalled.store(true);
  // A new start time for each successful install, including one after uninstall().
  model.update([](FenlowModelFacts& f) { f.startTime = fenlow::nowMs(); });
  // Crashes of earlier runs were left as raw files by the crash handler: they become records now.
  runtime_.crashHandler().completePendingCrashes();
  {
    // The same lock is held by uninstall(), so enabling and disabling the module cannot overlap.
    // The mutex is not recursive: nothing called under it may install or uninstall.
    std::lock_guard<std::mutex> lock(gFacadeMu);
    runtime_.module().enableModule();
  }
  // Asked after the pending crashes were completed, so a crash of the previous run is counted and
  // goes out at this start. The upload's result does not affect the return value.
  if (expExist()) runtime_.crashUploader().uploadCrashes();
  return true;
}

void CrashReporter::uninstall() {
  std::lock_guard<std::mutex> lock(gFacadeMu);
  if (!gInstalled.load()) {
    FENLOG_WARN("crash reporter already uninstalled.");
    return;
  }
  FENLOG_INFO("crash reporter uninstalling...");
  runtime_.module().disableModule();
  // Cleared only after the module is disabled; from here on reports are refused and a new install
  // is possible.
  gInstalled.store(false);
}

bool CrashReporter::resetDBPath(const std::string& folder) {
  runtime_.model().resetBundlePath(folder);
  const bool ok = runtime_.storage().changeDbPath(folder);
  // Crash-time state follows the storage only when the change succeeded, and takes the folder the
  // storage reports rather than the argument. After a failure it keeps the former folder.
  if (ok) fenlow::crashstate::setFolder(runtime_.storage().folderPath().string());
  return ok;
}

void CrashReporter::setBundleId(const std::string& id) {
  if (!id.empty()) runtime_.model().update([&](FenlowModelFacts& m) { m.bundleId = id; });
}

void CrashReporter::setBundleVer(const std::string& version) {
  if (version.empty()) return;
  runtime_.model().update([&](FenlowModelFacts& m) { m.appVersion = version; });
  // The version check depends on the value just stored, so it is repeated after each change.
  runtime_.model().checkVer();
}

void CrashReporter::setChannel(const std::string& channel) {
  if (!channel.empty()) runtime_.model().update([&](FenlowModelFacts& m) { m.channel = channel; });
}

void CrashReporter::setUserId(const std::string& userId) {
  // Dropping the current id matters beyond saving work: past this line every call inserts a
  // user-change summary, so a repeated id would add another.
  if (userId.empty() || userId == runtime_.model().facts().userid) return;
  runtime_.model().update([&](FenlowModelFacts& m) { m.userid = userId; });
  runtime_.module().insertUserChangeSm();
}

void CrashReporter::setDeviceId(const std::string& deviceId) {
  if (deviceId.empty() || deviceId == runtime_.model().facts().openudid) return;
  // The device id is kept in the model as `openudid`, which deviceIdentifier() returns. As with
  // the user id, an unchanged value must stop here or it would count as a user change.
  runtime_.model().update([&](FenlowModelFacts& m) { m.openudid = deviceId; });
  runtime_.module().insertUserChangeSm();
}

void CrashReporter::enableLog(bool on) { fenlow_LogLevel.store(on ? 5 : 0); }

void CrashReporter::setEnableSymbolicateInProcess(bool on) {
  FenlowStackCollector::sharedInstance().setNeedSymbol(on);
  // Publishes the handler's snapshot again once the collector has the new choice; the order
  // matters, as a snapshot taken first would precede the change.
  runtime_.crashHandler().publishSnapshot();
}

void CrashReporter::setUserMachHandler(bool on) { runtime_.crashHandler().setUserMachHandler(on); }
void CrashReporter::setExpMergeUpload(bool on) { runtime_.crashHandler().setExpMergeUpload(on); }
bool CrashReporter::isLastCloseByCrash() { return runtime_.crashHandler().isLastCloseByCrash(); }

// The answer is true for any list, so it tells the caller nothing about the names. The same holds
// for the two setters below.
bool CrashReporter::setExcludeShortName(std::vector<std::string> names) {
  runtime_.crashHandler().setExcludeShortNames(std::move(names));
  return true;
}

bool CrashReporter::setIncludeShortName(std::vector<std::string> names) {
  runtime_.crashHandler().setIncludeShortNames(std::move(names));
  return true;
}

bool CrashReporter::setLastCloseByIncludExclued(bool on) {
  runtime_.crashHandler().setEnableLastCloseRecord(on);
  return true;
}

// These four read the runtime's live crash data, so they describe the latest report until the next
// one resets it.
std::optional<FenlowException> CrashReporter::getCurrentException() { return runtime_.crashData().exp; }
std::string CrashReporter::getCrashLog() { return runtime_.crashData().crashlog; }
std::string CrashReporter::getCrashStack() { return runtime_.crashData().crashStack(); }
std::string CrashReporter::getCrashType() { return runtime_.crashData().type; }

void CrashReporter::addSessionEvent(const std::string& event) { runtime_.crashData().appendSessionEvent(event); }

void CrashReporter::setUserData(const std::string& key, const std::string& value) {
  runtime_.crashData().addUserMapData(key, value);
}

void CrashReporter::setAttachLog(const std::optional<std::string>& text) {
  // No value leaves the earlier text in place; an empty string is passed on as a new text.
  if (text) runtime_.crashHandler().setAttachLog(*text);
}

void CrashReporter::setScene(unsigned long scene) { runtime_.crashData().setScene(scene); }

void CrashReporter::addSceneValue(const std::string& value, const std::string& key) {
  runtime_.crashData().addSceneValue(value, key);
}

void CrashReporter::setAttachLogFile(const std::string& path) {
  // The crash state is prepared before the path is stored in it. Neither step looks at the
  // installed flag, so this may be called before installing.
  fenlow::crashstate::prepare();
  fenlow::crashstate::setLogFile(path);
}

void CrashReporter::setCrashStopProcess(pid_t pid) { fenlow::crashstate::setStopPid(pid); }

void CrashReporter::applicationWillBecomeActive() { runtime_.module().appResumed(); }
void CrashReporter::applicationWillResignActive() { runtime_.module().appEnterBackground(); }

bool CrashReporter::expExist() { return runtime_.crashUploader().expExist(); }

// False also when there is nothing stored, so it does not by itself mean a failed upload.
bool CrashReporter::checkAndUpload() { return expExist() ? runtime_.crashUploader().uploadCrashes() : false; }

bool CrashReporter::checkSignalHandler() { return FenlowSigHandler::sharedInstance().checkHandler(); }
bool CrashReporter::checkNSExceptionHandler() { return FenlowNSExpHandler::sharedInstance().checkHandler(); }

bool CrashReporter::enableSignalHandlerCheckable(bool on) {
  // Goes to the exception handler object, not to FenlowSigHandler, despite the name.
  return FenlowNSExpHandler::sharedInstance().enableSignalHandlerCheck(on);
}

void CrashReporter::enableNSExceptionReporter(bool on) { FenlowNSExpHandler::sharedInstance().enableHandler(on); }
void CrashReporter::enableSignalErrorReporter(bool on) { FenlowSigHandler::sharedInstance().enableHandler(on); }

void CrashReporter::reportException(const std::exception& e, const std::optional<std::string>& message) {
  FenlowException x;
  // std::exception is polymorphic, so typeid through the reference yields the thrown object's own
  // type, not the base.
  x.name = demangled(typeid(e).name());
  x.reason = e.what();
  std::uintptr_t frames[fenlow::capture::kMaxFrames];
  fenlow::capture::prepareCapture();
  // The stack is taken here, at the place of the report, because the one at the throw is already
  // unwound. `n` is how many entries were filled, and only those are copied; callStackSymbols
  // stays empty.
  const int n = fenlow::capture::unwindHere(frames, fenlow::capture::kMaxFrames, 0);
  x.returnAddresses.assign(frames, frames + n);
  // Resolves to the FenlowException overload below, which checks the installed flag; before
  // installing, the frames gathered here are simply dropped.
  reportException(x, message);
}

void CrashReporter::reportException(const FenlowException& e, const std::optional<std::string>& message) {
  if (!gInstalled.load()) {
    FENLOG_PLAIN("The sdk has not been initilized");
    return;
  }
  FENLOG_INFO("Report an NSException: \n {\n%s : %s \nRetrace Stack: \n%s \nTrace Stack: \n%s \n}", e.name.c_str(),
              e.reason.c_str(), "", "");
  // The object lives until the end of this statement, which is long enough: throwException() fills
  // and hands over the record before it returns.
  CaughtError::errorWithNSException(e, message)->throwException(runtime_);
}

void CrashReporter::reportError(const std::string& name, const std::string& reason, const std::string& callStack,
                                const std::optional<std::string>& threadScenes) {
  if (!gInstalled.load()) {
    FENLOG_PLAIN("The sdk has not been initilized");
    return;
  }
  FENLOG_INFO("Report an Error: \n { \n%s : %s \nTrace Stack: \n%s  \n}", name.c_str(), reason.c_str(),
              callStack.c_str());
  // Without `threadScenes` every thread is walked for the crash log; with it the walk is skipped.
  CaughtError::errorWithName(name, reason, callStack, threadScenes)->throwException(runtime_);
}

// Writes both texts to the log only. Unlike the overload above it makes no CaughtError, so no
// record is stored and the crash getters keep their values.
void CrashReporter::reportError(const std::string& error, const std::string& log) {
  if (!gInstalled.load()) {
    FENLOG_PLAIN("The sdk has not been initilized");
    return;
  }
  fenlow::logLine(fenlow::LogKind::Plain, "Report an Error: \n { \n" + error + " \n " + log + " \n}");
}

void CrashReporter::reportUnityExceptionWithName(const std::string&, const std::string&, const std::string&) {
  FENLOG_PLAIN("The method has not implementated!");
}

std::string CrashReporter::sdkVersion() { return runtime_.model().facts().sdkVersion; }
std::string CrashReporter::deviceIdentifier() { return runtime_.model().facts().openudid; }

void CrashReporter::testThrowNSException() {
  FENLOG_PLAIN("[Test] sdk will throw an NSRangeException for test");
  // Index 2 is past the single element, so at() throws. Nothing here catches it: unless a caller
  // does, it ends in std::terminate.
  std::vector<int> one{1};
  (void)one.at(2);
}
