#include "mosswick/FaceCluster/Services/KyFaceFeatureResolveService.h"

#include <unistd.h>

#include <algorithm>

#include "SharedFaceRecords/KyFaceRecords.h"
#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KyUserDefaults.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "mosswick/FaceCluster/Services/KyFaceDetectionWorker.h"
#include "mosswick/FaceCluster/Services/KyIdleSleepInhibitor.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/FreedMemory.h"

// --- Worker pool ---

KyFaceDetectionWorkerPool& KyFaceDetectionWorkerPool::defaultPool() {
  static KyFaceDetectionWorkerPool* pool = new KyFaceDetectionWorkerPool();  // lives as long as the process
  return *pool;
}

std::unique_ptr<KyFaceDetectionWorker> KyFaceDetectionWorkerPool::dequeueWorker() {
  std::lock_guard lock(workerSetLock_);
  if (!workerSet_.empty()) {
    auto w = std::move(workerSet_.back());
    workerSet_.pop_back();
    return w;
  }
  auto w = KyFaceDetectionWorker::create();
  w->setPoolGeneration(generation_);
  return w;
}

void KyFaceDetectionWorkerPool::enqueueWorker(std::unique_ptr<KyFaceDetectionWorker> worker) {
  if (!worker) return;
  std::lock_guard lock(workerSetLock_);
  if (worker->poolGeneration() != generation_) return;  // made by a factory since replaced
  workerSet_.push_back(std::move(worker));
}

void KyFaceDetectionWorkerPool::removeIdleWorkers() {
  std::lock_guard lock(workerSetLock_);
  workerSet_.clear();
  ++generation_;
}

void KyFaceDetectionWorkerPool::dropIdleWorkers() {
  std::vector<std::unique_ptr<KyFaceDetectionWorker>> idle;
  {
    std::lock_guard lock(workerSetLock_);
    idle.swap(workerSet_);
  }
  // Destroyed outside the lock: freeing a worker's networks takes a while, and a new batch may want a worker.
}

std::size_t KyFaceDetectionWorkerPool::idleWorkerCount() {
  std::lock_guard lock(workerSetLock_);
  return workerSet_.size();
}

// --- Extraction operation ---

KyFaceFeatureExtractOperation::KyFaceFeatureExtractOperation(std::shared_ptr<KyFSImageItem> imageFile)
    : imageFile_(std::move(imageFile)) {}

std::shared_ptr<KyImageItemModel> KyFaceFeatureExtractOperation::imageModel() const {
  std::lock_guard lock(mu_);
  return imageModel_;
}

void KyFaceFeatureExtractOperation::main() {
  if (!imageFile_) {
    KyLogError("没有image数据模型 %s", __PRETTY_FUNCTION__);
    return;
  }
  auto model = std::make_shared<KyImageItemModel>(imageFile_);
  if (imageFile_->imageFaceInfo()) model->setImageFaceInfo(imageFile_->imageFaceInfo());
  auto info = std::dynamic_pointer_cast<KyImageFaceInfo>(model->imageFaceInfo());
  if (!info) {
    info = std::make_shared<KyImageFaceInfo>();
    model->setImageFaceInfo(info);
  }
  {
    std::lock_guard lock(mu_);
    imageModel_ = model;
  }
  // A record that says 1 (faces) or 2 (no faces) was analysed before; 0 is analysed now.
  if (info->faceInfo() == 0) {
    auto& pool = KyFaceDetectionWorkerPool::defaultPool();
    auto worker = pool.dequeueWorker();
    model->setImageFaceInfo(std::make_shared<KyImageFaceInfo>());
    if (!worker->detectionImageModel(*model)) {
      // Not analysed (models missing, a detection error): the fresh record stays at 0, so the program keeps the
      // image among those to analyse instead of storing "no faces".
      KyLogWarn("image not analysed, left for a later run: %s", model->filePath().c_str());
    }
    pool.enqueueWorker(std::move(worker));
    imageFile_->setImageFaceInfo(model->imageFaceInfo());
  }
  auto delegate = delegate_.lock();
  if (!isCancelled() && delegate) {
    delegate->imageFaceFeatureExtracted(model);
  } else {
    KyLogWarn("无回调返回 %s %d", __PRETTY_FUNCTION__, __LINE__);
  }
}

// --- Resolve service ---

std::shared_ptr<KyFaceFeatureResolveService> KyFaceFeatureResolveService::defaultService() {
  static auto* service = new std::shared_ptr<KyFaceFeatureResolveService>(std::make_shared<KyFaceFeatureResolveService>());
  return *service;
}

int KyFaceFeatureResolveService::defaultQueueWidth() {
  const auto setting = KyUserDefaults::standardUserDefaults().integerForKey(kQueueWidthKey);
  if (setting > 0) return static_cast<int>(std::min<std::int64_t>(setting, 256));
  const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
  return std::max(1, static_cast<int>(cpus / 2));
}

KyFaceFeatureResolveService::KyFaceFeatureResolveService(int width) : faceDetectionQueue_(kQueueName) {
  faceDetectionQueue_.setMaxConcurrentOperationCount(width > 0 ? width : defaultQueueWidth());
}

void KyFaceFeatureResolveService::setDelegate(std::weak_ptr<KyFaceFeatureResolveDelegate> delegate) {
  std::lock_guard lock(mu_);
  delegate_ = std::move(delegate);
}

int KyFaceFeatureResolveService::queueWidth() const { return faceDetectionQueue_.maxConcurrentOperationCount(); }

void KyFaceFeatureResolveService::resolveFaceInImage(const std::shared_ptr<KyFSImageItem>& imageFile) {
  auto op = std::make_shared<KyFaceFeatureExtractOperation>(imageFile);
  op->setDelegate(weak_from_this());
  std::weak_ptr<KyFaceFeatureResolveService> weak = weak_from_this();
  op->setCompletionBlock([weak] {
    auto self = weak.lock();
    if (!self) return;
    self->updateActivity();
    // The operation is finished by now, so the last one of a batch sees an empty queue.
    if (self->imageCountWaitInQueue() == 0) releaseBatchMemory();
  });
  faceDetectionQueue_.addOperation(op);
  updateActivity();
}

std::uint64_t KyFaceFeatureResolveService::imageCountWaitInQueue() const {
  const auto ops = faceDetectionQueue_.operations();
  return static_cast<std::uint64_t>(
      std::count_if(ops.begin(), ops.end(), [](const auto& op) { return !op->isCancelled() && !op->isFinished(); }));
}

bool KyFaceFeatureResolveService::isSuspended() const { return faceDetectionQueue_.isSuspended(); }

void KyFaceFeatureResolveService::suspendResolveWork() {
  KyLogInfo("suspended 人脸识别");
  faceDetectionQueue_.setSuspended(true);
  updateActivity();
}

void KyFaceFeatureResolveService::resumeResolveWork() {
  KyLogInfo("resume 人脸识别");
  faceDetectionQueue_.setSuspended(false);
  updateActivity();
}

void KyFaceFeatureResolveService::cancelResolveWork() {
  KyLogInfo("cancel 人脸识别");
  faceDetectionQueue_.cancelAllOperations();
  updateActivity();
}

void KyFaceFeatureResolveService::waitUntilAllOperationsAreFinished() {
  faceDetectionQueue_.waitUntilAllOperationsAreFinished();
}

void KyFaceFeatureResolveService::releaseBatchMemory() {
  // Between batches the service holds little beyond its code: the workers' network instances and work buffers,
  // the detection's idle nets, the models once no worker is left, and the freed heap pages of every worker
  // thread's arena go back to the system, so what it keeps does not grow with the library or with the queue's
  // width. The next batch makes them again.
  KyFaceDetectionWorkerPool::defaultPool().dropIdleWorkers();
  KyFaceDetectionWorker::releaseIdleState();
  platform::releaseFreedMemoryNow();
}

void KyFaceFeatureResolveService::updateActivity() {
  KyIdleSleepInhibitor::shared()->setHeld(!faceDetectionQueue_.isSuspended() && imageCountWaitInQueue() > 0);
}

void KyFaceFeatureResolveService::imageFaceFeatureExtracted(const std::shared_ptr<KyImageItemModel>& model) {
  std::shared_ptr<KyFaceFeatureResolveDelegate> delegate;
  {
    std::lock_guard lock(mu_);
    delegate = delegate_.lock();
  }
  if (delegate) {
    delegate->imageFaceFeatureExtracted(model);
    return;
  }
  KyLogWarn("无delegate %s", __PRETTY_FUNCTION__);
}
