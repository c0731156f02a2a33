#pragma once
// The records of an album upload: one file (`KyFileUploadTask`) and one memory album's batch of files
// (`KyFileBatchUploadTask`). The memory-album pages build batches and hand them to KyImageUploadManager, which stores
// them (KyFileUploadTaskDAO) and starts one batch at a time on its queue; the upload manager window watches them.
//
// Threads: state changes come on the main thread (the pages, the window, upload completions); byte progress comes
// on the HTTP client's background queue. Every observable value is safe to read from any thread and tells its
// observers on the thread that changed it. A batch walks and changes its file list under its recursive lock.
//
// Stored form (keyed archives, secure coding):
//   KyFileUploadTask:      "filePath" string, "fileSize" integer, "format" integer, "state" integer, "error" (an
//                          error record, absent when none), "albumID" string, "albumName" string, "uploadedSize"
//                          integer.
//   KyFileBatchUploadTask: "subtasks" array of KyFileUploadTask, "title" string, "createdDate" date, "uid" string,
//                          "state" integer, "albumID" string, "littleThingID" string, "accountType" integer.
// Cover texts and the memory album are not stored: a batch read back has none. Reading back pauses what was waiting
// or uploading and recounts from the file states.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Common/KyObservable.h"
#include "Lumarch/Components/Cloud/Upload/Operation/KyImageUploadOperation.h"
#include "platform/data/Coding.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"

class KyByteSpeedMeasure;
class KyPickedLittleThing;
namespace platform {
class OperationQueue;
}

