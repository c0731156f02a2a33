#pragma once
// The videos page's workflow: one operation gathers the records of every video, and the page gets them on the
// main queue through completeBlock.
//
// The operation itself (it waits for the file-system model to finish loading, then builds and sorts the records)
// belongs to the organising pages, which install its maker with setVideoOperationMaker(); until one is installed
// the workflow has nothing to run and never completes.
//
// A cancelled workflow's operation never calls back, so the page gets no completion; a cancel after the operation
// has finished does not stop a completion already on its way to the main queue. Main thread, except where said.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Lumarch/Components/FileSystem/Operations/KyWorkOperation.h"
#include "Lumarch/Components/FileSystem/Operations/KyWorkflow.h"

class KyImageItemModel;

class KyVideoWorkflow : public KyWorkflow, public std::enable_shared_from_this<KyVideoWorkflow> {
 public:
  using CompleteBlock = std::function<void(const std::shared_ptr<KyVideoWorkflow>& workflow)>;
  using OperationMaker = std::function<std::shared_ptr<KyImageModelsOperation>()>;

  // Installs the maker of the videos operation (process-wide; null removes it). Safe from any thread.
  static void setVideoOperationMaker(OperationMaker maker);

  void configOperations() override;
  void addWorkflowToQueue(platform::OperationQueue& queue) override;
  void cancel() override;

  bool isCanceled() const { return isCanceled_.load(); }
  // The video records, set when the operation finished (on its thread, before the completion is queued).
  std::vector<std::shared_ptr<KyImageItemModel>> imageModels() const;
  void setImageModels(std::vector<std::shared_ptr<KyImageItemModel>> models);
  CompleteBlock completeBlock() const;
  void setCompleteBlock(CompleteBlock block);
  std::shared_ptr<KyImageModelsOperation> operation() const;

 private:
  std::atomic<bool> isCanceled_{false};
  mutable std::mutex mu_;  // guards the members below
  std::vector<std::shared_ptr<KyImageItemModel>> imageModels_;
  CompleteBlock completeBlock_;
  std::shared_ptr<KyImageModelsOperation> operation_;
};
