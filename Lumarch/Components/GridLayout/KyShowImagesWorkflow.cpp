#include "Lumarch/Components/GridLayout/KyShowImagesWorkflow.h"

#include <algorithm>
#include <dirent.h>
#include <unistd.h>

#include <filesystem>
#include <list>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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

// Folders holding at least this many of the items are listed once instead of testing each file on its own.
constexpr std::size_t kListedFolderMinimum = 256;

// Names hashed as views too, so that a path's last component is looked up without a copy.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

// Which items' files exist. A file test per item costs a path walk and a status call each; for a large folder
// one listing answers for all its items: a name listed as a regular file or folder exists. A symbolic link (it may
// dangle), an entry of unknown kind, an item of a small folder and a folder that cannot be listed or searched are
// tested one by one as before.
class KyExistingFiles {
 public:
  explicit KyExistingFiles(const KyShowImagesOperation::Files& files) {
    std::unordered_map<std::string_view, std::size_t> perFolder;
    for (const auto& file : files)
      if (file) ++perFolder[folderOf(file->fullPathText())];
    for (const auto& [folder, count] : perFolder)
      if (count >= kListedFolderMinimum && !folder.empty()) listFolder(std::string(folder));
  }

  bool exists(const KyFileSystemItem& file) const {
    const std::string& path = file.fullPathText();
    const auto folder = folders_.find(folderOf(path));
    if (folder != folders_.end()) {
      const std::string_view name = std::string_view(path).substr(folder->first.size() + 1);
      if (folder->second.count(name) > 0 && unsure_.count(std::string_view(path)) == 0) return true;
      if (unsure_.count(std::string_view(path)) == 0) return false;
    }
    std::error_code ec;
    return std::filesystem::exists(file.fullPath(), ec);
  }

 private:
  // The text before the last '/'; empty for a name without one (or directly under the root).
  static std::string_view folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string_view() : std::string_view(path).substr(0, slash);
  }

  void listFolder(const std::string& folder) {
    if (::access(folder.c_str(), X_OK) != 0) return;  // not searchable: no file in it passes the file test
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    NameSet names;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
        unsure_.insert(folder + "/" + std::string(name));
        continue;
      }
      names.emplace(name);
    }
    ::closedir(dir);
    folders_[storage_.emplace_back(folder)] = std::move(names);
  }

  std::list<std::string> storage_;  // the listed folders' paths, which the keys below point into
  std::unordered_map<std::string_view, NameSet> folders_;
  NameSet unsure_;  // listed entries that need the file test
};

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
  // Each record goes to its file's place, so the records come in the order of the files whatever order the
  // workers finish in; the places of skipped files are closed up afterwards.
  Records out(imageFiles_.size());
  const KyExistingFiles existing(imageFiles_);
  // At most six records are being made at any moment; a cancel lets the started ones finish and starts no more.
  KyBoundedFanOut(
      imageFiles_.size(), kMaxInFlight, [this] { return isCancelled(); },
      [&](std::size_t i) {
        const auto& file = imageFiles_[i];
        if (!file) return;
        if (!existing.exists(*file)) return;  // gone since the scan: skipped quietly
        out[i] = maker_(file, delegate);
      });
  out.erase(std::remove(out.begin(), out.end(), nullptr), out.end());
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
