#include "Lumarch/Components/Organising/KyScreenShotWorkflow.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/GridLayout/KyBoundedFanOut.h"
#include "Lumarch/Components/Image/KyMetadataModel.h"

namespace {

class SharedScreenShotSource : public KyScreenShotSource {
 public:
  bool isLoading() const override { return KyFSManager::sharedManager().isLoading(); }
  Images totalImages() const override {
    const auto s = KyFSManager::sharedManager().totalImages();
    return s ? Images(s->begin(), s->end()) : Images();
  }
  std::shared_ptr<const Images> screenShotImages() const override {
    const auto s = KyFSManager::sharedManager().screenShotImages();
    return s ? std::make_shared<const Images>(s->begin(), s->end()) : nullptr;
  }
  void setScreenShotImages(Images images) const override {
    KyFSManager::sharedManager().setScreenShotImages(std::make_shared<const Images>(std::move(images)));
  }
};

}  // namespace

std::shared_ptr<const KyScreenShotSource> KyScreenShotSource::shared() {
  static const auto source = std::make_shared<SharedScreenShotSource>();
  return source;
}

KyScreenShotOperation::KyScreenShotOperation()
    : source_(KyScreenShotSource::shared()),
      sleep_(KySleepSeconds) {}

KyScreenShotOperation::Records KyScreenShotOperation::imageModels() const {
  std::lock_guard lock(mu_);
  return imageModels_;
}

void KyScreenShotOperation::main() {
  if (!KyWaitWhileModelLoads(*source_, sleep_, kLoadingPollSeconds, [this] { return isCancelled(); })) return;
  const auto known = source_->screenShotImages();
  const auto nodes = known ? *known : source_->totalImages();
  Records out;
  KyScreenShotSource::Images found;
  std::mutex outMu;
  KyBoundedFanOut(
      nodes.size(), kMaxInFlight, [this] { return isCancelled(); },
      [&](std::size_t i) {
        const auto& node = nodes[i];
        std::error_code ec;
        if (!node || !std::filesystem::exists(node->fullPath(), ec)) return;
        if (!known) {
          const auto meta = KyMetadataModel::metadataWithImagePath(node->fullPathText());
          if (!meta || !meta->isHaveScreenShotMeta()) return;
        }
        auto record = KyImageItemModel::recordForNode(node);
        if (!record) return;
        if (known) record->setNodeType(KyImageItemModel::kNodeTypeImage);
        std::lock_guard lock(outMu);
        out.push_back(std::move(record));
        if (known) return;
        found.push_back(node);
        if (out.size() % kProgressEvery == 0) {
          {
            std::lock_guard own(mu_);
            imageModels_ = out;
          }
          if (auto progress = block()) progress(std::static_pointer_cast<KyWorkOperation>(shared_from_this()));
        }
      });
  {
    std::lock_guard lock(mu_);
    imageModels_ = out;
  }
  if (!known) source_->setScreenShotImages(std::move(found));
  if (!isCancelled()) callBlock();
}

KyScreenShotOperation::Records KyScreenShotOperation::sortByFileSize(Records records) {
  auto size = [](const std::shared_ptr<KyImageItemModel>& r) {
    const auto node = r ? r->fileNode() : nullptr;
    return node ? node->fileSize() : 0;
  };
  std::stable_sort(records.begin(), records.end(), [&](const auto& a, const auto& b) { return size(a) > size(b); });
  return records;
}

KyScreenShotSource::Images KyScreenShotOperation::sortFileNodeByFileSize(KyScreenShotSource::Images nodes) {
  std::stable_sort(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) {
    return (a ? a->fileSize() : 0) > (b ? b->fileSize() : 0);
  });
  return nodes;
}
