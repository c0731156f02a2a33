/*
 * Shows the pictures and videos of the chosen folder as a grid and carries out the commands on
 * them. A notification reaches updateImages, which compares the posted files with those shown and
 * then takes records from a small cache or has them made in the background. Results return to the
 * main queue and count only while loadGeneration_ and currentDirPath_ still match the load they
 * belong to. The image manager, made on first need by setupImageManager, groups the records and
 * feeds the collection view, and commands turn index paths back into records through it. A day
 * page can replace the grid in the same view; it uses the grid's trash and menus, and its records
 * return to the grid when it closes.
 */
#include "Lumarch/UserInterface/MainGrid/KyImagesController.h"

#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <set>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Common/KyStartupTimeMonitor.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSItemUtitlity.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyImageSet.h"
#include "Lumarch/Components/FileSystem/Neighbours/KyRecordPlacemark.h"
#include "Lumarch/Components/GridLayout/KyFixedColumnLayout.h"
#include "Lumarch/UserInterface/CalendarPopUp/JNPopViewController.h"
#include "Lumarch/UserInterface/DayPage/KyImageDayInfoController.h"
#include "Lumarch/UserInterface/Menu/KyBaseBubbleController.h"
#include "platform/system/ByteCountFormatter.h"
#include "platform/system/Calendar.h"
#include "platform/system/DateFormatter.h"
#include "Lumarch/UserInterface/Shared/KyCollectionHeaderView.h"
#include "Lumarch/UserInterface/Shared/KyDotMoreItemViewController.h"
#include "Lumarch/UserInterface/Shared/KyImageItemViewController.h"
#include "Lumarch/UserInterface/Shared/KyVideoItemViewController.h"
#include "Lumarch/UserInterface/FileOperation/KyImageUtilUI.h"
#include "Lumarch/UserInterface/Shared/KyFileManagerService.h"
#include "Lumarch/UserInterface/MainGrid/KyGridDeletePlan.h"
#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "Lumarch/UserInterface/Shared/KyItemMenu.h"
#include "Lumarch/UserInterface/Shared/KyToolbarTitle.h"
#include "Lumarch/ui/KyAlert.h"
#include "Lumarch/ui/KyToastCustomView.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FreedMemory.h"
#include "platform/foundation/NotificationCenter.h"
#include "Lumarch/Components/FileSystem/Operations/KyWorkflowManager.h"
#include "Lumarch/Components/Tree/KyTreeNodeType.h"
#include "platform/system/DesktopApps.h"
#include "platform/ui/AnimationRecorder.h"

using platform::IndexPath;

namespace {

// Folders whose records are kept. Storing a 21st drops the one used longest ago.
constexpr std::size_t kCacheCapacity = 20;
constexpr std::uint64_t kDayViewOrderType = 5;  // KySetting's grid order that groups by day
constexpr int kMaxRecordsInFlight = 6;

// Columns of a grid: a city page takes the places pages' size control, every other grid the folders' one.
std::int64_t columnCount(int manageType) {
  return manageType == KyImageManager::kCityPageType ? KySetting::sharedInstance().locationRowItemCount()
                                                     : KySetting::sharedInstance().imageRowCount();
}

// The fixed-column geometry asks the data source for the header heights and the section inset.
class ColumnAnswers : public KyGridLayoutDelegate {
 public:
  // Holds the manager by plain pointer; the controller owns both objects, and the geometry in turn
  // holds only a plain pointer to this one.
  explicit ColumnAnswers(KyImageManager* manager) : manager_(manager) {}
  std::optional<platform::EdgeInsets> insetForSection(int s) const override { return manager_->insetForSection(s); }
  std::optional<platform::LayoutSize> headerSize(int s) const override { return manager_->headerSize(s); }

 private:
  KyImageManager* manager_;
};

// Records through the show-images workflow on the shared workflow manager (one load at a time: a newer one
// cancels this one). Records made in full are delivered even when a later load cancelled the workflow on their
// way; a load cancelled before that delivers nothing.
void defaultRecordMaker(const KyImagesController::FileItems& items, std::weak_ptr<KyShowImagesDataSource> source,
                        std::function<void(std::optional<KyImagesController::LoadedRecords>)> done) {
  auto workflow = std::make_shared<KyShowImagesWorkflow>();
  workflow->setImageFiles(items);
  workflow->setImageManager(std::move(source));
  workflow->setCompleteBlock([done](const std::shared_ptr<KyShowImagesWorkflow>& w) {
    // The calendar keys travel with the records they were made for, so applyLoad can hand both to
    // the manager together.
    done(KyImagesController::LoadedRecords(w->imageModels(), w->takeCalendarKeys()));
  });
  // No value means cancelled. A folder that yields no records still gives a value, holding an
  // empty list, so the two cases stay distinct.
  workflow->setCancelBlock([done] { done(std::nullopt); });
  KyWorkflowManager::sharedManager().excuteWorkflow(workflow);
}

// The stored type has to match T exactly, since any_cast converts nothing: an int stored where a
// bool is asked for reads as absent. A missing key and a wrong type give the same empty result.
template <class T>
std::optional<T> anyValue(const KyImagesController::UserInfo& info, const std::string& key) {
  auto it = info.find(key);
  if (it == info.end()) return std::nullopt;
  if (const T* v = std::any_cast<T>(&it->second)) return *v;
  return std::nullopt;
}

// Senders store the node type in different integer types, and any_cast finds only the exact one,
// so each is tried in turn and narrowed to int. A type not tried here counts as no type.
std::optional<int> typeOf(const KyImagesController::UserInfo& info) {
  auto it = info.find("type");
  if (it == info.end()) return std::nullopt;
  if (auto* v = std::any_cast<int>(&it->second)) return *v;
  if (auto* v = std::any_cast<long>(&it->second)) return int(*v);
  if (auto* v = std::any_cast<unsigned>(&it->second)) return int(*v);
  if (auto* v = std::any_cast<std::int64_t>(&it->second)) return int(*v);
  if (auto* v = std::any_cast<std::uint64_t>(&it->second)) return int(*v);  // the sidebar's node type
  return std::nullopt;
}

KyImagesController::SlideShow& slideShowHook() {
  // One hook for all grids, made at first use and empty until setSlideShow fills it. While it is
  // empty, hasSlideShow is false and the menus are told so.
  static KyImagesController::SlideShow hook;
  return hook;
}

// The cell menu's commands that act on the pressed file alone (the folder grid's and the day page's menus).
template <class Model>
void runFileCommand(int tag, const Model& model) {
  if (model) KyItemMenu::runFileCommand(tag, model->filePath());
}

}  // namespace

// Works only once a shared_ptr owns the controller, so it cannot be used in the constructor.
// Stored callbacks keep the weak pointer, lock it when they run, and so do not prolong the
// controller's life.
std::weak_ptr<KyImagesController> KyImagesController::weakSelf() {
  return std::static_pointer_cast<KyImagesController>(platform::ViewController::shared_from_this());
}

std::shared_ptr<KyImagesController> KyImagesController::create(QWidget* parent, KyImagesControllerDelegate* delegate,
                                                               int manageType) {
  std::shared_ptr<KyImagesController> c(new KyImagesController(delegate, manageType));
  // Building is a second step because it calls weakSelf(), which needs the shared_ptr made in the
  // line before.
  c->build(parent);
  return c;
}

KyImagesController::KyImagesController(KyImagesControllerDelegate* delegate, int manageType)
    : delegate_(delegate),
      manageType_(manageType),
      recordMaker_(defaultRecordMaker),
      printFile_([](const std::filesystem::path& file) { KyImageUtilUI::printImageWithFile(file); }) {
  // Commands go through trasher_ and removePrompt_ and do not call the functions behind them
  // directly, so whatever these members hold decides how files are trashed and confirmed. The
  // lambdas only adapt the callback types.
  trasher_ = [this](const Records& records, std::function<void(Records)> done) {
    trashImageModels(records, [done](const Models& moved) { done(moved); });
  };
  removePrompt_ = [this](QWidget*, const Records& records, std::function<void(Records)> confirmed) {
    alertRemoveItems(records, [confirmed](const Models& removable) { confirmed(removable); });
  };
}

// The day page's back button and last-record trash come here.
class KyDayPageBack : public KyImageDayInfoHeaderViewDelegate {
 public:
  explicit KyDayPageBack(KyImagesController& grid) : grid_(grid) {}
  // Closes with a reload, so the grid and the toolbar title are brought up to date after the day.
  void goBack() override { grid_.closeDayInfoController(true); }
  void onSelectButtonClicked() override {}

