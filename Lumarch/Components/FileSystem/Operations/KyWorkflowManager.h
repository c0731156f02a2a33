#pragma once
// Runs one page workflow at a time for the whole application: starting a workflow cancels the one that runs,
// whichever page started it. Its work queue runs as many operations at once as the machine has processors, at
// user-interactive quality of service; the operations of a cancelled workflow may still be finishing while the
// next one's start.
//
// Threads: excuteWorkflow() is called on the main thread by the pages (it is also safe from other threads). The
// manager and its queue live for the whole process.
#include <memory>
#include <mutex>

#include "platform/foundation/OperationQueue.h"

class KyWorkflow;

class KyWorkflowManager {
 public:
  static KyWorkflowManager& sharedManager();

  // A manager of its own (tests); the shared one is made the same way.
  KyWorkflowManager();
  KyWorkflowManager(const KyWorkflowManager&) = delete;
  KyWorkflowManager& operator=(const KyWorkflowManager&) = delete;

  // Cancels and forgets the running workflow, keeps the new one, then calls its configOperations() and
  // addWorkflowToQueue() with the work queue. A null workflow only cancels the running one. The finished workflow
  // stays kept until the next one replaces it.
  void excuteWorkflow(const std::shared_ptr<KyWorkflow>& workflow);

  platform::OperationQueue& workQueue() { return workQueue_; }
  std::shared_ptr<KyWorkflow> workflow() const;
  void setWorkflow(std::shared_ptr<KyWorkflow> workflow);

 private:
  platform::OperationQueue workQueue_;
  mutable std::mutex mu_;  // guards workflow_
  std::shared_ptr<KyWorkflow> workflow_;
};
