/*
 * Answers the outline view's questions about one sidebar row by switching on the node type and
 * reading the shared services or the folder item behind the row. Title, icon and count text are
 * worked out at the time of the call, while the places count is kept in the row and refreshed by
 * geo index notifications. Folder rows build their sub-rows lazily in folderChildren(), which
 * reuses existing rows when a folder is rescanned. findDirectory() and the child queries go
 * through children(), so a search can itself build rows on its way down. Selection and title
 * editing are passed to the cell through the delegate, and renames go through the file-system
 * manager.
 */
#include "Lumarch/Components/Tree/KyTreeNodeAdapter.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <system_error>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Components/FileSystem/KyFSDirectoryItem.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/LumarchPath.h"
#include "Lumarch/Components/FileSystem/Neighbours/KyDiskMonitor.h"
#include "Lumarch/Components/geo/KyGeoIndexService.h"
#include "Lumarch/Components/FileSystem/Operations/KyImageUtil.h"
#include "Lumarch/Components/PhotoAlbum/KyTotalPhotoAlbum.h"
#include "Lumarch/Components/Tree/KyTreePath.h"
#include "Lumarch/Components/Tree/KyTreeServices.h"
#include "Lumarch/Components/DeviceManager/KyDeviceManager.h"
#include "Lumarch/Components/Tree/Neighbours/KyOrganisingServices.h"
#include "Lumarch/Components/Tree/Neighbours/KyPeopleServices.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/system/Bundle.h"

namespace fs = std::filesystem;
using namespace KyTreeNodeTypes;

namespace {

std::string number(std::int64_t n) { return std::to_string(n); }

// Long videos are compared in single precision, as the counts always were: sizes up to 100,000,004 bytes are not
// long.
bool isLongVideo(const KyFSVideoItem& video) {
  // Floats near 100,000,000 are 8 apart, so 100,000,004 is a tie that rounds down to 100,000,000
  // and is not long, while 100,000,005 rounds up to 100,000,008 and is.
  return static_cast<float>(video.fileSize()) > static_cast<float>(100000000);
}

}  // namespace

// The wrapper is set here and not in the constructor because the folder item needs the shared
// pointer, which exists only once make_shared has returned.
KyTreeNodeAdapter::Ptr KyTreeNodeAdapter::create(KyTreeNodeType type, std::shared_ptr<KyFSDirectoryItem> adaptee) {
  auto adapter = std::make_shared<KyTreeNodeAdapter>(type, std::move(adaptee));
  if (adapter->adaptee_) adapter->adaptee_->setWrapper(adapter);
  return adapter;
}

// Rows of every type register for both notifications, not just the places row. The callback holds
// a plain `this`, which keeps no row alive, so it must be removed before the row goes.
KyTreeNodeAdapter::KyTreeNodeAdapter(KyTreeNodeType type, std::shared_ptr<KyFSDirectoryItem> adaptee)
    : type_(type), adaptee_(std::move(adaptee)) {
  // The city count changes with every new index, not only when a country comes or goes.
  for (const char* name : {kKyGeoIndexClusterUpdate, kKyGeoIndexClusterGroupsChanged})
    platform::NotificationCenter::defaultCenter().addTargetObserver(
        this, name, nullptr, [this](const platform::Notification&) { onUpdateLocationsCount(); });
  // A row made after the index last changed (the sidebar is rebuilt, the places row added late) counts what the
  // index holds now rather than 0 until its next update.
  if (type_ == kPlaces) onUpdateLocationsCount();
}

// Without this a later index notification would call into a destroyed row.
KyTreeNodeAdapter::~KyTreeNodeAdapter() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

// Clearing builtChildren_ makes the next folderChildren() read the new item even if its date
// equals the old one. The cached rows go too, so the rows below this one are made afresh.
void KyTreeNodeAdapter::updateAdaptee(std::shared_ptr<KyFSDirectoryItem> adaptee) {
  adaptee_ = std::move(adaptee);
  children_.reset();
  modifyDate_.reset();
  builtChildren_ = false;
}

std::string KyTreeNodeAdapter::localized(const char* key) { return platform::Bundle::main().localizedString(key); }