 private:
  KyImagesController& grid_;
};

KyImagesController::~KyImagesController() {
  // The pop-up refers to calendarJump_, a member that dies with the controller, so the link is cut
  // first.
  if (calendarPopUp_) calendarPopUp_->setDelegate(nullptr);
  if (dayPage_) {
    // The page owns its view; the grid's view must not take it along.
    dayPage_->setHeaderDelegate(nullptr);
    if (QWidget* v = dayPage_->view()) v->setParent(nullptr);  // gone already when the window went first
  }
  // The observers were registered with this as their key and capture it as a plain pointer; one
  // left behind would be called on a destroyed controller.
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  if (view_) {
    // The data source and delegate is the image manager, which this controller owns, so the view
    // is detached from it before being deleted. view_ is null when the parent window has already
    // destroyed it, and its children went with it.
    collectionView_->setDataSource(nullptr);
    collectionView_->setDelegate(nullptr);
    delete view_.data();
  }
}

namespace {
// Each time the main grid's view is shown again, the start-up monitor logs the times since the start. The first
// showing is measured at the window's first paint (KyReportFirstPaint), when the grid is really on screen.
class KyGridShownWatch : public QObject {
 public:
  explicit KyGridShownWatch(QWidget* view) : QObject(view) { view->installEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // The filter only watches: it returns false for each event, so the view still handles them
    // itself.
    if (event->type() != QEvent::Show) return false;
    if (shownBefore_) KyStartupTimeMonitor::sharedMonitor().appDidFinishLoading();
    shownBefore_ = true;
    return false;
  }

 private:
  bool shownBefore_ = false;
};
}  // namespace

// Creates the view, the collection view with its cell and header kinds, and the notification
// handlers. The image manager and the geometry come later, from setupImageManager, so handlers
// that can run earlier check for them.
void KyImagesController::build(QWidget* parent) {
  view_ = new QWidget(parent);
  view_->setObjectName("KyImagesController");
  if (manageType_ == 1) new KyGridShownWatch(view_);  // the main grid only; owned by the view
  auto* column = new QVBoxLayout(view_);
  column->setContentsMargins(0, 0, 0, 0);
  setView(view_);
  collectionView_ = new KyImageCollectionView(view_);
  setCollectionView(collectionView_);
  collectionView_->setAllowsMultipleSelection(true);
  collectionView_->setBackgroundColor(Qt::white);
  column->addWidget(collectionView_);
  collectionView_->registerItem(KyGridIdentifier::kImageCell, [] { return new KyImageItemViewController; });
  collectionView_->registerItem(KyGridIdentifier::kVideoCell, [] { return new KyVideoItemViewController; });
  collectionView_->registerItem(KyGridIdentifier::kMoreTile, [] { return new KyDotMoreItemViewController; });
  collectionView_->registerSupplementaryView(platform::kCollectionElementKindSectionHeader,
                                             KyGridIdentifier::kMonthHeader, [] { return new KyCollectionHeaderView; });
  collectionView_->registerSupplementaryView(platform::kCollectionElementKindSectionHeader,
                                             KyGridIdentifier::kSortHeader, [] { return new KySortFileSectoinHerder; });
  collectionView_->addSelectionObserver([this](const std::set<IndexPath>& selection) {
    // On an external device the toolbar state is left as it is, but the bottom bar is still told
    // about the selection.
    if (delegate_ && !(imageManager_ && imageManager_->isExternalDeviceImageSource()))
      delegate_->updateToolbarState(!selection.empty());
    updateSelectedInfo();
  });
  collectionView_->setDraggingSourceOperationMask(1, false);

  auto& center = platform::NotificationCenter::defaultCenter();
  std::weak_ptr<KyImagesController> weak = weakSelf();
  // Choosing a node passes false: the same files in the same folder are only checked for changes.
  // The list update below passes true and rebuilds the grid even when the files are the same.
  center.addTargetObserver(this, "Ky_TreeSelectedChangedNotification", nullptr,
                           [this](const platform::Notification& n) { updateImages(n.userInfo, false); });
  center.addTargetObserver(this, "Ky_UpdateImageListNotification", nullptr,
                           [this](const platform::Notification& n) { updateImages(n.userInfo, true); });
  center.addTargetObserver(this, "Ky_UpdateRowItemCountNotification", nullptr, [this](const platform::Notification&) {
    // A hidden grid can skip this, because updateImages sets the column count again each time it
    // runs.
    if (view_->isVisible()) updateItemSize(true);
  });
  center.addTargetObserver(this, "Ky_FileListSortTypeNotification", nullptr,
                           [this](const platform::Notification&) { onSortListTypeChanged(); });
  center.addTargetObserver(this, "Ky_OnRenameFolderNotification", nullptr, [this](const platform::Notification& n) {
    const auto newPath = n.value<std::string>("new_folder_path");
    const auto oldPath = n.value<std::string>("old_folder_path");
    // Without the old path the shown folder is taken to be the renamed one only when it no longer exists.
    if (newPath && currentDirPath_) {
      // Say /a/x is shown and the message names only the new path /a/y. If /a/x is gone, it is
      // taken as the old path; if it still exists, some other folder was renamed and nothing
      // happens here. The error_code form does not throw, and a failed check counts as gone.
      std::error_code ec;
      const std::string from = oldPath ? *oldPath
                                       : (std::filesystem::exists(*currentDirPath_, ec) ? std::string() : *currentDirPath_);
      if (!from.empty()) onRenameFolder(from, *newPath);
    }
  });
  center.addTargetObserver(this, "Ky_ImageGradeChangedNotification", nullptr, [this](const platform::Notification&) {
    refreshTagButtons(nullptr);  // the viewer graded one of the records shown here
    if (!imageManager_ || imageManager_->sortType() != 5) return;
    // Several visible cells share a section, so the set makes each header update once.
    std::set<int> sections;
    for (const auto& p : collectionView_->indexPathsForVisibleItems()) sections.insert(p.section);
    updateSections(sections);
  });
}

