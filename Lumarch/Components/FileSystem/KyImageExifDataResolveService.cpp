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
  // Queued work holds the service weakly: drop what has not started, let running reads end.
  exifWorkQueue_->cancelAllOperations();
  geoWorkQueue_->cancelAllOperations();
  exifWorkQueue_->waitUntilAllOperationsAreFinished();
  geoWorkQueue_->waitUntilAllOperationsAreFinished();
}

std::weak_ptr<KyExifResolveOperationDelegate> KyImageExifDataResolveService::self() {
  return std::static_pointer_cast<KyExifResolveOperationDelegate>(shared_from_this());
}

void KyImageExifDataResolveService::resolveImageExif(const std::shared_ptr<KyFileSystemItem>& item) {
  if (!item) return;
  ++unreported_;
  exifWorkQueue_->addOperation(std::make_shared<KyExifResolveOperation>(item, self()));
}

void KyImageExifDataResolveService::resolveImagesExif(const std::vector<std::shared_ptr<KyFileSystemItem>>& items) {
  std::vector<std::shared_ptr<platform::Operation>> operations;
  for (const auto& item : items)
    if (item) operations.push_back(std::make_shared<KyExifResolveOperation>(item, self()));
  unreported_ += operations.size();
  exifWorkQueue_->addOperations(operations, /*waitUntilFinished=*/false);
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
  exifWorkQueue_->setSuspended(true);
  geoWorkQueue_->setSuspended(true);
}

void KyImageExifDataResolveService::resumeResolveWork() {
  exifWorkQueue_->setSuspended(false);
  geoWorkQueue_->setSuspended(false);
}

std::size_t KyImageExifDataResolveService::itemCountInQueue() const { return exifWorkQueue_->operationCount(); }

void KyImageExifDataResolveService::waitUntilIdleForTesting() {
  exifWorkQueue_->waitUntilAllOperationsAreFinished();
  geoWorkQueue_->waitUntilAllOperationsAreFinished();
}

void KyImageExifDataResolveService::exifResolved(KyExifResolveOperation& operation,
                                                 std::shared_ptr<KyExifInfoModel> exifInfo) {
  if (exifInfo && dao_) dao_->insertObject(exifInfo);
  // Workers finish side by side: the count and the call are taken together, or a report saying more was on going
  // could reach the delegate after the one saying nothing was.
  std::lock_guard lock(reportMutex_);
  const bool more = unreported_.fetch_sub(1) > 1;
  const auto delegate = delegate_.lock();
  if (!delegate) return;
  const auto item = operation.item() ? operation.item()
                    : operation.imageModel() ? std::static_pointer_cast<KyFileSystemItem>(operation.imageModel()->fileNode())
                                             : nullptr;
  delegate->imageItemExifInfomationResolved(item, exifInfo, more);
}
