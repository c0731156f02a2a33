#include "Lumarch/UserInterface/Littlething/KyLittleThingsAlbumModel.h"

#include <algorithm>
#include <utility>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "Lumarch/UserInterface/Shared/KyWindowOpeners.h"
#include "platform/data/UserDefaults.h"

namespace {

using Tasks = std::vector<std::shared_ptr<KyFileUploadTask>>;

const KyLittleThingsAlbumModel::Filter* filterForTitle(const std::string& title) {
  for (const auto& f : KyLittleThingsAlbumModel::filterTable())
    if (title == f.title) return &f;
  return nullptr;
}

const KyLittleThingsAlbumModel::Filter* filterForStored(std::int64_t stored) {
  for (const auto& f : KyLittleThingsAlbumModel::filterTable())
    if (f.stored == stored) return &f;
  return nullptr;
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

}  // namespace

const std::vector<KyLittleThingsAlbumModel::Filter>& KyLittleThingsAlbumModel::filterTable() {
  static const std::vector<Filter> table = {
      {101, "全部精选集", 15}, {102, "我创建的", 14}, {103, "系统推荐", 1}, {104, "我创建的人物集", 4},
      {105, "我创建的合照集", 2},
  };
  return table;
}

const std::vector<std::string>& KyLittleThingsAlbumModel::filterOptions() {
  static const std::vector<std::string> options = {"我创建的合照集", "我创建的人物集", "系统推荐", "全部精选集"};
  return options;
}

KyLittleThingsAlbumModel::Services KyLittleThingsAlbumModel::realServices() {
  Services s;
  s.isFileSystemLoading = [] { return KyFSManager::sharedManager().isLoading(); };
  s.deleteStoredAlbum = [](const Album& album) {
    KyModifiedLittleThingCache::sharedCache().deleteLittleThingID(album->uuid(), album->type());
  };
  s.isLogin = [] { return KyLoginManager::sharedManager().isLogin(); };
  s.isWkAccountLogin = [] { return KyLoginManager::sharedManager().isWkAccountLogin(); };
  s.openid = [] { return KyLoginManager::sharedManager().openid(); };
  s.makeTask = [](const std::string& path, const std::string& albumName) {
    return KyFileUploadTask::fileUploadTaskWithFilePath(path, albumName, std::nullopt);
  };
  s.excuteUploadTask = [](const std::shared_ptr<KyFileBatchUploadTask>& batch) {
    KyImageUploadManager::sharedManager().excuteUploadTask(batch);
  };
  // The slide-show window belongs to another page: reached through its registered openers.
  s.canPlaySlideShow = [] {
    const auto& canEdit = KyWindowOpeners::shared().canEditSlideShows;
    return canEdit && canEdit();
  };
  s.openSlideShow = [](const Album& album) {
    if (const auto& edit = KyWindowOpeners::shared().editSlideShow) edit(album->imageModels(), album);
  };
  return s;
}

KyLittleThingsAlbumModel::KyLittleThingsAlbumModel(std::shared_ptr<KyLittleThingAlbumSource> source,
                                                   Services services, platform::UserDefaults& defaults)
    : source_(std::move(source)), services_(std::move(services)), defaults_(defaults) {
  filterInit();
}

KyLittleThingsAlbumModel::~KyLittleThingsAlbumModel() { *alive_ = false; }

// --- filter ---

void KyLittleThingsAlbumModel::filterInit() {
  filterOptionsSelected_.clear();
  if (auto stored = defaults_.arrayForKey(kFilterSelectedKey)) {
    for (const auto& v : *stored) {
      const auto number = v.asInt64();
      if (!number) continue;
      if (const Filter* f = filterForStored(*number)) filterOptionsSelected_.push_back(f->title);
    }
  }
  if (filterOptionsSelected_.empty()) filterOptionsSelected_.push_back(kAllAlbums);
  updateDataFilterType();
}

void KyLittleThingsAlbumModel::updateDataFilterType() {
  dataFilterType_ = 0;
  for (const auto& title : filterOptionsSelected_)
    if (const Filter* f = filterForTitle(title)) dataFilterType_ |= f->mask;
}

bool KyLittleThingsAlbumModel::updateFilterOptionsSelected(const std::string& title) {
  auto& sel = filterOptionsSelected_;
  if (title == kAllAlbums) {
    const bool changed = !contains(sel, kAllAlbums);
    sel = {kAllAlbums};
    return changed;
  }
  if (contains(sel, kAllAlbums)) sel.clear();
  const auto it = std::find(sel.begin(), sel.end(), title);
  if (it != sel.end()) {
    sel.erase(it);
    if (sel.empty()) sel.push_back(kAllAlbums);
  } else {
    sel.push_back(title);
  }
  return true;
}

bool KyLittleThingsAlbumModel::onMenuItemViewClicked(const std::string& title) {
  if (!updateFilterOptionsSelected(title)) return false;
  updateDataFilterType();
  updateDataSource();
  saveFilterSelectedData();
  return true;
}

void KyLittleThingsAlbumModel::saveFilterSelectedData() {
  platform::Value::Array numbers;
  for (const auto& title : filterOptionsSelected_)
    if (const Filter* f = filterForTitle(title)) numbers.emplace_back(f->stored);
  (void)defaults_.setObject(platform::Value(std::move(numbers)), kFilterSelectedKey);  // a defaults write cannot fail
}

std::string KyLittleThingsAlbumModel::filterButtonTitle() const {
  if (contains(filterOptionsSelected_, kAllAlbums)) return kAllAlbums;
  if (filterOptionsSelected_.size() == 1) return filterOptionsSelected_.front();
  return kSeveralFilters;
}

// --- list ---

KyLittleThingsAlbumModel::Album KyLittleThingsAlbumModel::albumAt(int index) const {
  if (index < 0 || index >= static_cast<int>(albumArray_.size())) return nullptr;
  return albumArray_[static_cast<std::size_t>(index)];
}

void KyLittleThingsAlbumModel::updateData() {
  albumArray_ = source_ ? source_->pickedCollectDataForType(dataFilterType_) : Albums{};
  // The list may have lost chosen albums (removed, or recomputed away); the others keep their marks.
  if (isEditing_) applyChoices();
}

void KyLittleThingsAlbumModel::sortDataModels() {
  // Each album's sort date is read once. Some kinds sort by "now": one instant stands for it in the whole sort, so
  // that such albums tie and keep the manager's order instead of following the clock's ticks.
  const platform::Date now = platform::Date::now();
  std::vector<std::pair<platform::Date, Album>> keyed;
  keyed.reserve(albumArray_.size());
  for (auto& album : albumArray_) keyed.emplace_back(std::min(album->orderTime(), now), album);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = 0; i < keyed.size(); ++i) albumArray_[i] = std::move(keyed[i].second);
}