// One file to upload into an album. Two tasks are equal when their paths are.
class KyFileUploadTask : public platform::Coding,
                         public KyImageUploadOperationDelegate,
                         public std::enable_shared_from_this<KyFileUploadTask> {
 public:
  static constexpr const char* kClassName = "KyFileUploadTask";
  // File states.
  static constexpr std::uint64_t kStateDone = 1;
  static constexpr std::uint64_t kStateCancelled = 2;
  static constexpr std::uint64_t kStateWaiting = 3;
  static constexpr std::uint64_t kStateUploading = 4;
  static constexpr std::uint64_t kStatePaused = 5;
  static constexpr std::uint64_t kStateFailed = 6;
  // Format codes from the lower-cased extension; only "jpg" is 0 ("jpeg" is "other").
  static constexpr std::uint64_t kFormatJPG = 0;
  static constexpr std::uint64_t kFormatPNG = 1;
  static constexpr std::uint64_t kFormatGIF = 2;
  static constexpr std::uint64_t kFormatHEIC = 4;
  static constexpr std::uint64_t kFormatWEBP = 5;
  static constexpr std::uint64_t kFormatOther = 6;
  // Files larger than this must be re-encoded before upload.
  static constexpr std::int64_t kMaxUploadBytes = 16777215;
  // Usage events (protocol 9200) of a file's end.
  static constexpr std::int64_t kReportProtocol = 9200;
  static constexpr std::int64_t kReportFileDone = 906;
  static constexpr std::int64_t kReportFileFailed = 907;
  // The code of a cancelled request, which leaves the state as the pause or cancel set it.
  static constexpr std::int64_t kCancelledCode = -999;

  // Makes the record classes known to the archive readers (once; any thread).
  static void registerClass();
  // The format code of a path's extension.
  static std::uint64_t formatForPath(const std::string& path);

  // A waiting task for the file; size and format are read now (an unreadable file counts as 0 bytes).
  static std::shared_ptr<KyFileUploadTask> fileUploadTaskWithFilePath(const std::string& filePath);
  static std::shared_ptr<KyFileUploadTask> fileUploadTaskWithFilePath(const std::string& filePath,
                                                                       const std::string& albumName,
                                                                       std::optional<std::string> albumID);
  // A waiting task with a known size (format from the path), for callers that already read it.
  KyFileUploadTask(std::string filePath, std::string albumName, std::optional<std::string> albumID,
                   std::uintmax_t sizeBytes);
  // An empty record, filled by decoding.
  KyFileUploadTask();
  ~KyFileUploadTask() override;
  KyFileUploadTask(const KyFileUploadTask&) = delete;
  KyFileUploadTask& operator=(const KyFileUploadTask&) = delete;

  // --- Values ---
  const std::string& filePath() const { return filePath_; }
  std::int64_t fileSize() const { return fileSize_; }
  std::uintmax_t sizeBytes() const { return static_cast<std::uintmax_t>(fileSize_); }
  std::uint64_t format() const { return format_; }
  // YES for the "other" format or a file larger than kMaxUploadBytes.
  bool needCompress() const { return format_ == kFormatOther || fileSize_ > kMaxUploadBytes; }
  std::uint64_t state() const { return state_.get(); }
  std::int64_t uploadedSize() const { return uploadedSize_.get(); }
  // Observable values: told with every real change, on the changing thread.
  KyObservable<std::uint64_t>& stateObservable() { return state_; }
  KyObservable<std::int64_t>& uploadedSizeObservable() { return uploadedSize_; }
  std::optional<platform::Error> error() const;
  // The cloud album id; empty while unknown. Setting it also sets it on an existing operation.
  std::string albumID() const;
  void setAlbumID(const std::string& albumID);
  std::string albumName() const;
  void setAlbumName(std::string name);
  struct CoverTexts {
    std::string coverTitle, coverSubtitle, coverSign, backCoverTitle, backCoverSubtitle;
    bool operator==(const CoverTexts&) const = default;
  };
  CoverTexts coverTexts() const;
  void setCoverTexts(CoverTexts texts);

  // --- Operation ---
  // The operation of this attempt, made on first use with the task's texts and album id, the file's data provider
  // and the task as delegate. Null only when no operation can be made (see setOperationFactory).
  std::shared_ptr<KyImageUploadOperation> uploadOperation();
  // Queues the operation when the task waits (3) or is paused (5, which becomes 3). Returns this task when it queued
  // it, else null (also when the operation already finished). `queue` must outlive the operation.
  std::shared_ptr<KyFileUploadTask> startUploadInQueue(platform::OperationQueue& queue);
  // In states 3 and 4: cancels the operation, drops it, state 5.
  void pauseUpload();
  // In states 3 and 4: cancels the operation (kept), state 2.
  void cancelUpload();
  // In state 6: clears the error and the bytes, state 3, drops the operation.
  void retryUpload();
  // In any state: as retryUpload.
  void reUpload();
  // Marks the operation as the one that creates the album and carries the cover: it becomes ready at once.
  void setMainTask();

  // --- Answers to the operation (its delegate) ---
  // Begin and progress from an operation this task has dropped (paused, restarted) are ignored, as is a cancelled
  // request's failure (-999).
  void uploadOperationBegin(KyImageUploadOperation& operation) override;
  void uploadProgessUpdated(KyImageUploadOperation& operation) override;
  void uploadOperationDone(KyImageUploadOperation& operation, const std::optional<std::string>& albumID) override;
  void uploadOperationFailed(KyImageUploadOperation& operation, const platform::Error& error) override;

  // How operations are made (tests put in a stand-in; null restores the real one). Any thread.
  using OperationFactory = std::function<std::shared_ptr<KyImageUploadOperation>(KyFileUploadTask& task)>;
  static void setOperationFactory(OperationFactory factory);
  // Where usage events go (tests collect them; null restores KyReportManager). Any thread.
  using Reporter = std::function<void(std::int64_t protocol, std::int64_t key)>;
  static void setReporter(Reporter reporter);
  static void report(std::int64_t key);

  // --- Coding ---
  std::string className() const override { return kClassName; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override;
  bool initWithCoder(platform::KeyedUnarchiver& coder) override;
  bool supportsSecureCoding() const override { return true; }
  bool isEqual(const platform::Coding& other) const override;

  // Test hooks: set values as an upload would.
  void setStateForTesting(std::uint64_t state) { setState(state); }
  void setUploadedSizeForTesting(std::int64_t bytes) { setUploadedSize(bytes); }

 private:
  void setState(std::uint64_t state);
  void setUploadedSize(std::int64_t bytes);
  // Cancels and forgets the operation (the next attempt makes a new one).
  void dropOperation();
  bool isCurrent(const KyImageUploadOperation& operation) const;
  void clearForRestart();

  std::string filePath_;
  std::int64_t fileSize_ = 0;
  std::uint64_t format_ = kFormatOther;
  KyObservable<std::uint64_t> state_{kStateWaiting};
  KyObservable<std::int64_t> uploadedSize_{0};
  mutable std::mutex mu_;  // guards the members below
  std::optional<platform::Error> error_;
  std::string albumID_;
  std::string albumName_;
  CoverTexts cover_;
  std::shared_ptr<KyImageUploadOperation> operation_;
};

using KyFileUploadTasks = std::vector<std::shared_ptr<KyFileUploadTask>>;

// The upload of one memory album: its files, the account that receives them, their counts and speed, and the state
// of the whole. Made by the memory-album pages (batchUploadTaskWithLittleThing), started and stored by
// KyImageUploadManager. Holds observers on its files from creation (or reading back) until it is destroyed.
class KyFileBatchUploadTask : public platform::Coding, public std::enable_shared_from_this<KyFileBatchUploadTask> {
 public:
  static constexpr const char* kClassName = "KyFileBatchUploadTask";
  // Batch states.
  static constexpr std::uint64_t kStateFinished = 100;
  static constexpr std::uint64_t kStateCancelled = 101;
  static constexpr std::uint64_t kStateWaiting = 102;
  static constexpr std::uint64_t kStateUploading = 103;
  static constexpr std::uint64_t kStatePaused = 104;
  // Receiving accounts; 0 is not set.
  static constexpr std::uint64_t kAccountMessaging = 10;
  static constexpr std::uint64_t kAccountChat = 20;
  // Usage events (protocol 9200) of a batch's end: every file done, or some failed.
  static constexpr std::int64_t kReportBatchDone = 908;
  static constexpr std::int64_t kReportBatchFailed = 909;

  using CoverTexts = KyFileUploadTask::CoverTexts;
  // Where a memory album's cover texts come from (its slide-show document): the slide-show library installs it at
  // launch. Without one, the album's title and subtitle are the cover and the rest is empty. Any thread.
  using CoverTextsSource = std::function<CoverTexts(const KyPickedLittleThing& album)>;
  static void setCoverTextsSource(CoverTextsSource source);

  // A waiting batch for a memory album: every file gets the album's cover texts, the batch the album's uuid and
  // title, `userID` and the creation time now. The caller sets the account type.
  static std::shared_ptr<KyFileBatchUploadTask> batchUploadTaskWithLittleThing(
      std::shared_ptr<KyPickedLittleThing> littleThing, std::string userID, KyFileUploadTasks subTasks);
  // A waiting batch over the files (the list is copied), observing them, with a new speed meter.
  static std::shared_ptr<KyFileBatchUploadTask> initWithTasks(KyFileUploadTasks tasks);
  // An empty record, filled by decoding; call didDecode() (done by the readers) before use.
  KyFileBatchUploadTask();
  ~KyFileBatchUploadTask() override;
  KyFileBatchUploadTask(const KyFileBatchUploadTask&) = delete;
  KyFileBatchUploadTask& operator=(const KyFileBatchUploadTask&) = delete;

  // --- Values ---
  std::string littleThingID() const;
  void setLittleThingID(std::string id);
  std::shared_ptr<KyPickedLittleThing> littleThing() const;
  void setLittleThing(std::shared_ptr<KyPickedLittleThing> album);
  std::string title() const;
  void setTitle(std::string title);
  CoverTexts coverTexts() const;
  void setCoverTexts(CoverTexts texts);
  platform::Date createdDate() const;
  void setCreatedDate(platform::Date date);
  // OpenID of the owning account.
  std::string uid() const;
  void setUid(std::string uid);
  std::string userID() const { return uid(); }
  std::uint64_t accountType() const;
  void setAccountType(std::uint64_t type);
  // The file tasks, in order (a copy taken under the lock).
  KyFileUploadTasks subtasks() const;
  KyFileUploadTasks subTasks() const { return subtasks(); }
  std::int64_t totalCount() const;
  std::string albumID() const;
  // Stores the id and sets it on every file.
  void setAlbumID(const std::string& albumID);
  // `uid`, `littleThingID` and the creation time in whole seconds, joined without separators.
  std::string taskID() const;
  // The queue its files run on (the manager's); borrowed, must outlive the batch's uploads.
  void setUploadQueue(platform::OperationQueue* queue);
  platform::OperationQueue* uploadQueue() const;
  KyByteSpeedMeasure& measure() { return *measure_; }

  // Observable values: told with every real change, on the changing thread ("speed" always on the main thread).
  std::uint64_t state() const { return state_.get(); }
  std::int64_t uploadedCount() const { return uploadedCount_.get(); }
  std::int64_t failedCount() const { return failedCount_.get(); }
  std::int64_t uploadedSize() const { return uploadedSize_.get(); }
  std::string speed() const { return speed_.get(); }
  KyObservable<std::uint64_t>& stateObservable() { return state_; }
  KyObservable<std::int64_t>& uploadedCountObservable() { return uploadedCount_; }
  KyObservable<std::int64_t>& failedCountObservable() { return failedCount_; }
  KyObservable<std::int64_t>& uploadedSizeObservable() { return uploadedSize_; }
  KyObservable<std::string>& speedObservable() { return speed_; }

  // --- Commands (main thread) ---
  // Queues the waiting and paused files; the first queued becomes the main file; state 103, meter on. A batch with
  // nothing to queue recounts at once (and so finishes when every file is done or failed).
  void startUpload();
  // Every file paused; state 104; meter off.
  void pauseUpload();
  // State 102: the manager starts it when its turn comes.
  void resumeUpload();
  // Every file cancelled; meter off; state 101.
  void cancelUpload();
  // Failed files wait again; recount; state 102.
  void retryFailedTasks();
  // Merges a newer batch of the same memory album into this one; NO (nothing changed) for another album.
  bool mergeTask(const std::shared_ptr<KyFileBatchUploadTask>& newer);
  // Counts done and failed files and bytes; finishes the batch when every file is done or failed.
  void updateStatus();

  // --- Coding ---
  std::string className() const override { return kClassName; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override;
  bool initWithCoder(platform::KeyedUnarchiver& coder) override;
  bool supportsSecureCoding() const override { return true; }
  // Completes a record read back: pauses what was waiting or uploading, recounts, observes its files, new meter.
  void didDecode();

  // Test hook: the clock the speed meter is fed with (null: the wall clock).
  void setClockForTesting(std::function<platform::Date()> now);

 private:
  void setState(std::uint64_t state);
  void observeSubtasks();
  void unobserveSubtasks();
  void subtaskChanged(const std::shared_ptr<KyFileUploadTask>& task, bool stateChanged);
  void makeMeter();
  void setSpeedOnMain(std::string text);
  // Sets every file's album id (when known), album name and cover texts.
  void handTextsToSubtasks();
  platform::Date now() const;

  KyObservable<std::uint64_t> state_{kStateWaiting};
  KyObservable<std::int64_t> uploadedCount_{0};
  KyObservable<std::int64_t> failedCount_{0};
  KyObservable<std::int64_t> uploadedSize_{0};
  KyObservable<std::string> speed_{std::string()};

  mutable std::recursive_mutex lock_;  // guards the file list, the observer tokens and the values below
  KyFileUploadTasks subtasks_;
  struct Watch {
    std::weak_ptr<KyFileUploadTask> task;
    KyObservable<std::uint64_t>::Token state = 0;
    KyObservable<std::int64_t>::Token bytes = 0;
  };
  std::vector<Watch> watches_;
  std::int64_t totalCount_ = 0;
  std::string littleThingID_;
  std::shared_ptr<KyPickedLittleThing> littleThing_;
  std::string title_;
  CoverTexts cover_;
  platform::Date createdDate_;
  std::string uid_;
  std::uint64_t accountType_ = 0;
  std::string albumID_;
  std::weak_ptr<KyFileUploadTask> main_;  // the file that creates the album (carries the cover)
  platform::OperationQueue* uploadQueue_ = nullptr;
  std::function<platform::Date()> clock_;
  std::shared_ptr<KyByteSpeedMeasure> measure_;
  KyObservable<std::string>::Token measureToken_ = 0;
  // Shared with the speed observer's posted work so that it does nothing once the batch is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The tasks of one album that need compression, as the compression sheet lists them.
struct KyImageCompressChooseSet {
  static KyImageCompressChooseSet setWithTitle(std::string title, platform::Date date, std::string littleThingID,
                                               KyFileUploadTasks tasks) {
    return {std::move(title), date, std::move(littleThingID), std::move(tasks)};
  }
  std::string title;
  platform::Date date;
  std::string littleThingID;
  KyFileUploadTasks tasks;
};