void KyImagesController::setupImageManager() {
  // Runs once; later calls return here. Every path that can come first calls this before it uses
  // the manager, which also brings the geometry and the data source into place.
  if (imageManager_) return;
  KyGridBinders binders;
  binders.bindCell = [this](platform::CollectionViewItem& item, const KyGridCellState& s) {
    // A custom binder that returns true has filled the cell completely; on false the standard
    // filling below goes ahead.
    if (cellBinder_ && cellBinder_(item, s)) return;
    // A placeholder record marks the tile that stands for the rest of a section and not for a
    // file.
    const bool more = s.model && s.model->nodeType() == KyImageItemModel::kNodeTypePlaceholder;
    if (auto* cell = dynamic_cast<KyImageItemViewController*>(&item)) {
      cell->setItemDelegate(this);
      cell->setCanShowDailyImagesCount(true);
      cell->setShowFileName(s.showFileName && !more);
      cell->setNeedShowTagButton(s.needShowTagButton);
      cell->setIndexPath(s.indexPath);  // the date label opens this cell's day
      // Setting the more text empties the name label: a reused tile's text goes before the name is set, and only
      // a more tile gets one after.
      if (!more) cell->setMoreLabelText(std::string());
      cell->setModel(s.model, s.indexPath);
      if (more) cell->setMoreLabelText(s.dotMoreText.value_or(std::string()));
      // Cells are reused, so the selected state is written on each binding, false included;
      // otherwise a mark could stay from the item shown before.
      if (s.model) cell->setSelected(s.selected);
    } else if (auto* tile = dynamic_cast<KyDotMoreItemViewController*>(&item)) {
      tile->setItemDelegate(this);
      tile->setModel(s.model, s.indexPath);
      if (s.dotMoreText) tile->setDotMoreText(*s.dotMoreText, s.itemSizeValue);
    } else if (auto* video = dynamic_cast<KyVideoItemViewController*>(&item)) {
      video->setItemDelegate(this);
      video->setCanShowDailyImagesCount(true);
      video->setShowFileName(s.showFileName);
      video->setIndexPath(s.indexPath);
      video->setModel(s.model, s.indexPath);
      if (s.dotMoreText) video->setDotMoreText(*s.dotMoreText, s.itemSizeValue);
      if (s.model) video->setSelected(s.selected);
    }
  };
  binders.bindHeader = [this](platform::CollectionReusableView& view, const KyGridHeaderState& h) {
    if (headerBinder_ && headerBinder_(view, h)) return;
    // The first section's header is only a strip (the toolbar names the section in view): its contents are hidden
    // after it is filled, and shown again before a reused header is filled for another section.
    const bool strip = imageManager_->headerSize(h.section).value_or(platform::LayoutSize{}).height < 20;
    // Only direct children are listed, since hiding a parent widget hides what it contains.
    const auto children = view.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (auto* child : children)
      if (child->property("kyStripHidden").toBool()) {
        child->setProperty("kyStripHidden", false);
        child->show();
      }
    if (auto* month = dynamic_cast<KyCollectionHeaderView*>(&view)) {
      month->setDelegate(imageManager_.get());
      month->setFileSet(h.set, h.findPlaces);
      month->updateHeader(h.title, h.locations, std::int64_t(h.imageCount), std::int64_t(h.goodCount), h.section,
                          h.showAll);
    } else if (auto* sort = dynamic_cast<KySortFileSectoinHerder*>(&view)) {
      sort->setFileSet(h.set);
      sort->updateHeader(h.title, std::nullopt, std::int64_t(h.imageCount), h.section, h.showAll, h.showImageCount);
    }
    if (strip)
      for (auto* child : children)
        if (child->isVisibleTo(&view)) {
          // A child the header has hidden itself is not visible to it and gets no mark, so the
          // next filling does not show it by mistake. isVisibleTo works even while the header is
          // not on screen.
          child->setProperty("kyStripHidden", true);
          child->hide();
        }
  };
  imageManager_ = std::make_shared<KyImageManager>(this, manageType_, std::move(binders));
  imageManager_->setCollectionView(collectionView_);
  imageManager_->setItemDelegate(weakSelf());
  auto geometry = std::make_shared<KyFixedColumnLayout>();
  // The geometry gets a plain pointer, so the object has to be kept in a member for as long as the
  // geometry may ask it.
  columnAnswers_ = std::make_unique<ColumnAnswers>(imageManager_.get());
  geometry->setDelegate(columnAnswers_.get());
  geometry->setHWScale(1.0);
  geometry->setColumn(columnCount(manageType_));
  // onSortListTypeChanged sets the same pair of values when the order changes; both places have to
  // agree.
  geometry->setHWdiff(imageManager_->sortType() == 6 ? 34 : 17);
  // A plain pointer kept for later column changes; the collection view receives the shared
  // pointer. While it is null, updateItemSize does nothing.
  geometry_ = geometry.get();
  collectionView_->setGridGeometry(geometry);
  collectionView_->setDataSource(imageManager_.get());
  collectionView_->setDelegate(imageManager_.get());
}

// Takes the values from kGood to kPicks, both included, except kExternalDisk, and adds kDevices.
// The range relies on the order of the enum: a value inserted between the two ends counts as a
// custom page at once.
bool KyImagesController::isCustomManagerType(int type) { return type == static_cast<int>(KyTreeNodeTypes::kDevices) ||
         (type >= static_cast<int>(KyTreeNodeTypes::kGood) && type <= static_cast<int>(KyTreeNodeTypes::kPicks) &&
          type != static_cast<int>(KyTreeNodeTypes::kExternalDisk));
}

// Decides what a posted selection means for the grid: clear it, hand over to a page of its own,
// refresh changed files, or load a list. Without userInfo the grid is emptied and nothing else
// happens.
void KyImagesController::updateImages(const std::optional<UserInfo>& userInfo, bool forceUpdate) {
  // A page of another type may have hidden the view last time, so it is shown again first.
  view_->show();
  FileItems items;
  bool haveItems = false;
  if (userInfo) {
    if (auto list = anyValue<FileItems>(*userInfo, "image_models")) {
      items = *list;
      // Tells an empty folder from a message without a list: the first shows the empty text, the
      // second leaves the grid's contents alone.
      haveItems = true;
    }
    nodeName_ = anyValue<std::string>(*userInfo, "node_title").value_or(std::string());
    if (imageManager_) imageManager_->setIsExternalDeviceImageSource(anyValue<bool>(*userInfo, "external_disk").value_or(false));
  }
  updateItemSize(false);
  if (!userInfo) {
    setupImageManager();
    imageManager_->clearImages();
    collectionView_->reloadData();
    return;
  }
  if (delegate_) delegate_->updateToolbarState(!collectionView_->selectionIndexPaths().empty());
  // Has to run once and at this point: besides the answer it sets isSameDir_ and currentDirPath_,
  // which the steps below read, and saves the scroll position of the folder being left.
  bool changed = needUpdateImages(anyValue<std::string>(*userInfo, "path"), items);
  if (changed) collectionView_->deselectAll();
  const bool deleting = inDeleteCount_ > 0 || (dayPage_ && dayPage_->isDeleting());
  // The same files: some may still have changed on disk (written in place, or still being written when listed).
  const bool sameFiles = !changed && !deleting && !loading_ && haveItems;
  // While a trash is running, a changed list alone does not replace the records, because
  // finishTrash still has to match its index paths and sections against them. A forced update
  // still goes through.
  if (deleting) changed = false;
  // Another folder closes an open day page. The same folder posted again with other files (the page's own trash
  // reaches the folder this way too) leaves it open while every file it shows is still listed.
  if (changed && dayPage_ && (!isSameDir_ || !dayPageFilesListed(items))) closeDayInfoController(false);
  const auto type = typeOf(*userInfo);
  auto postEmptyTitle = [] {
    platform::NotificationCenter::defaultCenter().post(Ky_ToolbarTitleUpdateNotification,
                                                       std::shared_ptr<void>(std::make_shared<KyToolbarTitle>()));
  };
  if (type && delegate_ && isCustomManagerType(*type)) {
    // A type with its own page leaves the grid empty and hidden, and returns before any records
    // are loaded.
    setupImageManager();
    imageManager_->clearImages();
    collectionView_->reloadData();
    delegate_->showManagerViewWithType(*type, *userInfo);
    view_->hide();
    postEmptyTitle();
    return;
  }
  if (changed && !dayPage_) postEmptyTitle();  // an open day page keeps its own title
  // A folder chosen while another page shows brings the folder grid back. The shown folder posted again (its files
  // changed on disk) leaves the window as it is: a day page or the find page over the grid stays.
  const bool reloadOfShownFolder = isSameDir_ && view_->isVisible();
  // view_ was shown above, so isVisible() is false here only if one of its parents is hidden. In
  // that case even the same folder asks for the folder view.
  if (delegate_ && !reloadOfShownFolder) delegate_->showFolderView();
  view_->show();
  // Stops for a message without a list, and for an unchanged list that is not forced. In the
  // second case files rewritten on disk may still need new cells.
  if (!haveItems || !(changed || forceUpdate)) {
    if (sameFiles) refreshChangedFiles(items);
    if (imageManager_) imageManager_->updateToolbarTitle();  // the same folder: its title stays in the toolbar
    return;
  }
  // True means records are being made in the background and the loading animation is wanted; false
  // means the cache answered, or there was no path to load.
  const bool animated = updateImageList(items);
  if (!items.empty()) {
    collectionView_->setPlaceholderHidden(true);
  } else {
    const bool videos = manageType_ == KyImageManager::kVideosPageType;
    collectionView_->setPlaceholderImageName(videos ? "empty_videos" : "empty_photos");
    collectionView_->setPlaceholderText(videos ? std::string("没有视频") : nodeName_ + " 里没有图片");
    collectionView_->setPlaceholderHidden(false);
    postEmptyTitle();
  }
  if (delegate_) {
    if (animated)
      delegate_->startLoadImages();
    else
      delegate_->startLoadImagesWithoutAnimation();
  }
}

// Compares by path and needs an open day page. If the page shows a and b, a list with a, b and c
// keeps it open, while one with a and c closes it because b is missing.
bool KyImagesController::dayPageFilesListed(const FileItems& items) const {
  std::set<std::filesystem::path> listed;
  for (const auto& item : items)
    if (item) listed.insert(item->fullPath());
  for (const auto& r : dayPage_->dataModels())
    if (r && !listed.count(r->filePath())) return false;
  return true;
}

