/*
 * Shows one day's images and videos as a grid and carries out what the user does with them:
 * selecting, opening, grading, copying, playing and trashing. The records sit in model_, and the
 * nested Source answers the grid and its layout from there, so a change goes into the model first
 * and the grid is reloaded after it. Selection lives in the collection view as item positions;
 * these are turned back into records when an action needs them. Toolbar, header and other
 * listeners hear of changes through callbacks and notifications. Trashing is the one long path:
 * prompt, trasher, then finishTrash on the main queue.
 */
#include "Lumarch/UserInterface/DayPage/KyImageDayInfoController.h"

#include <QMenu>
#include <QVBoxLayout>

#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Common/KyThemeManager.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyFSItemUtitlity.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/GridLayout/KyFixedColumnLayout.h"
#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "Lumarch/UserInterface/DayPage/KyImageDayInfoItemViewController.h"
#include "Lumarch/UserInterface/FileOperation/KyImageUtilUI.h"
#include "Lumarch/UserInterface/Shared/KyVideoItemViewController.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

using platform::IndexPath;

namespace {

// The same identifier serves registration in build and the choice in itemForIndexPath; the two
// must agree or video cells cannot be made.
constexpr const char* kDayVideoCell = "KyImageDayInfoVideoItemViewController";

// Returns a reference to one function-local static, so setSlideShow can assign through it and one
// slide show serves all day pages. It starts empty, which is what hasSlideShow tests.
KyImageDayInfoController::SlideShow& slideShowHook() {
  static KyImageDayInfoController::SlideShow hook;
  return hook;
}

}  // namespace