bool KyLittleThingsAlbumModel::isBusy() const {
  return (source_ && source_->isPickedAlbumCalculating()) ||
         (services_.isFileSystemLoading && services_.isFileSystemLoading());
}

void KyLittleThingsAlbumModel::updateHeaderState() {
  if (type_ == 1) {
    headerHidden_ = true;
    return;
  }
  headerHidden_ = !source_ || source_->pickedCollectDataForType(15).empty();
}

void KyLittleThingsAlbumModel::config() {
  look_ = Look::Computing;
  updateData();
  if (!albumArray_.empty()) {
    sortDataModels();
    look_ = Look::List;
    if (reloadView) reloadView();
  } else if (!isBusy()) {
    look_ = Look::Empty;
  }
  updateHeaderState();
}

void KyLittleThingsAlbumModel::updateDataSource() {
  updateData();
  if (type_ == 1) {
    isAlbumListNeedReloadData_ = true;
    return;
  }
  if (!albumArray_.empty()) {
    sortDataModels();
    look_ = Look::List;
    if (reloadView) reloadView();
  } else if (!isBusy()) {
    look_ = Look::Empty;
  }
  updateHeaderState();
}

bool KyLittleThingsAlbumModel::littleThingOnlyHasVideos(const KyPickedLittleThing& album) {
  for (const auto& m : album.imageModels())
    if (m && m->nodeType() == KyImageItemModel::kNodeTypeImage) return false;
  return true;
}

bool KyLittleThingsAlbumModel::showsCheckBox(int index) const {
  const Album album = albumAt(index);
  return album && isEditing_ && !littleThingOnlyHasVideos(*album);
}

// --- album mode and choosing ---

KyLittleThingsAlbumModel::Album KyLittleThingsAlbumModel::changeSelectedLittlething(int index) {
  const Album album = albumAt(index);
  if (!album) return nullptr;
  if (!isEditing_) {
    type_ = 1;
    updateHeaderState();
    return album;
  }
  if (littleThingOnlyHasVideos(*album)) return nullptr;
  const bool chosen = !album->isUploadSeleted();
  album->setIsUploadSeleted(chosen);
  const auto it = std::find(chosen_.begin(), chosen_.end(), album->uuid());
  if (chosen && it == chosen_.end()) chosen_.push_back(album->uuid());
  if (!chosen && it != chosen_.end()) chosen_.erase(it);
  if (editStateChanged) editStateChanged();
  return nullptr;
}

void KyLittleThingsAlbumModel::goBack() {
  type_ = 0;
  updateData();
  sortDataModels();
  if (!albumArray_.empty()) {
    look_ = Look::List;
    if (isAlbumListNeedReloadData_ && reloadView) reloadView();
  } else if (!isBusy()) {
    look_ = Look::Placeholder;
    if (reloadView) reloadView();
  }
  updateHeaderState();
}

// --- upload ---

bool KyLittleThingsAlbumModel::enterUpdateSelectButtonClicked() {
  if (!services_.isLogin || !services_.isLogin()) {
    if (services_.showLoginPanel) services_.showLoginPanel();
    return false;
  }
  enterEditState();
  return true;
}

