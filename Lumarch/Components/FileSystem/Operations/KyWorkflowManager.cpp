#include "Lumarch/Components/FileSystem/Operations/KyWorkflowManager.h"

#include <thread>

#include "Lumarch/Components/FileSystem/Operations/KyWorkflow.h"
#include "platform/foundation/FreedMemory.h"

KyWorkflowManager& KyWorkflowManager::sharedManager() {
  static KyWorkflowManager* const shared = new KyWorkflowManager;  // never destroyed: its queue may still work at exit
  return *shared;
}

KyWorkflowManager::KyWorkflowManager() : workQueue_("KyWorkflowManager.workQueue") {
  const unsigned processors = std::thread::hardware_concurrency();
  workQueue_.setMaxConcurrentOperationCount(processors > 0 ? static_cast<int>(processors) : 1);
  workQueue_.setQualityOfService(platform::QualityOfService::UserInteractive);
}

void KyWorkflowManager::excuteWorkflow(const std::shared_ptr<KyWorkflow>& workflow) {
  std::shared_ptr<KyWorkflow> previous;
  {
    std::lock_guard<std::mutex> lock(mu_);
    previous = std::move(workflow_);
    workflow_ = workflow;
  }
  // Cancelled before the new workflow's operations are queued.
  if (previous) previous->cancel();
  if (workflow) {
    workflow->configOperations();
    workflow->addWorkflowToQueue(workQueue_);
  }
  if (previous) {
    // The records it made go with it unless a page still holds them: a large folder's all at once. Their pages go
    // back while the new workflow takes its first step (a large folder's listing, which allocates little), before
    // its records are made in numbers: a trim makes allocating threads wait.
    previous.reset();
    platform::releaseFreedMemoryNow();
  }
}

std::shared_ptr<KyWorkflow> KyWorkflowManager::workflow() const {
  std::lock_guard<std::mutex> lock(mu_);
  return workflow_;
}

void KyWorkflowManager::setWorkflow(std::shared_ptr<KyWorkflow> workflow) {
  std::lock_guard<std::mutex> lock(mu_);
  workflow_ = std::move(workflow);
}