// The collection view's data source and delegate, and the layout's answers (one section, header of no height).
class KyImageDayInfoController::Source : public platform::CollectionViewDataSource,
                                         public platform::CollectionViewDelegate,
                                         public KyGridLayoutDelegate {
 public:
  explicit Source(KyImageDayInfoController& page) : page_(page) {}

  int numberOfSections(platform::CollectionView&) override {
    // The count request doubles as a refresh of the toolbar title: when the grid asks for its
    // sections, the title is posted anew from the current records.
    page_.postToolbarTitle();
    return 1;
  }
  int numberOfItemsInSection(platform::CollectionView&, int) override { return int(page_.model_.count()); }
  platform::CollectionViewItem* itemForIndexPath(platform::CollectionView& view, IndexPath p) override {
    const auto m = page_.model_.at(p.item);
    // A position without a record falls back to the image cell, so the grid still gets an item to
    // place.
    const bool video = m && m->nodeType() == KyImageItemModel::kNodeTypeVideo;
    return view.makeItem(video ? kDayVideoCell : kKyImageDayInfoItemViewControllerIdentifier, p);
  }
  platform::CollectionReusableView* supplementaryView(platform::CollectionView& view, const std::string& kind,
                                                      IndexPath p) override {
    // An empty day has no header, which matches the zero size headerSize gives for it.
    if (kind != platform::kCollectionElementKindSectionHeader || page_.model_.count() == 0) return nullptr;
    return view.makeSupplementaryView(kind, kKyImageDayInfoHeaderViewIdentifier, p);
  }
  // Binds a cell just before it is shown. The record gets this page as its delegate and its
  // present position, which may have shifted since it was last displayed, for example after a
  // trash.
  void willDisplayItem(platform::CollectionView& view, platform::CollectionViewItem& item, IndexPath p) override {
    const auto m = page_.model_.at(p.item);
    if (m) {
      m->setDelegate(page_.weakSelf());
      m->setIndex(p.item);
    }
    if (auto* day = dynamic_cast<KyImageDayInfoItemViewController*>(&item)) {
      day->setItemDelegate(&page_);
      day->bindDayModel(m, p);
    } else if (auto* cell = dynamic_cast<KyVideoItemViewController*>(&item)) {
      cell->setItemDelegate(&page_);
      cell->setIndexPath(p);
      // Records on an external device get no tag button, and neither does a video cell without a
      // record.
      cell->setNeedShowTagButton(m && !m->isExternalDeviceFile());
      cell->setModel(m);
    }
    // The view's selection is the authority: the cell's own flag is set from it at each display,
    // so a cell does not carry a stale mark.
    item.setSelected(view.selectionIndexPaths().count(p) > 0);
  }
  void willDisplaySupplementaryView(platform::CollectionView&, platform::CollectionReusableView& v, const std::string&,
                                    IndexPath) override {
    auto* header = dynamic_cast<KyImageDayInfoHeaderView*>(&v);
    if (!header) return;
    header->setHeaderDelegate(&page_);
    // Kept so that selection changes can update the button title without searching for the header.
    // It is a plain pointer, valid only while the header is displayed, and
    // didEndDisplayingSupplementaryView clears it.
    page_.header_ = header;
    const auto& models = page_.model_.models();
    header->updateDateString(page_.model_.firstTitle(), page_.locations_, std::int64_t(models.size()));
    header->setLunarString(page_.model_.lunarTitle());
    header->updateButtonTitle(page_.model_.selectAllTitle(page_.collectionView_->selectionIndexPaths().size()));
    page_.postToolbarTitle();
  }
  void didEndDisplayingSupplementaryView(platform::CollectionView&, platform::CollectionReusableView& v,
                                         const std::string&, IndexPath) override {
    // Compared first, because a newer header may already have taken the place of the one now
    // leaving; clearing blindly would lose the newer one.
    if (&v == page_.header_) page_.header_ = nullptr;
  }
  // Narrows a proposed selection to the items the model allows; the rest are dropped silently
  // instead of refusing the whole proposal.
  std::set<IndexPath> shouldSelectItems(platform::CollectionView&, std::set<IndexPath> proposed) override {
    std::set<IndexPath> out;
    for (const auto& p : proposed)
      if (page_.canItemViewSelectedInIndexPath(p)) out.insert(p);
    return out;
  }
  void didDeselectItems(platform::CollectionView& view, const std::set<IndexPath>&) override {
    // Posted only when the last selected item has gone, not at each deselection.
    if (view.selectionIndexPaths().empty())
      platform::NotificationCenter::defaultCenter().post("Ky_MaskTreeViewFirstResponderNotification", nullptr);
  }
  void didDoubleClickItem(platform::CollectionView&, IndexPath p) override {
    if (auto m = page_.model_.at(p.item)) page_.onOpenImageWithModel(m);
  }
  bool canDragItems(platform::CollectionView&, const std::set<IndexPath>& paths) override {
    // One record with a file path is enough to start a drag. Those without a path are left out
    // later by pasteboardItem: of three dragged items with one lacking a path, two file URLs are
    // handed over.
    for (const auto& p : paths)
      if (auto m = page_.model_.at(p.item); m && !m->filePath().empty()) return true;
    return false;
  }
  std::optional<platform::PasteboardItem> pasteboardItem(platform::CollectionView&, IndexPath p) override {
    const auto m = page_.model_.at(p.item);
    if (!m || m->filePath().empty()) return std::nullopt;
    return platform::PasteboardItem::fileUrl(m->filePath().string());
  }
  QMenu* menuForItem(platform::CollectionView&, IndexPath p) override {
    const auto m = page_.model_.at(p.item);
    return m && page_.menuProvider_ ? page_.menuProvider_(m) : nullptr;
  }
  // Layout answers: insets 5, 30, 0, 30; the header has no height while there are records.
  std::optional<platform::EdgeInsets> insetForSection(int) const override { return platform::EdgeInsets{5, 30, 0, 30}; }
  std::optional<platform::LayoutSize> headerSize(int) const override {
    return page_.model_.count() ? platform::LayoutSize{10, 0} : platform::LayoutSize{0, 0};
  }

 private:
  KyImageDayInfoController& page_;
};

// Needs the page to be owned by a shared_ptr already, so it cannot be used from the constructor.
std::weak_ptr<KyImageDayInfoController> KyImageDayInfoController::weakSelf() {
  return std::static_pointer_cast<KyImageDayInfoController>(platform::ViewController::shared_from_this());
}

