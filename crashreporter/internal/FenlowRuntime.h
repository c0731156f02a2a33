#pragma once
// Everything the crash reporter is made of, created together from one set of settings: the model, the crash
// data, the storage, the crash handler, the crash module, the three senders, the request queue and the workers.
// The program uses the shared runtime (configured once, before first use); tests make their own.
#include <atomic>
#include <memory>

#include "crashreporter/FenlowSettings.h"

class FenlowModelBase;
class FenlowCrashData;
class FenlowFilePersistHandler;
class FenlowCrashHandler;
class FenlowCrashModule;
class FenlowStrategyQueryHandler;
class FenlowCrashUploadHandler;
class FenlowUserInfoUploadHandler;
class FenlowNetRequestQueue;
class FenlowNetworkUtil;
class FenlowProtocolDataRegister;

namespace fenlow {

class FenlowDispatcher;

// The accessors below are safe from any thread; each part states its own thread rules. Each part lives as long as
// the runtime and holds a reference back to it.
class FenlowRuntime {
 public:
  // Creates every part but installs nothing and starts no thread; the crash module's install does that.
  explicit FenlowRuntime(FenlowSettings settings);
  // Marks the runtime stopping (transfers end early), drops queued work and waits up to 30 seconds for running
  // tasks before the parts they use are destroyed.
  ~FenlowRuntime();
  FenlowRuntime(const FenlowRuntime&) = delete;
  FenlowRuntime& operator=(const FenlowRuntime&) = delete;

  // The process's runtime, made on first use with the settings given to configureShared (or the defaults).
  static FenlowRuntime& shared();
  // False once the shared runtime exists.
  static bool configureShared(FenlowSettings settings);
  // True once the process has begun to exit: transfers end early and no new work starts.
  static bool exiting();
  // Exit handlers run last-registered first: the shared runtime's, which stops its workers, is registered when it
  // is made, so a library loaded later (libcurl on the first request, with OpenSSL's clean-up that its
  // initialisation registers) would be torn down under a running transfer. Called once such a library is loaded:
  // the workers are stopped before its clean-up too.
  static void stopWorkersBeforeLaterExitHandlers();
  // True once this runtime is being destroyed (its transfers end early too).
  bool stopping() const { return stopping_.load(); }

  const FenlowSettings& settings() const { return settings_; }
  FenlowModelBase& model() { return *model_; }
  FenlowCrashData& crashData() { return *crashData_; }
  FenlowFilePersistHandler& storage() { return *storage_; }
  FenlowCrashHandler& crashHandler() { return *crashHandler_; }
  FenlowCrashModule& module() { return *module_; }
  FenlowStrategyQueryHandler& strategyHandler() { return *strategyHandler_; }
  FenlowCrashUploadHandler& crashUploader() { return *crashUploader_; }
  FenlowUserInfoUploadHandler& userInfoUploader() { return *userInfoUploader_; }
  FenlowNetRequestQueue& requestQueue() { return *requestQueue_; }
  FenlowNetworkUtil& network() { return *network_; }
  FenlowProtocolDataRegister& protocolRegister() { return *protocolRegister_; }
  FenlowDispatcher& dispatcher() { return *dispatcher_; }

 private:
  const FenlowSettings settings_;
  std::atomic<bool> stopping_{false};
  std::unique_ptr<FenlowModelBase> model_;
  std::unique_ptr<FenlowCrashData> crashData_;
  std::unique_ptr<FenlowFilePersistHandler> storage_;
  std::unique_ptr<FenlowCrashHandler> crashHandler_;
  std::unique_ptr<FenlowProtocolDataRegister> protocolRegister_;
  std::unique_ptr<FenlowNetworkUtil> network_;
  std::unique_ptr<FenlowNetRequestQueue> requestQueue_;
  std::unique_ptr<FenlowCrashModule> module_;
  std::unique_ptr<FenlowStrategyQueryHandler> strategyHandler_;
  std::unique_ptr<FenlowCrashUploadHandler> crashUploader_;
  std::unique_ptr<FenlowUserInfoUploadHandler> userInfoUploader_;
  // Last: destroyed first, so no task outlives what it uses.
  std::unique_ptr<FenlowDispatcher> dispatcher_;
};

}  // namespace fenlow
