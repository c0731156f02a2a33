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

// At most one query out at a time (running_); a second start while one is out does nothing.
class FenlowStrategyQueryHandler : public FenlowNetRequestDelegate {
 public:
  // Borrows the runtime, which must outlive the handler; reads the day of the last query from the store.
  explicit FenlowStrategyQueryHandler(fenlow::FenlowRuntime& runtime);

  // Seconds between two successful queries; default 86400, and any value under 28800 counts as 86400.
  std::int32_t queryInterval() const { return queryInterval_.load(); }
  void setQueryInterval(std::int32_t seconds) { queryInterval_.store(seconds); }
  // True from startStrategyQuery until its outcome arrives.
  bool isRunning() const;

  // Starts a query when the day and interval rules allow; `nowSeconds` 0 means now.
  // Does nothing while a query is out, when the strategy disables queries, or when today's query is done and the
  // application version is unchanged.
  void checkStrategyQuery(std::int64_t nowSeconds);
  // Sends the query now (with the pending summaries when there are any) unless one is already out; returns at once.
  void startStrategyQuery();
  // Releases the summaries the failed request carried and, without a local strategy, retries in an hour.
  void failQuery(const std::shared_ptr<FenlowRequestPackage>& request);

  // On success applies the returned strategy, deletes the summaries it carried and records today as done;
  // a null response or a non-zero result goes to failQuery.
  void finishWithResponse(const std::shared_ptr<FenlowResponsePackage>& response,
                          const std::shared_ptr<FenlowRequestPackage>& request) override;
  void failWithResponse(const std::optional<platform::Error>& error,
                        const std::shared_ptr<FenlowRequestPackage>& request) override;

 private:
  fenlow::FenlowRuntime& runtime_;
  // Seconds.
  std::atomic<std::int32_t> queryInterval_{86400};
  mutable std::mutex mu_;  // guards the three below
  bool running_ = false;
  // Seconds since the epoch; 0 until the first success of this run.
  std::int64_t lastSuccessSeconds_ = 0;
  // The day string of the last successful query, kept in the store across runs.
  std::string lastQueryDay_;
};

// The optional listeners of a manual crash upload and of the end of every upload.
class FenlowCrashUploadDelegate {
 public:
  virtual ~FenlowCrashUploadDelegate() = default;
  // Both run on the worker thread that delivered the outcome, only for an upload started as manual.
  virtual void onCrashUploadSucess() {}
  virtual void onCrashUploadFailed() {}
};
// Asked on the dispatcher's worker after every upload ends; the answer is not used.
class FenlowCanUploadDelegate {
 public:
  virtual ~FenlowCanUploadDelegate() = default;
  virtual bool isUploadAllowed() = 0;
};

// Sends stored crash records one request at a time: uploading_ is set while one is out and a second start returns
// false. Records are deleted, or their counts reset, only after the server accepts them.
class FenlowCrashUploadHandler : public FenlowNetRequestDelegate, public FenlowCrashListener {
 public:
  // Wait before sending the next pending record when more than one is stored.
  static constexpr double kNextUploadDelaySeconds = 120;

  // Borrows the runtime, which must outlive the handler.
  explicit FenlowCrashUploadHandler(fenlow::FenlowRuntime& runtime);

  // Starts sending the oldest pending record on a worker; always true.
  bool uploadCrashes();
  // Sends the oldest pending record and schedules the rest; false while an upload is out or when nothing is pending.
  // Called on the dispatcher's worker; it reads the store.
  bool doUpload();
  // Sends `records` in one request, the optional ids overriding the application's own. False when `records` is empty
  // or an upload is out. `delegate` is borrowed and must live until the outcome; it is told only when `manual`.
  bool doUploadExps(const std::vector<std::shared_ptr<FenlowExpObj>>& records, const std::optional<std::string>& bundleId,
                    const std::optional<std::string>& bundleVer, bool manual, FenlowCrashUploadDelegate* delegate);
  // Pending records (at most n), records of other application versions deleted on the way; empty when none.
  std::vector<std::shared_ptr<FenlowExpObj>> getCrashToUpload(std::int32_t n);
  // After a success: deletes the records, or with merged upload keeps today's with their count reset to 0.
  // False if any store write failed.
  bool doUploadPostProcess(const std::vector<std::shared_ptr<FenlowExpObj>>& records);
  // True when the last run ended in a crash or the store holds a crash record (invalid merged ones deleted first).
  bool expExist();
  // Deletes the merged records the store marks for deletion; true when there were none or all went.
  bool cleanInvalidExp();
  bool isUploading() const { return uploading_.load(); }
  // Borrowed; null clears it. It must outlive the handler or be cleared first.
  void setCanUploadDelegate(FenlowCanUploadDelegate* d);
  // Sends one record and waits up to 5 seconds for the upload to end.
  void checkAndUploadAfterCrash(const std::shared_ptr<FenlowExpObj>& record);

  // Does nothing: a crash stored now goes up at the next start.
  void onCrashHappened(const std::shared_ptr<FenlowExpObj>& record) override;
  void finishWithResponse(const std::shared_ptr<FenlowResponsePackage>& response,
                          const std::shared_ptr<FenlowRequestPackage>& request) override;
  void failWithResponse(const std::optional<platform::Error>& error,
                        const std::shared_ptr<FenlowRequestPackage>& request) override;

 private:
  // Clears uploading_ and asks the can-upload delegate on the worker.
  void endUpload();
  fenlow::FenlowRuntime& runtime_;
  std::atomic<bool> uploading_{false};
  std::mutex mu_;  // guards the three below
  // Whether the upload out was started as manual; only then is manualDelegate_ told.
  bool manual_ = false;
  FenlowCrashUploadDelegate* manualDelegate_ = nullptr;
  FenlowCanUploadDelegate* canUploadDelegate_ = nullptr;
};

// At most one payload is out at a time (gathering_); the stored summaries are deleted only once the server took them.
class FenlowUserInfoUploadHandler : public FenlowNetRequestDelegate {
 public:
  // Borrows the runtime, which must outlive the handler; reads the day of the last upload from the store.
  explicit FenlowUserInfoUploadHandler(fenlow::FenlowRuntime& runtime);

  // Milliseconds since the epoch of the last accepted upload in this run; 0 before.
  std::int64_t lastUploadTime() const;
  // False while a payload is out, when the strategy disables it, or when today's upload is done and the
  // application version is unchanged.
  bool checkNeedUpload();
  // checkNeedUpload and at least one stored summary.
  bool haveUserInfoData();
  // The payload of all stored summaries, or null while one is out or when there is none.
  std::shared_ptr<FenlowUserInfoPackage> getStartUploadData();
  // Sends the summaries on their own (520) when there are any; returns at once.
  void startUserInfoUpload();
  // Ends the payload out; with a non-empty payload deletes its summaries and records today as done (true).
  // A null payload only releases the slot (false).
  bool cleanUserInfoData(const std::shared_ptr<FenlowUserInfoPackage>& payload);
  // A failed upload is not retried within the run: the summaries stay stored for the next one.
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
  // The first payload of a run is type 1, later ones type 2.
  bool builtOne_ = false;
  // Summaries gathered since startUserInfoUpload, for the log.
  std::int32_t gatheredCount_ = 0;
  // Milliseconds since the epoch.
  std::int64_t lastUploadTime_ = 0;
};
