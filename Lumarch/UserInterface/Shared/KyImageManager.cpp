/*
 * Keeps a page's records, groups them into sections and answers the collection view from that
 * grouping. Records enter through updateImageManager() or updateChangedFiles(); rebuild() turns
 * imageModelsArray_ into the sets of imageModelsSet_, and the page is then told to reload. A
 * section number is a position among those sets, so an index path holds only until the next
 * regrouping or removal. Cells and headers are made by identifier and filled later through
 * binders_. EXIF dates and places are read beside this, for a large list only after its first
 * paint, and new dates can regroup the sections once more.
 */
#include "Lumarch/UserInterface/Shared/KyImageManager.h"

#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyFileSystemItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/KyImageSet.h"
#include "Lumarch/Components/FileSystem/KyImageSetFactory.h"
#include "Lumarch/Components/FileSystem/KyMonthlyImageSet.h"
#include "Lumarch/Components/FileSystem/KyShownImagesExifResolver.h"
#include "Lumarch/UserInterface/Shared/KyToolbarTitle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/system/Calendar.h"

using platform::IndexPath;

namespace {

// The URL's last component, as path::filename() gives it, without making a path.
std::string_view itemName(const KyFileSystemItem& item) {
  const std::string& url = item.fileURLText();
  // "/a/b.png" gives "b.png"; a text without a slash is returned whole. The result is a view into
  // the item's own text, meant for use at once and not for keeping.
  const auto slash = url.rfind('/');
  return slash == std::string::npos ? std::string_view(url) : std::string_view(url).substr(slash + 1);
}

// Whether the record was made from a node with the item's facts. A record without a node has nothing to compare.
bool madeFrom(const KyImageItemModel& r, const KyFileSystemItem& item) {
  std::shared_ptr<KyFileSystemItem> node = r.fileNode();
  if (!node) node = r.videoNode();
  if (!node || node.get() == &item) return true;
  // Size and modification time stand for the content; the file itself is not read. An edit that
  // leaves the size alone still shows in the time.
  return node->fileSize() == item.fileSize() && node->lastModifyTime() == item.lastModifyTime();
}

}  // namespace

// The videos and city pages are fixed to order 5 whatever the user's setting says; other pages
// start from the setting. updateFileSortType() keeps the same division.
KyImageManager::KyImageManager(KyImageManagerDelegate* delegate, int managerType, KyGridBinders binders)
    : delegate_(delegate),
      managerType_(managerType),
      binders_(std::move(binders)),
      sortType_(managerType == kVideosPageType || managerType == kCityPageType ? 5 : KySetting::sharedInstance().imageSetOrderType()) {
  // A month's places arrive after its header and the toolbar's title were filled (and again after every regrouping,
  // a deletion or a restore among them): the title of the section in view takes them too, not only its header.
  platform::NotificationCenter::defaultCenter().addTargetObserver(
      this, KyNMonthlyPhotoSetLocationsUpdate, nullptr, [this](const platform::Notification& n) {
        // The observer hears such notifications from whatever sender, as no object is named. The
        // sender is only compared by address with the sets now shown and is not dereferenced, so a
        // set left over from an earlier grouping simply finds no match.
        const void* sender = n.objectRef ? n.objectRef.get() : n.object;
        if (!imageModelsSet_ || !sender) return;
        for (const auto& set : imageModelsSet_->childrenImageSets())
          if (set.get() == sender) {
            updateToolbarTitle();
            return;
          }
      });
}

// The observer's block captures the bare this, so it has to be removed before the object is gone.
KyImageManager::~KyImageManager() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

std::uint64_t KyImageManager::goodCount(int section) {
  const auto set = imageSetForSection(section);
  if (!set) return 0;
  // Counting walks a section's records, so the result is kept per set. The key is the set's bare
  // address, which a later set could get again: the cache must be emptied whenever sets are
  // replaced, and an entry erased when grades in its set change.
  auto it = goodCounts_.find(set.get());
  if (it == goodCounts_.end()) it = goodCounts_.emplace(set.get(), set->modelImagesCountWithGrade(1000)).first;
  return it->second;
}

