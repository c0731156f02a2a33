#pragma once
// Image analysis, one image per operation on the queue "FaceDetectionQueue": the resolve service owns the queue
// (filled, suspended, resumed and cancelled by the cluster manager), each extraction operation turns one file
// into an analysed image record (reusing the record the program stored, else borrowing a detection worker from
// the pool), and every finished image goes back to the resolve service's delegate.
//
// Threads: the service and the pool are safe from any thread. Operations run on the queue's threads, up to its
// width at once; the delegate hears of each image on the operation's thread. The idle-sleep inhibition is held
// while the queue has work that is not cancelled and is not suspended. When the last image of a batch is done the
// idle workers go, with their networks' buffers and the models no worker uses any more, so an idle service holds
// little beyond its code; the next batch's first worker loads the models again.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Operation.h"
#include "platform/foundation/OperationQueue.h"

class KyFaceDetectionWorker;
class KyFSImageItem;
class KyIdleSleepInhibitor;
class KyImageItemModel;

class KyFaceFeatureResolveDelegate {
 public:
  virtual ~KyFaceFeatureResolveDelegate() = default;
  virtual void imageFaceFeatureExtracted(const std::shared_ptr<KyImageItemModel>& model) = 0;
};

class KyFaceFeatureExtractOperationDelegate {
 public:
  virtual ~KyFaceFeatureExtractOperationDelegate() = default;
  virtual void imageFaceFeatureExtracted(const std::shared_ptr<KyImageItemModel>& model) = 0;
};

// A plain holder of a set of image files and their records; nothing in the service makes one at present.
struct KyFaceFeatureExtractImageSet {
  explicit KyFaceFeatureExtractImageSet(std::vector<std::shared_ptr<KyFSImageItem>> files)
      : imageFiles(std::move(files)), fileCount(static_cast<std::int64_t>(imageFiles.size())) {}
  std::vector<std::shared_ptr<KyFSImageItem>> imageFiles;
  std::vector<std::shared_ptr<KyImageItemModel>> imageItemModels;
  std::int64_t fileCount = 0;
};

// Idle workers for the extractions; a worker is used by one extraction at a time and kept until its batch ends.
class KyFaceDetectionWorkerPool {
 public:
  static KyFaceDetectionWorkerPool& defaultPool();
  // An idle worker, or a new one (made under the pool's lock, so a second caller waits for the first to be made).
  std::unique_ptr<KyFaceDetectionWorker> dequeueWorker();
  void enqueueWorker(std::unique_ptr<KyFaceDetectionWorker> worker);  // null is ignored
  // Drops the idle workers (a new worker factory was installed); busy ones are dropped when given back.
  void removeIdleWorkers();
  // Drops the idle workers with their networks' instances and buffers (a batch ended); busy ones stay and come
  // back to the pool, and the next image makes a new worker.
  void dropIdleWorkers();
  std::size_t idleWorkerCount();

 private:
  std::mutex workerSetLock_;  // guards workerSet_
  std::vector<std::unique_ptr<KyFaceDetectionWorker>> workerSet_;
  std::uint64_t generation_ = 0;  // bumped by removeIdleWorkers(); workers of older generations are not kept
};

class KyFaceFeatureExtractOperation : public platform::Operation {
 public:
  explicit KyFaceFeatureExtractOperation(std::shared_ptr<KyFSImageItem> imageFile);
  void setDelegate(std::weak_ptr<KyFaceFeatureExtractOperationDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::shared_ptr<KyFSImageItem>& imageFile() const { return imageFile_; }
  std::shared_ptr<KyImageItemModel> imageModel() const;
  void main() override;

 private:
  const std::shared_ptr<KyFSImageItem> imageFile_;
  std::weak_ptr<KyFaceFeatureExtractOperationDelegate> delegate_;
  mutable std::mutex mu_;  // guards imageModel_
  std::shared_ptr<KyImageItemModel> imageModel_;
};

class KyFaceFeatureResolveService : public KyFaceFeatureExtractOperationDelegate,
                                    public std::enable_shared_from_this<KyFaceFeatureResolveService> {
 public:
  static constexpr const char* kQueueName = "FaceDetectionQueue";
  // App-group setting: how many images are analysed at once; absent or not positive: the default width.
  static constexpr const char* kQueueWidthKey = "KyFaceDetectionQueueWidth";

  static std::shared_ptr<KyFaceFeatureResolveService> defaultService();
  // A service of its own (tests) with the given width (0: the setting, else half the processors, at least 1).
  explicit KyFaceFeatureResolveService(int width = 0);

  // Half the processor count, at least 1; the setting when it is positive.
  static int defaultQueueWidth();

  void setDelegate(std::weak_ptr<KyFaceFeatureResolveDelegate> delegate);
  void resolveFaceInImage(const std::shared_ptr<KyFSImageItem>& imageFile);
  // Operations waiting or running that are not cancelled.
  std::uint64_t imageCountWaitInQueue() const;
  void suspendResolveWork();
  void resumeResolveWork();
  void cancelResolveWork();
  bool isSuspended() const;
  int queueWidth() const;
  // Blocks until the queue holds no operation (tests, shutdown). Not on an operation's own thread.
  void waitUntilAllOperationsAreFinished();

  void imageFaceFeatureExtracted(const std::shared_ptr<KyImageItemModel>& model) override;

 private:
  void updateActivity();
  // When the queue has emptied: the idle workers, the libraries' idle state (the models among it) and the freed
  // heap go back.
  static void releaseBatchMemory();

  platform::OperationQueue faceDetectionQueue_;
  mutable std::mutex mu_;  // guards delegate_
  std::weak_ptr<KyFaceFeatureResolveDelegate> delegate_;
};
