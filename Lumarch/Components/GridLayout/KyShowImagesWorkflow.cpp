#include "Lumarch/Components/GridLayout/KyShowImagesWorkflow.h"

#include <algorithm>
#include <dirent.h>
#include <unistd.h>

#include <filesystem>
#include <cstdint>
#include <list>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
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

// Which items' files exist, decided once for all the items before records are made. A file test per item costs a
// path walk and a status call each; for a large folder one listing answers for all its items: a name listed as a
// regular file or folder exists, a name not listed does not. A symbolic link (it may dangle), an entry of unknown
// kind, an item of a small folder and a folder that cannot be listed or searched are tested one by one as before.
// The listing keeps its names in one buffer, and items are matched against it in the listing's order first (a
// folder's items usually come in that order) before a table of the names is made for the rest, so a folder of
// 100,000 files costs no allocation per name.
class KyExistingFiles {
 public:
  explicit KyExistingFiles(const KyShowImagesOperation::Files& files) : verdicts_(files.size(), kTest) {
    std::unordered_map<std::string_view, std::size_t> perFolder;
    std::string_view last;
    std::size_t* lastCount = nullptr;
    for (const auto& file : files) {
      if (!file) continue;
      const std::string_view folder = folderOf(file->fullPathText());
      if (!lastCount || folder != last) {  // a folder's items mostly come together: one hash per run of them
        last = folder;
        lastCount = &perFolder[folder];
      }
      ++*lastCount;
    }
    std::list<Listing> listings;
    std::unordered_map<std::string_view, Listing*> listed;
    for (const auto& [folder, count] : perFolder)
      if (count >= kListedFolderMinimum && !folder.empty()) {
        Listing& listing = listings.emplace_back();
        listing.folder = std::string(folder);
        if (listing.read()) listed[listing.folder] = &listing;
      }
    if (listed.empty()) return;
    Listing* current = nullptr;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (!files[i]) continue;
      const std::string& path = files[i]->fullPathText();
      const std::string_view folder = folderOf(path);
      if (!current || folder != current->folder) {
        const auto it = listed.find(folder);
        current = it == listed.end() ? nullptr : it->second;
        if (!current) continue;  // not listed: the file test
      }
      verdicts_[i] = current->verdict(std::string_view(path).substr(folder.size() + 1));
    }
  }

  bool exists(std::size_t index, const KyFileSystemItem& file) const {
    if (verdicts_[index] != kTest) return verdicts_[index] == kListed;
    std::error_code ec;
    return std::filesystem::exists(file.fullPath(), ec);
  }

 private:
  enum Verdict : std::uint8_t { kTest, kListed, kNotListed };

  // One folder's entries in the listing's order.
  struct Listing {
    std::string folder;
    std::string names;                 // every entry's name, one after another
    std::vector<std::uint32_t> ends;   // where each entry's name ends in `names`
    std::vector<bool> unsure;          // per entry: a link or of unknown kind, so the file test decides
    std::vector<std::uint32_t> table;  // open addressing over the entries (index + 1; 0 is free), made on demand
    std::size_t next = 0;              // the entry after the last one matched

    bool read() {
      if (::access(folder.c_str(), X_OK) != 0) return false;  // not searchable: the file test fails for its files
      DIR* dir = ::opendir(folder.c_str());
      if (!dir) return false;
      while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        if (names.size() + name.size() > UINT32_MAX) {  // positions are 32-bit: the rest goes to the file test
          complete = false;
          break;
        }
        names.append(name);
        ends.push_back(static_cast<std::uint32_t>(names.size()));
        unsure.push_back(entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN);
      }
      ::closedir(dir);
      return true;
    }

    std::string_view name(std::size_t k) const {
      const std::size_t begin = k == 0 ? 0 : ends[k - 1];
      return std::string_view(names).substr(begin, ends[k] - begin);
    }

    Verdict verdict(std::string_view wanted) {
      std::size_t k = next;
      if (k >= ends.size() || name(k) != wanted) {
        const auto found = find(wanted);
        if (!found) return complete ? kNotListed : kTest;
        k = *found;
      }
      next = k + 1;
      return unsure[k] ? kTest : kListed;
    }

    std::optional<std::size_t> find(std::string_view wanted) {
      if (table.empty() && !ends.empty()) {
        std::size_t size = 2;
        while (size < ends.size() * 2) size *= 2;
        table.assign(size, 0);
        for (std::size_t k = 0; k < ends.size(); ++k) {
          std::size_t slot = std::hash<std::string_view>{}(name(k)) & (size - 1);
          while (table[slot] != 0) slot = (slot + 1) & (size - 1);
          table[slot] = static_cast<std::uint32_t>(k + 1);
        }
      }
      if (table.empty()) return std::nullopt;
      const std::size_t mask = table.size() - 1;
      for (std::size_t slot = std::hash<std::string_view>{}(wanted) & mask; table[slot] != 0; slot = (slot + 1) & mask)
        if (name(table[slot] - 1) == wanted) return table[slot] - 1;
      return std::nullopt;
    }

    bool complete = true;  // false when the listing stopped early: an unlisted name is then tested
  };

  // The text before the last '/'; empty for a name without one (or directly under the root).
  static std::string_view folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string_view() : std::string_view(path).substr(0, slash);
  }

  std::vector<Verdict> verdicts_;  // per item, in the items' order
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
  KyImageSetFactory::CalendarKeys keys;
  keys.revision = KyImageSetFactory::calendarKeyRevision();  // before the first key is read
  keys.keys.resize(imageFiles_.size());
  const KyExistingFiles existing(imageFiles_);
  // At most six records are being made at any moment; a cancel lets the started ones finish and starts no more.
  KyBoundedFanOut(
      imageFiles_.size(), kMaxInFlight, [this] { return isCancelled(); },
      [&](std::size_t i) {
        const auto& file = imageFiles_[i];
        if (!file) return;
        if (!existing.exists(i, *file)) return;  // gone since the scan: skipped quietly
        out[i] = maker_(file, delegate);
        if (out[i]) keys.keys[i] = KyImageSetFactory::calendarKeyOfRecord(*out[i]);
      });
  // The places of skipped files closed up, in the records and their keys alike.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!out[i]) continue;
    if (kept != i) {
      out[kept] = std::move(out[i]);
      keys.keys[kept] = keys.keys[i];
    }
    ++kept;
  }
  out.resize(kept);
  keys.keys.resize(kept);
  {
    std::lock_guard<std::mutex> lock(mu_);
    imageModels_ = std::move(out);
    calendarKeys_ = std::move(keys);
  }
  if (!isCancelled()) callBlock();
}