void KyLittleThingsAlbumModel::enterEditState() {
  isEditing_ = true;
  chosen_.clear();
  for (auto& album : albumArray_) album->setIsUploadSeleted(false);
  if (editStateChanged) editStateChanged();
}

void KyLittleThingsAlbumModel::exitEditState() {
  isEditing_ = false;
  chosen_.clear();
  for (auto& album : albumArray_) album->setIsUploadSeleted(false);
  if (editStateChanged) editStateChanged();
}

void KyLittleThingsAlbumModel::applyChoices() {
  std::vector<std::string> kept;
  for (auto& album : albumArray_) {
    const bool chosen = contains(chosen_, album->uuid());
    album->setIsUploadSeleted(chosen);
  }
  for (const auto& id : chosen_)
    for (const auto& album : albumArray_)
      if (album->uuid() == id) {
        kept.push_back(id);
        break;
      }
  chosen_ = std::move(kept);
}

void KyLittleThingsAlbumModel::confirmUpdateButtonClicked() {
  Albums albums;
  for (const auto& id : chosen_)
    for (const auto& album : albumArray_)
      if (album->uuid() == id) {
        albums.push_back(album);
        break;
      }
  std::map<std::string, Tasks> ready;
  CompressSets sets;
  for (const auto& album : albums) {
    Tasks toCompress;
    Tasks& albumReady = ready[album->uuid()];
    for (const auto& m : album->imageModels()) {
      // Videos are never uploaded.
      if (!m || m->nodeType() != KyImageItemModel::kNodeTypeImage || !services_.makeTask) continue;
      auto task = services_.makeTask(m->filePath().string(), album->title());
      if (!task) continue;
      (task->needCompress() ? toCompress : albumReady).push_back(std::move(task));
    }
    if (!toCompress.empty())
      sets.push_back(KyImageCompressChooseSet::setWithTitle(album->title(), album->date(), album->uuid(),
                                                            std::move(toCompress)));
  }
  if (sets.empty() || !services_.chooseCompression) {
    handOver(albums, ready, {});
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  services_.chooseCompression(sets, [this, alive, albums, ready](bool confirmed, const CompressSets& chosen) {
    if (!alive.lock() || !confirmed) return;  // cancelled: nothing queued, the choices stay
    std::map<std::string, Tasks> kept;
    for (const auto& set : chosen) kept[set.littleThingID] = set.tasks;
    handOver(albums, ready, kept);
  });
}

void KyLittleThingsAlbumModel::handOver(const Albums& albums, const std::map<std::string, Tasks>& ready,
                                        const std::map<std::string, Tasks>& chosenInSheet) {
  const bool wk = services_.isWkAccountLogin && services_.isWkAccountLogin();
  const std::string user = services_.openid ? services_.openid() : std::string();
  for (const auto& album : albums) {
    Tasks sub;
    if (auto it = ready.find(album->uuid()); it != ready.end()) sub = it->second;
    if (auto it = chosenInSheet.find(album->uuid()); it != chosenInSheet.end())
      sub.insert(sub.end(), it->second.begin(), it->second.end());
    // An album whose every file was left out in the sheet has nothing to send: an empty batch would only show
    // as an upload that never ends.
    if (sub.empty()) continue;
    auto batch = KyFileBatchUploadTask::batchUploadTaskWithLittleThing(album, user, std::move(sub));
    batch->setAccountType(wk ? KyFileBatchUploadTask::kAccountMessaging : KyFileBatchUploadTask::kAccountChat);
    if (services_.excuteUploadTask) services_.excuteUploadTask(batch);
  }
  if (services_.showUploadManager) services_.showUploadManager();
  exitEditState();
}

void KyLittleThingsAlbumModel::cloudAlbumButtonClicked() {
  if (services_.isLogin && services_.isLogin()) {
    if (services_.showUploadManager) services_.showUploadManager();
  } else if (services_.showLoginPanel) {
    services_.showLoginPanel();
  }
}

// --- removal and slide show ---

bool KyLittleThingsAlbumModel::deleteSelectedItems(std::optional<int> selectedIndex) {
  if (!selectedIndex) return false;
  const Album album = albumAt(*selectedIndex);
  if (!album) return false;
  // The manager announces the change, which reloads this page and the sidebar's count.
  if (source_) source_->removeLittleThing(album);
  if (services_.deleteStoredAlbum) services_.deleteStoredAlbum(album);
  return true;
}

bool KyLittleThingsAlbumModel::canPlaySlideShow() const {
  return services_.canPlaySlideShow && services_.canPlaySlideShow() && services_.openSlideShow;
}

void KyLittleThingsAlbumModel::onSlideShowButtonClicked(int index) {
  const Album album = albumAt(index);
  if (!album || !canPlaySlideShow()) return;
  services_.openSlideShow(album);
  KyReportManager::reportManager().reportWithProtocol(9200, 802);
}