void KyImageDayInfoController::setSlideShow(SlideShow s) { slideShowHook() = std::move(s); }
bool KyImageDayInfoController::hasSlideShow() { return static_cast<bool>(slideShowHook()); }

// Sets the default trasher and removal prompt, both going through the page's own methods. The
// lambdas can hold a plain this because they are members and go with the page; the inner ones only
// adapt the callback's list type.
KyImageDayInfoController::KyImageDayInfoController() {
  trasher_ = [this](const Records& records, std::function<void(Records)> done) {
    trashImageModels(records, [done](const Models& moved) { done(moved); });
  };
  removePrompt_ = [this](QWidget*, const Records& records, std::function<void(Records)> confirmed) {
    alertRemoveItems(records, [confirmed](const Models& removable) { confirmed(removable); });
  };
}

std::shared_ptr<KyImageDayInfoController> KyImageDayInfoController::initWithParentView(QWidget* parent,
                                                                                      const Records& models) {
  // The owner is created before build runs, since build loads the grid and Source then calls
  // weakSelf. The model is filled first too, so that the first load already finds the records.
  std::shared_ptr<KyImageDayInfoController> page(new KyImageDayInfoController());
  page->model_.setModels(models);
  page->build(parent);
  return page;
}

// Observers and the theme delegate hold a plain this, so they are removed first. The grid is then
// cut off from Source before the views are deleted, so that it asks nothing of a page half torn
// down.
KyImageDayInfoController::~KyImageDayInfoController() {
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  KyThemeManager::sharedInstance().removeDelegate(this);
  if (collectionView_) {
    collectionView_->setDataSource(nullptr);
    collectionView_->setDelegate(nullptr);
  }
  delete view_;
}

void KyImageDayInfoController::build(QWidget* parent) {
  // Made before the layout and the grid, which both receive plain pointers to it below.
  source_ = std::make_unique<Source>(*this);
  view_ = new QWidget(parent);
  view_->setObjectName("KyImageDayInfoController");
  auto* column = new QVBoxLayout(view_);
  column->setContentsMargins(0, 0, 0, 0);
  setView(view_);
  collectionView_ = new KyImageCollectionView(view_);
  setCollectionView(collectionView_);
  collectionView_->setAllowsMultipleSelection(true);
  collectionView_->setSelectable(true);
  column->addWidget(collectionView_);
  collectionView_->registerItem(kKyImageDayInfoItemViewControllerIdentifier,
                                [] { return new KyImageDayInfoItemViewController; });
  collectionView_->registerItem(kDayVideoCell, [] { return new KyVideoItemViewController; });
  collectionView_->registerSupplementaryView(platform::kCollectionElementKindSectionHeader,
                                             kKyImageDayInfoHeaderViewIdentifier,
                                             [] { return new KyImageDayInfoHeaderView; });
  auto geometry = std::make_shared<KyFixedColumnLayout>();
  geometry->setDelegate(source_.get());
  geometry->setHWScale(1.0);
  geometry->setHWdiff(17);
  geometry->setColumn(KySetting::sharedInstance().imageRowCount());
  // A plain pointer for later column changes; it owns nothing and relies on the shared layout
  // handed to the collection view staying alive.
  geometry_ = geometry.get();
  collectionView_->setGridGeometry(geometry);
  collectionView_->setDataSource(source_.get());
  collectionView_->setDelegate(source_.get());
  collectionView_->setDraggingSourceOperationMask(1, false);
  collectionView_->setDraggingSourceOperationMask(1, true);
  // Runs on selection changes. Whether the day is on an external device is judged by its first
  // record alone; for such a day the toolbar callback is skipped, but the selection info is still
  // sent.
  collectionView_->addSelectionObserver([this](const std::set<IndexPath>& selection) {
    const auto first = model_.at(0);
    if (toolbarState_ && !(first && first->isExternalDeviceFile())) toolbarState_(!selection.empty());
    updateSelectedInfo();
  });

  auto& center = platform::NotificationCenter::defaultCenter();
  center.addTargetObserver(this, Ky_UpdateRowItemCountNotification, nullptr, [this](const platform::Notification&) {
    // A hidden page ignores a new column count. In Qt isHidden concerns the widget itself, so a
    // page that is merely inside a hidden parent still updates.
    if (!view_->isHidden()) updateItemSize(true);
  });
  center.addTargetObserver(this, "Ky_ImageGradeChangedNotification", nullptr, [this](const platform::Notification&) {
    auto refresh = [this] {
      for (auto* item : collectionView_->visibleItems())
        if (auto* cell = dynamic_cast<KyImageItemViewController*>(item)) cell->updateTagButtonState();
    };
    // The notification may arrive on another queue, but widgets may be touched on the main one
    // only. The refresh runs directly when already there, because waiting synchronously for one's
    // own queue would never end.
    if (platform::DispatchQueue::isMainQueueCurrent())
      refresh();
    else
      platform::DispatchQueue::runOnMainSync(refresh);
  });
  themeChanged(KyThemeManager::sharedInstance().isDarkMode());
  KyThemeManager::sharedInstance().addDelegate(this, [this](bool dark) { themeChanged(dark); });
  collectionView_->reloadData();
  // False leaves the scroll position alone, as a grid just loaded has nothing to keep in view.
  updateItemSize(false);
}