// Not a pure getter: for the three grade rows it also stores the grade, which is why it is not
// const. A folder row without a folder item has no title.
std::optional<std::string> KyTreeNodeAdapter::title() {
  switch (type_) {
    case kSystemLibrary: return localized("系统图片库");
    case kCommonFolders: return localized("常用文件夹");
    case kLabels: return localized("标签");
    case kFilters: return localized("筛选");
    case kDevices: return localized("手机和移动设备");
    case kTrash: return localized("回收箱");
    case kPhotoLibrary:
    case kCommonFolder:
    case kSubFolder:
      if (!adaptee_) return std::nullopt;
      return adaptee_->localizedTitle();
    // The stored grades are 1000, 2000 and 3000 for good, medium and poor; grade() stays 0 until
    // this or getCountStr() has run.
    case kGood: grade_ = 1000; return localized("好");
    case kMedium: grade_ = 2000; return localized("中");
    case kPoor: grade_ = 3000; return localized("差");
    case kLargeImages: return localized("大图片");
    case kVideos: return localized("视频");
    case kPeople: return localized("人物");
    case kRecentlyDeleted: return localized("最近删除");
    case kPlaces: return localized("地点");
    case kLongVideos: return localized("长视频");
    case kDuplicates: return std::string("重复照片");  // shown as written, never translated
    case kScreenshots: return localized("屏幕快照");
    case kPicks: return localized("精选集");
    default: return std::nullopt;
  }
}

std::string KyTreeNodeAdapter::nodeIcon() {
  switch (type_) {
    case kPhotoLibrary:
    // These icons depend on the folder itself, so the path is handed over, as an empty string when
    // the row has none.
    case kCommonFolder: return KyImageUtil::imageIconFromPath(fullPath().value_or(std::string()));
    case kSubFolder: return "folder-icon";
    case kGood: return "tree_good";
    case kMedium: return "tree_normal";
    case kPoor: return "tree_bad";
    case kLargeImages:
    case kLongVideos: return "big-image-icon";
    case kVideos: return "video-folder";
    case kPeople: return "people-folder";
    case kRecentlyDeleted: return "trash_icon";
    case kPlaces: return "geo-folder";
    case kDuplicates: return "duplication_icon";
    case kScreenshots: return "screenshot-icon";
    case kPicks: return "little-album";
    default: return {};
  }
}

// An absent value means no count text at all, and an empty string is a count that has nothing to
// show yet. The photo library and trash rows fall to the default and have no count.
std::optional<std::string> KyTreeNodeAdapter::memoryInfo() {
  switch (type_) {
    case kSystemLibrary:
    case kCommonFolders:
    case kLabels:
    case kFilters:
    case kDevices: return getDeviceUnLinkTitle();
    case kCommonFolder:
    case kSubFolder: return getDirImagesCountStr();
    case kGood:
    case kMedium:
    case kPoor: return getCountStr();
    case kLargeImages: return getLargeImageCountStr();
    case kVideos: return getVideoCountStr();
    case kPeople: return getFaceClusterImageCountStr();
    case kRecentlyDeleted: return getDeletedFileCountStr();
    case kPlaces: return getLocationImageCountStr();
    case kLongVideos: return getBigVideoCountStr();
    case kDuplicates: return getDupsImageCountStr();
    case kScreenshots: return getScreenShotCountStr();
    case kPicks: return getAlbumTitle();
    default: return std::nullopt;
  }
}

// Devices is a category but takes the larger size of the ordinary rows.
double KyTreeNodeAdapter::titleFontSize() const {
  return (isCategory(type_) && type_ != kDevices) ? 12.0 : 14.0;
}

std::optional<std::string> KyTreeNodeAdapter::getDeviceUnLinkTitle() const { return std::string("未连接"); }

// A folder whose media is not loaded and one that holds none look the same here: no text, rather
// than a 0.
std::optional<std::string> KyTreeNodeAdapter::getDirImagesCountStr() const {
  const auto media = images();
  if (!media || media->empty()) return std::nullopt;
  return number(static_cast<std::int64_t>(media->size()));
}

// The grade is set from the type first, so the count does not depend on title() having been called
// earlier. While the album loads the text is empty, unlike the other counts, which show the
// loading text.
std::string KyTreeNodeAdapter::getCountStr() {
  if (auto g = gradeOfType(type_)) grade_ = *g;
  auto& album = KyTreeServices::totalPhotoAlbum();
  if (album.isLoadingImages()) return {};
  return number(album.tagImageCountWithGrade(grade_));
}

std::string KyTreeNodeAdapter::getLargeImageCountStr() const {
  auto& album = KyTreeServices::totalPhotoAlbum();
  if (album.isLoadingImages()) return kLoadingText;
  return number(album.largeImageCount());
}

