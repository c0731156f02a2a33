/*
 * Runs the inherited walk with a transfer that chooses between moving and copying for each source.
 * A source below a library folder is copied and stays in place; other sources are moved. The
 * delegate is looked up after each item, so one replaced during a run takes effect at the next
 * report.
 */
#include "Lumarch/Components/FileSystem/Operations/KyFileOperationMoveTask.h"

#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/FileSystem/LumarchPath.h"
#include "platform/system/FileTransfer.h"

namespace fs = std::filesystem;

KyFileOperationMoveTask::KyFileOperationMoveTask(std::vector<fs::path> sourceURLs,
                                                 const fs::path& destinationDirectoryURL,
                                                 std::shared_ptr<KyFileOperationSession> session)
    : KyFileOperationItemsTask(std::move(sourceURLs), destinationDirectoryURL, std::move(session)) {}

KyFileOperationMoveTask::KyFileOperationMoveTask(PairsTag, std::vector<fs::path> sourceURLs,
                                                 std::vector<fs::path> destinationURLs,
                                                 std::shared_ptr<KyFileOperationSession> session)
    : KyFileOperationItemsTask(std::move(sourceURLs), std::move(destinationURLs), std::move(session)) {}

std::shared_ptr<KyFileOperationMoveTask> KyFileOperationMoveTask::createWithDestinationURLs(
    std::vector<fs::path> sourceURLs, std::vector<fs::path> destinationURLs,
    std::shared_ptr<KyFileOperationSession> session) {
  if (sourceURLs.size() != destinationURLs.size()) return nullptr;
  // std::make_shared cannot reach the private constructor, hence the plain new.
  return std::shared_ptr<KyFileOperationMoveTask>(
      new KyFileOperationMoveTask(PairsTag{}, std::move(sourceURLs), std::move(destinationURLs), std::move(session)));
}

bool KyFileOperationMoveTask::isInsidePhotosLibrary(const fs::path& path) {
  const fs::path local = LumarchPath::localPath(path.string());
  const std::string_view ext = KyUtils::kLibraryExtension;
  // The walk starts at the parent, so /p/A.photoslibrary/o/1.jpg is inside a library but
  // /p/A.photoslibrary itself is not. The root test is needed to end the loop, because the parent
  // of a root path is that same root.
  for (fs::path p = local.parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
    const std::string name = p.filename().string();
    // The name must be longer than the extension, so a folder named with the extension alone does
    // not count. The comparison is case-sensitive.
    if (name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0) return true;
  }
  return false;
}

std::shared_ptr<KyFileOperationMoveTaskDelegate> KyFileOperationMoveTask::delegate() const {
  std::lock_guard<std::mutex> lock(delegateMu_);
  return delegate_.lock();
}

void KyFileOperationMoveTask::setDelegate(const std::shared_ptr<KyFileOperationMoveTaskDelegate>& delegate) {
  std::lock_guard<std::mutex> lock(delegateMu_);
  delegate_ = delegate;
}

void KyFileOperationMoveTask::main() {
  // After a successful move nothing is left at the source path and its size would count as 0, so
  // the walk is told to measure the destination.
  runItems([](const fs::path& from, const fs::path& to, platform::Error* error) {
             if (isInsidePhotosLibrary(from)) return platform::copyItem(from, to, error);
             return platform::moveItem(from, to, error);
           },
           /*sizeAtDestination=*/true,
           [this](std::int64_t done, std::int64_t all) {
             if (auto d = delegate()) d->fileOperationMoveTask(*this, done, all);
           });
}
