/*
 * Builds the list of records for one filter type on the thread that runs main(). It polls until
 * the source has loaded, filters the files by the rule, finds each remaining file's record on
 * parallel workers through KyBoundedFanOut, then publishes the list and calls the block. Workers
 * append to a local vector under its own mutex, while mu_ guards just the published result.
 * Cancellation is checked during polling, before each file a worker takes and before the block.
 */
#include "Lumarch/Components/GridLayout/KyFileFilterOperation.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/GridLayout/KyBoundedFanOut.h"

namespace {

class SharedModelSource : public KyFileFilterOperation::Source {
 public:
  bool isLoading() const override { return KyFSManager::sharedManager().isLoading(); }
  KyFileFilterOperation::Files totalImages() const override { return copy(KyFSManager::sharedManager().totalImages()); }
  KyFileFilterOperation::Files totalVideos() const override { return copy(KyFSManager::sharedManager().totalVideos()); }

 private:
  template <class T>
  static KyFileFilterOperation::Files copy(const KyFSManager::Snapshot<T>& snapshot) {
    KyFileFilterOperation::Files out;
    // An empty snapshot gives an empty list.
    if (snapshot) out.assign(snapshot->begin(), snapshot->end());
    return out;
  }
};

}  // namespace

KyFileFilterOperation::Rule KyFileFilterOperation::fileSizeAbove(std::int64_t bytes) {
  // Strictly greater: a file of exactly `bytes` bytes does not match.
  return [bytes](const KyFileSystemItem& item) { return item.fileSize() > bytes; };
}

KyFileFilterOperation::Rule KyFileFilterOperation::fileTagEquals(std::int32_t tag) {
  return [tag](const KyFileSystemItem& item) { return item.fileTag() == tag; };
}

KyFileFilterOperation::KyFileFilterOperation()
    : source_(std::make_shared<SharedModelSource>()), sleep_([](double seconds) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      }) {}

KyFileFilterOperation::Records KyFileFilterOperation::imageModels() const {
  std::lock_guard<std::mutex> lock(mu_);
  return imageModels_;
}

KyFileFilterOperation::Records KyFileFilterOperation::sortByFileSize(Records records) {
  // Stable, so records of equal size keep the order in which they came.
  std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
    return a->size().value_or(0) > b->size().value_or(0);
  });
  return records;
}

std::shared_ptr<KyImageItemModel> KyFileFilterOperation::recordFor(const std::shared_ptr<KyFileSystemItem>& item) const {
  std::error_code ec;
  // With the error code, a failed check returns false instead of throwing, and the file is skipped
  // like a missing one.
  if (!item || !std::filesystem::exists(item->fullPath(), ec)) return nullptr;
  if (filterType_ == kLargeImages) {
    // The stored record of this very file, or a new one stored now.
    auto record = KyImageItemModel::recordForNode(item);
    if (record && item->type() == 0) record->setNodeType(KyImageItemModel::kNodeTypeImage);
    return record;
  }
  // Grade pages list only files that already have a record. A record left under a reused inode by a deleted file
  // describes another file, so it does not count.
  auto stored = KyImageItemModel::storedRecordForKey(item->iNodeIdentifier());
  if (!stored || !KyImageItemModel::isStoredRecordCurrent(*stored, *item)) return nullptr;
  if (item->type() == 0) {
    if (auto image = std::dynamic_pointer_cast<KyFSImageItem>(item)) stored->setFileNode(image);
    stored->setNodeType(KyImageItemModel::kNodeTypeImage);
  } else {
    if (auto video = std::dynamic_pointer_cast<KyFSVideoItem>(item)) stored->setVideoNode(video);
    stored->setNodeType(KyImageItemModel::kNodeTypeVideo);
  }
  return stored;
}

void KyFileFilterOperation::collect(const Files& items, Records& out, std::mutex& outMu) const {
  KyBoundedFanOut(
      items.size(), kMaxInFlight, [this] { return isCancelled(); },
      [&](std::size_t i) {
        // The lookup runs outside the lock; only the append is serialized, so workers do not wait
        // for each other's file checks.
        auto record = recordFor(items[i]);
        if (!record) return;
        std::lock_guard<std::mutex> lock(outMu);
        out.push_back(std::move(record));
      });
}

// The type, rule, source and sleep function are read here without a lock, so set them before the
// operation starts.
void KyFileFilterOperation::main() {
  while (source_->isLoading()) {
    if (isCancelled()) return;
    sleep_(kLoadingPollSeconds);
  }
  if (isCancelled()) return;
  auto filtered = [this](const Files& files) {
    Files out;
    for (const auto& f : files) {
      // Null entries are dropped; with no rule set, every other file passes.
      if (f && (!filterRules_ || filterRules_(*f))) out.push_back(f);
    }
    return out;
  };
  Records out;
  std::mutex outMu;
  // Any other type, such as the initial 0, leaves imageModels_ as it was and still reaches the
  // block.
  if (filterType_ == kLargeImages) {
    collect(filtered(source_->totalImages()), out, outMu);
    std::lock_guard<std::mutex> lock(mu_);
    imageModels_ = sortByFileSize(std::move(out));
  } else if (filterType_ == kGradedMedia) {
    // The first call returns before the second starts, so image records precede video records;
    // within each group the order is that of completion.
    collect(filtered(source_->totalImages()), out, outMu);
    collect(filtered(source_->totalVideos()), out, outMu);
    std::lock_guard<std::mutex> lock(mu_);
    imageModels_ = std::move(out);
  }
  // A cancel during collection can leave a partial list in imageModels_, but the block is not
  // called for it.
  if (!isCancelled()) callBlock();
}
