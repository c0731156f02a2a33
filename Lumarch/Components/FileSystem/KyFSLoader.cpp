#include "Lumarch/Components/FileSystem/KyFSLoader.h"

#include <thread>

#include "Lumarch/Components/FileSystem/KyFSBackgroundWork.h"
#include "Lumarch/Components/FileSystem/KyFSDirectoryItem.h"

KyFSLoadOperation::KyFSLoadOperation(const std::shared_ptr<KyFSDirectoryItem>& item,
                                     const std::shared_ptr<KyFSLoadOperationDelegate>& delegate)
    : itemToLoad_(item), delegate_(delegate) {
  // A cancelled operation finishes without running main(): report then, so its count is released all the same.
  // The operation outlives its completion block (the queue holds it until then), so `this` is safe here.
  setCompletionBlock([this] { report(nullptr); });
}

void KyFSLoadOperation::main() {
  // A folder's load reads the store and the media probe: once the program ends it does not start (and still reports,
  // so the count is released), and the end waits for a load under way. The report is outside the scope: its
  // receiver may wait for the main thread, which may be the one ending the work.
  std::shared_ptr<KyFSDirectoryItem> item;
  if (const auto scope = KyFSBackgroundWork::program().enter()) {
    item = itemToLoad_.lock();
    if (item) item->load();
  }
  // A folder released before its turn still reports, so that its count is released.
  report(item);
}

void KyFSLoadOperation::report(const std::shared_ptr<KyFSDirectoryItem>& item) {
  if (reported_.exchange(true)) return;
  if (const auto delegate = delegate_.lock()) delegate->finishLoadingItem(item);
}

KyFSLoader::KyFSLoader() : loadQueue_("KyFSLoader") {
  const unsigned processors = std::thread::hardware_concurrency();
  loadQueue_.setMaxConcurrentOperationCount(processors > 1 ? static_cast<int>(processors / 2) : 1);
  loadQueue_.setQualityOfService(platform::QualityOfService::Utility);
}

KyFSLoader::~KyFSLoader() { loadQueue_.cancelAllOperations(); }

void KyFSLoader::setLoadingObserver(LoadingObserver observer) {
  std::lock_guard lock(observerMu_);
  observer_ = std::move(observer);
}

void KyFSLoader::setLoading(bool loading) {
  loading_.store(loading);
  LoadingObserver observer;
  {
    std::lock_guard lock(observerMu_);
    observer = observer_;
  }
  if (observer) observer(loading);
}

void KyFSLoader::increaseLoadingCount() {
  if (operationCount_.load() == 0) setLoading(true);
  operationCount_.fetch_add(1);
}

void KyFSLoader::decreaseLoadingCount() {
  if (operationCount_.fetch_sub(1) - 1 == 0) setLoading(false);
}

void KyFSLoader::executeLoadOperation(const std::shared_ptr<KyFSLoadOperation>& operation) {
  loadQueue_.addOperation(operation);
}

void KyFSLoader::cancelAllOperations() { loadQueue_.cancelAllOperations(); }