std::string KyTreeNodeAdapter::getVideoCountStr() const {
  auto& manager = KyTreeServices::fsManager();
  if (manager.isLoading()) return kLoadingText;
  // A missing list once loading is over counts as 0.
  const auto videos = manager.totalVideos();
  return number(videos ? static_cast<std::int64_t>(videos->size()) : 0);
}

std::string KyTreeNodeAdapter::getBigVideoCountStr() const {
  auto& manager = KyTreeServices::fsManager();
  if (manager.isLoading()) return kLoadingText;
  std::int64_t n = 0;
  // Null entries are skipped, so this can be lower than the number of entries in the list.
  if (const auto videos = manager.totalVideos())
    for (const auto& v : *videos)
      if (v && isLongVideo(*v)) ++n;
  return number(n);
}

std::string KyTreeNodeAdapter::getFaceClusterImageCountStr() const {
  // Counts groups, not pictures: {1, 2, 3, 4} gives "4". With the setting off the text is empty
  // even if groups are present.
  const auto groups = KyTreePeopleState::sharedConnection().clusterImages();
  if (!KyTreeServices::settings().faceClusterEnabled() || groups.empty()) return {};
  return number(static_cast<std::int64_t>(groups.size()));
}

std::string KyTreeNodeAdapter::getDeletedFileCountStr() const {
  auto& manager = KyTreeServices::fsManager();
  if (manager.isLoading()) return kLoadingText;
  const auto items = manager.trashMediaItems();
  return number(items ? static_cast<std::int64_t>(items->size()) : 0);
}

std::string KyTreeNodeAdapter::getLocationImageCountStr() const { return number(locationsCount_); }

std::string KyTreeNodeAdapter::getDupsImageCountStr() const {
  // Zero gives an empty text, so a row that has not been given a count shows no number.
  return dupsFileCount_ != 0 ? number(dupsFileCount_) : std::string();
}

std::string KyTreeNodeAdapter::getScreenShotCountStr() const {
  if (KyTreeServices::fsManager().isLoading()) return kLoadingText;
  auto& shots = KyScreenShotDataManager::sharedManager();
  // The order of the two checks matters: once items are being loaded the running count is shown,
  // and the loading text appears only in the preparing stage before that.
  if (shots.isLoading()) return number(shots.screenShotItemCount());
  if (shots.isPrepareLoading()) return kLoadingText;
  return number(shots.screenShotItemCount());
}

std::string KyTreeNodeAdapter::getAlbumTitle() const {
  if (KyTreeServices::fsManager().isLoading()) return kLoadingText;
  return number(KyPickedCollectMemoryDataManager::sharedManager().albumCount());
}

// Sums cities over the countries, so two in one country and one in another give 3. With no index
// the count goes back to 0.
void KyTreeNodeAdapter::onUpdateLocationsCount() {
  std::int64_t n = 0;
  if (const auto groups = KyGeoIndexService::defaultService().clusterGroups())
    for (const auto& country : *groups) n += static_cast<std::int64_t>(country->cities().size());
  locationsCount_ = n;
}

// --- Children ---

bool KyTreeNodeAdapter::hasFolderChildren() const {
  // The folder item is checked here because folderChildren() uses it without a check of its own.
  return adaptee_ && (type_ == kCommonFolder || type_ == kSubFolder || type_ == kExternalDisk ||
                      type_ == kRecentlyDeleted);
}

std::optional<KyTreeNodeAdapter::List> KyTreeNodeAdapter::children() {
  if (hasFolderChildren()) return folderChildren();
  return children_;
}