KyGridHeaderState KyImageManager::headerState(int section) {
  const auto set = imageSetForSection(section);
  KyGridHeaderState h;
  if (!set) return h;
  h.month = sortType_ == 5;
  h.set = set;
  // Order 5 titles a section by its month text; the other orders use the date text and, for a set
  // without one, the general title.
  h.title = sortType_ == 5 ? set->timeString() : set->dateString().value_or(set->titleString());
  h.locations = sortType_ == 5 ? set->locations() : std::nullopt;
  h.imageCount = set->imageCount();
  h.goodCount = sortType_ == 5 ? goodCount(section) : 0;
  h.section = section;
  h.showAll = set->showAll();
  h.showImageCount = set->showImageCount();
  // While the background work is held back, the header is told not to look up its places. The set
  // is noted instead, and startHeldBackground() asks for them later.
  if (backgroundHeld_) {
    h.findPlaces = false;
    heldPlaceSets_.push_back(set);
  }
  return h;
}

// Regroups the present records without telling the page; the callers do that next. With no records
// the set stays null, which the other methods read as no sections. The keys matter only to the
// general grouping, not to the city page's.
void KyImageManager::rebuild(KyImageSetFactory::CalendarKeys keys) {
  goodCounts_.clear();
  imageModelsSet_.reset();
  if (imageModelsArray_.empty()) return;
  // A city's photos by the month they were taken: its page is where a trip is looked at.
  imageModelsSet_ = isCityPage() ? KyImageSetFactory::buildShotMonthSetWithModels(imageModelsArray_)
                                 : KyImageSetFactory::buildImageSetWithModels(imageModelsArray_, std::int64_t(sortType_),
                                                                              std::move(keys));
}

// A load may end on another queue, but the page must be told on the main one. On the main queue
// the call is made directly.
void KyImageManager::resetOnMain() {
  if (!delegate_) return;
  if (platform::DispatchQueue::isMainQueueCurrent())
    delegate_->onModelsReset();
  else
    platform::DispatchQueue::runOnMainSync([this] { delegate_->onModelsReset(); });
}

// Takes over a new list; missing records empty it. The order matters: the sets and backgroundHeld_
// must be settled before resetOnMain(), because the page's reload asks for sections and header
// states, and headerState() reads that flag.
void KyImageManager::updateImageManager(const std::optional<std::string>& path, std::optional<Records> records,
                                        KyImageSetFactory::CalendarKeys keys) {
  currentDirPath_ = path;
  showAllSection_ = -1;
  if (records)
    imageModelsArray_ = std::move(*records);
  else
    imageModelsArray_.clear();
  records.reset();
  rebuild(std::move(keys));
  // These sets belong to the former list, whose places are no longer wanted.
  heldPlaceSets_.clear();
  // Work is held back only if a paint can be expected to release it: the grid has to be there and
  // visible. For a hidden grid the work would wait until it is shown, so it starts at once
  // instead.
  backgroundHeld_ = imageModelsArray_.size() >= kBackgroundAfterPaintRecords && collectionView_ &&
                    platform::DispatchQueue::isMainQueueCurrent() && collectionView_->isVisible();
  // The former folder's unread files are dropped now: they would be read beside the new first screen.
  if (backgroundHeld_ && exifResolver_) exifResolver_->resolveRecords({});
  resetOnMain();
  if (backgroundHeld_)
    startBackgroundAfterPaint();
  else
    resolveShownExif();
}

namespace {

// Tells of the paint events of the object it filters.
class KyPaintWatcher : public QObject {
 public:
  KyPaintWatcher(QObject* parent, std::function<void()> painted) : QObject(parent), painted_(std::move(painted)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted_();
    // False lets the event go on to the viewport; true would swallow the paint.
    return false;
  }

 private:
  std::function<void()> painted_;
};

}  // namespace

