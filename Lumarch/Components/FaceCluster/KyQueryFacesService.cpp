#include "Lumarch/Components/FaceCluster/KyQueryFacesService.h"

#include <thread>

#include "platform/foundation/DispatchQueue.h"

KyFacesAvatarOperation::KyFacesAvatarOperation(KyPersonImages images, std::string uuid, Complete completeBlock)
    : images_(std::move(images)), uuid_(std::move(uuid)), complete_(std::move(completeBlock)) {}

void KyFacesAvatarOperation::main() {
  auto items = KyFaceClusterUtils::queryFaceLabesWithImages(images_);
  if (isCancelled() || !complete_) return;
  // The operation ends only after the block returned on the main thread.
  platform::DispatchQueue::runOnMainSync([&] { complete_(uuid_, items); });
}

KyQueryFacesService& KyQueryFacesService::queryFacesService() {
  static auto* shared = new KyQueryFacesService();  // lives for the run
  return *shared;
}

KyQueryFacesService::KyQueryFacesService() : queue_(std::make_unique<platform::OperationQueue>(kQueueName)) {
  queue_->setQualityOfService(platform::QualityOfService::UserInteractive);
  queue_->setMaxConcurrentOperationCount(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
}

KyQueryFacesService::~KyQueryFacesService() { queue_->cancelAllOperations(); }

std::shared_ptr<KyFacesAvatarOperation> KyQueryFacesService::queryFacesWithImages(
    const KyPersonImages& images, const std::string& uuid, KyFacesAvatarOperation::Complete queryComplete) {
  if (images.empty()) return nullptr;
  auto op = std::make_shared<KyFacesAvatarOperation>(images, uuid, std::move(queryComplete));
  queue_->addOperation(op);
  return op;
}
