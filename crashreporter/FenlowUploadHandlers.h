#pragma once
// The three senders of the crash reporter. FenlowStrategyQueryHandler asks the server for its strategy (510, or
// 540 carrying the day's summaries) at most once a day; FenlowCrashUploadHandler sends the stored crash records of
// earlier runs (530), one record per request; FenlowUserInfoUploadHandler sends the stored start and daily
// summaries with the device facts (520) at most once a day. Each builds its request, sends it through a
// FenlowNetRequest with itself as delegate and acts on the outcome. Safe from any thread; outcomes arrive on
// worker threads.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "crashreporter/FenlowCrashHandler.h"
#include "crashreporter/FenlowNetRequest.h"

namespace fenlow {
class FenlowRuntime;
}

class FenlowStrategyQueryHandler : public FenlowNetRequestDelegate {
 public:
  explicit FenlowStrategyQueryHandler(fenlow::FenlowRuntime& runtime);

  std::int32_t queryInterval() const { return queryInterval_.load(); }
  void setQueryInterval(std::int32_t seconds) { queryInterval_.store(seconds); }
  bool isRunning() const;

  // Starts a query when the day and interval rules allow; `nowSeconds` 0 means now.
  void checkStrategyQuery(std::int64_t nowSeconds);
  void startStrategyQuery();
  void failQuery(const std::shared_ptr<FenlowRequestPackage>& request);

  void finishWithResponse(const std::shared_ptr<FenlowResponsePackage>& response,
                          const std::shared_ptr<FenlowRequestPackage>& request) override;
  void failWithResponse(const std::optional<platform::Error>& error,
                        const std::shared_ptr<FenlowRequestPackage>& request) override;

 private:
  fenlow::FenlowRuntime& runtime_;
  std::atomic<std::int32_t> queryInterval_{86400};
  mutable std::mutex mu_;  // guards the three below
  bool running_ = false;
  std::int64_t lastSuccessSeconds_ = 0;
  std::string lastQueryDay_;
};

// The optional listeners of a manual crash upload and of the end of every upload.
class FenlowCrashUploadDelegate {
 public:
  virtual ~FenlowCrashUploadDelegate() = default;
  virtual void onCrashUploadSucess() {}
  virtual void onCrashUploadFailed() {}
};
class FenlowCanUploadDelegate {
 public:
  virtual ~FenlowCanUploadDelegate() = default;
  virtual bool isUploadAllowed() = 0;
};

class FenlowCrashUploadHandler : public FenlowNetRequestDelegate, public FenlowCrashListener {
 public:
  static constexpr double kNextUploadDelaySeconds = 120;

  explicit FenlowCrashUploadHandler(fenlow::FenlowRuntime& runtime);

  // Starts sending the oldest pending record on a worker; always true.
  bool uploadCrashes();
  bool doUpload();
  bool doUploadExps(const std::vector<std::shared_ptr<FenlowExpObj>>& records, const std::optional<std::string>& bundleId,
                    const std::optional<std::string>& bundleVer, bool manual, FenlowCrashUploadDelegate* delegate);
  // Pending records (at most n), records of other application versions deleted on the way; empty when none.
  std::vector<std::shared_ptr<FenlowExpObj>> getCrashToUpload(std::int32_t n);
  bool doUploadPostProcess(const std::vector<std::shared_ptr<FenlowExpObj>>& records);
  bool expExist();
  bool cleanInvalidExp();
  bool isUploading() const { return uploading_.load(); }
  void setCanUploadDelegate(FenlowCanUploadDelegate* d);
  // Sends one record and waits up to 5 seconds for the upload to end.
  void checkAndUploadAfterCrash(const std::shared_ptr<FenlowExpObj>& record);

  void onCrashHappened(const std::shared_ptr<FenlowExpObj>& record) override;
  void finishWithResponse(const std::shared_ptr<FenlowResponsePackage>& response,
                          const std::shared_ptr<FenlowRequestPackage>& request) override;
  void failWithResponse(const std::optional<platform::Error>& error,
                        const std::shared_ptr<FenlowRequestPackage>& request) override;

 private:
  void endUpload();
  fenlow::FenlowRuntime& runtime_;
  std::atomic<bool> uploading_{false};
  std::mutex mu_;  // guards the three below
  bool manual_ = false;
  FenlowCrashUploadDelegate* manualDelegate_ = nullptr;
  FenlowCanUploadDelegate* canUploadDelegate_ = nullptr;
};

class FenlowUserInfoUploadHandler : public FenlowNetRequestDelegate {
 public:
  explicit FenlowUserInfoUploadHandler(fenlow::FenlowRuntime& runtime);

  std::int64_t lastUploadTime() const;
  bool checkNeedUpload();
  bool haveUserInfoData();
  // The payload of all stored summaries, or null while one is out or when there is none.
  std::shared_ptr<FenlowUserInfoPackage> getStartUploadData();
  void startUserInfoUpload();
  bool cleanUserInfoData(const std::shared_ptr<FenlowUserInfoPackage>& payload);
  void restartUpload() {}

  void finishWithResponse(const std::shared_ptr<FenlowResponsePackage>& response,
                          const std::shared_ptr<FenlowRequestPackage>& request) override;
  void failWithResponse(const std::optional<platform::Error>& error,
                        const std::shared_ptr<FenlowRequestPackage>& request) override;

 private:
  fenlow::FenlowRuntime& runtime_;
  mutable std::mutex mu_;  // guards everything below
  bool gathering_ = false;
  std::string uploadDay_;
  bool builtOne_ = false;
  std::int32_t gatheredCount_ = 0;
  std::int64_t lastUploadTime_ = 0;
};