void KyImageManager::startBackgroundAfterPaint() {
  if (paintWatcher_) return;  // watching already (it stays): the next paint shows the list now held
  // The watcher becomes a child of the viewport and may outlive the manager, hence the weak
  // pointer in both callbacks.
  QWidget* viewport = collectionView_->viewport();
  std::weak_ptr<KyImageManager> weak = weak_from_this();
  // The filter sees the paint before it is done: the start is posted, so it runs once the screen is painted.
  paintWatcher_ = new KyPaintWatcher(viewport, [weak, viewport] {
    const auto self = weak.lock();
    // The filter stays installed, so most later paints come with nothing held and end here.
    if (!self || !self->backgroundHeld_) return;
    // The viewport is the timer's context: if it is destroyed first, the call is dropped.
    QTimer::singleShot(0, viewport, [weak] {
      if (const auto self = weak.lock()) self->startHeldBackground();
    });
  });
  viewport->installEventFilter(paintWatcher_);
}

void KyImageManager::startHeldBackground() {
  // Several paints can each post a start before the first one runs; the flag lets only the first
  // through.
  if (!backgroundHeld_) return;
  // Cleared before the work starts, so headers bound from now on look up their places themselves
  // and are not added to the list.
  backgroundHeld_ = false;
  // The list is taken out of the member before the loop, and a set that a regrouping has meanwhile
  // released is skipped.
  for (const auto& held : std::exchange(heldPlaceSets_, {}))
    if (const auto set = held.lock()) set->updateImageGeoInfo();
  resolveShownExif();
}


// The month-text orders (7 and 8) and the city page group by the shot date, which only the EXIF summary knows, and
// the day view (5) by the creation date, which moves back to an earlier shot date (a copy made without its times);
// a folder opened for the first time has no summaries, so its files are read in the background and the grid
// regroups once they are.
void KyImageManager::resolveShownExif() {
  // The order is not asked here: the files are read under the name order too. So a later switch to
  // a date order finds the dates, although updateFileSortType() starts no reading of its own.
  if (isVideosPage() || isExternalDeviceImageSource_ || imageModelsArray_.empty()) return;
  if (!exifResolver_) {
    // The resolver is made once and kept for later lists. Its answer may come after the manager is
    // gone, hence the weak pointer.
    std::weak_ptr<KyImageManager> weak = weak_from_this();
    exifResolver_ = KyShownImagesExifResolver::create([weak] {
      if (const auto self = weak.lock()) self->exifShotDatesArrived();
    });
  }
  exifResolver_->resolveRecords(imageModelsArray_);
}

void KyImageManager::exifShotDatesArrived() {
  // In the remaining orders the shot date does not place a record, so regrouping would only reload
  // the grid for nothing. The regrouping passes no calendar keys, since keys made at load time may
  // not fit the new dates.
  if (sortType_ != 5 && sortType_ != 7 && sortType_ != 8 && !isCityPage()) return;
  rebuild();
  if (delegate_) delegate_->onModelsReset();
}

void KyImageManager::updateFileSortType() {
  if (!isVideosPage() && !isCityPage()) sortType_ = KySetting::sharedInstance().imageSetOrderType();
  rebuild();
  if (delegate_) delegate_->onModelsReset();
}

bool KyImageManager::updateImagesFolderName(const std::string& oldPath, const std::string& newPath) {
  // Only the folder shown: a rename elsewhere must not move these records into another folder.
  if (!currentDirPath_ || *currentDirPath_ != oldPath) return false;
  // Only the folder changes: "/a/x.jpg" renamed to "/b" becomes "/b/x.jpg". The sets share these
  // record objects, so they see the new paths without a regrouping.
  for (const auto& r : imageModelsArray_)
    if (r) r->setFilePath(std::filesystem::path(newPath) / r->fileName());
  currentDirPath_ = newPath;
  return true;
}

