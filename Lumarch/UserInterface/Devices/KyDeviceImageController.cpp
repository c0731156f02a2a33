/*
 * Runs two pages of the devices area: the grid of a connected camera's files, and the animated
 * page for when no device is linked. For the camera page, Impl is data source and delegate to the
 * grid and also answers its cells, headers, toolbar title and import task. The page model holds
 * the files, the grouping and the open day, so a change goes to the model first, then through
 * relayout() and reloadData(), and ends in selectionChanged(), which refreshes titles and tells
 * the rest of the program. Load, sort and column notifications enter the same path through weak
 * pointers, because they can arrive while the page is going away. Deleting first fetches missing
 * video copies, then asks the device, then trashes the copies. The other page only scales its
 * pictures and texts to the window, and the last function registers both pages.
 */
#include "Lumarch/UserInterface/Devices/KyDeviceImageController.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>
#include <map>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/MediaFile.h"
#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Common/KyThemeManager.h"
#include "Lumarch/Components/DeviceManager/KyDeviceLoadManager.h"
#include "Lumarch/Components/DeviceManager/KyDeviceManager.h"
#include "Lumarch/Components/DeviceManager/KyDeviceMediaDownloadManager.h"
#include "Lumarch/Components/FileSystem/KyFSDirectoryItem.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/Neighbours/KyDiskMonitor.h"
#include "Lumarch/Components/FileSystem/Operations/KyFileOperationCopyTask.h"
#include "Lumarch/Components/FileSystem/Operations/KyFileOperationIndicatorDelegate.h"
#include "Lumarch/Components/FileSystem/Operations/KyFileOperationSession.h"
#include "Lumarch/Components/Tree/KyTreeNodeAdapter.h"
#include "Lumarch/Components/Tree/KyTreeNodeType.h"
#include "Lumarch/UserInterface/Devices/KyBackupFlows.h"
#include "Lumarch/UserInterface/DayPage/KyImageDayInfoHeaderView.h"
#include "Lumarch/UserInterface/Devices/KyDeviceCells.h"
#include "Lumarch/UserInterface/FileOperation/KyFileOperationIndicatorSheetVC.h"
#include "Lumarch/UserInterface/FileOperation/KyImageUtilUI.h"
#include "Lumarch/UserInterface/Shared/KyCollectionHeaderView.h"
#include "Lumarch/UserInterface/Shared/KyToolbarNotifications.h"
#include "Lumarch/UserInterface/Shared/KyToolbarTitle.h"
#include "Lumarch/UserInterface/Shared/KyVideoControllerHeader.h"
#include "Lumarch/UserInterface/Shared/KyWindowOpeners.h"
#include "Lumarch/ui/KyAlert.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/ui/KyToastCustomView.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/system/ByteCountFormatter.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/KyCollectionView.h"

namespace fs = std::filesystem;
using platform::IndexPath;

namespace {

// The constructor registers a cell class for each position, and itemForIndexPath() asks for cells
// by the string the page model returns. Renaming or reordering an entry therefore also concerns
// those two places.
constexpr const char* kCellIds[] = {"KyDeviceImageDailyCVItem", "KyDeviceVideoDailyCVItem", "KyDeviceImageCVItem",
                                    "KyDeviceDotMoreItem"};
// Colours the import button of the day's header. The toolbox's import button has the same colour
// written into its style sheet in the constructor, so a new shade has to be set in both.
const QColor kButtonBlue(0, 124, 247);

// The grid's geometry: a fixed number of columns, square pictures with a name line.
class DeviceLayoutDelegate : public platform::CollectionFlowLayoutDelegate {
 public:
  // The height is the part that comes from the geometry; a grid without files gets a zero size and
  // so shows no header. relayout() copies both fields in, so the answer is as fresh as the last
  // relayout().
  std::optional<platform::LayoutSize> headerSize(int section) const override {
    if (empty) return platform::LayoutSize{0, 0};
    return platform::LayoutSize{10, section == 0 ? geometry.firstHeaderHeight : geometry.headerHeight};
  }
  KyDevicePageModel::Geometry geometry;
  // Starts true so that no header is asked for before the first relayout() has filled in the
  // geometry.
  bool empty = true;
};

// Calls back when the watched widget changes size.
class ResizeWatcher : public QObject {
 public:
  // The parent owns the watcher and need not be the watched widget: the camera page parents it to
  // the grid but installs it on the grid's viewport.
  ResizeWatcher(QObject* parent, std::function<void()> resized) : QObject(parent), resized_(std::move(resized)) {}
  // Returning false lets the watched widget handle its own resize as usual; the callback runs
  // before the widget sees the event.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize && resized_) resized_();
    return false;
  }

 private:
  std::function<void()> resized_;
};

// Delete (or Ctrl+Backspace) on the grid with a selection: the menu's "从设备中删除", prompt included. The main
// menu's delete item acts on the program's records, which a camera's files are not, so the key reaches the grid.
class DeleteKeyWatcher : public QObject {
 public:
  // `remove` reports whether it acted. Its answer decides whether the key press is swallowed.
  DeleteKeyWatcher(QObject* parent, std::function<bool()> remove) : QObject(parent), remove_(std::move(remove)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    // Keys of the numeric pad carry KeypadModifier. With it masked out, Delete on the pad counts
    // as plain Delete, while Shift+Delete still does not match.
    const auto mods = key->modifiers() & ~Qt::KeypadModifier;
    const bool del = (key->key() == Qt::Key_Delete && mods == Qt::NoModifier) ||
                     (key->key() == Qt::Key_Backspace && mods == Qt::ControlModifier);
    // With an empty selection the callback returns false, so the key press travels on to the grid.
    return del && remove_ && remove_();
  }

 private:
  std::function<bool()> remove_;
};

}  // namespace

