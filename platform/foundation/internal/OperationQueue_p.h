#pragma once
// The machinery behind OperationQueue; internal to platform/foundation (Operation reports to it).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/OperationQueue.h"

namespace platform::detail {

class OperationQueueImpl : public std::enable_shared_from_this<OperationQueueImpl> {
 public:
  explicit OperationQueueImpl(bool isMain) : isMain_(isMain) {}

  bool add(const std::shared_ptr<Operation>& op);
  // Starts what may start now.
  void pump();
  void operationFinished(Operation* op);
  void cancelAll();
  void waitAll();
  std::size_t count() const;
  std::vector<std::shared_ptr<Operation>> operations() const;

  std::string name() const;
  void setName(std::string name);
  int maxCount() const;
  void setMaxCount(int count);
  QualityOfService qos() const;
  void setQos(QualityOfService qos);
  bool suspended() const;
  void setSuspended(bool suspended);
  OperationQueue* facade() const;
  void setFacade(OperationQueue* facade);
  // The owner is gone: a suspended queue can never be resumed, so its waiting operations are let go.
  void ownerGone();

  static OperationQueueImpl* current();

 private:
  struct Entry {
    std::uint64_t seq;
    std::shared_ptr<Operation> op;
  };
  static constexpr int kBuckets = 5;  // queue priorities, very high first
  static int bucketFor(Operation::QueuePriority p);
  std::size_t pendingLocked() const;
  void run(const std::shared_ptr<Operation>& op);

  const bool isMain_;
  mutable std::mutex mu_;  // guards the members below
  std::condition_variable emptyCv_;
  std::string name_;
  int maxCount_ = OperationQueue::kDefaultMaxConcurrentOperationCount;
  QualityOfService qos_ = QualityOfService::Default;
  bool suspended_ = false;
  std::deque<Entry> pending_[kBuckets];
  std::vector<Entry> running_;
  std::uint64_t nextSeq_ = 0;
  // Keeps the machinery alive while it holds operations, also after the OperationQueue object is gone.
  std::shared_ptr<OperationQueueImpl> keepAlive_;
  OperationQueue* facade_ = nullptr;  // the owning object while it exists
};

}  // namespace platform::detail
