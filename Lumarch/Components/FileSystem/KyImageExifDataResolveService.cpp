#include "Lumarch/Components/FileSystem/KyImageExifDataResolveService.h"

#include <algorithm>
#include <thread>

#include "Lumarch/Components/Database/KyDatabaseDAO.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/Neighbours/KyImageItemModelGeo.h"
#include "platform/foundation/DispatchSemaphore.h"
#include "platform/foundation/OperationQueue.h"

namespace {

// How long a geocoding request may take before the queue moves on.
constexpr double kGeocodeTimeoutSeconds = 60;

}  // namespace

int KyImageExifDataResolveService::exifQueueWidth(unsigned processors) {
  return std::max(1, static_cast<int>(processors / 4));
}

KyImageExifDataResolveService& KyImageExifDataResolveService::defaultService() {
  // Never destroyed: queued operations may still reach it while the process ends.
  static auto* shared = new std::shared_ptr<KyImageExifDataResolveService>(
      new KyImageExifDataResolveService(std::weak_ptr<KyExifResolveServiceDelegate>()));
  return **shared;
}

std::shared_ptr<KyImageExifDataResolveService> KyImageExifDataResolveService::serviceWithDelegate(
    std::weak_ptr<KyExifResolveServiceDelegate> delegate) {
  return std::shared_ptr<KyImageExifDataResolveService>(new KyImageExifDataResolveService(std::move(delegate)));
}

KyImageExifDataResolveService::KyImageExifDataResolveService(std::weak_ptr<KyExifResolveServiceDelegate> delegate)
    : exifWorkQueue_(std::make_unique<platform::OperationQueue>(kQueueName)),
      geoWorkQueue_(std::make_unique<platform::OperationQueue>(kGeoQueueName)),
      dao_(KyDAOFactory::DAOForClass(KyExifInfoModel::kClassName)),
      delegate_(std::move(delegate)) {
  exifWorkQueue_->setQualityOfService(platform::QualityOfService::Background);
  exifWorkQueue_->setMaxConcurrentOperationCount(exifQueueWidth(std::thread::hardware_concurrency()));
  geoWorkQueue_->setQualityOfService(platform::QualityOfService::Utility);
  geoWorkQueue_->setMaxConcurrentOperationCount(1);
}

KyImageExifDataResolveService::~KyImageExifDataResolveService() {
  // Readers hold the service by its address until they end, and queued work holds it weakly: drop the files not
  // taken and what has not started, let running reads end.
  {
    std::lock_guard lock(pendingMu_);
    ending_ = true;
    pending_.clear();
  }
  exifWorkQueue_->cancelAllOperations();
  geoWorkQueue_->cancelAllOperations();
  exifWorkQueue_->waitUntilAllOperationsAreFinished();
  geoWorkQueue_->waitUntilAllOperationsAreFinished();
}

std::weak_ptr<KyExifResolveOperationDelegate> KyImageExifDataResolveService::self() {
  // Expired once the service is being destroyed: the reads still running then report to nobody.
  return weak_from_this();
}

void KyImageExifDataResolveService::resolveImageExif(const std::shared_ptr<KyFileSystemItem>& item) {
  if (item) enqueue({item}, /*replace=*/false);
}

void KyImageExifDataResolveService::resolveImagesExif(const std::vector<std::shared_ptr<KyFileSystemItem>>& items) {
  enqueue(items, /*replace=*/false);
}

void KyImageExifDataResolveService::replaceQueuedImagesExif(
    const std::vector<std::shared_ptr<KyFileSystemItem>>& items) {
  enqueue(items, /*replace=*/true);
}

void KyImageExifDataResolveService::enqueue(const std::vector<std::shared_ptr<KyFileSystemItem>>& items,
                                            bool replace) {
  {
    std::lock_guard lock(pendingMu_);
    if (ending_) return;
    if (replace) {
      unreported_ -= pending_.size();
      pending_.clear();
    }
    for (const auto& item : items)
      if (item) {
        pending_.push_back(item);
        ++unreported_;
      }
  }
  startReaders();
}