// Rebuilds the sub-folder rows only when the folder's date differs from the one at the last build.
// Surviving rows come first in their old order and new folders are appended, so the result does
// not follow the order of the folder's own list after a change.
std::optional<KyTreeNodeAdapter::List> KyTreeNodeAdapter::folderChildren() {
  const auto date = adaptee_->modifyDate();
  // Whole milliseconds are compared, so changes within the same millisecond count as no change.
  const std::optional<std::int64_t> dateMs =
      date ? std::optional<std::int64_t>(static_cast<std::int64_t>(date->timeIntervalSince1970() * 1000)) : std::nullopt;
  // A folder that never changed since the last build keeps its rows (its date may still be unset).
  if (builtChildren_ && modifyDate_ == dateMs) return children_;
  // When the sub-folders are not loaded, the old rows stand and the date is not recorded, so the
  // next call tries again instead of taking the folder as built.
  const auto subDirectories = adaptee_->loadedSubDirectories();
  if (!subDirectories) return children_;
  modifyDate_ = dateMs;
  builtChildren_ = true;

  const List stored = children_.value_or(List{});
  std::vector<std::shared_ptr<KyFSDirectoryItem>> fresh(subDirectories->begin(), subDirectories->end());
  // Marks the folders that already have a row, so that one folder is never given to two rows and
  // the second loop adds only the rest.
  std::vector<bool> taken(fresh.size(), false);
  List kept;
  for (const auto& s : stored) {
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      if (taken[i] || !s->adaptee_ || !fresh[i]) continue;
      // The same folder item, or a re-made item of the same folder: the row stays, so the outline keeps its
      // selection and expansion.
      if (s->adaptee_ == fresh[i] || s->adaptee_->iNodeNumber() == fresh[i]->iNodeNumber()) {
        // A re-made item replaces the old one inside the kept row. This also drops that row's own
        // cached children, which are built again when next asked for.
        if (s->adaptee_ != fresh[i]) s->updateAdaptee(fresh[i]);
        taken[i] = true;
        kept.push_back(s);
        break;
      }
    }
  }
  // Needs the row to be owned by a shared pointer, as rows from create() are. The child keeps only
  // a weak pointer to it, so parent and child do not keep each other alive.
  const auto self = shared_from_this();
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    if (taken[i] || !fresh[i]) continue;
    auto row = create(kSubFolder, fresh[i]);
    row->parent_ = self;
    kept.push_back(row);
  }
  // Rows whose folder is gone were not copied into `kept` and drop out here.
  children_ = std::move(kept);
  return children_;
}

// The parent of the given rows is left as it is. On a folder row the list is not final: the next
// rebuild treats it as the stored rows to match against.
void KyTreeNodeAdapter::setChildren(std::optional<List> children) { children_ = std::move(children); }

// Goes through the virtual children(), so a subclass that supplies its own rows is counted
// correctly without overriding this. On a folder row the call may rebuild the list.
std::size_t KyTreeNodeAdapter::numberOfChildes() {
  const auto c = children();
  return c ? c->size() : 0;
}

bool KyTreeNodeAdapter::isExpandable() { return numberOfChildes() > 0; }

KyTreeNodeAdapter::Ptr KyTreeNodeAdapter::childAtIndex(std::size_t index) {
  const auto c = children();
  // The list may have shrunk since the caller asked for its size, so an index past the end gives
  // null instead of reading beyond it.
  if (!c || index >= c->size()) return nullptr;
  return (*c)[index];
}

// An empty path is reported as no path, so callers need only one test.
std::optional<std::string> KyTreeNodeAdapter::fullPath() const {
  if (!adaptee_ || adaptee_->fullPathText().empty()) return std::nullopt;
  return adaptee_->fullPathText();
}

std::shared_ptr<const KyTreeNodeAdapter::MediaList> KyTreeNodeAdapter::images() const {
  if (!adaptee_) return nullptr;
  return adaptee_->loadedMediaFiles();
}

bool KyTreeNodeAdapter::isExist() const {
  const auto path = fullPath();
  // With an error code passed in, a failing lookup does not throw.
  std::error_code ec;
  return path && fs::exists(*path, ec);
}

bool KyTreeNodeAdapter::isExternalDisk() const { return adaptee_ && adaptee_->isExternalDisk(); }

bool KyTreeNodeAdapter::canSelect() const {
  switch (type_) {
    case kSystemLibrary:
    case kCommonFolders:
    case kLabels:
    case kFilters:
    case kTrash:
    case kRoot: return false;
    case kDevices: {
      // The devices row can be selected only while nothing is attached. One device or one mounted
      // disk is enough to turn it into a plain heading, and a missing device list counts as no
      // devices.
      const auto devices = KyDeviceManager::sharedManager().devices();
      return (!devices || devices->empty()) && KyDiskMonitor::sharedInstance().mountedDisks().empty();
    }
    default: return true;
  }
}

bool KyTreeNodeAdapter::hasRightMenu() const {
  return type_ == kPhotoLibrary || type_ == kCommonFolder || type_ == kSubFolder || type_ == kExternalDisk;
}

