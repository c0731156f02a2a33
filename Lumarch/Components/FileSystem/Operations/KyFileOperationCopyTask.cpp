#include "Lumarch/Components/FileSystem/Operations/KyFileOperationCopyTask.h"

#include "platform/system/FileTransfer.h"

namespace fs = std::filesystem;

KyFileOperationCopyTask::KyFileOperationCopyTask(std::vector<fs::path> sourceURLs,
                                                 const fs::path& destinationDirectoryURL,
                                                 std::shared_ptr<KyFileOperationSession> session)
    : KyFileOperationItemsTask(std::move(sourceURLs), destinationDirectoryURL, std::move(session)) {}

KyFileOperationCopyTask::KyFileOperationCopyTask(PairsTag, std::vector<fs::path> sourceURLs,
                                                 std::vector<fs::path> destinationURLs,
                                                 std::shared_ptr<KyFileOperationSession> session)
    : KyFileOperationItemsTask(std::move(sourceURLs), std::move(destinationURLs), std::move(session)) {}

std::shared_ptr<KyFileOperationCopyTask> KyFileOperationCopyTask::createWithDestinationURLs(
    std::vector<fs::path> sourceURLs, std::vector<fs::path> destinationURLs,
    std::shared_ptr<KyFileOperationSession> session) {
  if (sourceURLs.size() != destinationURLs.size()) return nullptr;
  return std::shared_ptr<KyFileOperationCopyTask>(
      new KyFileOperationCopyTask(PairsTag{}, std::move(sourceURLs), std::move(destinationURLs), std::move(session)));
}

std::shared_ptr<KyFileOperationCopyTaskDelegate> KyFileOperationCopyTask::delegate() const {
  std::lock_guard<std::mutex> lock(delegateMu_);
  return delegate_.lock();
}

void KyFileOperationCopyTask::setDelegate(const std::shared_ptr<KyFileOperationCopyTaskDelegate>& delegate) {
  std::lock_guard<std::mutex> lock(delegateMu_);
  delegate_ = delegate;
}

void KyFileOperationCopyTask::main() {
  runItems([](const fs::path& from, const fs::path& to, platform::Error* error) {
             return platform::copyItem(from, to, error);
           },
           /*sizeAtDestination=*/false,
           [this](std::int64_t done, std::int64_t all) {
             if (auto d = delegate()) d->fileOperationCopyTask(*this, done, all);
           });
}
