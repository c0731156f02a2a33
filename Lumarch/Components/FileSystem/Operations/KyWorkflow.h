#pragma once
// A page's gathering of item records as a workflow: it builds its operations, puts them on the workflow manager's
// queue and hands its result to the page on the main queue. The manager calls all three operations, in the order
// configOperations(), addWorkflowToQueue(), and later perhaps cancel().
namespace platform {
class OperationQueue;
}

class KyWorkflow {
 public:
  virtual ~KyWorkflow() = default;
  // Builds the operations and wires their completions.
  virtual void configOperations() {}
  // Adds the operations to `queue` (the manager's work queue, which outlives every workflow).
  virtual void addWorkflowToQueue(platform::OperationQueue& /*queue*/) {}
  // Cancels the operations; a cancelled workflow hands nothing to its page.
  virtual void cancel() {}
};