bool KyImagesController::needUpdateImages(const std::optional<std::string>& path, const FileItems& items) {
  // Saved under the old path, so it has to come before currentDirPath_ changes. onModelsReset
  // scrolls back to it when the folder is shown again.
  if (currentDirPath_) scrollOffsets_[*currentDirPath_] = collectionView_->visibleRect().y;
  if (path) {
    isSameDir_ = currentDirPath_ && *currentDirPath_ == *path;
    currentDirPath_ = path;
  } else {
    currentDirPath_.reset();
  }
  // An empty list never counts as the same, and the manager's records have to belong to this very
  // path. Otherwise the old contents of another folder could pass for the new ones.
  const bool same = imageManager_ && imageManager_->imageModelsEqualTo(items) && !items.empty() &&
                    imageManager_->getLoadedCurrentPath() == currentDirPath_;
  // Files in a photo library or on an external device may only be copied by a drag, so the move
  // operation is left out for them.
  const bool fixed = (currentDirPath_ && currentDirPath_->find("photoslibrary") != std::string::npos) ||
                     (imageManager_ && imageManager_->isExternalDeviceImageSource());
  // Inside the program a folder's files move, or copy when the user holds Ctrl (which narrows a drag to Copy).
  collectionView_->setDraggingSourceOperationMask(fixed ? 1u : 16u | 1u, true);
  return !same;
}

void KyImagesController::refreshChangedFiles(const FileItems& items) {
  // The manager may still hold another folder, for instance while a load is on its way; its
  // records must not be matched with these files.
  if (!imageManager_ || !currentDirPath_ || imageManager_->getLoadedCurrentPath() != currentDirPath_) return;
  // Only the changed files' cells are made again: a large folder keeps every other cell as it is.
  const auto replaced = imageManager_->updateChangedFiles(items);
  if (replaced.empty()) return;
  // The cached list is replaced as well, so that coming back to this folder finds the new records.
  cachePut(*currentDirPath_, imageManager_->records());
  if (dayPage_)
    dayPage_->replaceRecords(replaced);  // the day over the grid shows the same records, and its own selection
  else
    updateSelectedInfo();  // the bottom bar shows a selected file's new size
}

// Keeps the most recently used folder at the front. An older entry for the path is removed first,
// so each path occurs once and the capacity counts folders.
void KyImagesController::cachePut(const std::string& path, const Records& records) {
  cache_.remove_if([&](const auto& e) { return e.first == path; });
  cache_.emplace_front(path, records);
  if (cache_.size() <= kCacheCapacity) return;
  while (cache_.size() > kCacheCapacity) cache_.pop_back();
  platform::releaseFreedMemorySoon();  // the dropped folder's records, unless shown elsewhere
}

std::optional<KyImagesController::Records> KyImagesController::cacheGet(const std::string& path) {
  for (auto it = cache_.begin(); it != cache_.end(); ++it)
    if (it->first == path) {
      // Moves the found entry to the front without copying it; list iterators stay valid through a
      // splice. What the caller gets is a copy of the list, so it can be moved from without
      // emptying the cache.
      cache_.splice(cache_.begin(), cache_, it);
      return cache_.front().second;
    }
  return std::nullopt;
}

// Returns true when a background load was started and false when the grid already has its final
// state.
bool KyImagesController::updateImageList(const FileItems& items) {
  setupImageManager();
  // The folder shown posted again (its files changed, a trash went through) keeps what it shows until the new
  // records arrive: a load cancelled by another workflow never calls back, and the page must not stay empty.
  if (!currentDirPath_ || imageManager_->getLoadedCurrentPath() != currentDirPath_)
    imageManager_->updateImageManager(currentDirPath_, std::nullopt);
  // Say folder A starts load 7 and the user then picks B, which starts load 8. A's result arrives
  // with 7, no longer matches and is dropped. A cache hit raises the number too, so it also
  // outdates a running load.
  const std::uint64_t generation = ++loadGeneration_;  // any load in flight is no longer current
  if (currentDirPath_) {
    // Records kept from an earlier visit stand only while their files are as they were.
    if (auto cached = cacheGet(*currentDirPath_); cached && KyImageManager::recordsDescribeItems(*cached, items)) {
      // Cleared before the records are set, because onModelsReset leaves the loading view up while
      // this flag is true.
      loading_ = false;
      imageManager_->updateImageManager(currentDirPath_, std::move(*cached));
      return false;
    }
  }
  // A load is started for a path and applied only if that path is still shown, so without one
  // there is nothing to load and the grid stays cleared.
  if (!currentDirPath_) return false;
  loading_ = true;
  const std::string path = *currentDirPath_;
  std::weak_ptr<KyImagesController> weak = weakSelf();
  recordMaker_(items, imageManager_, [weak, generation, path](std::optional<LoadedRecords> made) {
    // The maker's callback need not run on the main thread, so everything that touches the
    // controller or its widgets is moved to the main queue first.
    platform::DispatchQueue::main().async([weak, generation, path, made = std::move(made)]() mutable {
      auto self = weak.lock();
      if (!self || generation != self->loadGeneration_) return;  // cancelled by a newer selection
      if (!made) {
        // Another page's load took over: the grid keeps what it shows, and the loading view goes.
        self->loading_ = false;
        if (self->delegate_) self->delegate_->endLoadImages();
        return;
      }
      // A newer load can start during this delay, which is why applyLoad checks the generation
      // again. With view_ as its context the timer is dropped when the view is destroyed.
      QTimer::singleShot(self->applyDelayMs_, self->view_, [weak, generation, path, made = std::move(*made)]() mutable {
        if (auto s = weak.lock()) s->applyLoad(generation, path, std::move(made.records), std::move(made.keys));
      });
    });
  });
  return true;
}

void KyImagesController::applyLoad(std::uint64_t generation, const std::string& path, Records records,
                                   KyImageSetFactory::CalendarKeys keys) {
  // Applied only while it is still the current load, for the folder it was started for.
  if (generation != loadGeneration_ || currentDirPath_ != path) return;
  loading_ = false;
  imageManager_->updateImageManager(path, std::move(records), std::move(keys));
  // Taken from the manager, because the local list was moved into it in the line before. An empty
  // result is not stored, so the next visit makes the records anew.
  if (!imageManager_->records().empty()) cachePut(path, imageManager_->records());
  // A day page left open over the same folder has to take up the new state too.
  if (dayPage_) dayPage_->reloadDataUpdateToolbar();
}

void KyImagesController::onModelsReset() {
  // Reloads only when the manager's records belong to the folder now chosen; two missing paths
  // also count as equal. Records of a folder just left do not reach the view.
  if (imageManager_ && currentDirPath_ == imageManager_->getLoadedCurrentPath()) {
    collectionView_->reloadData();
    // A folder without a saved position starts at the top.
    const auto it = currentDirPath_ ? scrollOffsets_.find(*currentDirPath_) : scrollOffsets_.end();
    collectionView_->scrollToPoint({0, it == scrollOffsets_.end() ? 0.0 : it->second});
    imageManager_->updateToolbarTitle();
  }
  if (delegate_) {
    collectionView_->deselectAll();
    // While a load is running, a reset leaves the loading view up; applyLoad clears the flag
    // before it sets the finished records.
    if (!loading_) delegate_->endLoadImages();
  }
}

void KyImagesController::updateItemSize(bool keepInView) {
  if (!geometry_) return;
  const auto columns = columnCount(manageType_);
  geometry_->setColumn(columns);
  collectionView_->reloadSections({});
  if (!keepInView) return;
  // Keeps the user's place after the columns change: the first selected item is brought into view,
  // or the first visible one when nothing is selected. Both sets are ordered, so begin() is the
  // topmost path.
  auto paths = collectionView_->selectionIndexPaths();
  if (paths.empty()) paths = collectionView_->indexPathsForVisibleItems();
  if (!paths.empty())
    collectionView_->scrollToPoint(geometry_->scrollViewPositionForIndexPath(*paths.begin(), columns));
}

void KyImagesController::onSortListTypeChanged() {
  KyLogDebug("%s begin", "onSortListTypeChanged");
  if (delegate_) delegate_->showLoadAnimation();
  // The order can change before any folder was shown, so the manager and geometry may have to be
  // made here.
  setupImageManager();
  if (geometry_) geometry_->setHWdiff(KySetting::sharedInstance().imageSetOrderType() == 6 ? 34 : 17);
  imageManager_->updateFileSortType();
  KyLogDebug("%s end", "onSortListTypeChanged");
}

void KyImagesController::onRenameFolder(const std::string& oldPath, const std::string& newPath) {
  if (!imageManager_) return;
  // The chosen path follows only when the shown folder itself was renamed. Otherwise it would stop
  // matching the path the manager has loaded, and results and resets would be taken for another
  // folder's.
  if (imageManager_->updateImagesFolderName(oldPath, newPath) && currentDirPath_ == oldPath) currentDirPath_ = newPath;
}

