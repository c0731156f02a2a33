#pragma once
// The item list of a filtered page (the good, medium and poor pages, the large-images page): one
// KyFileFilterOperation run with the rules and the type its delegate gives, its result handed to the page on the
// main queue. Started only through KyWorkflowManager, which runs one workflow at a time for the whole program:
// starting another page's workflow cancels this one.
//
// A cancel before the operation finished means no completion; a cancel after it may still let a completion through,
// which then sees isCanceled() and must drop the result. configOperations, addWorkflowToQueue and cancel run on the
// main thread; the operation fills imageModels on its own thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Lumarch/Components/FileSystem/Operations/KyWorkflow.h"
#include "Lumarch/Components/GridLayout/KyFileFilterOperation.h"

class KyImageItemModel;

class KyFileFilterWorkflowDelegate {
 public:
  virtual ~KyFileFilterWorkflowDelegate() = default;
  // Which file nodes qualify.
  virtual KyFileFilterOperation::Rule filterRules() = 0;
  // 0: nothing to run; 1: large images; 2: graded images and videos (KyFileFilterOperation's types).
  virtual std::uint64_t filterType() = 0;
};

class KyFileFilterWorkflow : public KyWorkflow, public std::enable_shared_from_this<KyFileFilterWorkflow> {
 public:
  using Records = std::vector<std::shared_ptr<KyImageItemModel>>;
  using CompleteBlock = std::function<void(const std::shared_ptr<KyFileFilterWorkflow>& workflow)>;

  // Held weakly: a page that went away gets nothing.
  void setDelegate(std::weak_ptr<KyFileFilterWorkflowDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<KyFileFilterWorkflowDelegate> delegate() const { return delegate_.lock(); }
  void setCompleteBlock(CompleteBlock block);
  CompleteBlock completeBlock() const;
  // Where the operation reads the file-system model (tests); the shared model otherwise.
  void setSource(std::shared_ptr<const KyFileFilterOperation::Source> source) { source_ = std::move(source); }

  void configOperations() override;
  void addWorkflowToQueue(platform::OperationQueue& queue) override;
  void cancel() override;

  bool isCanceled() const { return isCanceled_.load(); }
  Records imageModels() const;
  void setImageModels(Records records);
  std::shared_ptr<KyFileFilterOperation> operation() const;

 private:
  std::weak_ptr<KyFileFilterWorkflowDelegate> delegate_;
  std::shared_ptr<const KyFileFilterOperation::Source> source_;
  std::atomic<bool> isCanceled_{false};
  mutable std::mutex mu_;  // guards the members below
  CompleteBlock completeBlock_;
  Records imageModels_;
  std::shared_ptr<KyFileFilterOperation> operation_;
};