// Has to be owned by a shared_ptr, as the controller does: weak_from_this() and shared_from_this()
// feed the asynchronous callbacks, the copy task and the toolbar title. For the same reason these
// must not be called from Impl's own constructor.
struct KyDeviceImageController::Impl : platform::CollectionViewDataSource,
                                        KyCollectionViewDelegate,
                                        KyDeviceBaseDailyCVItemDelegate,
                                        KyImageDayInfoHeaderViewDelegate,
                                        KyToolbarTitleDelegate,
                                        KyFileOperationCopyTaskDelegate,
                                        KyFileOperationIndicatorDelegate,
                                        std::enable_shared_from_this<KyDeviceImageController::Impl> {
  // The controller's destructor deletes this widget. The other widgets below are its Qt
  // descendants and go with it, so none of them is deleted by hand.
  QWidget* view = nullptr;
  QWidget* toolBox = nullptr;
  QLabel* deviceName = nullptr;
  QLabel* counts = nullptr;
  QPushButton* importButton = nullptr;
  QPushButton* backupButton = nullptr;
  QWidget* placeholder = nullptr;
  QLabel* placeholderImage = nullptr;
  QLabel* status = nullptr;
  KyCollectionView* grid = nullptr;
  // The layout keeps the address of this member. The view, and with it the grid and layout, is
  // deleted before Impl is released, so the pointer stays valid for the layout's whole life.
  DeviceLayoutDelegate layoutDelegate;
  // Not owned here: the constructor moves the layout into the grid and keeps this pointer to
  // adjust its numbers.
  platform::CollectionViewLeftAlignedLayout* layout = nullptr;
  KyDevicePageModel model;
  std::size_t lastSelectedCount = 0;  // for telling when the selection empties
  QPointer<KyImageDayInfoHeaderView> header;  // the day view's header, while the grid shows it
  // Set while an import runs and empty otherwise. importSelection() refuses a second import on
  // this basis, and progress reports are matched against it.
  std::shared_ptr<KyFileOperationCopyTask> copyTask;
  std::shared_ptr<KyFileOperationIndicatorSheetVC> sheet;
  // The overview's scroll position while a day is shown, and each device's (by name) while another is shown.
  int offset = 0;
  std::map<std::string, int> deviceViewOffset;

  // Data source.
  int numberOfSections(platform::CollectionView&) override { return model.sectionCount(); }
  int numberOfItemsInSection(platform::CollectionView&, int section) override { return model.itemCount(section); }
  platform::CollectionViewItem* itemForIndexPath(platform::CollectionView& v, IndexPath path) override {
    const std::string id = model.cellIdentifier(path);
    auto* item = v.makeItem(id, path);
    const auto file = model.item(path);
    if (auto* more = dynamic_cast<KyDeviceDotMoreItem*>(item)) {
      more->setDelegate(this);
      more->setIndexPath(path);
      // The section number doubles as the index into the root's image sets. The model has to keep
      // the two in step wherever it offers a fold tile.
      const auto& set = model.root()->childrenImageSets()[static_cast<std::size_t>(path.section)];
      more->setDotMoreText(KyDeviceDotMoreItem::textFor(path.item, set->imageCount()),
                           static_cast<int>(layoutDelegate.geometry.itemEdge));
    } else if (auto* cell = dynamic_cast<KyDeviceMediaCell*>(item)) {
      cell->setICFileItem(file, this);
      cell->setDelegate(this);
      if (auto* day = dynamic_cast<KyDeviceBaseDailyCVItem*>(cell)) day->setIndexPath(path);
    }
    return item;
  }
  platform::CollectionReusableView* supplementaryView(platform::CollectionView& v, const std::string& kind,
                                                      IndexPath path) override {
    // The layout's other supplementary kinds, such as footers, get no view.
    if (kind != platform::kCollectionElementKindSectionHeader) return nullptr;
    if (model.isDayView()) {
      // The day's header: its date, count, select-all and import; the import waits for the next selection change.
      auto* day = static_cast<KyImageDayInfoHeaderView*>(
          v.makeSupplementaryView(kind, kKyImageDayInfoHeaderViewIdentifier, path));
      day->setHeaderDelegate(this);
      day->setIsPeopleClaster(true);
      header = day;
      const std::string date = model.dayHeaderDate();
      day->updateDateString(date.empty() ? std::nullopt : std::optional<std::string>(date), std::nullopt,
                            model.itemCount(0));
      day->showImportDeviceButton();
      // A newly made header starts with a count of 0 and its import button off, whatever is
      // selected. onUpdateRowItemCount(), which keeps the selection across a reload, ends with
      // selectionChanged() and so puts the real count back.
      day->setImportButtonTitle(KyDevicePageModel::importTitle(0), kButtonBlue);
      day->importDeviceButton()->setEnabled(false);
      // The select-all title, unlike the import count, is read from the grid's current selection
      // straight away.
      updateHeaderButtonTitle();
      return day;
    }
    const auto& set = model.root()->childrenImageSets()[static_cast<std::size_t>(path.section)];
    // Type 5 is the month order, whose headers can fold and unfold their section. The other orders
    // share the plain sort header further down.
    if (KySetting::sharedInstance().deviceImageSetOrderType() == 5) {
      auto* month = static_cast<KyVideoControllerHeader*>(
          v.makeSupplementaryView(kind, KyVideoControllerHeader::kIdentifier, path));
      // The header view keeps this callback, so it holds the page weakly; a click after the page
      // has gone does nothing.
      std::weak_ptr<Impl> weak = weak_from_this();
      month->onShowSectionImages = [weak](int section, bool all) {
        if (auto self = weak.lock()) self->showSectionImages(section, all);
      };
      month->updateHeader(set->titleString(), std::nullopt, static_cast<long>(set->imageCount()), path.section,
                          set->showAll());
      return month;
    }
    // The unchecked cast rests on the constructor's registration, where this identifier creates
    // exactly this class. The same holds for the two other header types above.
    auto* sort = static_cast<KySortFileSectoinHerder*>(
        v.makeSupplementaryView(kind, kKySortFileSectoinHerderIdentifier, path));
    sort->updateHeader(set->titleString(), std::nullopt, static_cast<std::int64_t>(set->imageCount()), path.section,
                       set->showAll(), set->showImageCount());
    return sort;
  }
  // Delegate.
  std::set<IndexPath> shouldSelectItems(platform::CollectionView&, std::set<IndexPath> proposed) override {
    // The fold tile is never selected: its button folds and unfolds the month.
    std::erase_if(proposed, [this](const IndexPath& p) {
      auto f = model.item(p);
      // A path for which the model has no file is dropped as well, so an outdated path cannot
      // enter the selection.
      return !f || f->isMoreMarker();
    });
    return proposed;
  }
  // Code in this struct that changes the selection itself calls selectionChanged() afterwards too.
  // New code should do the same, or the titles and the posted counts go stale.
  void didSelectItems(platform::CollectionView&, const std::set<IndexPath>&) override { selectionChanged(); }
  void didDeselectItems(platform::CollectionView&, const std::set<IndexPath>&) override { selectionChanged(); }
  void didDoubleClickItem(platform::CollectionView& v, IndexPath path) override {
    // The cast yields null for the fold tile and for a path without a cell, so a double click
    // there is ignored.
    if (auto* cell = dynamic_cast<KyDeviceMediaCell*>(v.itemAtIndexPath(path))) cell->onDoubleClick();
  }
  QMenu* menuForItem(platform::CollectionView& v, IndexPath path) override {
    auto* cell = dynamic_cast<KyDeviceMediaCell*>(v.itemAtIndexPath(path));
    // The fold tile and a cell bound to nothing have no menu.
    if (!cell || !cell->ICFile()) return nullptr;
    // A right click outside the selection selects that item alone.
    if (!grid->selectionIndexPaths().count(path)) {
      grid->setSelectionIndexPaths({path});
      selectionChanged();
    }
    // Counted after the selection has settled. With five files selected, a right click on one of
    // them passes 5, while a right click on a sixth passes 1.
    return cell->makeMenu(grid, model.filesAt(grid->selectionIndexPaths()).size(), model.isDayView());
  }

  // The cells' requests.
  void openDailyImages(const std::shared_ptr<KyCameraFile>& file, IndexPath) override { openDay(file); }
  // A photo opens in the viewer, which pages through the page's downloaded photos in the page's order (the day's
  // in the day view); anything else opens in the desktop's program for it.
  void openCopy(const std::shared_ptr<KyCameraFile>& file) override {
    // A missing file or one without a copy opens nothing; no download is started from here.
    const auto local = file ? file->localPath() : std::nullopt;
    if (!local) return;
    const auto& openViewer = KyWindowOpeners::shared().openViewer;
    // The record stays null for a video, when no viewer opener is installed, or when the copy
    // cannot be turned into an image record. All three cases fall through to the desktop's
    // program.
    auto record = file->isImage() && openViewer ? imageItemForPath(*local) : nullptr;
    if (!record) {
      QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(local->string())));
      return;
    }
    // This check guards the viewer alone, since the desktop branch above has already returned.
    if (view->isHidden()) return;
    KyWindowOpeners::Records records;
    // Files still without a copy are left out, so the viewer's list can be shorter than the page.
    for (const auto& f : model.filesInPageOrder()) {
      if (!f->isImage()) continue;
      const auto copy = f->localPath();
      if (!copy) continue;
      // The opened photo enters the list as the very record passed as the current one, not as a
      // second object for the same path.
      if (*copy == *local) records.push_back(record);
      else if (auto other = imageItemForPath(*copy)) records.push_back(other);
    }
    openViewer(record, false, records);
  }
  // The record of a downloaded photo, marked as a device's file: the stored one when its copy was seen before.
  static std::shared_ptr<KyImageItemModel> imageItemForPath(const fs::path& path) {
    // Goes from path to node to record and gives up with null at whichever step fails. openCopy()
    // relies on that null to choose the desktop's program or to leave a neighbour out.
    if (!MediaFile::isSupportedImageFile(path.string())) return nullptr;
    auto node = KyFSImageItem::createNewFileNodeWithURL(path);
    if (!node) return nullptr;
    // The mark is set on the node before the record is looked up and again on the record, so it
    // also reaches a record that was stored earlier.
    node->setIsExternalDeviceFile(true);
    auto record = KyImageItemModel::recordForNode(node);
    if (record) record->setIsExternalDeviceFile(true);
    return record;
  }
  std::vector<fs::path> getCollectionViewSelectedItemModelUrls() override { return selectedCopies(); }
  void onCopySelectedImage() override { KyImageUtilUI::copyImagesWithURLS(selectedCopies()); }
  // Widens the selection to whole days by comparing day keys. One selected file is enough to bring
  // in the copies of its entire day, even files outside the current view.
  void onCopySelectDaysImage() override {
    // The copies of every file of the selected items' days.
    std::set<std::string> days;
    for (const auto& f : model.filesAt(grid->selectionIndexPaths())) days.insert(dayKey(*f));
    std::vector<fs::path> copies;
    // Walks all the device's files, not just the shown ones; files of a matching day without a
    // copy are skipped.
    for (const auto& f : model.mediaFiles())
      if (days.count(dayKey(*f)))
        if (auto p = f->localPath()) copies.push_back(*p);
    KyImageUtilUI::copyImagesWithURLS(copies);
  }
  // The day is reckoned in the computer's local time. Photos taken at 23:30 and at 00:30 the next
  // morning get different keys although only an hour apart.
  static std::string dayKey(const KyCameraFile& f) {
    const std::time_t t = static_cast<std::time_t>(f.creationDate().timeIntervalSince1970());
    std::tm tm{};
    localtime_r(&t, &tm);
    // The key has four digits for the year and two each for month and day, which with the
    // terminator takes 9 of the 16 bytes.
    char out[16];
    std::strftime(out, sizeof out, "%Y%m%d", &tm);
    return out;
  }
  void onImportSelectedImages() override { importSelection(); }
  void onMoveSelectedMediasToTrash() override { deleteSelection(); }
  // Only that month is made again: the selection elsewhere stays; the month's own goes with its cells.
  void showSectionImages(int section, bool all) override {
    // The day view has no foldable months, and a header may still report a section number from
    // before a regrouping.
    if (model.isDayView() || section < 0 || section >= model.sectionCount()) return;
    // The model changes first because reloadSections() asks it for the new item count.
    model.showSectionImages(section, all);
    grid->reloadSections({section});
    selectionChanged();
  }
  // Selected files without a copy are left out silently, so the result can be shorter than the
  // selection or empty.
  std::vector<fs::path> selectedCopies() const {
    std::vector<fs::path> out;
    for (const auto& f : model.filesAt(grid->selectionIndexPaths()))
      if (auto p = f->localPath()) out.push_back(*p);
    return out;
  }

  // The application's grid: copy, Quick Look and the keys, on the copies.
  bool canItemViewSelectedInIndexPath(IndexPath p) override {
    // The same rule as in shouldSelectItems(): real files yes, the fold tile and unknown paths no.
    // Keep the two in step.
    auto f = model.item(p);
    return f && !f->isMoreMarker();
  }
  void copySelectionIndexPathsItems() override { onCopySelectedImage(); }
  // The common source for Quick Look, item information and drags. Nothing is returned for the fold
  // tile, for an unknown path, or while the file has no copy.
  std::optional<std::string> itemFilePathForIndexPath(IndexPath p) override {
    auto f = model.item(p);
    if (!f || f->isMoreMarker()) return std::nullopt;
    if (auto local = f->localPath()) return local->string();
    return std::nullopt;
  }
  std::optional<KyCollectionItemInfo> itemModelForIndexPath(IndexPath p) override {
    auto path = itemFilePathForIndexPath(p);
    if (!path) return std::nullopt;
    // The item needs no null check here, since a path was returned for it just above. An image is
    // kind 1 and any other file is kind 2.
    return KyCollectionItemInfo{model.item(p)->isImage() ? 1 : 2, *path};
  }
  // Drags carry the copies; every dragged cell on screen must have its copy ready.
  bool canDragItems(platform::CollectionView& v, const std::set<IndexPath>& paths) override {
    // Tells whether at least one item has a copy. Cells scrolled out of view cannot be asked for
    // readiness, so they are judged by their copy alone and do not block the drag.
    bool any = false;
    for (const auto& p : paths) {
      if (auto* cell = dynamic_cast<KyDeviceMediaCell*>(v.itemAtIndexPath(p)); cell && !cell->isModelReady()) return false;
      any = any || itemFilePathForIndexPath(p).has_value();
    }
    return any;
  }
  std::optional<platform::PasteboardItem> pasteboardItem(platform::CollectionView&, IndexPath p) override {
    auto path = itemFilePathForIndexPath(p);
    // An item without a copy contributes nothing, so a drag can carry fewer files than were
    // selected.
    if (!path) return std::nullopt;
    return platform::PasteboardItem::fileUrl(*path);
  }

  // The toolbar: the device's name in the overview, the day with a back button in the day view.
  bool onGoBack() override {
    // The result tells the caller whether there was a day to leave; in the overview the request
    // stays unhandled.
    if (!model.isDayView()) return false;
    goBack();
    return true;
  }
  std::weak_ptr<KyToolbarTitleDelegate> weakTitleDelegate() {
    // The title object gets a weak pointer, so a title still held by the toolbar does not keep a
    // closed page alive.
    return std::static_pointer_cast<KyToolbarTitleDelegate>(shared_from_this());
  }
  void postToolbarTitle() {
    auto title = std::make_shared<KyToolbarTitle>();
    title->hasBackButton = model.isDayView();
    title->hasSortButton = true;  // the device orders; disabled in the day view (the view-type post below)
    title->fromUserEvent = true;
    title->treeNodeType = KyTreeNodeTypes::kCamera;
    title->firstTitle = model.isDayView() ? model.dayTitle() : model.deviceTitle();
    // The count appears in the day view only, for instance "12 项" for a day of twelve files.
    if (model.isDayView()) title->thirdTitle = std::to_string(model.itemCount(0)) + " 项";
    title->delegate = weakTitleDelegate();
    platform::NotificationCenter::defaultCenter().post(Ky_ToolbarTitleUpdateNotification, std::shared_ptr<void>(title));
    // Sends 1 for the day view and 0 for the overview, as a shared long.
    platform::NotificationCenter::defaultCenter().post(
        Ky_OnDeviceChangeViewTypeNotification, std::make_shared<long>(model.isDayView() ? 1 : 0));
  }

  // The day view has its own header (back, select-all, import) in place of the toolbox.
  void showViewMode() { toolBox->setVisible(!model.isDayView()); }
  void openDay(const std::shared_ptr<KyCameraFile>& file) {
    if (!file || file->isMoreMarker()) return;
    // Saved only when coming from the overview. Opening another day from within a day would
    // otherwise overwrite the position that goBack() returns to.
    if (!model.isDayView()) offset = scrollTop();
    // Index paths belong to the present grouping, so the selection is dropped before the model
    // regroups; the same paths would point at other files afterwards.
    grid->deselectAll();
    model.openDay(file);
    showViewMode();
    // The geometry depends on isDayView(), so this has to follow model.openDay() and come before
    // the cells are made again.
    relayout();
    grid->reloadData();
    grid->scrollToPoint({0, 0});
    selectionChanged();
    postToolbarTitle();
  }
  void goBack() override {
    if (!model.isDayView()) return;
    // As in openDay(), the selection goes before the model changes, because its paths mean
    // something else in the overview.
    grid->deselectAll();
    model.closeDay();
    showOverview();
  }
  // Back in the overview (the model left the day): the toolbox, the grid where it was, the toolbar's title.
  void showOverview() {
    // deleteNow() calls this function directly, because goBack() returns early once the model has
    // already left the day.
    showViewMode();
    relayout();
    grid->reloadData();
    scrollTo(offset);
    selectionChanged();
    postToolbarTitle();
  }
  int scrollTop() const { return static_cast<int>(grid->visibleRect().y); }
  // Scrolls the grid to `y` once the page's layout has placed it (the toolbox may just have been shown or hidden).
  void scrollTo(int y) {
    if (auto* l = view->layout()) l->activate();
    grid->scrollToPoint({0, static_cast<double>(y)});
  }
  // The shown device's position, remembered by its name for when it is shown again.
  void updateDeviceOffsetDic() {
    // Reads the device the model still holds, so it must run before the model is given a new one.
    // Without a device nothing is stored.
    if (const auto& device = model.device()) deviceViewOffset[device->name] = scrollTop();
  }
  // A device that has not been shown before, or no device at all, starts at the top.
  int rememberedOffset() const {
    const auto& device = model.device();
    if (!device) return 0;
    const auto it = deviceViewOffset.find(device->name);
    return it == deviceViewOffset.end() ? 0 : it->second;
  }
  // A new column count: the selection stays, and a selected item (or, without one, the first visible item) stays
  // in view.
  void onUpdateRowItemCount() {
    if (view->isHidden()) return;
    // Copied before reloadData() and set again afterwards. The paths stay valid because a new
    // column count changes neither the grouping nor the order.
    const auto selected = grid->selectionIndexPaths();
    std::optional<IndexPath> keep;
    if (!selected.empty()) {
      // The set is sorted, so this is the selected item that comes first in the grid.
      keep = *selected.begin();
    } else if (const auto visible = grid->indexPathsForVisibleItems(); !visible.empty()) {
      keep = *visible.begin();
    }
    relayout();
    grid->reloadData();
    if (!selected.empty()) grid->setSelectionIndexPaths(selected);
    if (keep) {
      if (auto* l = view->layout()) l->activate();
      // A selected item is scrolled only as far as needed to be visible. The first visible item
      // goes to the top again, so the page appears to start at the same place.
      grid->scrollToItem(*keep, selected.empty() ? platform::CollectionScrollPosition::Top
                                                 : platform::CollectionScrollPosition::NearestEdge);
    }
    selectionChanged();
  }

  // The day header's select-all: everything, or nothing when everything is selected.
  void onSelectButtonClicked() override {
    if (!model.isDayView()) return;
    // Holds the state before the click, so the title set further down names the opposite of what
    // was just done.
    const bool all = grid->selectionIndexPaths().size() == static_cast<std::size_t>(model.itemCount(0));
    if (all) {
      grid->deselectAll();
    } else {
      grid->selectAll();
    }
    observeSelection();
    // Has to come after observeSelection(), which writes its own title for a full selection.
    // selectionHandling() leaves this title alone, so the one set here stays.
    if (header) header->updateButtonTitle(all ? "选择全部" : "取消全选");
    selectionHandling();
  }
  void onImportSelectedImageButtonClicked(KyImageDayInfoHeaderView&) override { importSelection(); }
  void updateHeaderButtonTitle() {
    if (!model.isDayView() || !header) return;
    const bool all = grid->selectionIndexPaths().size() == static_cast<std::size_t>(model.itemCount(0));
    header->updateButtonTitle(all ? "取消全选" : "选择全部");
  }

  // Call this after a change of the selection or a reload of the grid. observeSelection() works
  // with the raw number of selected paths, then selectionHandling() replaces the import count with
  // the number of real files.
  void selectionChanged() {
    observeSelection();
    selectionHandling();
  }
  // What follows the grid's selection as soon as it changes: an emptied selection hands the keyboard back from the
  // sidebar; the day header's import and select-all titles.
  void observeSelection() {
    const std::size_t n = grid->selectionIndexPaths().size();
    // Posted on the step from some to none only: going from 3 to 0 posts once, and a further 0
    // posts nothing. That is why the old count is stored after this test.
    if (n == 0 && lastSelectedCount > 0)
      platform::NotificationCenter::defaultCenter().post("Ky_MaskTreeViewFirstResponderNotification");
    lastSelectedCount = n;
    if (!model.isDayView() || !header) return;
    header->setImportButtonTitle(KyDevicePageModel::importTitle(n), kButtonBlue);
    header->importDeviceButton()->setEnabled(n > 0);
    // An empty day has 0 of 0 selected, so the test for n > 0 keeps it from counting as fully
    // selected.
    header->updateButtonTitle(n > 0 && n == static_cast<std::size_t>(model.itemCount(0)) ? "取消选择" : "选择全部");
  }
  void selectionHandling() {
    const auto report = model.selectionReport(grid->selectionIndexPaths());
    // The toolbox's button is kept up to date even while the day view hides it, so it is right
    // when the overview returns.
    setImportTitle(report.count);
    if (model.isDayView() && header) {
      // Only real files are imported; the count leaves out paths without one.
      header->setImportButtonTitle(KyDevicePageModel::importTitle(report.count), kButtonBlue);
      header->importDeviceButton()->setEnabled(report.count > 0);
    }
    platform::NotificationCenter::UserInfo info;
    info["selected_images_count"] = static_cast<std::int64_t>(report.count);
    info["images_memory"] = platform::formatByteCount(static_cast<std::int64_t>(report.bytes));
    info["selected_type"] = report.type;
    info["external_device"] = true;
    // One file with a copy: the bar shows that copy's facts, marked as a device's file.
    const auto files = model.filesAt(grid->selectionIndexPaths());
    if (files.size() == 1)
      if (auto copy = files.front()->localPath()) {
        std::shared_ptr<KyImageItemModel> record;
        if (files.front()->isImage()) {
          // Builds a new record from the node, while imageItemForPath() looks up the stored one
          // through recordForNode().
          if (auto node = KyFSImageItem::createNewFileNodeWithURL(*copy)) record = std::make_shared<KyImageItemModel>(node);
        } else if (auto node = KyFSVideoItem::createNewFileNodeWithURL(*copy)) {
          record = std::make_shared<KyImageItemModel>(node);
        }
        // If no record could be made, the entry is simply missing; the count, size and type are
        // posted all the same.
        if (record) {
          record->setIsExternalDeviceFile(true);
          info["selected_image_model"] = record;
        }
      }
    // The details are moved into the post, so nothing may read `info` after this line.
    platform::NotificationCenter::defaultCenter().post("Ky_UpdateImagesSelectedNotification", nullptr, std::move(info));
  }
  // The import button, sized to its whole title.
  void setImportTitle(std::size_t n) {
    importButton->setText(QString::fromStdString(KyDevicePageModel::importTitle(n)));
    importButton->setEnabled(n > 0);
    // Taken after setText(), because the size hint follows the text. Without a minimum the row
    // could squeeze the button and cut off a longer count.
    importButton->setMinimumWidth(importButton->sizeHint().width());
  }

  // The status text alone decides: with a text the placeholder shows, without one the grid does,
  // so exactly one of them is up. Call this after every model.setStatus().
  void showStatus() {
    const bool loading = !model.status().empty();
    status->setText(QString::fromStdString(model.status()));
    placeholder->setVisible(loading);
    grid->setVisible(!loading);
    counts->setVisible(!loading);
    backupButton->setVisible(!loading);
  }

  // Reads the counts from the model, so it has to run after files were taken over or removed.
  // Backup is offered only while there is at least one file.
  void refreshToolbox() {
    deviceName->setText(QString::fromStdString(model.deviceTitle()));
    counts->setText(QString::fromUtf8("照片 %1    视频 %2").arg(model.photoCount()).arg(model.videoCount()));
    backupButton->setEnabled(!model.mediaFiles().empty());
  }

  // Only writes numbers into the layout and its delegate. The caller has to follow with
  // reloadData() for cells already on screen to be made again at the new size.
  void relayout() {
    if (!layout) return;
    const auto order = static_cast<unsigned>(KySetting::sharedInstance().deviceImageSetOrderType());
    // The setting is the number of pictures in a row, held between 2 and 12: a stored 1 becomes 2
    // and a stored 20 becomes 12.
    const int rows = std::clamp(static_cast<int>(KySetting::sharedInstance().imageRowCount()), 2, 12);
    // Uses the bar's size hint, which does not depend on whether the bar is showing, so the
    // geometry does not flip when it appears.
    const int scrollBar = grid->verticalScrollBar() ? grid->verticalScrollBar()->sizeHint().width() : 0;
    const auto g = KyDevicePageModel::geometry(order, model.isDayView(), view->width(), rows, scrollBar);
    layoutDelegate.geometry = g;
    layoutDelegate.empty = model.mediaFiles().empty();
    layout->itemSize = {g.itemEdge, g.itemEdge};
    layout->minimumInteritemSpacing = g.spacing;
    layout->minimumLineSpacing = g.spacing;
    layout->sectionInset = g.insets;
  }

  // Brings the model up to date but leaves the grid alone, so reload() has to follow before the
  // grid asks for cells again.
  void takeMedia() {
    auto device = model.device();
    // Stays empty without a load manager or when it has no files for the device. The model then
    // gets an empty list, which also clears the files of the device shown before.
    std::optional<KyCameraDevice::Files> files;
    if (auto loads = KyDeviceManager::sharedManager().deviceLoadManager()) files = loads->getMediaFilesWithDevice(device);
    model.setMediaFiles(files ? *files : KyCameraDevice::Files{},
                        static_cast<unsigned>(KySetting::sharedInstance().deviceImageSetOrderType()));
    refreshToolbox();
  }

  // Brings the whole page in line with the model: status, visibility, geometry, cells, then the
  // selection's titles. The model's files must be in place first, since they decide whether a
  // status is shown.
  void reload() {
    KyLogDebug("reloadImages %d", static_cast<int>(model.mediaFiles().size()));
    if (model.mediaFiles().empty()) {
      // A status that is already there, such as the load manager's progress text, is kept; this
      // general one only fills the gap.
      if (model.status().empty()) model.setStatus("正在加载设备资源...");
    } else {
      model.setStatus("");
    }
    showStatus();
    relayout();
    grid->reloadData();
    selectionChanged();
  }

  // Import.
  void importSelection() {
    const auto files = model.filesAt(grid->selectionIndexPaths());
    // `copyTask` is tested as well, because one sheet and one task are all the page keeps track
    // of.
    if (files.empty() || copyTask) return;
    std::vector<fs::path> sources;
    for (const auto& f : files)
      if (auto p = f->localPath()) sources.push_back(*p);
    // The toast appears only if none of the files has a copy. With 5 selected and 3 copied, the
    // import runs for those 3 and the sheet's title says 3.
    if (sources.empty()) {
      KyToastCustomView::kyToastView().showToastWithTitle("所选项目尚未下载到电脑，请稍候再导入", view);
      return;
    }
    QFileDialog panel(view);
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly);
    // The paths were collected before the dialog opened, so changes to the page while it is up do
    // not alter what gets imported.
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return;
    std::error_code ec;
    fs::path destination = fs::weakly_canonical(panel.selectedFiles().front().toStdString(), ec);
    // If the folder cannot be resolved, the path is used as the user picked it.
    if (ec) destination = panel.selectedFiles().front().toStdString();
    copyTask = KyFileOperationSession::sharedSession()->fileCopyTaskWithSourceURLs(sources, destination);
    // Delegate and sheet are both in place before resume(), so even the first progress report
    // finds them. The task is also stored beforehand, because the report handler compares against
    // it.
    copyTask->setDelegate(shared_from_this());
    sheet = KyFileOperationIndicatorSheetVC::indicatorSheetWithTitle(
        "正在导入 " + std::to_string(sources.size()) + " 个项目", copyTask->totalFileSize(), shared_from_this());
    sheet->presentAsSheetOf(view);
    copyTask->resume();
  }
  void fileOperationCopyTask(KyFileOperationCopyTask& task, std::int64_t done, std::int64_t total) override {
    // Moves the work to the main thread, where the widgets may be touched. The call waits for it
    // to finish, so capturing the parameters by reference is fine.
    platform::DispatchQueue::runOnMainSync([&] {
      // Cancelling empties `copyTask`, so reports that a cancelled task still delivers end here.
      if (copyTask.get() != &task) return;
      if (sheet) sheet->updateProgress(done, total, task.processedFileSize(), task.totalFileSize());
      if (done != total) return;
      // Copied out before copyTask.reset(), which may drop the last reference to the task.
      const auto errors = task.errors();
      if (sheet) sheet->dismiss();
      sheet.reset();
      copyTask.reset();
      if (!errors.empty())
        KyAlert::alertWithWindow(view->window(), std::to_string(errors.size()) + "项文件导入失败", {"好"}, {});
    });
  }
  // Clearing both members ends the import for the page at once, and a new one can start without
  // waiting for the cancelled task to report.
  void fileOperationIndicatorDidClickCancelButton(KyFileOperationProgressIndicator&) override {
    if (copyTask) copyTask->cancel();
    if (sheet) sheet->dismiss();
    sheet.reset();
    copyTask.reset();
  }

  // Delete from the device: copies go to the application's trash (recently deleted); a video without a copy is
  // first copied, so that it reaches the trash too. A file whose copy is not on the computer stays on the device:
  // deleting it there would lose the user's only copy.
  void deleteSelection() {
    // The list is fixed now and travels by value through the prompt, the fetch and the deletion,
    // so a later change of selection does not affect what is deleted.
    const auto files = model.filesAt(grid->selectionIndexPaths());
    if (files.empty() || !model.device()) return;
    std::weak_ptr<Impl> weak = weak_from_this();
    KyAlert::showTrashItemsDeletePromptAlert(view, static_cast<long>(files.size()), [weak, files] {
      // Starts the deletion in a later turn of the main queue, after the prompt's callback has
      // returned.
      platform::DispatchQueue::main().async([weak, files] {
        if (auto self = weak.lock()) self->copyThenDelete(files);
      });
    });
  }

  // Counts the downloads still running for one deletion. A failed download counts down like a
  // finished one, because deleteNow() looks for the copy itself and leaves files without one on
  // the device.
  struct VideoFetch : KyDeviceMediaDownloadDelegate {
    std::function<void()> done;
    std::size_t left = 0;
    void didDownloadFile(KyCameraFile&, KyDeviceDownloadTask&, const std::optional<platform::Error>&) override {
      if (--left == 0 && done) done();
    }
  };
  // Keeps each counter alive until its last download has reported.
  std::vector<std::shared_ptr<VideoFetch>> fetches;

  void copyThenDelete(const KyCameraDevice::Files& files) {
    KyCameraDevice::Files missing;
    for (const auto& f : files)
      if (!f->isImage() && !f->localPath()) missing.push_back(f);
    // Images without a copy are not fetched here; deleteNow() skips them and counts them as not
    // deleted.
    if (missing.empty()) return deleteNow(files);
    auto fetch = std::make_shared<VideoFetch>();
    // Set before any download starts. A report arriving while the count is still 0 would wrap the
    // unsigned number round, and `done` would not run.
    fetch->left = missing.size();
    fetches.push_back(fetch);
    std::weak_ptr<Impl> weak = weak_from_this();
    // Captures the counter as a plain pointer, used only for comparison. A shared_ptr to it inside
    // its own callback would form a cycle and never be freed.
    fetch->done = [weak, files, raw = fetch.get()] {
      auto self = weak.lock();
      if (!self) return;
      std::erase_if(self->fetches, [raw](const auto& f) { return f.get() == raw; });
      self->deleteNow(files);
    };
    for (const auto& f : missing)
      KyDeviceMediaDownloadManager::sharedManager().downloadImageFileTask(KyDeviceDownloadTask::taskForFile(f, true, fetch));
  }

  void deleteNow(const KyCameraDevice::Files& files) {
    auto device = model.device();
    // Checked again because the videos may have taken a while to copy and the device can be gone
    // by now.
    if (!device) return;
    KyCameraDevice::Files onDevice;
    for (const auto& f : files)
      if (f->localPath()) onDevice.push_back(f);
    // With 5 files of which 1 has no copy, 4 are sent to the device and this is 1. If the device
    // then reports 1 error, the closing alert speaks of 2 files.
    const std::size_t skipped = files.size() - onDevice.size();
    std::weak_ptr<Impl> weak = weak_from_this();
    device->requestDeleteFiles(onDevice, [weak, skipped](const KyCameraDevice::Files& deleted,
                                                         const std::vector<platform::Error>& errors) {
      // Only files the device reports as deleted have their copies trashed; the copy of a file
      // that failed stays in place.
      std::vector<std::string> copies;
      for (const auto& f : deleted)
        if (auto p = f->localPath()) copies.push_back(p->string());
      // Comes before the page is locked, so the copies reach the trash even if the page was closed
      // while the device was working.
      if (!copies.empty()) KyFSManager::sharedManager().deleteFiles(copies, true, true, {});
      platform::NotificationCenter::defaultCenter().post(Ky_TrashFileChangedNotification);
      auto self = weak.lock();
      if (!self) return;
      // Read before removeFiles(), which leaves the day by itself when its last file goes.
      const bool wasDay = self->model.isDayView();
      self->model.removeFiles(deleted);
      self->grid->deselectAll();
      self->refreshToolbox();
      if (wasDay && !self->model.isDayView()) {
        // The day's last file went: back to the overview, where it was.
        self->reload();
        // Runs after reload(), which settles the status and the grid's visibility; this then
        // restores the toolbox, the saved scroll position and the toolbar title.
        self->showOverview();
      } else {
        self->reload();
      }
      const std::size_t failed = errors.size() + skipped;
      if (failed > 0)
        KyAlert::alertWithWindow(self->view->window(), std::to_string(failed) + "项文件删除失败", {"好"}, {});
    });
  }
};

