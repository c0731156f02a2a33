#pragma once
// Turning a folder's file items into image records off the main thread, for the main grid.
//
// KyShowImagesWorkflow wraps the items in one KyShowImagesOperation, which the shared workflow manager runs on its
// queue (one workflow at a time: a new folder cancels the previous load). The operation makes at most 6 records at
// once, skips files that no longer exist, and hands the records (in the order of their files, so that a folder
// loaded twice gives the same list) back to the workflow, which calls its completeBlock on the main queue. With
// each record it takes the keys the month sections sort by (KyImageSetFactory::CalendarKey), while the record is
// at hand on its worker, and hands them over beside the records. A
// cancelled operation never calls back; its cancelBlock runs instead (once, on the main queue), unless the records
// were already on their way.
//
// KyShowImagesLoader is the grid's side of it: it starts the workflow for a folder and applies the records after
// the apply delay only while that load is still the current one, for the folder it started with. KyImageService
// keeps one layout item per folder path.
//
// Threads: workflows and the loader are made and driven on the main thread; the operation runs on the workflow
// manager's queue and fans out on the user-interactive global queue.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Lumarch/Components/FileSystem/KyImageSetFactory.h"
#include "Lumarch/Components/FileSystem/Operations/KyWorkOperation.h"
#include "Lumarch/Components/FileSystem/Operations/KyWorkflow.h"

class KyFileSystemItem;
class KyImageItemModel;
class KyImageItemModelDelegate;
class KyImagesLayoutItem;
class KyWorkflowManager;

// What the workflow needs of the grid's data source: the delegate every record gets (the grid page).
class KyShowImagesDataSource {
 public:
  virtual ~KyShowImagesDataSource() = default;
  virtual std::weak_ptr<KyImageItemModelDelegate> itemDelegate() const = 0;
};

class KyShowImagesOperation : public KyImageModelsOperation {
 public:
  using Files = std::vector<std::shared_ptr<KyFileSystemItem>>;
  using Records = std::vector<std::shared_ptr<KyImageItemModel>>;
  // Makes the record of one existing file; null skips it. The default makes an image record for an image node and
  // a video record for any other node.
  using RecordMaker = std::function<std::shared_ptr<KyImageItemModel>(const std::shared_ptr<KyFileSystemItem>& file,
                                                                      std::weak_ptr<KyImageItemModelDelegate> delegate)>;
  static constexpr int kMaxInFlight = 6;

  KyShowImagesOperation(Files imageFiles, std::weak_ptr<KyShowImagesDataSource> imageManager);
  // Tests replace how records are made.
  void setRecordMaker(RecordMaker maker) { maker_ = std::move(maker); }

  void main() override;
  Records imageModels() const override;
  // The month keys of imageModels(), one per record in their order; handed over once (empty afterwards).
  KyImageSetFactory::CalendarKeys takeCalendarKeys();

 private:
  const Files imageFiles_;
  const std::weak_ptr<KyShowImagesDataSource> imageManager_;
  RecordMaker maker_;
  mutable std::mutex mu_;  // guards imageModels_ and calendarKeys_
  Records imageModels_;
  KyImageSetFactory::CalendarKeys calendarKeys_;
};

class KyShowImagesWorkflow : public KyWorkflow, public std::enable_shared_from_this<KyShowImagesWorkflow> {
 public:
  using CompleteBlock = std::function<void(const std::shared_ptr<KyShowImagesWorkflow>& workflow)>;

  void setImageFiles(KyShowImagesOperation::Files files) { imageFiles_ = std::move(files); }
  const KyShowImagesOperation::Files& imageFiles() const { return imageFiles_; }
  void setImageManager(std::weak_ptr<KyShowImagesDataSource> manager) { imageManager_ = std::move(manager); }
  void setCompleteBlock(CompleteBlock block) { completeBlock_ = std::move(block); }
  // Runs on the main queue (never inside cancel()) when the workflow is cancelled before its records were handed
  // to the completeBlock: whoever waits for them stops waiting.
  void setCancelBlock(std::function<void()> block) { cancelBlock_ = std::move(block); }
  // Handed to the operation made by configOperations (tests).
  void setRecordMaker(KyShowImagesOperation::RecordMaker maker) { maker_ = std::move(maker); }

  void configOperations() override;
  void addWorkflowToQueue(platform::OperationQueue& queue) override;
  void cancel() override;

  bool isCanceled() const { return isCanceled_.load(); }
  // The records, set when the operation finished.
  KyShowImagesOperation::Records imageModels() const;
  // Their month keys (see KyShowImagesOperation::takeCalendarKeys), handed over once.
  KyImageSetFactory::CalendarKeys takeCalendarKeys();
  std::shared_ptr<KyShowImagesOperation> operation() const { return operation_; }

 private:
  KyShowImagesOperation::Files imageFiles_;
  std::weak_ptr<KyShowImagesDataSource> imageManager_;
  CompleteBlock completeBlock_;
  std::function<void()> cancelBlock_;
  KyShowImagesOperation::RecordMaker maker_;
  std::shared_ptr<KyShowImagesOperation> operation_;
  std::atomic<bool> isCanceled_{false};
  std::atomic<bool> delivered_{false};  // the records went to the completeBlock's queue
  mutable std::mutex mu_;  // guards imageModels_ and calendarKeys_ (written on the operation's thread)
  KyShowImagesOperation::Records imageModels_;
  KyImageSetFactory::CalendarKeys calendarKeys_;
};

class KyShowImagesLoader {
 public:
  using Apply = std::function<void(const std::string& folderPath, const KyShowImagesOperation::Records& records)>;
  // Runs `block` on the main thread after `seconds`; the default posts to the main queue.
  using Scheduler = std::function<void(double seconds, std::function<void()> block)>;
  static constexpr double kApplyDelay = 0.06;

  // `manager` is borrowed and must outlive the loader (the shared one lives for the process).
  explicit KyShowImagesLoader(KyWorkflowManager& manager, Scheduler scheduler = {});
  ~KyShowImagesLoader();

  // Starts loading `files` of `folderPath` (cancelling the load before it). `apply` runs once on the main thread,
  // kApplyDelay after the records are made, and only when this load is still the current one: a newer load, a
  // cancel() or a folder switch in between drops it.
  void load(const std::string& folderPath, KyShowImagesOperation::Files files,
            std::weak_ptr<KyShowImagesDataSource> dataSource, Apply apply,
            KyShowImagesOperation::RecordMaker maker = {});
  // Cancels the current load; nothing is applied for it.
  void cancel();
  // The folder the current load is for; empty when none.
  const std::string& currentFolder() const { return folder_; }
  std::shared_ptr<KyShowImagesWorkflow> currentWorkflow() const { return workflow_; }

 private:
  KyWorkflowManager& manager_;
  Scheduler scheduler_;
  std::shared_ptr<KyShowImagesWorkflow> workflow_;
  std::string folder_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// One layout item per folder path, for pages that keep per-folder layout data. Safe from any thread.
class KyImageService {
 public:
  // The item stored for the path, made and stored on first request: two callers asking for one path get one item.
  std::shared_ptr<KyImagesLayoutItem> makeLayoutItem(const std::string& folderPath);

 private:
  std::mutex mu_;  // guards layoutItems_
  std::map<std::string, std::shared_ptr<KyImagesLayoutItem>> layoutItems_;
};