void KyImageExifDataResolveService::startReaders() {
  const int width = exifQueueWidth(std::thread::hardware_concurrency());
  int more = 0;
  {
    std::lock_guard lock(pendingMu_);
    if (ending_ || suspended_) return;
    while (readers_ < width && static_cast<std::size_t>(readers_) < pending_.size()) {
      ++readers_;
      ++more;
    }
  }
  // The destructor waits for every reader before the members go, so a reader may hold the address.
  for (int i = 0; i < more; ++i) exifWorkQueue_->addOperationWithBlock([this] { readQueuedFiles(); });
}

void KyImageExifDataResolveService::readQueuedFiles() {
  for (;;) {
    std::shared_ptr<KyFileSystemItem> item;
    {
      std::lock_guard lock(pendingMu_);
      if (ending_ || suspended_ || pending_.empty()) {
        --readers_;
        return;
      }
      item = std::move(pending_.front());
      pending_.pop_front();
      ++reading_;
    }
    // An operation of its own for the one file: the reports name it.
    auto operation = std::make_shared<KyExifResolveOperation>(std::move(item), self());
    operation->main();
    operation.reset();
    std::lock_guard lock(pendingMu_);
    --reading_;
  }
}

void KyImageExifDataResolveService::resolveImage(const std::shared_ptr<KyImageItemModel>& model) {
  if (!model || !model->imageHeader().isNull()) return;
  if (auto node = model->fileNode()) resolveImageExif(node);
}

void KyImageExifDataResolveService::exifResolved(const std::shared_ptr<KyImageItemModel>& model) {
  if (!model || !model->imageLocation() || !model->fileNode() || model->placeMark()) return;
  geoWorkQueue_->addOperationWithBlock([model] {
    platform::DispatchSemaphore answered(0);
    const bool started = KyImageItemModelGeo::updateGeoInfomationWithCompleteHandler(
        model, [&answered](std::shared_ptr<platform::Coding>) { answered.signal(); });
    if (started && !answered.wait(kGeocodeTimeoutSeconds)) return;  // the geocoder never answered: store nothing
    const auto node = model->fileNode();
    if (node && node->iNodeNumber() != 0 && model->placeMark())
      KyDatabaseManager::sharedDB().setObject(model, node->iNodeIdentifier());
  });
  // The pause that limits the geocoding rate.
  geoWorkQueue_->addOperationWithBlock([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(kGeoPauseSeconds * 1000)));
  });
}

void KyImageExifDataResolveService::suspendResolveWork() {
  {
    std::lock_guard lock(pendingMu_);
    suspended_ = true;  // the readers stop after the file they read
  }
  exifWorkQueue_->setSuspended(true);
  geoWorkQueue_->setSuspended(true);
}

void KyImageExifDataResolveService::resumeResolveWork() {
  {
    std::lock_guard lock(pendingMu_);
    suspended_ = false;
  }
  exifWorkQueue_->setSuspended(false);
  geoWorkQueue_->setSuspended(false);
  startReaders();
}

std::size_t KyImageExifDataResolveService::itemCountInQueue() const {
  std::lock_guard lock(pendingMu_);
  return pending_.size() + reading_;
}

void KyImageExifDataResolveService::waitUntilIdleForTesting() {
  exifWorkQueue_->waitUntilAllOperationsAreFinished();
  geoWorkQueue_->waitUntilAllOperationsAreFinished();
}

void KyImageExifDataResolveService::exifResolved(KyExifResolveOperation& operation,
                                                 std::shared_ptr<KyExifInfoModel> exifInfo) {
  if (exifInfo && dao_) dao_->insertObject(exifInfo);
  // The shot date is one more witness of the file's creation: a copy made without its times dates back to it.
  const auto node = operation.item() ? operation.item()
                    : operation.imageModel() ? std::static_pointer_cast<KyFileSystemItem>(operation.imageModel()->fileNode())
                                             : nullptr;
  if (node && exifInfo && exifInfo->resolvedState == KyExifInfoModel::kResolved && exifInfo->shotDate &&
      exifInfo->iNode == node->iNodeNumber())
    node->takeEarlierCreationDate(*exifInfo->shotDate);
  // Workers finish side by side: the count and the call are taken together, or a report saying more was on going
  // could reach the delegate after the one saying nothing was.
  std::lock_guard lock(reportMutex_);
  const bool more = unreported_.fetch_sub(1) > 1;
  const auto delegate = delegate_.lock();
  if (!delegate) return;
  delegate->imageItemExifInfomationResolved(node, exifInfo, more);
}