// Takes records out of the flat list and the sets alike, so the two stay in step. A record goes if
// it is one of the given objects or equal to one, so copies made by another load work as well. The
// page is not told; the caller has to refresh the grid.
void KyImageManager::deleteImages(const Records& records) {
  if (records.empty()) return;
  imageModelsArray_.erase(std::remove_if(imageModelsArray_.begin(), imageModelsArray_.end(),
                                         [&](const Record& r) {
                                           return std::any_of(records.begin(), records.end(), [&](const Record& d) {
                                             return d && r && (d == r || d->isEqualToRecord(*r));
                                           });
                                         }),
                          imageModelsArray_.end());
  // The removed records may have counted as good, and sets that become empty may go away with
  // their addresses.
  goodCounts_.clear();
  if (imageModelsSet_) {
    // Remember which set was expanded: removing may drop sets before it.
    auto expanded = imageSetForSection(showAllSection_);
    imageModelsSet_->removeImageModels(records);
    if (imageModelsSet_->childrenCount() == 0) imageModelsSet_.reset();
    // The number is looked up again by the set itself: if section 3 was expanded and section 1
    // disappears, the same set is now found at 2. If the expanded set itself is gone, -1 remains,
    // meaning none.
    showAllSection_ = -1;
    if (expanded && imageModelsSet_) {
      const auto sets = imageModelsSet_->childrenImageSets();
      for (std::size_t i = 0; i < sets.size(); ++i)
        if (sets[i] == expanded) {
          showAllSection_ = int(i);
          expanded->setShowAll(true);
        }
    }
  }
}

void KyImageManager::clearImages() {
  goodCounts_.clear();
  imageModelsArray_.clear();
  imageModelsSet_.reset();
}

// Tells whether both lists name the same files, by inode and name. Size and time are left out, so
// an edited file still matches; recordsDescribeItems() adds that test.
bool KyImageManager::recordsMatchItems(const Records& records,
                                       const std::vector<std::shared_ptr<KyFileSystemItem>>& items) {
  if (records.size() != items.size()) return false;
  // The usual case first: the records of these very items, in their order (the loads keep the files' order).
  bool inOrder = true;
  for (std::size_t i = 0; i < records.size() && inOrder; ++i) {
    const auto& r = records[i];
    const auto& item = items[i];
    if (!r || !item) {
      // A gap on both sides counts as a match; a gap on one side ends the quick pass.
      inOrder = !r && !item;
      continue;
    }
    inOrder = r->iNodeNumber() == item->iNodeNumber() && r->fileName() == itemName(*item);
  }
  if (inOrder) return true;
  // The order differs, so both lists are sorted alike and compared as a whole. Records (7, a), (9,
  // b) and items (9, b), (7, a) both become (9, b), (7, a) and match. The name is needed beside
  // the inode: a rename keeps the inode, and hard links share one. Empty entries become (0, "").
  std::vector<std::pair<std::uint64_t, std::string>> a, b;
  for (const auto& r : records) a.emplace_back(r ? r->iNodeNumber() : 0, r ? r->fileName() : std::string());
  for (const auto& i : items) b.emplace_back(i ? i->iNodeNumber() : 0, i ? i->fileURL().filename().string() : "");
  auto byInode = [](const auto& x, const auto& y) { return x.first > y.first || (x.first == y.first && x.second > y.second); };
  std::sort(a.begin(), a.end(), byInode);
  std::sort(b.begin(), b.end(), byInode);
  return a == b;
}

bool KyImageManager::recordsDescribeItems(const Records& records,
                                          const std::vector<std::shared_ptr<KyFileSystemItem>>& items) {
  return recordsMatchItems(records, items) && changedFiles(records, items).empty();
}

// Returns the position of each record whose file has changed, with the file's new item. A record
// whose file is gone and an item without a record are not reported, so an empty result does not
// prove that the lists match.
std::vector<KyImageManager::ChangedFile> KyImageManager::changedFiles(
    const Records& records, const std::vector<std::shared_ptr<KyFileSystemItem>>& items) {
  std::vector<ChangedFile> changed;
  // Each record's item: at the same position first (the loads keep the files' order), else by inode and name.
  std::unordered_multimap<std::uint64_t, std::size_t> byInode;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    if (!r) continue;
    const std::uint64_t inode = r->iNodeNumber();
    const std::string name = r->fileName();
    std::shared_ptr<KyFileSystemItem> item;
    if (i < items.size() && items[i] && items[i]->iNodeNumber() == inode && itemName(*items[i]) == name) {
      item = items[i];
    } else {
      // Built only when a record is not found at its own position, so lists in the same order cost
      // no map. It is a multimap because several names can share one inode.
      if (byInode.empty())
        for (std::size_t k = 0; k < items.size(); ++k)
          if (items[k]) byInode.emplace(items[k]->iNodeNumber(), k);
      const auto [first, last] = byInode.equal_range(inode);
      for (auto it = first; it != last && !item; ++it)
        if (itemName(*items[it->second]) == name) item = items[it->second];
    }
    if (item && !madeFrom(*r, *item)) changed.emplace_back(i, std::move(item));
  }
  return changed;
}