bool KyTreeNodeAdapter::acceptDrop() const {
  // Refused even though the photo library row may have a folder path, which is all the other types
  // need.
  if (type_ == kPhotoLibrary) return false;
  return fullPath().has_value();
}

// --- Actions ---

void KyTreeNodeAdapter::setSelected(bool selected) {
  // The flag is stored before the cell is told, so a cell that reads selected() in its callback
  // sees the new value. Without a cell only the flag changes.
  selected_ = selected;
  if (delegate_) delegate_->onSelected(selected);
}

void KyTreeNodeAdapter::editTitle() {
  if (delegate_) delegate_->onEditTitle();
}

// The checks run from cheap to costly and the first that fails decides the result, so a row
// without a folder gives kNoFolder whatever the name is. The row itself is not changed here, even
// on success.
KyTreeNodeAdapter::RenameResult KyTreeNodeAdapter::renameTitle(const std::string& name) {
  const auto path = fullPath();
  if (!path) return RenameResult::kNoFolder;
  // A slash or ".." would move the folder to another parent, and a NUL would end the path early in
  // system calls.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return RenameResult::kInvalidName;
  const fs::path oldPath(*path);
  // Must come before the lookup below, which would find the folder itself and answer kNameTaken.
  if (name == oldPath.filename().string()) return RenameResult::kNothingToDo;
  const fs::path target = oldPath.parent_path() / name;
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link also counts as taken. A lookup that
  // fails for another reason than a missing entry refuses the name as well.
  if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) return RenameResult::kNameTaken;
  if (!KyTreeServices::fsManager().renameFolder(oldPath, target)) return RenameResult::kFailed;
  return RenameResult::kRenamed;
}

// Depth-first search that enters a row only if the path lies below it. Looking for /P/Trip/Day1
// from /P skips /P/Trips and goes down through /P/Trip.
KyTreeNodeAdapter::Ptr KyTreeNodeAdapter::findDirectory(const std::string& path) {
  const auto own = fullPath();
  KyLogDebug("%s self:%s %s", __func__, own ? own->c_str() : "(null)", path.c_str());
  if (!own) return nullptr;
  // Both sides are converted with the same function before they are compared; comparing one
  // converted and one raw path could miss a match.
  const std::string local = LumarchPath::localPath(path);
  const std::string ownLocal = LumarchPath::localPath(*own);
  if (KyTreePath::isSamePath(ownLocal, local)) {
    KyLogDebug("%s found %s", __func__, own->c_str());
    return shared_from_this();
  }
  // Cuts the search off before children() is called, so branches that cannot hold the path are not
  // built.
  if (!KyTreePath::isBelow(ownLocal, local)) return nullptr;
  if (const auto c = children())
    for (const auto& child : *c)
      if (auto found = child->findDirectory(path)) return found;
  return nullptr;
}

// Looks at direct children only, so a deeper folder gives 0. Zero also stands for the row itself
// and for no match, so callers cannot tell these apart from the result.
std::int64_t KyTreeNodeAdapter::findSubDirectoryIndex(const std::string& path) {
  const auto own = fullPath();
  if (!own) return 0;
  const std::string ownLocal = LumarchPath::localPath(*own);
  const std::string local = LumarchPath::localPath(path);
  if (KyTreePath::isSamePath(ownLocal, local)) return 0;
  if (!KyTreePath::isBelow(ownLocal, local)) return 0;
  if (const auto c = children()) {
    for (std::size_t i = 0; i < c->size(); ++i) {
      const auto childPath = (*c)[i]->fullPath();
      if (childPath && KyTreePath::isSamePath(LumarchPath::localPath(*childPath), local))
        return static_cast<std::int64_t>(i) + 1;
    }
  }
  return 0;
}

bool KyTreeNodeAdapter::isEqual(const KyTreeNodeAdapter& other) const {
  if (this == &other) return true;
  if (!adaptee_ || !other.adaptee_) return false;
  // The pointer test settles the common case before the items are compared.
  return adaptee_ == other.adaptee_ || adaptee_->isEqualToItem(*other.adaptee_);
}

// Equal items must report the same path text for this to agree with isEqual(). A row kept in an
// unordered set must not change its folder item or path there, since it would then be looked up
// under another hash.
std::size_t KyTreeNodeAdapter::hash() const {
  if (!adaptee_) return std::hash<const void*>()(this);
  return std::hash<std::string>()(adaptee_->fullPathText());
}
