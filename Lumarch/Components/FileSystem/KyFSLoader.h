#pragma once
// The folder loader of the file-system manager: one load operation per folder, run in parallel on an operation
// queue of half the processors at utility priority, and a count of the operations handed out and not yet finished.
// The count alone tells when a loading pass is complete: an operation hands out its subfolders' operations before
// it releases its own count.
//
// Threads: safe from any thread. The `loading` observer runs on the thread that changed the field, at once.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/foundation/Operation.h"
#include "platform/foundation/OperationQueue.h"

class KyFSDirectoryItem;

// Told when a folder's load operation has run. `item` is null when the folder was released before its turn.
class KyFSLoadOperationDelegate {
 public:
  virtual ~KyFSLoadOperationDelegate() = default;
  virtual void finishLoadingItem(const std::shared_ptr<KyFSDirectoryItem>& item) = 0;
};

// Loads one folder (its subfolder list and media) and reports to its delegate. Both are held weakly. It reports
// exactly once, also when it is cancelled before it ran (then with a null item), so a loading count never sticks.
class KyFSLoadOperation : public platform::Operation {
 public:
  KyFSLoadOperation(const std::shared_ptr<KyFSDirectoryItem>& item,
                    const std::shared_ptr<KyFSLoadOperationDelegate>& delegate);
  void main() override;

 private:
  void report(const std::shared_ptr<KyFSDirectoryItem>& item);

  const std::weak_ptr<KyFSDirectoryItem> itemToLoad_;
  const std::weak_ptr<KyFSLoadOperationDelegate> delegate_;
  std::atomic<bool> reported_{false};
};

class KyFSLoader {
 public:
  using LoadingObserver = std::function<void(bool loading)>;

  // The queue's width: half the processors (at least 1).
  KyFSLoader();
  KyFSLoader(const KyFSLoader&) = delete;
  KyFSLoader& operator=(const KyFSLoader&) = delete;
  ~KyFSLoader();

  // True from the first hand-out of an idle loader until the count falls back to 0.
  bool loading() const { return loading_.load(); }
  bool isLoading() const { return operationCount_.load() != 0; }
  std::int64_t operationCount() const { return operationCount_.load(); }
  // Called with every assignment of `loading`, on the assigning thread.
  void setLoadingObserver(LoadingObserver observer);

  // When the count reads 0, `loading` becomes true (the observer runs now); then the count grows by one.
  void increaseLoadingCount();
  // The count shrinks by one; when it then reads 0, `loading` becomes false (the observer runs now).
  void decreaseLoadingCount();
  void executeLoadOperation(const std::shared_ptr<KyFSLoadOperation>& operation);
  void cancelAllOperations();
  platform::OperationQueue& loadQueue() { return loadQueue_; }

 private:
  void setLoading(bool loading);

  std::atomic<std::int64_t> operationCount_{0};
  std::atomic<bool> loading_{false};
  platform::OperationQueue loadQueue_;
  mutable std::mutex observerMu_;  // guards observer_
  LoadingObserver observer_;
};