void KyImageDayInfoController::themeChanged(bool dark) {
  collectionView_->setBackgroundColor(dark ? QColor(17, 17, 17) : QColor(Qt::white));
}

std::shared_ptr<KyImageItemModel> KyImageDayInfoController::getItemModelWithIndex(std::optional<IndexPath> p) const {
  return p ? model_.at(p->item) : nullptr;
}

bool KyImageDayInfoController::canItemViewSelectedInIndexPath(std::optional<IndexPath> p) const {
  return p && model_.canSelect(p->item);
}

// Only the item numbers are collected, which is enough because the grid has a single section. The
// set holds them in ascending order without duplicates.
KyImageDayInfoController::Records KyImageDayInfoController::selectedRecords() const {
  std::set<std::int64_t> items;
  for (const auto& p : collectionView_->selectionIndexPaths()) items.insert(p.item);
  return model_.recordsAt(items);
}

// Gives plain path strings, not URL text. Records without a path are skipped, so the list can be
// shorter than the selection.
std::vector<std::string> KyImageDayInfoController::selectedFileURLs() const {
  std::vector<std::string> out;
  for (const auto& m : selectedRecords())
    if (!m->filePath().empty()) out.push_back(m->filePath().string());
  return out;
}

void KyImageDayInfoController::updateSelectedInfo() {
  const auto selected = selectedRecords();
  platform::NotificationCenter::defaultCenter().post("Ky_UpdateImagesSelectedNotification", nullptr,
                                                     KyDaySelectionInfo(selected));
  // There is no header while it is scrolled away or the day is empty; willDisplaySupplementaryView
  // sets the title when it returns.
  if (header_) header_->updateButtonTitle(model_.selectAllTitle(collectionView_->selectionIndexPaths().size()));
}

void KyImageDayInfoController::postToolbarTitle() {
  auto title = std::make_shared<KyToolbarTitle>();
  title->hasBackButton = true;
  title->hasSelectButton = true;
  // A weak reference, so a title still held by a toolbar does not keep the page alive.
  title->delegate = weakSelf();
  title->firstTitle = model_.firstTitle();
  title->secondTitle = model_.secondTitle();
  platform::NotificationCenter::defaultCenter().post(Ky_ToolbarTitleUpdateNotification, std::shared_ptr<void>(title));
}

void KyImageDayInfoController::goBack() {
  // Cleared before the delegate is told, as the delegate may take the page away; nothing of the
  // page is used after that call.
  collectionView_->setSelectionIndexPaths({});
  if (headerDelegate_) headerDelegate_->goBack();
}

bool KyImageDayInfoController::onGoBack() {
  goBack();
  return true;
}

