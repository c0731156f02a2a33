/*
 * Builds the reporter's parts in dependency order, links model and crash-data changes to the crash
 * handler's snapshot, and takes it all down with the workers stopped first. It also keeps the one
 * shared instance behind a mutex and stops its workers when the process exits.
 */
#include "crashreporter/internal/FenlowRuntime.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "crashreporter/FenlowCrashData.h"
#include "crashreporter/FenlowCrashHandler.h"
#include "crashreporter/FenlowCrashModule.h"
#include "crashreporter/FenlowFilePersistHandler.h"
#include "crashreporter/FenlowModelBase.h"
#include "crashreporter/FenlowNetRequest.h"
#include "crashreporter/FenlowReqDataPackage.h"
#include "crashreporter/FenlowUploadHandlers.h"
#include "crashreporter/internal/FenlowDispatcher.h"

namespace fenlow {
namespace {

FenlowRuntime* sharedIfMade();

std::atomic<bool> gExiting{false};

// Runs before the libraries' own exit clean-up (registered after them): stops the workers first, so no request
// is left using a library that exit is tearing down.
void quiesceAtExit() {
  // Set before the wait, so running tasks that ask exiting() can end early within the 3 seconds
  // allowed.
  gExiting.store(true);
  if (FenlowRuntime* r = sharedIfMade()) r->dispatcher().shutdown(std::chrono::milliseconds(3000));
}

std::mutex gSharedMu;  // guards the two below
std::unique_ptr<FenlowSettings> gSharedSettings;
FenlowRuntime* gShared = nullptr;

// Fills in only what the caller left null. It runs before settings_ is initialised because that
// member is const.
FenlowSettings completed(FenlowSettings s) {
  if (!s.bundle) s.bundle = FenlowBundleInfo::fromRunningProcess();
  if (!s.secretStore) s.secretStore = makeMemorySecretStore();
  return s;
}

}  // namespace

FenlowRuntime::FenlowRuntime(FenlowSettings settings) : settings_(completed(std::move(settings))) {
  // Set before any part receives *this, so dispatcher() is already usable in their constructors.
  dispatcher_ = std::make_unique<FenlowDispatcher>(4);
  model_ = std::make_unique<FenlowModelBase>(*settings_.bundle, settings_.storageRoot);
  crashData_ = std::make_unique<FenlowCrashData>();
  storage_ = std::make_unique<FenlowFilePersistHandler>(*model_, settings_);
  crashHandler_ = std::make_unique<FenlowCrashHandler>(*model_, *storage_, *crashData_);
  protocolRegister_ = std::make_unique<FenlowProtocolDataRegister>();
  network_ = std::make_unique<FenlowNetworkUtil>(*this);
  requestQueue_ = std::make_unique<FenlowNetRequestQueue>(*this);
  module_ = std::make_unique<FenlowCrashModule>(*this);
  strategyHandler_ = std::make_unique<FenlowStrategyQueryHandler>(*this);
  crashUploader_ = std::make_unique<FenlowCrashUploadHandler>(*this);
  userInfoUploader_ = std::make_unique<FenlowUserInfoUploadHandler>(*this);
  // Attached last, once crashHandler_ exists for the callbacks to use.
  model_->setChangeListener([this] { crashHandler_->publishSnapshot(); });
  crashData_->setChangeListener([this] { crashHandler_->publishSnapshot(); });
}

FenlowRuntime::~FenlowRuntime() {
  stopping_.store(true);
  // Running tasks may still post follow-ups (dropped now); the workers must be gone before anything they use.
  dispatcher_->shutdown(std::chrono::seconds(30));
  // Joins the threads; shutdown above has already emptied the queue.
  dispatcher_.reset();
  // Members are destroyed in reverse order of declaration, so crashHandler_ goes before the model
  // and crash data; clearing the listeners keeps those from calling a destroyed handler.
  model_->setChangeListener({});
  crashData_->setChangeListener({});
}

void FenlowRuntime::stopWorkersBeforeLaterExitHandlers() {
  static std::once_flag once;
  std::call_once(once, [] { std::atexit(quiesceAtExit); });  // stopping twice is harmless
}

FenlowRuntime& FenlowRuntime::shared() {
  // Held during construction, so nothing in the constructor may call shared(): the mutex is not
  // recursive.
  std::lock_guard<std::mutex> lock(gSharedMu);
  if (!gShared) {
    gShared = new FenlowRuntime(gSharedSettings ? *gSharedSettings : FenlowSettings());  // lives for the process
    std::atexit(quiesceAtExit);
  }
  return *gShared;
}

bool FenlowRuntime::exiting() { return gExiting.load(); }

namespace {
// Does not create the runtime, so exit handling never builds one just to stop it. The lock is
// released on return, before the caller starts waiting.
FenlowRuntime* sharedIfMade() {
  std::lock_guard<std::mutex> lock(gSharedMu);
  return gShared;
}
}  // namespace

bool FenlowRuntime::configureShared(FenlowSettings settings) {
  std::lock_guard<std::mutex> lock(gSharedMu);
  // Too late to take effect, so the settings are dropped. Before first use, a second call replaces
  // the first one's settings.
  if (gShared) return false;
  gSharedSettings = std::make_unique<FenlowSettings>(std::move(settings));
  return true;
}

}  // namespace fenlow