KyImageSet::Replacements KyImageManager::updateChangedFiles(
    const std::vector<std::shared_ptr<KyFileSystemItem>>& items) {
  if (imageModelsArray_.empty()) return {};
  const auto changed = changedFiles(imageModelsArray_, items);
  if (changed.empty()) return {};
  // The grouping must be the one rebuild() uses for this page, or the test for moved records would
  // compare the wrong keys.
  const std::int64_t grouping =
      isCityPage() ? KyImageSetFactory::kGroupByShotMonthText : static_cast<std::int64_t>(sortType_);
  KyImageSet::Replacements replacements;
  bool moves = false;
  for (const auto& [index, item] : changed) {
    Record fresh;
    if (auto image = std::dynamic_pointer_cast<KyFSImageItem>(item))
      fresh = std::make_shared<KyImageItemModel>(image, itemDelegate_);
    else if (auto video = std::dynamic_pointer_cast<KyFSVideoItem>(item))
      fresh = std::make_shared<KyImageItemModel>(video, itemDelegate_);
    // An item that is neither an image nor a video makes no record, and the old one stays.
    if (!fresh) continue;
    const Record old = imageModelsArray_[index];
    // One record that would land in another place is enough to ask for a full regrouping.
    moves = moves || !KyImageSetFactory::takesSamePlace(*old, *fresh, grouping);
    if (old->grade() != fresh->grade()) goodCounts_.clear();
    imageModelsArray_[index] = fresh;
    // The key is the old record's bare address. The old record may be released once list and sets
    // hold the new one, so a caller may compare the key but not follow it.
    replacements.emplace(old.get(), std::move(fresh));
  }
  if (replacements.empty()) return {};
  // Two ways to finish: a moved record needs new sections and a full reload, while records that
  // keep their places are exchanged inside the sets and only their cells are redrawn.
  if (moves || !imageModelsSet_) {
    rebuild();
    resetOnMain();
  } else {
    imageModelsSet_->replaceImageModels(replacements);
    if (collectionView_) {
      std::unordered_set<const KyImageItemModel*> made;
      for (const auto& [old, fresh] : replacements) made.insert(fresh.get());
      std::set<IndexPath> cells;
      // Only cells on screen have to be reloaded; the others get the new record in
      // willDisplayItem() when they scroll in.
      for (const IndexPath& p : collectionView_->indexPathsForVisibleItems()) {
        const auto r = getImageModelAtIndexPath(p);
        if (r && made.count(r.get())) cells.insert(p);
      }
      if (!cells.empty()) collectionView_->reloadItems(cells);
    }
  }
  resolveShownExif();  // the new records' shot dates
  return replacements;
}

bool KyImageManager::imageModelsEqualTo(const std::vector<std::shared_ptr<KyFileSystemItem>>& items) const {
  return recordsMatchItems(imageModelsArray_, items);
}

int KyImageManager::imageSectionCount() const { return imageModelsSet_ ? int(imageModelsSet_->childrenCount()) : 0; }

std::shared_ptr<KyImageSet> KyImageManager::imageSetForSection(int section) const {
  // A negative or too large section gives null. The other methods rely on this for outdated index
  // paths and for showAllSection_ at -1.
  if (!imageModelsSet_ || section < 0) return nullptr;
  const auto sets = imageModelsSet_->childrenImageSets();
  return section < int(sets.size()) ? sets[section] : nullptr;
}

int KyImageManager::imagesCountInSection(int section) const {
  const auto set = imageSetForSection(section);
  return set ? int(set->modelImagesCount()) : 0;
}