void KyImageDayInfoController::onSelectButtonClicked() {
  // Dereferenced without a test, so isSelectAll must return a value here.
  if (*isSelectAll())
    collectionView_->deselectAll();
  else
    collectionView_->selectAll();
}

// Returns the state after the toggle, read afresh from the selection, not the state before it.
std::optional<bool> KyImageDayInfoController::toggleSelectAll() {
  onSelectButtonClicked();
  return isSelectAll();
}

std::optional<bool> KyImageDayInfoController::isSelectAll() {
  return model_.isSelectAll(collectionView_->selectionIndexPaths().size());
}

void KyImageDayInfoController::reloadDataUpdateToolbar() {
  if (toolbarState_) toolbarState_(!collectionView_->selectionIndexPaths().empty());
}

// Swaps records in place, looked up by the old record's address. With records a, b, c and a
// replacement for b, only item 1 is changed and reloaded. Positions stay the same, so the
// selection remains valid.
void KyImageDayInfoController::replaceRecords(const KyImageSet::Replacements& replacements) {
  Records records = model_.models();
  std::set<IndexPath> cells;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto it = records[i] ? replacements.find(records[i].get()) : replacements.end();
    if (it == replacements.end() || !it->second) continue;
    records[i] = it->second;
    // The new record has not passed through willDisplayItem yet, so it gets its delegate and
    // position here.
    records[i]->setDelegate(weakSelf());
    records[i]->setIndex(static_cast<std::int64_t>(i));
    cells.insert({0, static_cast<int>(i)});
  }
  // No match leaves the model, the grid and the listeners untouched.
  if (cells.empty()) return;
  // Must come before the reload, because the cells fetch their records from the model.
  model_.setModels(std::move(records));
  collectionView_->reloadItems(cells);
  updateSelectedInfo();  // the bottom bar shows a selected file's new size
}

// Applies the column count from the settings. With keepInView it then scrolls to the first
// selected item: with items 4 and 9 selected, item 4 is the target, because the set is ordered.
void KyImageDayInfoController::updateItemSize(bool keepInView) {
  const auto columns = KySetting::sharedInstance().imageRowCount();
  geometry_->setColumn(columns);
  collectionView_->reloadSections({});
  if (!keepInView) return;
  auto paths = collectionView_->selectionIndexPaths();
  // With nothing selected and nothing visible there is no position worth restoring.
  if (paths.empty() && collectionView_->indexPathsForVisibleItems().empty()) return;
  // With nothing selected the grid goes back to its top.
  const auto point = paths.empty() ? platform::LayoutPoint{0, 0}
                                   : geometry_->scrollViewPositionForIndexPath(*paths.begin(), columns);
  collectionView_->scrollToPoint(point);
}

void KyImageDayInfoController::onOpenImageWithModel(const std::shared_ptr<KyImageItemModel>& model) {
  if (!model) return;
  // The whole day's list goes along, not just the opened record.
  model->openFileWithModels(model_.models());
  updateSelectedInfo();
}

void KyImageDayInfoController::onImageSelected(bool selected, std::int64_t) {
  // Only switches the toolbar on. Switching it off is left to the selection observer, which knows
  // whether other items are still selected.
  if (selected && toolbarState_) toolbarState_(true);
}

namespace {

// Stores each record that really carries the grade, and sends the file tags in one batch. The two
// halves are independent: a record without an inode number is still stored, and one without an
// identifier is still tagged.
void storeAndTag(const KyDayRecords& records, std::int64_t grade) {
  std::vector<std::uint64_t> inodes;
  for (const auto& r : records) {
    if (r->grade() != grade) continue;  // the store refused the grade (a full disk): applied nowhere
    if (auto inode = r->getInodeNumber()) inodes.push_back(*inode);
    if (auto id = r->getIdentifier()) KyDatabaseManager::sharedDB().setObject(r, *id);
  }
  if (!inodes.empty())
    KyFSManager::sharedManager().updateImagesTag(inodes, KyFSItemUtitlity::getFileItemTagWithImageGrade(grade));
}

}  // namespace

