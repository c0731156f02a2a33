#include "Lumarch/Components/GridLayout/KyShowImagesWorkflow.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/KyImagesLayoutItem.h"
#include "Lumarch/Components/FileSystem/Operations/KyWorkflowManager.h"
#include "Lumarch/Components/GridLayout/KyBoundedFanOut.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OperationQueue.h"

namespace {

std::shared_ptr<KyImageItemModel> defaultRecord(const std::shared_ptr<KyFileSystemItem>& file,
                                                std::weak_ptr<KyImageItemModelDelegate> delegate) {
  if (auto image = std::dynamic_pointer_cast<KyFSImageItem>(file)) {
    return std::make_shared<KyImageItemModel>(image, std::move(delegate));
  }
  if (auto video = std::dynamic_pointer_cast<KyFSVideoItem>(file)) {
    return std::make_shared<KyImageItemModel>(video, std::move(delegate));
  }
  return nullptr;
}

}  // namespace

// --- KyShowImagesOperation ---

KyShowImagesOperation::KyShowImagesOperation(Files imageFiles, std::weak_ptr<KyShowImagesDataSource> imageManager)
    : imageFiles_(std::move(imageFiles)), imageManager_(std::move(imageManager)), maker_(defaultRecord) {}

KyShowImagesOperation::Records KyShowImagesOperation::imageModels() const {
  std::lock_guard<std::mutex> lock(mu_);
  return imageModels_;
}

void KyShowImagesOperation::main() {
  std::weak_ptr<KyImageItemModelDelegate> delegate;
  if (auto manager = imageManager_.lock()) delegate = manager->itemDelegate();
  Records out;
  out.reserve(imageFiles_.size());
  std::mutex outMu;  // guards out
  // At most six records are being made at any moment; a cancel lets the started ones finish and starts no more.
  KyBoundedFanOut(
      imageFiles_.size(), kMaxInFlight, [this] { return isCancelled(); },
      [&](std::size_t i) {
        const auto& file = imageFiles_[i];
        if (!file) return;
        std::error_code ec;
        if (!std::filesystem::exists(file->fullPath(), ec)) return;  // gone since the scan: skipped quietly
        std::shared_ptr<KyImageItemModel> record = maker_(file, delegate);
        if (!record) return;
        std::lock_guard<std::mutex> lock(outMu);
        out.push_back(std::move(record));
      });
  {
    std::lock_guard<std::mutex> lock(mu_);
    imageModels_ = std::move(out);
  }
  if (!isCancelled()) callBlock();
}

// --- KyShowImagesWorkflow ---

void KyShowImagesWorkflow::configOperations() {
  operation_ = std::make_shared<KyShowImagesOperation>(imageFiles_, imageManager_);
  if (maker_) operation_->setRecordMaker(maker_);
  std::weak_ptr<KyShowImagesWorkflow> weak = weak_from_this();
  operation_->setBlock([weak](const std::shared_ptr<KyWorkOperation>& finished) {
    auto self = weak.lock();
    if (!self) return;
    auto records = std::static_pointer_cast<KyShowImagesOperation>(finished)->imageModels();
    {
      std::lock_guard<std::mutex> lock(self->mu_);
      self->imageModels_ = std::move(records);
    }
    if (self->completeBlock_) {
      platform::DispatchQueue::main().async([self] { self->completeBlock_(self); });
    }
  });
}

void KyShowImagesWorkflow::addWorkflowToQueue(platform::OperationQueue& queue) {
  if (operation_) queue.addOperation(operation_);
}

void KyShowImagesWorkflow::cancel() {
  if (operation_) operation_->cancel();
  isCanceled_.store(true);
}

KyShowImagesOperation::Records KyShowImagesWorkflow::imageModels() const {
  std::lock_guard<std::mutex> lock(mu_);
  return imageModels_;
}

// --- KyShowImagesLoader ---

KyShowImagesLoader::KyShowImagesLoader(KyWorkflowManager& manager, Scheduler scheduler)
    : manager_(manager), scheduler_(std::move(scheduler)) {
  if (!scheduler_) {
    scheduler_ = [](double seconds, std::function<void()> block) {
      platform::DispatchQueue::main().after(seconds, std::move(block));
    };
  }
}

KyShowImagesLoader::~KyShowImagesLoader() {
  *alive_ = false;
  cancel();
}

void KyShowImagesLoader::load(const std::string& folderPath, KyShowImagesOperation::Files files,
                              std::weak_ptr<KyShowImagesDataSource> dataSource, Apply apply,
                              KyShowImagesOperation::RecordMaker maker) {
  cancel();
  auto workflow = std::make_shared<KyShowImagesWorkflow>();
  workflow->setImageFiles(std::move(files));
  workflow->setImageManager(std::move(dataSource));
  if (maker) workflow->setRecordMaker(std::move(maker));
  workflow_ = workflow;
  folder_ = folderPath;
  std::weak_ptr<bool> alive = alive_;
  std::weak_ptr<KyShowImagesWorkflow> weakWorkflow = workflow;
  workflow->setCompleteBlock([this, alive, weakWorkflow, folderPath, apply](const auto&) {
    if (alive.expired()) return;
    scheduler_(kApplyDelay, [this, alive, weakWorkflow, folderPath, apply] {
      auto w = weakWorkflow.lock();
      // Only the current load, not cancelled, for the folder it started with, reaches the grid.
      if (alive.expired() || !w || w != workflow_ || w->isCanceled() || folder_ != folderPath) return;
      if (apply) apply(folderPath, w->imageModels());
    });
  });
  manager_.excuteWorkflow(workflow);
}

void KyShowImagesLoader::cancel() {
  if (workflow_) workflow_->cancel();
  workflow_.reset();
  folder_.clear();
}

// --- KyImageService ---

std::shared_ptr<KyImagesLayoutItem> KyImageService::makeLayoutItem(const std::string& folderPath) {
  std::lock_guard<std::mutex> lock(mu_);
  auto& item = layoutItems_[folderPath];
  if (!item) item = std::make_shared<KyImagesLayoutItem>(folderPath);
  return item;
}