// Headers are refreshed only in sort type 5; in the other orders the call does nothing, so callers
// may pass sections without checking.
void KyImagesController::updateSections(const std::set<int>& sections) {
  if (!imageManager_ || imageManager_->sortType() != 5) return;
  for (int s : sections) imageManager_->updateHeader(s);
}

void KyImagesController::setSlideShow(SlideShow show) { slideShowHook() = std::move(show); }

bool KyImagesController::hasSlideShow() { return static_cast<bool>(slideShowHook()); }

void KyImagesController::onSlideShowSelectedImages() { playSelectedImages(selectedRecords()); }

// Plays only the pictures of the selection. Two pictures and a video give a show of two; a video
// alone, or no hook, returns false and reports nothing.
bool KyImagesController::playSelectedImages(const Records& selected) {
  Records images;
  for (const auto& r : selected)
    if (r && r->nodeType() == KyImageItemModel::kNodeTypeImage) images.push_back(r);
  if (images.empty() || !slideShowHook()) return false;
  slideShowHook()(images);
  KyReportManager::reportManager().reportWithProtocol(9200, 803);
  return true;
}

// Can be shorter than the selection, as a path without a record is skipped. Tiles standing for the
// rest of a section are included, so callers that need real files have to filter them out.
KyImagesController::Records KyImagesController::selectedRecords() const {
  Records out;
  if (!imageManager_) return out;
  for (const auto& p : collectionView_->selectionIndexPaths())
    if (auto r = imageManager_->getImageModelAtIndexPath(p)) out.push_back(r);
  return out;
}

void KyImagesController::updateSelectedInfo() {
  if (!imageManager_) return;
  const Records records = selectedRecords();
  std::int64_t total = 0;
  // A record of unknown size adds nothing to the total.
  for (const auto& r : records) total += r->size().value_or(0);
  UserInfo info;
  info["selected_images_count"] = std::int64_t(collectionView_->selectionIndexPaths().size());
  info["images_memory"] = platform::formatByteCount(total);
  info["selected_type"] = std::string(manageType_ == KyImageManager::kVideosPageType ? "video" : "image");
  info["seleced_itemArray"] = records;
  if (collectionView_->selectionIndexPaths().size() == 1 && !records.empty()) {
    // The bottom bar sends a rename to the record's delegate, so the grid takes that place before
    // the record goes out; onImageRename then receives it.
    records.front()->setDelegate(weakSelf());
    info["selected_image_model"] = records.front();
  }
  platform::NotificationCenter::defaultCenter().post("Ky_UpdateImagesSelectedNotification", nullptr, std::move(info));
}

// Can only switch the toolbar on. Switching it off is left to the selection observer set in build,
// which sees the whole selection and knows when nothing is left.
void KyImagesController::onImageSelected(bool selected, std::int64_t) {
  if (!view_->isVisible()) return;
  hasSelectedImages_ = selected;
  if (selected && delegate_ && !(imageManager_ && imageManager_->isExternalDeviceImageSource()))
    delegate_->updateToolbarState(true);
}

// ---- commands

void KyImagesController::onOpenImageWithModel(const Record& model) {
  if (!model || !imageManager_) return;
  model->openFileWithModels(imageManager_->getAllModels());
  updateSelectedInfo();
}

void KyImagesController::didDoubleClickItem(IndexPath p) {
  if (!imageManager_) return;
  auto r = imageManager_->getImageModelAtIndexPath(p);
  if (!r) return;
  // A tile for the rest of a section opens or folds that section; it has no file to open.
  if (r->nodeType() == KyImageItemModel::kNodeTypePlaceholder) {
    showSectionInfo(p);
    return;
  }
  collectionView_->setSelectionIndexPaths({p});
  onOpenImageWithModel(r);
}

// Gives the same grade to all records and then tells the file system manager once, with all the
// inodes together.
void KyImagesController::storeGrades(const Records& records, std::int64_t grade) {
  std::vector<std::uint64_t> inodes;
  for (const auto& r : records) {
    if (!r) continue;
    // A grade the store refused (a full disk) is not applied anywhere; the store tells the user.
    if (r->grade() != grade && !r->setGrade(grade)) continue;
    if (auto inode = r->getInodeNumber()) inodes.push_back(*inode);
    if (auto id = r->getIdentifier()) KyDatabaseManager::sharedDB().setObject(r, *id);
  }
  if (!inodes.empty())
    KyFSManager::sharedManager().updateImagesTag(inodes, KyFSItemUtitlity::getFileItemTagWithImageGrade(grade));
}

// A null pointer refreshes all visible cells; a list limits it to those records, compared by
// identity. Cells that are not visible are not touched.
void KyImagesController::refreshTagButtons(const Records* records) {
  const auto shows = [records](const Record& r) {
    return r && (!records || std::find(records->begin(), records->end(), r) != records->end());
  };
  for (platform::CollectionViewItem* item : collectionView_->visibleItems()) {
    if (auto* cell = dynamic_cast<KyImageItemViewController*>(item)) {
      if (shows(cell->imageModel())) cell->updateTagButtonState();
    } else if (auto* video = dynamic_cast<KyVideoItemViewController*>(item)) {
      if (shows(video->imageModel())) video->updateTagButtonState();
    }
  }
}

// The pressed record already carries its new grade, which is copied to the whole selection: with A
// and B selected and A set to 4, B gets 4 as well. With no file selected, only the pressed record
// is stored.
void KyImagesController::updateImageModelGrade(const Record& model) {
  if (!model || !imageManager_) return;
  const auto selection = collectionView_->selectionIndexPaths();
  Records records;
  for (const auto& p : selection)
    if (auto c = imageManager_->getImageModelAtIndexPath(p); c && c->nodeType() != KyImageItemModel::kNodeTypePlaceholder)
      records.push_back(c);
  if (records.empty()) records.push_back(model);
  storeGrades(records, model->grade());
  // The pressed cell's record changed too, selected or not.
  if (std::find(records.begin(), records.end(), model) == records.end()) records.push_back(model);
  refreshTagButtons(&records);
  std::set<int> sections;
  for (const auto& p : selection) sections.insert(p.section);
  updateSections(sections);
}

// Stores this one record whatever is selected. Its section is not known here, so the headers of
// all visible sections are refreshed.
void KyImagesController::updateSelfImageModelGrade(const Record& model) {
  if (!model) return;
  storeGrades({model}, model->grade());
  std::set<int> sections;
  for (const auto& p : collectionView_->indexPathsForVisibleItems()) sections.insert(p.section);
  updateSections(sections);
}

// Always holds a value; when no file is selected it is an empty list.
std::optional<std::vector<std::string>> KyImagesController::getCollectionViewSelectedItemModels() {
  std::vector<std::string> out;
  for (const auto& p : selectedFilePaths()) out.push_back(p.string());
  return out;
}

// Leaves out tiles that stand for no file and records without a path, so the file commands get
// real paths only.
std::vector<std::filesystem::path> KyImagesController::selectedFilePaths() const {
  std::vector<std::filesystem::path> out;
  for (const auto& r : selectedRecords())
    if (r->nodeType() != KyImageItemModel::kNodeTypePlaceholder && !r->filePath().empty()) out.push_back(r->filePath());
  return out;
}

void KyImagesController::onCopySelectedImage() { KyImageUtilUI::copyImagesWithURLS(selectedFilePaths()); }

KyImagesController::Records KyImagesController::daysRecords() const {
  Records out;
  if (!imageManager_) return out;
  std::set<std::string> days;
  for (const auto& p : collectionView_->selectionIndexPaths()) {
    auto r = imageManager_->getImageModelAtIndexPath(p);
    if (!r) continue;
    const std::string day =
        KyImageItemModel::formatTimeString(r->originalDate(), "yyyy年M月d日").value_or(std::string());
    // One selected item stands for its whole day. Two pictures of 5 March and one of 6 March add
    // two days, each once. Records without a date share the empty key, so only the first of them
    // adds anything.
    if (!days.insert(day).second) continue;
    for (const auto& d : imageManager_->getDailyImage(p)) out.push_back(d);
  }
  return out;
}

void KyImagesController::onCopySelectDaysImage() {
  // The videos page groups by month: it has no days to copy.
  if (imageManager_ && imageManager_->isVideosPage()) return;
  std::vector<std::filesystem::path> urls;
  for (const auto& r : daysRecords())
    if (!r->filePath().empty()) urls.push_back(r->filePath());
  KyImageUtilUI::copyImagesWithURLS(urls);
}