KyImageManager::Record KyImageManager::getImageModelAtIndexPath(IndexPath p) const {
  const auto set = imageSetForSection(p.section);
  if (!set || p.item < 0) return nullptr;
  // modelImages() is what the section shows at present, only the covers for a folded month, and
  // matches the count given to the grid. Code that needs the whole section uses images() instead.
  const auto shown = set->modelImages();
  return p.item < int(shown.size()) ? shown[p.item] : nullptr;
}

KyImageManager::Records KyImageManager::getAllModels() const {
  Records out;
  if (!imageModelsSet_) return out;
  for (const auto& set : imageModelsSet_->childrenImageSets())
    for (const auto& r : set->images())
      if (r && r->nodeType() == KyImageItemModel::kNodeTypeImage) out.push_back(r);
  return out;
}

KyImageManager::Records KyImageManager::getDailyImage(IndexPath p) const {
  Records out;
  const auto set = imageSetForSection(p.section);
  const auto record = getImageModelAtIndexPath(p);
  if (!set || !record) return out;
  const auto day = record->originalDate();
  static const platform::Calendar calendar;
  auto sameDay = [&](const std::optional<platform::Date>& d) {
    // A record without a date belongs with the others that have none, so asking for its day gives
    // the section's dateless records.
    if (!d || !day) return !d && !day;
    const auto a = calendar.components(*d), b = calendar.components(*day);
    return a.year == b.year && a.month == b.month && a.day == b.day;
  };
  for (const auto& r : set->images())
    if (r && sameDay(r->originalDate())) out.push_back(r);
  return out;
}

std::optional<std::string> KyImageManager::getDotMoreString(IndexPath p) const {
  // The tile's position decides its text: at item 12 of a section with 45 images it reads "45 项",
  // from item 30 on it is the fold text.
  if (p.item < 30) {
    const auto set = imageSetForSection(p.section);
    if (!set) return std::string();
    return std::to_string(set->imageCount()) + " 项";
  }
  return std::string("收起");
}

void KyImageManager::showSectionImages(std::int64_t sectionNumber, bool all) {
  const int section = int(sectionNumber);
  const auto set = imageSetForSection(section);
  if (!set) return;
  // The set is switched before the page hears of it, because reloading the section asks the set
  // for its new count.
  set->setShowAll(all);
  showAllSection_ = all ? section : -1;
  if (delegate_) delegate_->onReloadSection(section, all);
}

void KyImageManager::exportSectionImages(std::int64_t sectionNumber, bool copyToPasted) {
  const int section = int(sectionNumber);
  const auto set = imageSetForSection(section);
  if (!set) return;
  // The positions of the good images are positions in all the section's records: a folded month shows only its
  // covers, so it is expanded first and every good image is then an item of the grid.
  if (auto month = std::dynamic_pointer_cast<KyMonthlyImageSet>(set); month && !set->showAll() && month->expandable())
    showSectionImages(section, true);
  std::set<IndexPath> paths;
  // Read only after the expansion above: the list taken before it would hold the covers, and the
  // positions would not fit the reloaded grid.
  const auto shown = set->modelImages();
  for (int i = 0; i < int(shown.size()); ++i)
    if (shown[i] && shown[i]->nodeType() != KyImageItemModel::kNodeTypePlaceholder && shown[i]->grade() == 1000)
      paths.insert({section, i});
  if (delegate_) delegate_->selectIndexPaths(paths, copyToPasted);
}

void KyImageManager::updateHeader(int section) {
  if (!collectionView_) return;
  // The kept count is dropped first, so that headerState() below counts the grades afresh.
  if (const auto set = imageSetForSection(section)) goodCounts_.erase(set.get());  // grades changed
  // The header is rebound only if the grid has a view for it now; otherwise it is filled when it
  // next comes on screen.
  if (auto* view = collectionView_->supplementaryView(platform::kCollectionElementKindSectionHeader, {section, 0}))
    if (imageSetForSection(section) && binders_.bindHeader) binders_.bindHeader(*view, headerState(section));
  updateToolbarTitle();
}