// With a selection, the given record's grade is copied to the selected records, and those are
// stored. With none, the given record alone is stored. The grades are set before storeAndTag,
// which skips a record whose grade differs from the requested one.
void KyImageDayInfoController::updateImageModelGrade(const std::shared_ptr<KyImageItemModel>& model) {
  if (!model) return;
  const auto selection = collectionView_->selectionIndexPaths();
  Records records;
  for (const auto& p : selection) {
    auto m = model_.at(p.item);
    if (!m) continue;
    if (m->grade() != model->grade()) m->setGrade(model->grade());
    records.push_back(m);
    // An item scrolled out of view may have no cell; its button is set when it is next displayed.
    if (auto* cell = dynamic_cast<KyImageItemViewController*>(collectionView_->itemAtIndexPath(p)))
      cell->updateTagButtonState();
  }
  if (selection.empty()) records.push_back(model);
  storeAndTag(records, model->grade());
}

void KyImageDayInfoController::storeGrade(const Records& records, std::int64_t grade) { storeAndTag(records, grade); }

// Stores this one record whatever is selected, unlike updateImageModelGrade.
void KyImageDayInfoController::updateSelfImageModelGrade(const std::shared_ptr<KyImageItemModel>& model) {
  if (model) storeAndTag({model}, model->grade());
}

void KyImageDayInfoController::onCopySelectedImage() {
  std::vector<std::filesystem::path> urls;
  for (const auto& u : selectedFileURLs()) urls.emplace_back(u);
  KyImageUtilUI::copyImagesWithURLS(urls);
}

void KyImageDayInfoController::onSlideShowSelectedImages() {
  Records images;
  // Videos are left out: two images and one video selected give a show of two. With no image at
  // all, nothing is shown or reported.
  for (const auto& m : selectedRecords())
    if (m->nodeType() == KyImageItemModel::kNodeTypeImage) images.push_back(m);
  if (images.empty()) return;
  if (slideShowHook()) slideShowHook()(images);
  KyReportManager::reportManager().reportWithProtocol(9200, 803);
}

void KyImageDayInfoController::onDeleteSelectedImageToTrash() {
  const Records records = selectedRecords();
  if (records.empty()) return;
  // Prompt and trasher may answer after the page has gone, so their callbacks hold it weakly and
  // do nothing then.
  std::weak_ptr<KyImageDayInfoController> weak = weakSelf();
  removePrompt_(view_, records, [weak](Records confirmed) {
    auto self = weak.lock();
    if (!self || confirmed.empty()) return;
    // Selecting is off until finishTrash, since positions are about to shift. The trasher must
    // therefore call back even when nothing moved; otherwise the grid stays unselectable and the
    // count stays raised.
    self->collectionView_->setSelectable(false);
    ++self->inDeleteCount_;
    self->trasher_(confirmed, [weak](Records trashed) {
      // The page is locked inside the step, so its existence is checked on the main queue, where
      // it is used, and not on the queue the trasher answers from.
      auto step = [weak, trashed = std::move(trashed)] {
        if (auto s = weak.lock()) s->finishTrash(trashed);
      };
      if (platform::DispatchQueue::isMainQueueCurrent())
        step();
      else
        platform::DispatchQueue::runOnMainSync(step);
    });
  });
}

// Closes what onDeleteSelectedImageToTrash opened. Only the records reported as trashed leave the
// model, so those that failed to move stay in the grid.
void KyImageDayInfoController::finishTrash(const Records& trashed) {
  collectionView_->setSelectable(true);
  model_.setModels(KyDayWithoutTrashed(model_.models(), trashed));
  --inDeleteCount_;
  if (model_.count() == 0) {
    // An emptied day is left at once, without reloading; goBack clears the selection itself.
    goBack();
    return;
  }
  // The old positions no longer fit the shortened list: after trashing items 1 and 3 of five,
  // three records remain and position 3 is past the end. So the selection goes before the reload.
  collectionView_->setSelectionIndexPaths({});
  collectionView_->reloadData();
  updateSelectedInfo();
  if (toolbarState_) toolbarState_(!collectionView_->selectionIndexPaths().empty());
}
