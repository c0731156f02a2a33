#include "Lumarch/Components/Organising/KyFileFilterWorkflow.h"

#include "Lumarch/Common/KyLog.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OperationQueue.h"

void KyFileFilterWorkflow::setCompleteBlock(CompleteBlock block) {
  std::lock_guard lock(mu_);
  completeBlock_ = std::move(block);
}

KyFileFilterWorkflow::CompleteBlock KyFileFilterWorkflow::completeBlock() const {
  std::lock_guard lock(mu_);
  return completeBlock_;
}

KyFileFilterWorkflow::Records KyFileFilterWorkflow::imageModels() const {
  std::lock_guard lock(mu_);
  return imageModels_;
}

void KyFileFilterWorkflow::setImageModels(Records records) {
  std::lock_guard lock(mu_);
  imageModels_ = std::move(records);
}

std::shared_ptr<KyFileFilterOperation> KyFileFilterWorkflow::operation() const {
  std::lock_guard lock(mu_);
  return operation_;
}

void KyFileFilterWorkflow::configOperations() {
  auto op = std::make_shared<KyFileFilterOperation>();
  if (source_) op->setSource(source_);
  if (auto d = delegate()) {
    op->setFilterRules(d->filterRules());
    op->setFilterType(d->filterType());
    std::weak_ptr<KyFileFilterWorkflow> weak = weak_from_this();
    op->setBlock([weak](const std::shared_ptr<KyWorkOperation>& finished) {
      auto self = weak.lock();
      if (!self) return;
      self->setImageModels(std::static_pointer_cast<KyFileFilterOperation>(finished)->imageModels());
      if (self->completeBlock()) {
        platform::DispatchQueue::main().async([self] {
          if (auto block = self->completeBlock()) block(self);
        });
      }
    });
  } else {
    KyLogInfo("%s  delegate is nil", __func__);
  }
  std::lock_guard lock(mu_);
  operation_ = std::move(op);
}

void KyFileFilterWorkflow::addWorkflowToQueue(platform::OperationQueue& queue) {
  auto d = delegate();
  auto op = operation();
  if (d && op && d->filterType() != 0) {
    queue.addOperation(op);
    return;
  }
  std::lock_guard lock(mu_);
  operation_.reset();
}

void KyFileFilterWorkflow::cancel() {
  if (auto op = operation()) op->cancel();
  isCanceled_.store(true);
}
