#pragma once
// The shell of a workflow that runs one gathering operation: it keeps the operation's records each time the
// operation calls its block and then calls its own completion on the main queue. `Op` has setSource() and
// imageModels(); `Self` is the workflow class itself (the completion receives it).
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Lumarch/Components/FileSystem/Operations/KyWorkflow.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OperationQueue.h"

class KyImageItemModel;

template <class Self, class Op, class Source>
class KyOneOperationWorkflow : public KyWorkflow, public std::enable_shared_from_this<Self> {
 public:
  using Records = std::vector<std::shared_ptr<KyImageItemModel>>;
  using CompleteBlock = std::function<void(const std::shared_ptr<Self>& workflow)>;

  void setSource(std::shared_ptr<const Source> source) { source_ = std::move(source); }
  void setCompleteBlock(CompleteBlock block) {
    std::lock_guard lock(mu_);
    completeBlock_ = std::move(block);
  }
  CompleteBlock completeBlock() const {
    std::lock_guard lock(mu_);
    return completeBlock_;
  }

  void configOperations() override {
    auto op = std::make_shared<Op>();
    if (source_) op->setSource(source_);
    std::weak_ptr<Self> weak = this->weak_from_this();
    op->setBlock([weak](const std::shared_ptr<KyWorkOperation>& ran) {
      auto self = weak.lock();
      if (!self) return;
      self->keep(std::static_pointer_cast<Op>(ran)->imageModels());
      if (self->completeBlock()) {
        platform::DispatchQueue::main().async([weak] {
          auto s = weak.lock();
          if (!s) return;
          if (auto block = s->completeBlock()) block(s);
        });
      }
    });
    std::lock_guard lock(mu_);
    operation_ = std::move(op);
  }
  void addWorkflowToQueue(platform::OperationQueue& queue) override {
    if (auto op = operation()) queue.addOperation(op);
  }
  void cancel() override {
    if (auto op = operation()) op->cancel();
    isCanceled_.store(true);
  }

  bool isCanceled() const { return isCanceled_.load(); }
  Records imageModels() const {
    std::lock_guard lock(mu_);
    return imageModels_;
  }
  std::shared_ptr<Op> operation() const {
    std::lock_guard lock(mu_);
    return operation_;
  }

 private:
  void keep(Records records) {
    std::lock_guard lock(mu_);
    imageModels_ = std::move(records);
  }

  std::shared_ptr<const Source> source_;
  std::atomic<bool> isCanceled_{false};
  mutable std::mutex mu_;  // guards the members below
  CompleteBlock completeBlock_;
  Records imageModels_;
  std::shared_ptr<Op> operation_;
};

// What the gathering operations run first: while the file-system model loads, they wait, polling every
// `pollSeconds` through `sleep` (the wall clock's in the program, a test's own in tests). False when `cancelled`
// answers true first: the operation then ends without gathering.
template <class Source, class Cancelled>
bool KyWaitWhileModelLoads(const Source& source, const std::function<void(double)>& sleep, double pollSeconds,
                           const Cancelled& cancelled) {
  while (source.isLoading()) {
    sleep(pollSeconds);
    if (cancelled()) return false;
  }
  return true;
}

// The wall clock's sleep, for the operations' `sleep`.
inline void KySleepSeconds(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }
