#pragma once
// The persons of a set of images computed off the main thread ("KyQueryFacesAvatarQueue", user-interactive, as
// many at once as the machine has processors); each answer reaches the caller's block on the main queue with the
// request's uuid, unless the request was cancelled first.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Lumarch/Components/FaceCluster/KyFaceClusterUtils.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/OperationQueue.h"

class KyFacesAvatarOperation : public platform::Operation {
 public:
  using Complete = std::function<void(const std::string& uuid, const std::vector<KyFaceLabelItem>& items)>;
  KyFacesAvatarOperation(KyPersonImages images, std::string uuid, Complete completeBlock);
  void main() override;

 private:
  const KyPersonImages images_;
  const std::string uuid_;
  const Complete complete_;
};

class KyQueryFacesService {
 public:
  static constexpr const char* kQueueName = "KyQueryFacesAvatarQueue";
  static KyQueryFacesService& queryFacesService();
  KyQueryFacesService();
  ~KyQueryFacesService();  // cancels what is still queued

  // Nothing (the block is never called) for an empty image list. Returns the queued operation (for cancelling).
  std::shared_ptr<KyFacesAvatarOperation> queryFacesWithImages(const KyPersonImages& images, const std::string& uuid,
                                                               KyFacesAvatarOperation::Complete queryComplete);
  platform::OperationQueue& faceQueue() { return *queue_; }

 private:
  std::unique_ptr<platform::OperationQueue> queue_;
};