KyImageSetFactory::CalendarKeys KyShowImagesOperation::takeCalendarKeys() {
  std::lock_guard<std::mutex> lock(mu_);
  return std::exchange(calendarKeys_, {});
}

// --- KyShowImagesWorkflow ---

void KyShowImagesWorkflow::configOperations() {
  operation_ = std::make_shared<KyShowImagesOperation>(imageFiles_, imageManager_);
  if (maker_) operation_->setRecordMaker(maker_);
  std::weak_ptr<KyShowImagesWorkflow> weak = weak_from_this();
  operation_->setBlock([weak](const std::shared_ptr<KyWorkOperation>& finished) {
    auto self = weak.lock();
    if (!self) return;
    const auto operation = std::static_pointer_cast<KyShowImagesOperation>(finished);
    auto records = operation->imageModels();
    auto keys = operation->takeCalendarKeys();
    {
      std::lock_guard<std::mutex> lock(self->mu_);
      self->imageModels_ = std::move(records);
      self->calendarKeys_ = std::move(keys);
    }
    if (self->delivered_.exchange(true)) return;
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
  if (isCanceled_.exchange(true)) return;
  // Claims the hand-over: a finishing operation that comes second delivers nothing.
  if (delivered_.exchange(true)) return;
  if (cancelBlock_) platform::DispatchQueue::main().async(cancelBlock_);
}

KyShowImagesOperation::Records KyShowImagesWorkflow::imageModels() const {
  std::lock_guard<std::mutex> lock(mu_);
  return imageModels_;
}

KyImageSetFactory::CalendarKeys KyShowImagesWorkflow::takeCalendarKeys() {
  std::lock_guard<std::mutex> lock(mu_);
  return std::exchange(calendarKeys_, {});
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
