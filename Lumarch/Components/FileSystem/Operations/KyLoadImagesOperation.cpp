/*
 * Asks the process-wide fetcher for a path's images, keeps a non-empty answer and then calls the
 * block; a null path or a missing fetcher reaches the block with no list stored.
 */
#include "Lumarch/Components/FileSystem/Operations/KyLoadImagesOperation.h"

#include "Lumarch/Common/KyLog.h"

namespace {

std::mutex gFetcherMu;  // guards gFetcher
KyLoadImagesOperation::ImagesFetcher gFetcher;

}  // namespace

void KyLoadImagesOperation::setImagesFetcher(ImagesFetcher fetcher) {
  std::lock_guard<std::mutex> lock(gFetcherMu);
  gFetcher = std::move(fetcher);
}

KyLoadImagesOperation::KyLoadImagesOperation(std::optional<std::string> path) : path_(std::move(path)) {}

std::optional<KyLoadImagesOperation::ImageList> KyLoadImagesOperation::imagesPathList() const {
  std::lock_guard<std::mutex> lock(mu_);
  return imagesPathList_;
}

void KyLoadImagesOperation::main() {
  if (!path_) {
    callBlock();
    return;
  }
  ImagesFetcher fetcher;
  {
    // Copied out so that the fetcher runs unlocked and may itself call setImagesFetcher() without
    // deadlock.
    std::lock_guard<std::mutex> lock(gFetcherMu);
    fetcher = gFetcher;
  }
  // Weak, so a completion that the fetcher keeps does not keep the operation alive.
  std::weak_ptr<KyLoadImagesOperation> weak =
      std::static_pointer_cast<KyLoadImagesOperation>(shared_from_this());
  auto completion = [weak](const std::optional<ImageList>& images) {
    auto self = weak.lock();
    if (!self) return;
    if (images && !images->empty()) {
      KyLogDebug("load image oeperation path:%s count:%ld", self->path_->c_str(), static_cast<long>(images->size()));
      // The scope ends before callBlock(), because the block may call imagesPathList(), which
      // locks mu_ again.
      std::lock_guard<std::mutex> lock(self->mu_);
      self->imagesPathList_ = *images;
    }
    self->callBlock();
  };
  if (fetcher) {
    fetcher(*path_, completion);
  } else {
    completion(std::nullopt);
  }
}