void KyImagesController::onCompressSelectedImage() {
  KyImageUtilUI::compressImagesWithURLs(selectedFilePaths(), view_);
}

void KyImagesController::onCompressSelectDaysImage() {
  std::vector<std::filesystem::path> urls;
  for (const auto& r : daysRecords())
    if (!r->filePath().empty()) urls.push_back(r->filePath());
  KyImageUtilUI::compressImagesWithURLs(urls, view_);
}

void KyImagesController::onImageRename(const Record& model, const std::filesystem::path& newPath) {
  if (!model) return;
  // Only the file on disk is dealt with here; the record itself keeps its old path in this method.
  KyFSManager::sharedManager().renameImagePath(model->filePath(), newPath);
}

void KyImagesController::selectAllImages() { collectionView_->selectAll(); }

void KyImagesController::showQuickLookView() { collectionView_->showQuickLook(); }

void KyImagesController::deleteSelectedImages() {
  // With a day page open the selection that counts is the page's own, as the grid is hidden
  // beneath it.
  if (dayPage_) {
    dayPage_->onDeleteSelectedImageToTrash();
    return;
  }
  if (!imageManager_) return;
  // Kept from before the prompt, because finishTrash needs the index paths as they were then to
  // tell the view which cells to remove.
  const std::set<IndexPath> selected = collectionView_->selectionIndexPaths();
  Records records;
  for (const auto& p : selected)
    if (auto r = imageManager_->getImageModelAtIndexPath(p); r && r->nodeType() != KyImageItemModel::kNodeTypePlaceholder)
      records.push_back(r);
  if (records.empty()) return;
  std::weak_ptr<KyImagesController> weak = weakSelf();
  removePrompt_(view_, records, [weak, selected](Records confirmed) {
    auto self = weak.lock();
    if (!self || confirmed.empty()) return;
    // Stays raised until the batch in finishTrash has ended. Until then updateImages does not let
    // a changed list alone replace the records.
    ++self->inDeleteCount_;
    std::vector<int> oldCounts;
    std::vector<std::shared_ptr<KyImageSet>> oldSets;
    // The state before the trash, by section number. The set pointers are kept too, since section
    // numbers shift as soon as a section disappears.
    for (int s = 0; s < self->imageManager_->imageSectionCount(); ++s) {
      oldCounts.push_back(self->imageManager_->imagesCountInSection(s));
      oldSets.push_back(self->imageManager_->imageSetForSection(s));
    }
    // Selection is locked until finishTrash, so the kept index paths and the view's selection do
    // not drift apart.
    self->collectionView_->setSelectable(false);
    self->trasher_(confirmed, [weak, selected, oldCounts, oldSets](Records trashed) {
      auto step = [weak, selected, oldCounts, oldSets, trashed = std::move(trashed)]() mutable {
        if (auto s = weak.lock()) s->finishTrash(selected, oldCounts, oldSets, std::move(trashed));
      };
      // The trash may report from another thread. On the main queue the step runs in place;
      // otherwise it is sent there and waited for, because it changes widgets.
      if (platform::DispatchQueue::isMainQueueCurrent())
        step();
      else
        platform::DispatchQueue::runOnMainSync(step);
    });
  });
}

void KyImagesController::finishTrash(std::set<IndexPath> selected, std::vector<int> oldCounts,
                                     std::vector<std::shared_ptr<KyImageSet>> oldSets, Records trashed) {
  collectionView_->setSelectable(true);
  // The index paths (before) of the records that really left.
  std::set<IndexPath> gone;
  // Resolved before deleteImages, as afterwards the same paths would lead to records that have
  // moved up. A confirmed file that could not be trashed is missing from the list and keeps its
  // cell.
  for (const auto& p : selected) {
    auto r = imageManager_->getImageModelAtIndexPath(p);
    if (r && std::find(trashed.begin(), trashed.end(), r) != trashed.end()) gone.insert(p);
  }
  std::weak_ptr<KyImagesController> weak = weakSelf();
  collectionView_->performBatchUpdates(
      [&](platform::CollectionBatch& batch) {
        // The records go inside the batch, so the data source and the view change together and the
        // counts fit the deletions given below.
        imageManager_->deleteImages(trashed);
        // What each old section shows now: found by its set, nothing when the set is gone.
        std::vector<std::optional<int>> newCounts(oldSets.size());
        // With X holding 3 and Y holding 1, trashing one of X and all of Y leaves X alone: its
        // count becomes 2, while Y keeps no value. The plan learns from that that section Y has
        // gone.
        for (int s = 0; s < imageManager_->imageSectionCount(); ++s) {
          const auto set = imageManager_->imageSetForSection(s);
          for (std::size_t o = 0; o < oldSets.size(); ++o)
            if (oldSets[o] == set) newCounts[o] = imageManager_->imagesCountInSection(s);
        }
        const KyGridDeletePlan plan = KyMakeGridDeletePlan(oldCounts, gone, newCounts);
        batch.reloadSections(plan.reloadSections);
        batch.deleteSections(plan.removeSections);
        batch.deleteItems(plan.deleteItems);
        if (!plan.deleteItems.empty())
          platform::NotificationCenter::defaultCenter().post("KyUpdateNormalHeaderView");
      },
      [weak](bool finished) {
        if (auto s = weak.lock()) {
          s->lastDeleteApplied_ = finished;
          s->updateSelectedInfo();
          // Lowered last, once the view has taken the batch and the bottom bar has the new
          // selection.
          --s->inDeleteCount_;
        }
      });
}

void KyImagesController::showSectionInfo(IndexPath p) {
  // The tile's position carries the request: item 30 passes true, item 31 passes false.
  if (imageManager_) imageManager_->showSectionImages(p.section, p.item < 31);
}

void KyImagesController::onReloadSection(int section, bool all) {
  // The section changes under a fade: the grid as it was is laid over the grid and fades out while the new
  // section shows through, over 1 s when the section opens and 0.4 s when it folds.
  if (sectionFade_) {
    // A fade still running from an earlier change is stopped and its picture deleted, so two
    // pictures never lie over each other.
    platform::AnimationRecorder::removeAllAnimations(sectionFade_);
    delete sectionFade_.data();
  }
  QLabel* before = nullptr;
  // Without a visible area there is nothing to photograph, and the section is reloaded with no
  // fade.
  if (collectionView_->isVisible() && collectionView_->width() > 0 && collectionView_->height() > 0) {
    before = new QLabel(view_);
    before->setObjectName("KySectionFade");
    // Clicks pass through the picture to the grid, which stays usable during the fade.
    before->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Has to be taken before the reload, or it would already show the new section.
    before->setPixmap(collectionView_->grab());
    before->setGeometry(collectionView_->geometry());
    before->raise();
    before->show();
    sectionFade_ = before;
  }
  collectionView_->reloadSections({section});
  if (!before) return;
  // A later call may delete the label before this fade ends; the QPointer is then null and the end
  // handler does nothing.
  QPointer<QLabel> fade = before;
  platform::AnimationRecorder::animate(
      all ? 1.0 : 0.4, [before](platform::AnimationRecorder& r) { r.setOpacity(before, 0.0f); },
      [fade](bool) {
        if (fade) fade->deleteLater();
      });
}

void KyImagesController::selectGoodImagesWithCopyToPasted(bool copy) {
  if (!imageManager_) return;
  const auto visible = collectionView_->indexPathsForVisibleItems();
  // Works on the topmost visible section, or on section 0 when no item is visible.
  imageManager_->exportSectionImages(visible.empty() ? 0 : visible.begin()->section, copy);
}

void KyImagesController::selectIndexPaths(const std::set<IndexPath>& paths, bool copyToPasted) {
  auto selection = collectionView_->selectionIndexPaths();
  // Adds to what is already selected instead of replacing it.
  selection.insert(paths.begin(), paths.end());
  collectionView_->setSelectionIndexPaths(selection);
  if (!copyToPasted) return;
  std::weak_ptr<KyImagesController> weak = weakSelf();
  // The copy waits for the next turn of the event loop, after the selection change has been
  // handled. With view_ as context it is dropped if the view goes first.
  QTimer::singleShot(0, view_, [weak] {
    if (auto s = weak.lock()) {
      s->onCopySelectedImage();
      KyToastCustomView::kyToastView().showToastWithTitle("图片已拷贝", s->view_);
    }
  });
}

