/*
 * Makes one operation through the installed maker and turns its end into a completion on the main
 * queue. configOperations() has to come before addWorkflowToQueue(), which otherwise finds no
 * operation to queue. The operation's block stores the records first and posts the completion
 * after, so the page finds them in place.
 */
#include "Lumarch/Components/FileSystem/Operations/KyVideoWorkflow.h"

#include "Lumarch/Common/KyLog.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OperationQueue.h"

namespace {

std::mutex gMakerMu;  // guards gMaker
KyVideoWorkflow::OperationMaker gMaker;

}  // namespace

void KyVideoWorkflow::setVideoOperationMaker(OperationMaker maker) {
  std::lock_guard<std::mutex> lock(gMakerMu);
  gMaker = std::move(maker);
}

void KyVideoWorkflow::configOperations() {
  OperationMaker maker;
  {
    std::lock_guard<std::mutex> lock(gMakerMu);
    maker = gMaker;
  }
  // Called outside gMakerMu, so a maker may itself call setVideoOperationMaker().
  std::shared_ptr<KyImageModelsOperation> op = maker ? maker() : nullptr;
  if (!op) {
    KyLogWarn("video workflow: no videos operation is installed");
    return;
  }
  // The workflow holds the operation and the operation holds this block, so a strong pointer would
  // close a cycle that stays whenever a cancelled operation never calls back.
  std::weak_ptr<KyVideoWorkflow> weak = weak_from_this();
  op->setBlock([weak](const std::shared_ptr<KyWorkOperation>& finished) {
    auto self = weak.lock();
    if (!self) return;
    auto models = std::static_pointer_cast<KyImageModelsOperation>(finished)->imageModels();
    self->setImageModels(std::move(models));
    if (self->completeBlock()) {
      // The strong self keeps the workflow alive until the main queue gets here. The block is read
      // again there, so one cleared in the meantime is not called.
      platform::DispatchQueue::main().async([self] {
        if (auto block = self->completeBlock()) block(self);
      });
    }
  });
  std::lock_guard<std::mutex> lock(mu_);
  operation_ = std::move(op);
}

void KyVideoWorkflow::addWorkflowToQueue(platform::OperationQueue& queue) {
  if (auto op = operation()) queue.addOperation(op);
}

void KyVideoWorkflow::cancel() {
  if (auto op = operation()) op->cancel();
  isCanceled_.store(true);
}

std::vector<std::shared_ptr<KyImageItemModel>> KyVideoWorkflow::imageModels() const {
  std::lock_guard<std::mutex> lock(mu_);
  return imageModels_;
}

void KyVideoWorkflow::setImageModels(std::vector<std::shared_ptr<KyImageItemModel>> models) {
  std::lock_guard<std::mutex> lock(mu_);
  imageModels_ = std::move(models);
}

KyVideoWorkflow::CompleteBlock KyVideoWorkflow::completeBlock() const {
  std::lock_guard<std::mutex> lock(mu_);
  return completeBlock_;
}

void KyVideoWorkflow::setCompleteBlock(CompleteBlock block) {
  std::lock_guard<std::mutex> lock(mu_);
  completeBlock_ = std::move(block);
}

std::shared_ptr<KyImageModelsOperation> KyVideoWorkflow::operation() const {
  std::lock_guard<std::mutex> lock(mu_);
  return operation_;
}