void KyImageManager::updateToolbarTitle() {
  if (!collectionView_ || !imageModelsSet_) return;
  // Hidden under a page of its own (the day page), the grid leaves the toolbar's title to that page.
  if (collectionView_->isHidden() || (delegate_ && !delegate_->ownsToolbarTitle())) return;
  const auto visible = collectionView_->indexPathsForVisibleItems();
  // The section in view is that of the first visible path, or the first section while nothing is
  // laid out yet.
  const int s = visible.empty() ? 0 : visible.begin()->section;
  const auto set = imageSetForSection(s);
  if (!set) return;
  auto title = std::make_shared<KyToolbarTitle>();
  // The videos page titles its months itself as the user scrolls: shown even after the sidebar reported the same
  // row again, which leaves a title without a delegate unshown otherwise.
  title->fromUserEvent = isVideosPage();
  title->firstTitle = isVideosPage() ? set->titleString() : set->dateString().value_or(set->titleString());
  title->secondTitle = set->locations().value_or(std::string());
  // A set without a date is titled by its count ("共 8 项", the name-ordered section): the count is not repeated.
  const std::string count = std::to_string(set->imageCount()) + " 项";
  if (title->firstTitle != "共 " + count) title->thirdTitle = count;
  title->hasSortButton = true;
  if (sortType_ == 5) title->goodCount = long(goodCount(s));
  platform::NotificationCenter::defaultCenter().post(Ky_ToolbarTitleUpdateNotification, std::shared_ptr<void>(title));
}

platform::CollectionViewItem* KyImageManager::itemForIndexPath(platform::CollectionView& view, IndexPath p) {
  const auto r = getImageModelAtIndexPath(p);
  const std::uint64_t type = r ? r->nodeType() : 0;
  // What is neither an image nor a video, a placeholder among them, gets the "more" tile.
  const char* id = type == KyImageItemModel::kNodeTypeImage   ? KyGridIdentifier::kImageCell
                   : type == KyImageItemModel::kNodeTypeVideo ? KyGridIdentifier::kVideoCell
                                                              : KyGridIdentifier::kMoreTile;
  return view.makeItem(id, p);
}

platform::CollectionReusableView* KyImageManager::supplementaryView(platform::CollectionView& view,
                                                                    const std::string& kind, IndexPath p) {
  // The grid may still ask for a section of the former list during a change; null answers that.
  if (imageModelsArray_.empty() || p.section >= imageSectionCount()) return nullptr;
  if (kind != platform::kCollectionElementKindSectionHeader) return nullptr;
  auto* header = view.makeSupplementaryView(
      kind,
      isVideosPage() ? KyGridIdentifier::kVideoHeader
                     : (sortType_ == 5 ? KyGridIdentifier::kMonthHeader : KyGridIdentifier::kSortHeader),
      p);
  return header;
}

// The view made in supplementaryView() is filled here, just before it shows, so a reused header
// gets the present counts and places.
void KyImageManager::willDisplaySupplementaryView(platform::CollectionView&, platform::CollectionReusableView& view,
                                                  const std::string& kind, IndexPath p) {
  if (kind != platform::kCollectionElementKindSectionHeader || !binders_.bindHeader) return;
  if (!imageSetForSection(p.section)) return;
  binders_.bindHeader(view, headerState(p.section));
  updateToolbarTitle();
}

void KyImageManager::willDisplayItem(platform::CollectionView& view, platform::CollectionViewItem& item, IndexPath p) {
  KyGridCellState s;
  s.indexPath = p;
  s.selected = view.selectionIndexPaths().count(p) > 0;
  s.showFileName = sortType_ == 6;
  s.model = getImageModelAtIndexPath(p);
  s.itemSizeValue = kItemSizeValue;
  if (s.model) {
    // The record learns its position within the section each time it is displayed, since
    // regrouping can move it.
    s.model->setIndex(p.item);
    s.model->setIsExternalDeviceFile(isExternalDeviceImageSource_);
    // Files of an external device take this branch even when they are real pictures, so they get
    // no grade buttons.
    if (s.model->nodeType() == KyImageItemModel::kNodeTypePlaceholder || isExternalDeviceImageSource_)
      s.dotMoreText = getDotMoreString(p);
    else
      s.needShowTagButton = true;
  }
  if (binders_.bindCell) binders_.bindCell(item, s);
  updateToolbarTitle();
}