// Builds the widgets first, then the grid with its registrations, and last the filters, buttons
// and notifications whose callbacks use them. The page starts without a device; updateDevice()
// fills it.
KyDeviceImageController::KyDeviceImageController(QWidget* parent) : d_(std::make_shared<Impl>()) {
  auto& d = *d_;
  d.view = new QWidget(parent);
  d.view->setObjectName("KyDeviceImageController");
  if (parent) d.view->setGeometry(parent->rect());
  auto* column = new QVBoxLayout(d.view);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  d.toolBox = new QWidget(d.view);
  d.toolBox->setFixedHeight(55);
  auto* bar = new QHBoxLayout(d.toolBox);
  bar->setContentsMargins(16, 6, 16, 6);
  auto* icon = new QLabel(d.toolBox);
  icon->setPixmap(QPixmap::fromImage(KyImages::imageNamed("device-icon")).scaled(28, 28, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  d.deviceName = new QLabel(d.toolBox);
  QFont f = d.deviceName->font();
  f.setBold(true);
  d.deviceName->setFont(f);
  d.counts = new QLabel(d.toolBox);
  d.importButton = new QPushButton(d.toolBox);
  d.importButton->setObjectName("importSelectedImageButton");
  d.importButton->setStyleSheet("color: rgb(0, 124, 247);");
  // Gives the button its title for an empty selection and switches it off.
  d.setImportTitle(0);
  d.backupButton = new QPushButton(QString::fromUtf8("备份"), d.toolBox);
  d.backupButton->setStyleSheet("color: rgb(0, 118, 255);");
  bar->addWidget(icon);
  bar->addWidget(d.deviceName);
  bar->addSpacing(16);
  bar->addWidget(d.counts);
  bar->addStretch();
  bar->addWidget(d.importButton);
  bar->addWidget(d.backupButton);
  column->addWidget(d.toolBox);

  d.placeholder = new QWidget(d.view);
  auto* pc = new QVBoxLayout(d.placeholder);
  pc->addStretch();
  d.placeholderImage = new QLabel(d.placeholder);
  d.placeholderImage->setAlignment(Qt::AlignCenter);
  d.placeholderImage->setPixmap(QPixmap::fromImage(KyImages::imageNamed("device_connect")).scaled(200, 200, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  d.status = new QLabel(d.placeholder);
  d.status->setObjectName("headerConnectStateLabel");
  d.status->setAlignment(Qt::AlignCenter);
  pc->addWidget(d.placeholderImage);
  pc->addWidget(d.status);
  pc->addStretch();
  // Placeholder and grid both have stretch 1, and showStatus() shows one of them at a time, so
  // whichever is visible takes all the room below the toolbox.
  column->addWidget(d.placeholder, 1);

  d.grid = new KyCollectionView(d.view);
  auto layout = std::make_unique<platform::CollectionViewLeftAlignedLayout>();
  layout->setDelegate(&d.layoutDelegate);
  // Starting values only; relayout() replaces the insets and spacings with those of the geometry.
  layout->sectionInset = {6, 12, 12, 12};
  layout->minimumInteritemSpacing = 10;
  layout->minimumLineSpacing = 10;
  // Taken before the move below, after which the unique_ptr is empty.
  d.layout = layout.get();
  d.grid->setCollectionViewLayout(std::move(layout));
  // The cell and header classes have to be registered before the first reload, since the grid
  // makes them by identifier on demand.
  d.grid->registerItem(kCellIds[0], [] { return new KyDeviceImageDailyCVItem(); });
  d.grid->registerItem(kCellIds[1], [] { return new KyDeviceVideoDailyCVItem(); });
  d.grid->registerItem(kCellIds[2], [] { return new KyDeviceImageCVItem(); });
  d.grid->registerItem(kCellIds[3], [] { return new KyDeviceDotMoreItem(); });
  d.grid->registerSupplementaryView(platform::kCollectionElementKindSectionHeader, kKyImageDayInfoHeaderViewIdentifier,
                                    [] { return new KyImageDayInfoHeaderView(); });
  d.grid->registerSupplementaryView(platform::kCollectionElementKindSectionHeader, KyVideoControllerHeader::kIdentifier,
                                    [] { return new KyVideoControllerHeader(); });
  d.grid->registerSupplementaryView(platform::kCollectionElementKindSectionHeader, kKySortFileSectoinHerderIdentifier,
                                    [] { return new KySortFileSectoinHerder(); });
  d.grid->setDataSource(&d);
  d.grid->setDelegate(&d);
  d.grid->setSelectable(true);
  d.grid->setAllowsMultipleSelection(true);
  // Both calls name copy as the sole operation, so a drop target is not offered a move that would
  // take the file out of the cache folder.
  d.grid->setDraggingSourceOperationMask(platform::kDragOperationCopy, true);
  d.grid->setDraggingSourceOperationMask(platform::kDragOperationCopy, false);
  column->addWidget(d.grid, 1);
  // The event filters belong to the grid, and the grid still exists while the destructor works; a
  // weak pointer keeps them from prolonging Impl's life.
  std::weak_ptr<Impl> weakImpl = d_;
  d.grid->installEventFilter(new DeleteKeyWatcher(d.grid, [weakImpl] {
    auto self = weakImpl.lock();
    if (!self || self->grid->selectionIndexPaths().empty()) return false;
    self->deleteSelection();
    return true;
  }));
  // Watches the viewport, not the grid, and is parented to the grid so that it is deleted along
  // with it.
  d.grid->viewport()->installEventFilter(new ResizeWatcher(d.grid, [weakImpl] {
    auto self = weakImpl.lock();
    if (!self) return;
    const auto before = self->layout->itemSize;
    self->relayout();
    // The cells are made again only if their width changed. Making the window taller leaves the
    // cells, and thus their loaded pictures, as they are.
    if (before.width != self->layout->itemSize.width) self->grid->reloadData();
  }));

  // Capturing `this` is fine because the view is the connection's context object: the connection
  // ends when the destructor deletes the view.
  QObject::connect(d.importButton, &QPushButton::clicked, d.view, [this] { onImportSelectedImageButtonClicked(); });
  QObject::connect(d.backupButton, &QPushButton::clicked, d.view, [this] { onBackupButtonClicked(); });

  auto& center = platform::NotificationCenter::defaultCenter();
  std::weak_ptr<Impl> weak = d_;
  // Impl's address is the key under which all four observers are registered, and the destructor
  // removes them by it.
  center.addTargetObserver(d_.get(), Ky_OnDeviceLoadStatusNotification, nullptr, [weak](const platform::Notification& n) {
    auto self = weak.lock();
    auto status = n.objectAs<KyDeviceLoadStatus>();
    // News about another device, or without a status text, is ignored. Only the placeholder
    // changes here; the files arrive with the loaded notification.
    if (!self || !status || !status->status || status->device != self->model.device()) return;
    self->model.setStatus(*status->status);
    self->showStatus();
  });
  center.addTargetObserver(d_.get(), Ky_OnDeviceLoadedNotification, nullptr, [weak](const platform::Notification& n) {
    auto self = weak.lock();
    // The sender is compared by address with the shown device. The extra test for a device keeps a
    // notification without a sender from matching a page that has none.
    if (!self || n.object != self->model.device().get() || !self->model.device()) return;
    self->takeMedia();
    self->reload();
    // Scrolls last, when the grid has its new contents; before the reload the position might lie
    // beyond the end.
    self->scrollTo(self->rememberedOffset());
  });
  center.addTargetObserver(d_.get(), "Ky_DeviceFileListSortTypeNotification", nullptr, [weak](const platform::Notification&) {
    auto self = weak.lock();
    // A hidden page does not react to the new order.
    if (!self || self->view->isHidden()) return;
    self->grid->deselectAll();
    // Works on the files the model already holds, so a new order needs nothing from the device.
    self->model.regroup(static_cast<unsigned>(KySetting::sharedInstance().deviceImageSetOrderType()));
    self->reload();
    // The saved overview position belonged to the old order, so it is reset along with the grid.
    self->offset = 0;
    self->scrollTo(0);
  });
  center.addTargetObserver(d_.get(), "Ky_UpdateRowItemCountNotification", nullptr, [weak](const platform::Notification&) {
    if (auto self = weak.lock()) self->onUpdateRowItemCount();
  });
  d.refreshToolbox();
  d.showStatus();
}

// Outside callers are cut off first and the view is deleted last. Impl itself is released after
// this body, so the layout and the grid go before the delegates they point to.
KyDeviceImageController::~KyDeviceImageController() {
  platform::NotificationCenter::defaultCenter().removeObserver(d_.get(), {}, nullptr);
  if (d_->sheet) d_->sheet->dismiss();
  d_->grid->setDataSource(nullptr);
  d_->grid->setDelegate(nullptr);
  delete d_->view;
}

QWidget* KyDeviceImageController::view() { return d_->view; }
const KyDevicePageModel& KyDeviceImageController::model() const { return d_->model; }
platform::CollectionView* KyDeviceImageController::collectionView() const { return d_->grid; }
QPushButton* KyDeviceImageController::importButton() const { return d_->importButton; }
QPushButton* KyDeviceImageController::backupButton() const { return d_->backupButton; }
QLabel* KyDeviceImageController::statusLabel() const { return d_->status; }

// Selecting from code is followed by selectionChanged() to update titles and counts; returning
// true reports the command as handled.
bool KyDeviceImageController::selectAllImages() {
  d_->grid->selectAll();
  d_->selectionChanged();
  return true;
}

bool KyDeviceImageController::showQuickLookView() {
  d_->grid->showQuickLook();
  return true;
}

// The toolbar is shared with other pages, so the title is posted again each time this page
// appears.
void KyDeviceImageController::viewDidAppear() { d_->postToolbarTitle(); }

bool KyDeviceImageController::deleteSelectedImages() {
  d_->deleteSelection();
  return true;
}

bool KyDeviceImageController::updateDevice(const std::string& camera) {
  if (camera.empty() && d_->model.device()) return true;  // the same row again without its device: keep showing it
  // The text is tried as a UUID first and as a name after that; if several devices share the name,
  // the last one in the list is taken. Without a match the page is shown with no device.
  auto device = KyDeviceManager::sharedManager().deviceWithUUID(camera);
  if (!device)
    if (const auto all = KyDeviceManager::sharedManager().devices())
      for (const auto& d : *all)
        if (d->name == camera) device = d;
  KyLogDebug("device page shows %s: %s", camera.c_str(), device ? device->name.c_str() : "no such device");
  updateDevice(device);
  return true;
}

void KyDeviceImageController::updateDevice(const std::shared_ptr<KyCameraDevice>& device) {
  auto& d = *d_;
  // The same device with the same number of files leaves the page untouched, which keeps its
  // selection, scroll position and open day. A different count means files came or went, so the
  // page is rebuilt.
  if (device && device == d.model.device() && device->mediaFiles().size() == d.model.mediaFiles().size()) return;
  // Leaving the day scrolls the grid back to its overview position, so the next line stores that
  // position and not the day's.
  if (d.model.isDayView()) d.goBack();
  d.updateDeviceOffsetDic();
  d.model.setDevice(device);
  // Drops the previous device's text; if nothing better is found below, reload() puts in the
  // general loading text.
  d.model.setStatus("");
  if (device) {
    if (auto loads = KyDeviceManager::sharedManager().deviceLoadManager())
      if (auto item = loads->itemForDevice(device); item && !item->mediaFiles()) d.model.setStatus(item->loadStatusString());
  }
  d.takeMedia();
  d.setImportTitle(0);
  d.reload();
  // Has to come after reload(), and looks up the new device's position because the model has
  // already switched.
  d.scrollTo(d.rememberedOffset());
  d.postToolbarTitle();
}

void KyDeviceImageController::reloadImages() { d_->reload(); }
// openDay() ignores a missing file and the fold tile, so a path from outside needs no check here.
void KyDeviceImageController::openDay(platform::IndexPath path) { d_->openDay(d_->model.item(path)); }
void KyDeviceImageController::goBack() { d_->goBack(); }
void KyDeviceImageController::onImportSelectedImageButtonClicked() { d_->importSelection(); }
// Hands over all the device's files, whatever is selected or whichever day is open.
void KyDeviceImageController::onBackupButtonClicked() {
  KyBackupFlows::startDeviceBackup(d_->view, d_->model.device(), d_->model.mediaFiles());
}

// The design size is 1050 by 850; larger pages keep a scale of 1, smaller ones shrink by the
// tighter side. A page of 1050 by 680 gives 0.8: the picture is 584 by 448, its bottom lies 156
// above the page's bottom, so it starts at x 233 and y 76.
KyDeviceUnlinkedController::Geometry KyDeviceUnlinkedController::geometryFor(double width, double height) {
  Geometry g;
  // Single precision, as the scale has always been computed: the font threshold at 0.65 depends on it.
  const float s = width > 1050 && height > 850 ? 1.0f
                                               : std::min(static_cast<float>(height) / 850.0f,
                                                          static_cast<float>(width) / 1050.0f);
  const bool large = width > 1050 && height > 850;
  const double w = 730.0 * s, h = 560.0 * s;
  const double bottom = (height - 460.0 * s) / 2;  // above the page's bottom
  g.image = QRectF((width - w) / 2, height - bottom - h, w, h);
  // Negative, because onFrameChanged() subtracts it from the middle: at scale 1 the title starts
  // 110 below the middle, at 0.8 it starts 132 below.
  g.bigTextOffset = large ? -110.0 : (2.0 - s) * -110.0;
  g.titleWidth = 218.0 * s;
  // With enough height, a page 682 wide has a scale just under 0.65 and gets the small fonts and
  // spacing, while one 683 wide lies just above and keeps the large ones.
  const bool small = !large && s <= 0.65f;
  g.textSpacing = small ? 25 : 35;
  g.bigFontSize = small ? 18 : 22;
  g.smallFontSize = small ? 12 : 14;
  return g;
}

KyDeviceUnlinkedController::KyDeviceUnlinkedController(QWidget* parent) {
  view_ = new QWidget(parent);
  view_->setObjectName("KyDeviceUnlinkedController");
  view_->setAutoFillBackground(true);
  if (parent) view_->setGeometry(parent->rect());
  backgroundView_ = new QLabel(view_);
  backgroundView_->setScaledContents(true);
  // Created after the background label and given the same rectangle later, so the moving picture
  // lies on top of the still one.
  dynamicView_ = new QLabel(view_);
  dynamicView_->setScaledContents(true);
  dynamicView_->setAttribute(Qt::WA_TranslucentBackground);
  bigTextFiled_ = new QLabel(QString::fromUtf8("未连接设备"), view_);
  bigTextFiled_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  smallTextFiled_ = new QLabel(QString::fromUtf8("连接手机、相机或插入 U 盘、存储卡后，可在这里浏览和导入照片"), view_);
  smallTextFiled_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  showFrame(1);
  // 0.03 s a frame up to frame 28, then 0.01 s (updateDynamicView); the first step at once.
  timer_ = new QTimer(view_);
  timer_->setInterval(30);
  QObject::connect(timer_, &QTimer::timeout, view_, [this] { updateDynamicView(); });
  timer_->start();
  // Called directly because the timer's first tick comes only after a full interval.
  updateDynamicView();
  // A camera or disk arriving while this page shows: the sidebar selects the devices row again (its new child).
  auto linked = [](const platform::Notification&) {
    platform::NotificationCenter::defaultCenter().post(KyDeviceLinkedNotification);
  };
  auto& center = platform::NotificationCenter::defaultCenter();
  // Both observers are registered under this object's address, which the destructor uses to remove
  // them.
  center.addTargetObserver(this, KyN_DeviceDidInjectedNotification, nullptr, linked);
  center.addTargetObserver(this, KyWritableDiskArrivedNotification, nullptr, linked);
  view_->installEventFilter(new ResizeWatcher(view_, [this] { onFrameChanged(); }));
  // Applies the present appearance once; the delegate added next reports later changes only.
  themeChanged(KyThemeManager::sharedInstance().isDarkMode());
  KyThemeManager::sharedInstance().addDelegate(this, [this](bool dark) { themeChanged(dark); });
  onFrameChanged();
}

// The theme and notification callbacks use the labels, so both are removed before the view is
// deleted. The timer is a child of the view and goes with it.
KyDeviceUnlinkedController::~KyDeviceUnlinkedController() {
  KyThemeManager::sharedInstance().removeDelegate(this);
  platform::NotificationCenter::defaultCenter().removeObserver(this, {}, nullptr);
  delete view_;
}

bool KyDeviceUnlinkedController::isAnimating() const { return timer_ && timer_->isActive(); }

// Advances the animation by one frame. After frame 50 the counter goes to 51, the timer stops, and
// further calls return at the first line.
void KyDeviceUnlinkedController::updateDynamicView() {
  if (count_ > 50) return;
  ++count_;
  if (count_ == 28) {
    // The second half goes faster; its first step at once.
    timer_->stop();
    showFrame(28);
    timer_->setInterval(10);
    timer_->start();
    // Calls itself once: the counter goes from 28 to 29 and shows that frame at once, and as it is
    // past 28 this branch is not entered again.
    updateDynamicView();
    return;
  }
  if (count_ >= 51) {
    timer_->stop();  // frame 50 stays
    return;
  }
  showFrame(count_);
}

void KyDeviceUnlinkedController::showFrame(int n) {
  frameName_ = "dynamic_" + std::to_string(n);
  // The picture is requested at the label's own size; the design size stands in while the label
  // has none.
  const QSize size = dynamicView_->size().isEmpty() ? QSize(730, 560) : dynamicView_->size();
  dynamicView_->setPixmap(QPixmap::fromImage(KyImages::imageNamed(frameName_, size, dark_)));
}

void KyDeviceUnlinkedController::themeChanged(bool dark) {
  // Stored first, because backgroundColor() and the pictures drawn at the end read it.
  dark_ = dark;
  QPalette p = view_->palette();
  p.setColor(QPalette::Window, backgroundColor());
  view_->setPalette(p);
  QPalette text = bigTextFiled_->palette();
  text.setColor(QPalette::WindowText, dark ? QColor(255, 255, 255, 204) : QColor(51, 51, 51));
  bigTextFiled_->setPalette(text);
  text.setColor(QPalette::WindowText, dark ? QColor(255, 255, 255, 128) : QColor(128, 128, 128));
  smallTextFiled_->setPalette(text);
  // The rectangle does not change with the theme, so this flag is what makes onFrameChanged() load
  // the pictures again. On a hidden page it stays set until a later call gets through.
  redrawPictures_ = true;
  onFrameChanged();
}

QColor KyDeviceUnlinkedController::backgroundColor() const { return dark_ ? QColor(17, 17, 17) : QColor(Qt::white); }

void KyDeviceUnlinkedController::onFrameChanged() {
  // Skips a page that was explicitly hidden, but not one that has yet to be shown for the first
  // time: Qt calls that hidden too, and it needs its first layout.
  if (!view_ || (view_->isHidden() && view_->testAttribute(Qt::WA_WState_ExplicitShowHide))) return;
  const Geometry g = geometryFor(view_->width(), view_->height());
  const QRect image = g.image.toRect();
  // Pictures are loaded again only for a new rectangle, a theme change or a label without a
  // picture, so other calls just place the texts.
  const bool resized = redrawPictures_ || backgroundView_->geometry() != image || backgroundView_->pixmap().isNull();
  backgroundView_->setGeometry(image);
  dynamicView_->setGeometry(image);
  if (resized && !image.isEmpty()) {
    backgroundView_->setPixmap(QPixmap::fromImage(KyImages::imageNamed("device_unlinked", image.size(), dark_)));
    // The counter rests at 51 after the animation, while the last picture is 50.
    showFrame(std::min(count_, 50));
    redrawPictures_ = false;
  }
  // The fonts come before the measurements below, because the size hints depend on them.
  bigTextFiled_->setFont(KyFont::systemFont(g.bigFontSize));
  smallTextFiled_->setFont(KyFont::systemFont(g.smallFontSize));
  const double top = view_->height() / 2.0 - g.bigTextOffset;
  // The scaled width is only a minimum; a title whose text needs more gets it and is not cut off.
  const int titleWidth = std::max(static_cast<int>(g.titleWidth), bigTextFiled_->sizeHint().width());
  bigTextFiled_->setGeometry(static_cast<int>((view_->width() - titleWidth) / 2.0), static_cast<int>(top), titleWidth,
                             bigTextFiled_->sizeHint().height());
  const int hintWidth = std::min(view_->width(), smallTextFiled_->sizeHint().width());
  // The spacing runs from the title's middle to the hint's.
  const double hintMiddle = top + bigTextFiled_->sizeHint().height() / 2.0 + g.textSpacing;
  // The hint's middle lies `textSpacing` below the title's middle, so half its own height is taken
  // off to get its top edge.
  smallTextFiled_->setGeometry((view_->width() - hintWidth) / 2,
                               static_cast<int>(hintMiddle - smallTextFiled_->sizeHint().height() / 2.0), hintWidth,
                               smallTextFiled_->sizeHint().height());
}

// The flag makes repeated calls harmless: pages and opener are registered on the first call only.
void KyDevicePagesInstall() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  KyPageSwitch::registerPage(KyTreeNodeTypes::kCamera, [](int, const KyPageSwitch::PageContext& c) {
    // The page switch receives ownership, so destroying the page object runs the destructor that
    // removes observers and widgets.
    return std::unique_ptr<KyPageSwitch::Page>(new KyDeviceImageController(c.parent));
  });
  KyPageSwitch::registerPage(KyTreeNodeTypes::kDevices, [](int, const KyPageSwitch::PageContext& c) {
    return std::unique_ptr<KyPageSwitch::Page>(new KyDeviceUnlinkedController(c.parent));
  });
  // Provides the folder backup for the rest of the program. A node without an underlying item, or
  // without images, starts nothing and shows no message.
  KyWindowOpeners::shared().backupFolder = [](KyTreeNodeAdapter& node, QWidget* host) {
    auto images = node.images();
    const auto& item = node.adaptee();
    if (!item || !images || images->empty()) return;
    const std::string key = "file://" + item->fileURLText();
    KyBackupFlows::startFolderBackup(host, key, item->localizedTitle(), *images);
  };
}