// Builds one menu for images and one for videos on first use and keeps them. Their commands look
// up menuPath_ when chosen, so one menu serves all cells. No record, a tile without a file, or a
// file on an external device gives no menu.
QMenu* KyImagesController::menuForItem(IndexPath p) {
  if (!imageManager_) return nullptr;
  auto r = imageManager_->getImageModelAtIndexPath(p);
  if (!r || r->nodeType() == KyImageItemModel::kNodeTypePlaceholder || r->isExternalDeviceFile()) return nullptr;
  const bool video = r->nodeType() == KyImageItemModel::kNodeTypeVideo;
  auto& menu = video ? videoMenu_ : imageMenu_;
  if (!menu) {
    std::weak_ptr<KyImagesController> weak = weakSelf();
    KyItemMenu::Actions actions;
    actions.command = [weak](int tag) {
      auto s = weak.lock();
      if (!s) return;
      auto model = s->imageManager_->getImageModelAtIndexPath(s->menuPath_);
      namespace T = KyItemMenuTag;
      switch (tag) {
        case T::kOpen: s->didDoubleClickItem(s->menuPath_); break;
        case T::kTrash: s->deleteSelectedImages(); break;
        case T::kCopy: s->onCopySelectedImage(); break;
        case T::kCopyDays: s->onCopySelectDaysImage(); break;
        case T::kCompress: s->onCompressSelectedImage(); break;
        case T::kSlideShow: s->onSlideShowSelectedImages(); break;
        default: {
          // An entry added by the page is looked for first; a tag unknown there goes to the
          // commands for a single file. A page entry without an action, or without a record, does
          // nothing.
          const auto own = std::find_if(s->pageMenuEntries_.begin(), s->pageMenuEntries_.end(),
                                        [tag](const PageMenuEntry& e) { return e.tag == tag; });
          if (own == s->pageMenuEntries_.end()) {
            runFileCommand(tag, model);
          } else if (own->run && model) {
            own->run(model);
          }
          break;
        }
      }
    };
    actions.grade = [weak](std::int64_t grade) {
      auto s = weak.lock();
      if (!s) return;
      if (auto model = s->imageManager_->getImageModelAtIndexPath(s->menuPath_)) model->updateGrade(grade);
    };
    menu = std::make_unique<KyItemMenu>(video ? KyItemMenu::Kind::kVideo : KyItemMenu::Kind::kImage, actions, view_);
    if (!video) {
      for (const auto& entry : pageMenuEntries_) {
        // Read again for each entry, since each insertion moves the ones behind it. An anchor at
        // index 4 puts the new entry at 5; a missing anchor gives -1. Entries are added once, when
        // the image menu is first built.
        const auto all = menu->menu()->actions();
        const int after = all.indexOf(menu->action(entry.afterTag));
        menu->insert(after < 0 ? -1 : after + 1, entry.title.c_str(), entry.tag);
      }
    }
  }
  // Set at each opening, before the menu is returned, because the commands above act on this path
  // and not on one fixed when the menu was built.
  menuPath_ = p;
  KyItemMenu::Context c;
  // Copying whole days is offered only by a cell that shows its day, that is in the day view.
  c.canShowDailyImagesCount = KySetting::sharedInstance().imageSetOrderType() == kDayViewOrderType;
  // No cell may exist for the path; the grid order alone then decides whether whole days can be
  // copied.
  if (auto* item = collectionView_->itemAtIndexPath(p)) {
    if (auto* cell = dynamic_cast<KyImageItemViewController*>(item))
      c.canShowDailyImagesCount = c.canShowDailyImagesCount && cell->canShowDailyImagesCount();
    else if (auto* videoCell = dynamic_cast<KyVideoItemViewController*>(item))
      c.canShowDailyImagesCount = c.canShowDailyImagesCount && videoCell->canShowDailyImagesCount();
  }
  // At least one, because the menu acts on the pressed item even when nothing is selected.
  c.selectedCount = long(std::max<std::size_t>(1, collectionView_->selectionIndexPaths().size()));
  c.offersSlideShow = hasSlideShow();
  c.file = r->filePath();
  c.shareItems = selectedFilePaths();
  // The menu is reused, so its grade and context are written anew each time and nothing stays from
  // the item before.
  menu->setGrade(r->grade());
  menu->prepare(c);
  return menu->menu();
}

// Opens the day of the given item with all its files; the tiles that stand for no file are left
// out.
void KyImagesController::openDayInfoController(IndexPath p) {
  if (!imageManager_) return;
  Records records;
  for (const auto& r : imageManager_->getDailyImage(p))
    if (r && r->nodeType() != KyImageItemModel::kNodeTypePlaceholder) records.push_back(r);
  openDayInfoWithRecords(records, getLocationString(records));
}

std::string KyImagesController::getLocationString(const Records& records) {
  constexpr std::size_t kMaxPlaces = 5;
  std::vector<std::shared_ptr<platform::Coding>> places;
  for (const auto& r : records) {
    // The limit counts places and not cities. Five different places in Paris fill it, and a sixth
    // in Nice no longer appears.
    if (places.size() >= kMaxPlaces) break;
    auto place = r ? r->placeMark() : nullptr;
    if (!place) continue;
    // Two records are at the same place when they share the object, or when both name and city
    // agree.
    const bool known = std::any_of(places.begin(), places.end(), [&](const auto& p) {
      return p == place || (KyRecordPlacemark::nameOf(p) == KyRecordPlacemark::nameOf(place) &&
                            KyRecordPlacemark::localityOf(p) == KyRecordPlacemark::localityOf(place));
    });
    if (!known) places.push_back(std::move(place));
  }
  // A place without a city adds nothing, not even a separator.
  std::vector<std::string> cities;
  // Places in one city give it once, in order of first appearance: a museum and a tower in Paris
  // and a beach in Nice become "Paris · Nice".
  for (const auto& p : places)
    if (auto city = KyRecordPlacemark::localityOf(p); city && std::find(cities.begin(), cities.end(), *city) == cities.end())
      cities.push_back(*city);
  std::string text;
  for (const auto& city : cities) text += (text.empty() ? "" : " · ") + city;
  return text;
}

// Returns false when no grid is set up, the text does not parse, or no file was taken that day; no
// page is opened then.
bool KyImagesController::openDayOfDateString(const std::string& dateStr) {
  if (!imageManager_) return false;
  static const platform::DateFormatter parser("yyyy年M月d日");
  const auto date = parser.date(dateStr);
  if (!date) return false;
  static const platform::Calendar calendar;
  const auto want = calendar.components(*date);
  Records records;
  for (const auto& r : imageManager_->getAllModels()) {
    if (!r || r->nodeType() == KyImageItemModel::kNodeTypePlaceholder || !r->originalDate()) continue;
    const auto c = calendar.components(*r->originalDate());
    // Compared by calendar day, so the time does not matter: "2024年3月5日" finds a picture taken on
    // 2024-03-05 at 10:20:30.
    if (c.year == want.year && c.month == want.month && c.day == want.day) records.push_back(r);
  }
  if (records.empty()) return false;
  openDayInfoWithRecords(records, getLocationString(records));
  return true;
}

// The calendar's clicked day opens as the day page; the bubble closes.
class KyGridCalendarJump : public JNPopViewControllerOnCLickedDelegate {
 public:
  explicit KyGridCalendarJump(KyImagesController& grid) : grid_(grid) {}
  void onClickedWithDateStr(JNPopViewController&, const std::string& dateStr) override {
    lastOpened = grid_.openDayOfDateString(dateStr);
    // Closes the pop-up even when the day had no files; lastOpened keeps whether a page was
    // opened.
    grid_.closeCalendarPopUp();
  }
  bool lastOpened = false;

 private:
  KyImagesController& grid_;
};

JNPopViewController* KyImagesController::showCalendarPopUp(QWidget* anchor) {
  // At most one calendar is open: an earlier one is given up before the new one is made.
  closeCalendarPopUp();
  if (!calendarJump_) calendarJump_ = std::make_unique<KyGridCalendarJump>(*this);
  calendarPopUp_ = std::make_shared<JNPopViewController>();
  calendarPopUp_->setDelegate(calendarJump_.get());
  calendarBubble_ = calendarPopUp_->presentInBubble(anchor ? anchor : static_cast<QWidget*>(view_));
  // The pointer is not owned by the caller; the pop-up is held in calendarPopUp_ until
  // closeCalendarPopUp lets it go.
  return calendarPopUp_.get();
}