void KyImageManager::didEndDisplayingItem(platform::CollectionView&, platform::CollectionViewItem& item, IndexPath p) {
  // A state without a model is handed to the binder, as the item no longer stands for a record.
  KyGridCellState s;
  s.indexPath = p;
  if (binders_.bindCell) binders_.bindCell(item, s);
}

std::set<IndexPath> KyImageManager::shouldSelectItems(platform::CollectionView&, std::set<IndexPath> proposed) {
  for (auto it = proposed.begin(); it != proposed.end();) {
    if (!canItemViewSelectedInIndexPath(*it))
      it = proposed.erase(it);
    else
      ++it;
  }
  return proposed;
}

void KyImageManager::didSelectItems(platform::CollectionView&, const std::set<IndexPath>&) {
  if (delegate_) delegate_->updateSelectedInfo();
}

void KyImageManager::didDeselectItems(platform::CollectionView& view, const std::set<IndexPath>&) {
  if (delegate_) delegate_->updateSelectedInfo();
  if (view.selectionIndexPaths().empty())
    platform::NotificationCenter::defaultCenter().post("Ky_MaskTreeViewFirstResponderNotification");
}

void KyImageManager::didDoubleClickItem(platform::CollectionView&, IndexPath p) {
  if (delegate_) delegate_->didDoubleClickItem(p);
}

bool KyImageManager::canDragItems(platform::CollectionView&, const std::set<IndexPath>& paths) {
  // One item with a file is enough to start a drag; pasteboardItem() then leaves out those without
  // a path.
  return std::any_of(paths.begin(), paths.end(), [this](IndexPath p) { return itemFilePathForIndexPath(p).has_value(); });
}

std::optional<platform::PasteboardItem> KyImageManager::pasteboardItem(platform::CollectionView&, IndexPath p) {
  const auto path = itemFilePathForIndexPath(p);
  if (!path) return std::nullopt;
  return platform::PasteboardItem::fileUrl(*path);
}

QMenu* KyImageManager::menuForItem(platform::CollectionView&, IndexPath p) {
  return delegate_ ? delegate_->menuForItem(p) : nullptr;
}

bool KyImageManager::canItemViewSelectedInIndexPath(IndexPath p) {
  const auto r = getImageModelAtIndexPath(p);
  // Placeholders are tiles, not pictures, and an outdated path has no record; neither can be
  // selected.
  return r && r->nodeType() != KyImageItemModel::kNodeTypePlaceholder;
}

std::optional<std::string> KyImageManager::itemFilePathForIndexPath(IndexPath p) {
  const auto r = getImageModelAtIndexPath(p);
  if (!r || r->nodeType() == KyImageItemModel::kNodeTypePlaceholder || r->filePath().empty()) return std::nullopt;
  return r->filePath().string();
}

std::optional<KyCollectionItemInfo> KyImageManager::itemModelForIndexPath(IndexPath p) {
  const auto r = getImageModelAtIndexPath(p);
  if (!r) return std::nullopt;
  return KyCollectionItemInfo{int(r->nodeType()), r->filePath().string()};
}

std::optional<platform::LayoutSize> KyImageManager::headerSize(int section) const {
  if (imageModelsArray_.empty()) return platform::LayoutSize{0, 0};
  // The first header is lower than those after it, 6 against 42 here and 8 against 44 or 46 below,
  // so a layout change has to treat section 0 apart.
  if (isVideosPage()) return platform::LayoutSize{10, section == 0 ? 6.0 : 42.0};
  if (section == 0) return platform::LayoutSize{10, 8};
  return platform::LayoutSize{10, sortType_ == 5 ? 44.0 : 46.0};
}

std::optional<platform::EdgeInsets> KyImageManager::insetForSection(int) const {
  platform::EdgeInsets e;
  e.top = isVideosPage() ? 5 : 0;
  e.left = e.right = isVideosPage() ? 30 : 27;
  return e;
}
