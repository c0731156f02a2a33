#include "Lumarch/Components/Organising/KyBigVideoWorkflow.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/GridLayout/KyBoundedFanOut.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OperationQueue.h"

namespace {

class SharedVideoSource : public KyVideoSource {
 public:
  bool isLoading() const override { return KyFSManager::sharedManager().isLoading(); }
  Videos totalVideos() const override { return copy(KyFSManager::sharedManager().totalVideos()); }
  Videos totalBigVideos() const override { return copy(KyFSManager::sharedManager().totalBigVideos()); }

 private:
  static Videos copy(const KyFSManager::Snapshot<KyFSVideoItem>& s) { return s ? Videos(s->begin(), s->end()) : Videos(); }
};

}  // namespace

std::shared_ptr<const KyVideoSource> KyVideoSource::shared() {
  static const auto source = std::make_shared<SharedVideoSource>();
  return source;
}

KyVideoGatherOperation::KyVideoGatherOperation()
    : source_(KyVideoSource::shared()),
      sleep_(KySleepSeconds) {}

KyVideoGatherOperation::Records KyVideoGatherOperation::imageModels() const {
  std::lock_guard lock(mu_);
  return imageModels_;
}

void KyVideoGatherOperation::main() {
  if (!KyWaitWhileModelLoads(*source_, sleep_, kLoadingPollSeconds, [this] { return isCancelled(); })) return;
  const auto nodes = videos(*source_);
  Records out;
  out.reserve(nodes.size());
  std::mutex outMu;
  KyBoundedFanOut(
      nodes.size(), kMaxInFlight, [this] { return isCancelled(); },
      [&](std::size_t i) {
        const auto& node = nodes[i];
        std::error_code ec;
        if (!node || !std::filesystem::exists(node->fullPath(), ec)) return;
        // The stored record of this very file with the live node, or a new one stored now.
        auto record = KyImageItemModel::recordForNode(node);
        if (!record) return;
        record->setNodeType(KyImageItemModel::kNodeTypeVideo);
        std::lock_guard lock(outMu);
        out.push_back(std::move(record));
      });
  auto sorted = sortByFileSize(std::move(out));
  {
    std::lock_guard lock(mu_);
    imageModels_ = std::move(sorted);
  }
  if (!isCancelled()) callBlock();
}

KyVideoSource::Videos KyBigVideoOperation::videos(const KyVideoSource& source) const { return source.totalBigVideos(); }

KyVideoGatherOperation::Records KyBigVideoOperation::sortByFileSize(Records records) const {
  auto current = [](const std::shared_ptr<KyImageItemModel>& r) {
    const auto node = r->videoNode();
    return node ? node->fileSize() : 0;
  };
  std::stable_sort(records.begin(), records.end(), [&](const auto& a, const auto& b) { return current(a) > current(b); });
  return records;
}

KyVideoSource::Videos KyVideoOperation::videos(const KyVideoSource& source) const { return source.totalVideos(); }

KyVideoGatherOperation::Records KyVideoOperation::sortByFileSize(Records records) const {
  std::stable_sort(records.begin(), records.end(),
                   [](const auto& a, const auto& b) { return a->size().value_or(0) > b->size().value_or(0); });
  return records;
}