void KyImagesController::closeCalendarPopUp() {
  // The pop-up may be the caller: both go once the current event is handled.
  auto bubble = std::shared_ptr<KyBaseBubbleController>(std::move(calendarBubble_));
  // Moving the pointers out empties the members at once, so a second call finds nothing to close
  // and a new calendar can be shown right away.
  auto popUp = std::move(calendarPopUp_);
  if (bubble || popUp) platform::DispatchQueue::main().async([bubble, popUp] {});
}

void KyImagesController::openDayInfoWithRecords(const Records& records, const std::string& locations) {
  if (records.empty()) return;
  // No reload here, because the grid is hidden again a few lines below.
  if (dayPage_) closeDayInfoController(false);
  collectionView_->deselectAll();
  if (!dayBack_) dayBack_ = std::make_unique<KyDayPageBack>(*this);
  dayPage_ = KyImageDayInfoController::initWithParentView(nullptr, records);
  dayPage_->setLocations(locations);
  dayPage_->setHeaderDelegate(dayBack_.get());
  // The hooks are in place before the page is shown, so its first selection or menu already
  // reaches the grid.
  installDayPageHooks(dayPage_);
  QWidget* pageView = dayPage_->view();
  pageView->setParent(view_);
  // The layout places a new widget only later. Taking over the grid's rectangle now gives
  // updateItemSize below a real width to work with.
  pageView->setGeometry(collectionView_->geometry());
  collectionView_->hide();
  view_->layout()->addWidget(pageView);
  pageView->show();
  dayPage_->updateItemSize(false);
  // closeDayInfoController posts the same message with false, so listeners can follow when a day
  // page is open.
  platform::NotificationCenter::defaultCenter().post("Ky_OnDailyVCShowNotification", nullptr,
                                                     UserInfo{{"dailyVCShow", true}});
}

void KyImagesController::installDayPageHooks(const std::shared_ptr<KyImageDayInfoController>& dayPage) {
  if (!dayPage) return;
  std::weak_ptr<KyImagesController> weak = weakSelf();
  // The page stores the menu closure, so a strong pointer to itself in there would keep it alive
  // for good.
  std::weak_ptr<KyImageDayInfoController> weakPage = dayPage;
  dayPage->setToolbarState([weak](bool any) {
    if (auto s = weak.lock()) s->updateToolbarStateForPage(any);
  });
  // The grid's own trash and confirmation; what really moved also leaves the grid's list and its view at once.
  dayPage->setTrasher([weak](const Records& records, std::function<void(Records)> done) {
    if (auto s = weak.lock()) s->trashForPage(records, std::move(done));
  });
  dayPage->setRemovePrompt(removePrompt_);
  dayPage->setMenuProvider([weak, weakPage](const Record& r) -> QMenu* {
    auto s = weak.lock();
    auto page = weakPage.lock();
    if (!s || !page || !r || r->isExternalDeviceFile()) return nullptr;
    const bool video = r->nodeType() == KyImageItemModel::kNodeTypeVideo;
    // The day page has menus of its own beside the grid's, because their commands act on the
    // page's selection.
    auto& menu = video ? s->dayVideoMenu_ : s->dayImageMenu_;
    if (!menu) {
      KyItemMenu::Actions actions;
      // The menus are shared by every day page: a command goes to the page the menu was last opened on.
      actions.command = [weak](int tag) {
        auto g = weak.lock();
        auto shown = g ? g->dayMenuPage_.lock() : nullptr;
        if (!shown) return;
        auto& page = *shown;
        // A copy, because trashing the last record can close the page, and closing clears
        // dayMenuRecord_ while the command is still running.
        const Record model = g->dayMenuRecord_;
        namespace T = KyItemMenuTag;
        switch (tag) {
          case T::kOpen: page.onOpenImageWithModel(model); break;
          case T::kTrash: page.onDeleteSelectedImageToTrash(); break;
          case T::kCopy: page.onCopySelectedImage(); break;
          case T::kCopyDays: break;  // the page is one day already: the entry is off there
          case T::kSlideShow: page.onSlideShowSelectedImages(); break;
          case T::kCompress: {
            std::vector<std::filesystem::path> urls;
            for (const auto& u : page.selectedFileURLs()) urls.emplace_back(u);
            KyImageUtilUI::compressImagesWithURLs(urls, page.view());
            break;
          }
          case T::kPrint:
            if (model && g->printFile_) g->printFile_(model->filePath());  // the clicked file alone
            break;
          default: runFileCommand(tag, model); break;
        }
      };
      actions.grade = [weak](std::int64_t grade) {
        if (auto g = weak.lock(); g && g->dayMenuRecord_) g->dayMenuRecord_->updateGrade(grade);
      };
      menu = std::make_unique<KyItemMenu>(video ? KyItemMenu::Kind::kVideo : KyItemMenu::Kind::kImage, actions, s->view_);
      if (!video) {  // a day's image prints, after the compress entry
        // Placed directly behind the compress entry, or with -1 when that entry is not found.
        const auto all = menu->menu()->actions();
        const int after = all.indexOf(menu->action(KyItemMenuTag::kCompress));
        menu->insert(after < 0 ? -1 : after + 1, "打印", KyItemMenuTag::kPrint);
      }
    }
    // Page and record are noted at each opening; the shared commands read both only when an entry
    // is chosen.
    s->dayMenuPage_ = page;
    s->dayMenuRecord_ = r;
    KyItemMenu::Context c;
    c.canShowDailyImagesCount = false;  // the day page's cells show no day of their own
    c.selectedCount = long(std::max<std::size_t>(1, page->selectedRecords().size()));
    c.offersSlideShow = KyImageDayInfoController::hasSlideShow();
    c.file = r->filePath();
    for (const auto& u : page->selectedFileURLs()) c.shareItems.emplace_back(u);
    menu->setGrade(r->grade());
    menu->prepare(c);
    return menu->menu();
  });
}

void KyImagesController::updateToolbarStateForPage(bool anySelected) {
  if (delegate_) delegate_->updateToolbarState(anySelected);
}

void KyImagesController::trashForPage(const Records& records, std::function<void(Records)> done) {
  std::weak_ptr<KyImagesController> weak = weakSelf();
  trasher_(records, [weak, done](Records trashed) {
    // Captures its own copy of the list, since the original is moved into the page's callback
    // further down.
    auto apply = [weak, trashed] {
      auto g = weak.lock();
      // When nothing was really trashed, the grid keeps its list and is not reloaded.
      if (!g || !g->imageManager_ || trashed.empty()) return;
      g->imageManager_->deleteImages(trashed);
      g->collectionView_->reloadData();  // hidden under a page of its own too: later updates start from this list
    };
    if (platform::DispatchQueue::isMainQueueCurrent())
      apply();
    else
      platform::DispatchQueue::runOnMainSync(apply);
    // Called after the grid has dropped the records, so the page continues from a list that
    // already agrees. It runs on the thread the trash reported from.
    if (done) done(std::move(trashed));
  });
}

// Makes the grid the delegate of these records again, so that opening, grading and renaming come
// back here. A menu still pointing at one of them is cut off and its commands then do nothing.
void KyImagesController::takeBackRecords(const Records& records) {
  for (const auto& r : records)
    if (r) r->setDelegate(weakSelf());
  if (dayMenuRecord_ && std::find(records.begin(), records.end(), dayMenuRecord_) != records.end()) {
    dayMenuRecord_.reset();
    dayMenuPage_.reset();
  }
}

void KyImagesController::closeDayInfoController(bool reload) {
  if (!dayPage_) return;
  // Emptying the member first makes a repeated call return at the check above, while the local
  // pointer keeps the page alive through the steps below.
  auto page = std::move(dayPage_);
  page->collectionView()->setSelectionIndexPaths({});
  page->setHeaderDelegate(nullptr);
  // The records go back to the grid.
  takeBackRecords(page->dataModels());
  // Taken out of the layout and detached, because a child left under view_ would be deleted with
  // it although the page owns it.
  view_->layout()->removeWidget(page->view());
  page->view()->hide();
  page->view()->setParent(nullptr);  // the page owns its view
  collectionView_->show();
  platform::NotificationCenter::defaultCenter().post("Ky_OnDailyVCShowNotification", nullptr,
                                                     UserInfo{{"dailyVCShow", false}});
  // The page may be the caller (its back button): it goes once the current event is handled.
  platform::DispatchQueue::main().async([page] {});
  // Callers that show other contents right away pass false and save the reload.
  if (reload) {
    collectionView_->reloadData();
    if (imageManager_) imageManager_->updateToolbarTitle();
  }
}
