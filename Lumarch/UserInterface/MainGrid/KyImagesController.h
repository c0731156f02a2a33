#pragma once
// The main grid page: shows the images of the folder, Photos library or external-disk folder chosen in the
// sidebar, month-grouped by default. It turns the sidebar's selection ("Ky_TreeSelectedChangedNotification") into
// records (from a per-folder cache of the last 20 folders, or made in the background), hands them to its data
// source (KyImageManager), remembers each folder's scroll position, broadcasts the selection to the bottom bar
// ("Ky_UpdateImagesSelectedNotification") and carries out the user's commands on its selection: open, grade, copy,
// copy whole days, compress, rename, trash (animated, only what really moved), expand months, select good images.
//
// The videos page is this page in its videos form (page type 107). Months expand and fold under a cross-fade (the
// grid as it was fades out over the reloaded section: 1 s opening, 0.4 s folding). Grading a selection refreshes
// the grade buttons of every visible cell whose record changed; a grade from the viewer refreshes every visible
// cell. Opening a day page over the grid and going back post "Ky_OnDailyVCShowNotification" {"dailyVCShow": true /
// false}.
//
// A folder load is applied only while it is the current one and for the folder it was started for; a rename of
// another folder leaves the records alone. The shown folder posted again with the same files takes what changed
// on disk (a file written in place, or still being written when it was listed): those files get new records and
// their cells ask for the thumbnail again, every other cell stays; a kept folder's records are used again only
// while its files are unchanged. Main thread only; records are made on a background queue with at most
// 6 in flight.
#include <QPointer>
#include <QWidget>
#include <any>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/KyImageSetFactory.h"
#include "Lumarch/UserInterface/Shared/KyBaseImageViewController.h"
#include "Lumarch/UserInterface/Shared/KyImageItemViewController.h"
#include "Lumarch/UserInterface/Shared/KyImageManager.h"

class QLabel;
class QWidget;
class KyCollectionView;
class KyFileSystemItem;
class KyTreeController;
class KyItemMenu;
class KyFixedColumnLayout;
class KyGridLayoutDelegate;
class KyImageDayInfoController;
class KyDayPageBack;
class KyGridCalendarJump;
class JNPopViewController;
class KyBaseBubbleController;

class KyImagesControllerDelegate {
 public:
  virtual ~KyImagesControllerDelegate() = default;
  virtual void showManagerViewWithType(int /*type*/, const std::map<std::string, std::any>& /*userInfo*/) {}
  virtual void showFolderView() {}
  virtual void startLoadImages() {}
  virtual void startLoadImagesWithoutAnimation() {}
  virtual void endLoadImages() {}
  virtual void showLoadAnimation() {}
  virtual void updateToolbarState(bool /*hasSelection*/) {}
  // Whether a page of the window lies over the grid (the find page) and holds the toolbar's title.
  virtual bool isGridCovered() { return false; }
};

class KyImagesController : public KyBaseImageViewController,
                           public KyImageManagerDelegate,
                           public KyImageItemModelDelegate,
                           public KyImageItemViewControllerDelegate {
 public:
  using Record = std::shared_ptr<KyImageItemModel>;
  using Records = std::vector<Record>;
  using FileItems = std::vector<std::shared_ptr<KyFileSystemItem>>;
  using UserInfo = std::map<std::string, std::any>;
  // What a load hands over: the records and, when their maker took them, the keys their month sections sort by
  // (one per record; empty: the sections read the records).
  struct LoadedRecords {
    LoadedRecords(Records r, KyImageSetFactory::CalendarKeys k = {}) : records(std::move(r)), keys(std::move(k)) {}
    Records records;
    KyImageSetFactory::CalendarKeys keys;
  };
  // Makes the records of file items off the main thread; the result comes back through `done` on any thread,
  // nothing when the load was cancelled before its records were made (another page's load took over). Tests
  // replace it.
  using RecordMaker = std::function<void(const FileItems& items, std::weak_ptr<KyShowImagesDataSource> source,
                                         std::function<void(std::optional<LoadedRecords>)> done)>;
  // Moves records' files to the application's trash; `done` gets the records whose files moved. Tests replace it.
  using Trasher = std::function<void(const Records& records, std::function<void(Records)> done)>;
  // Asks the user to confirm a removal; calls `confirmed` with the removable records.
  using RemovePrompt = std::function<void(QWidget* view, const Records& records, std::function<void(Records)> confirmed)>;

  static std::shared_ptr<KyImagesController> create(QWidget* parent, KyImagesControllerDelegate* delegate,
                                                    int manageType = 1);
  ~KyImagesController() override;

  // The application's folder tree, kept (weakly) for the window; the grid's lists come from the selection.
  void updatePathService(std::weak_ptr<KyTreeController> pathService) { pathService_ = std::move(pathService); }
  std::weak_ptr<KyTreeController> pathService() const { return pathService_; }
  QWidget* view() const { return view_; }
  KyImageCollectionView* collectionView() const { return collectionView_; }
  KyImageManager* imageManager() const { return imageManager_.get(); }
  std::optional<std::string> currentDirPath() const { return currentDirPath_; }
  int inDeleteCount() const { return inDeleteCount_; }
  // Whether the last trash was animated as planned (false: the grid fell back to a full reload).
  bool lastDeleteApplied() const { return lastDeleteApplied_; }

  void setRecordMaker(RecordMaker maker) { recordMaker_ = std::move(maker); }
  // What a day page's "打印" entry does with the clicked file: the print panel, then the picture (tests replace it).
  void setPrintFile(std::function<void(const std::filesystem::path&)> print) { printFile_ = std::move(print); }
  void setTrasher(Trasher trasher) { trasher_ = std::move(trasher); }
  void setRemovePrompt(RemovePrompt prompt) { removePrompt_ = std::move(prompt); }
  // The delay between a finished load and its application (0.06 s).
  void setApplyDelayMs(int ms) { applyDelayMs_ = ms; }
  // A page with headers of its own: the binder answers true when it filled the header.
  using HeaderBinder = std::function<bool(platform::CollectionReusableView&, const KyGridHeaderState&)>;
  void setHeaderBinder(HeaderBinder binder) { headerBinder_ = std::move(binder); }
  // A page with cells of its own: the binder answers true when it bound the cell.
  using CellBinder = std::function<bool(platform::CollectionViewItem&, const KyGridCellState&)>;
  void setCellBinder(CellBinder binder) { cellBinder_ = std::move(binder); }
  // A page's own entry in its image cells' menus, placed after the entry tagged `afterTag` (at the end when the
  // menu has none); `run` gets the pressed record. Add entries before the first menu opens.
  struct PageMenuEntry {
    std::string title;
    int tag = 0;
    int afterTag = 0;
    std::function<void(const Record& record)> run;
  };
  void addPageMenuEntry(PageMenuEntry entry) { pageMenuEntries_.push_back(std::move(entry)); }

  // The selection road.
  void updateImages(const std::optional<UserInfo>& userInfo, bool forceUpdate);
  static bool isCustomManagerType(int type);
  void updateItemSize(bool keepInView);
  void onSortListTypeChanged();
  void onRenameFolder(const std::string& oldPath, const std::string& newPath);
  void updateSections(const std::set<int>& sections);

  // Commands.
  void selectAllImages();
  void deleteSelectedImages();
  void showQuickLookView();
  void selectGoodImagesWithCopyToPasted(bool copy);
  // The grid's cycling display mode: on at creation; the main window flips it with its cycle-show command. The
  // grid only keeps it.
  bool cycleShowImage() const { return cycleShowImage_; }
  void setCycleShowImage(bool on) { cycleShowImage_ = on; }
  void showSectionInfo(platform::IndexPath p) override;
  // The day page: a cell's day opens over the grid (the grid's view hidden); closeDayInfoController goes back.
  void showdayInfo(platform::IndexPath p) override { openDayInfoController(p); }
  void openDayInfoController(platform::IndexPath p);
  // The day page's place line: the cities of the first five distinct places among `records`, each city once, in
  // the order met, joined by " · "; empty when none has a city.
  static std::string getLocationString(const Records& records);
  void closeDayInfoController(bool reload);
  // Opens the day "yyyy年M月d日" of the shown folder as the day page; false when the folder has no image that day.
  bool openDayOfDateString(const std::string& dateStr);
  // The month calendar in a bubble under `anchor` (the grid's view when null): a clicked day opens as the day page.
  JNPopViewController* showCalendarPopUp(QWidget* anchor);
  void closeCalendarPopUp();
  KyImageDayInfoController* dayInfoController() const { return dayPage_.get(); }
  // Lends a day page (this grid's own, or one opened elsewhere over the same records) the
  // grid's trash and confirmation, the toolbar state and the cells' context menus (open, reveal, info, grade,
  // copy, compress, share, trash); what it trashes also leaves the grid's list.
  void installDayPageHooks(const std::shared_ptr<KyImageDayInfoController>& dayPage);
  // The records of a day page that went: the grid is their delegate again.
  void takeBackRecords(const Records& records);
  // The grid's trash lent to a page over its records (a day page, the find page's details page): what really moved
  // also leaves the grid's list at once; `done` gets the moved records.
  void trashForPage(const Records& records, std::function<void(Records)> done);
  // The main window's toolbar state for a page over the grid: whether anything is selected there.
  void updateToolbarStateForPage(bool anySelected);
  Records selectedRecords() const;
  std::vector<std::filesystem::path> selectedFilePaths() const;
  std::optional<std::vector<std::string>> getCollectionViewSelectedItemModels() override;

  // --- KyImageManagerDelegate ---
  void onModelsReset() override;
  void onReloadSection(int section, bool all) override;
  void updateSelectedInfo() override;
  bool ownsToolbarTitle() override { return !(delegate_ && delegate_->isGridCovered()); }
  void selectIndexPaths(const std::set<platform::IndexPath>& paths, bool copyToPasted) override;
  QMenu* menuForItem(platform::IndexPath p) override;
  void didDoubleClickItem(platform::IndexPath p) override;
  // --- KyImageItemModelDelegate ---
  void onOpenImageWithModel(const Record& model) override;
  void onImageSelected(bool selected, std::int64_t index) override;
  void onDeleteSelectedImageToTrash() override { deleteSelectedImages(); }
  void onCopySelectedImage() override;
  void onCopySelectDaysImage() override;
  void onImageRename(const Record& model, const std::filesystem::path& newPath) override;
  void updateImageModelGrade(const Record& model) override;
  void updateSelfImageModelGrade(const Record& model) override;
  void onCompressSelectedImage() override;
  void onCompressSelectDaysImage() override;
  // --- KyImageItemViewControllerDelegate ---
  // Plays the selected images (videos left out, in the selection's order) as a slide show and records 9200/803;
  // nothing when no image is selected or no slide show is installed.
  void onSlideShowSelectedImages() override;

  // The slide show of selected images, installed at start-up (none in tests); the cell menu offers its entry only
  // while one is installed.
  using SlideShow = std::function<void(const Records& images)>;
  static void setSlideShow(SlideShow show);
  static bool hasSlideShow();
  // Plays the images among `selected` (videos left out, in its order) with the installed slide show and records
  // 9200/803; answers false, with nothing played or recorded, when there is no image or no slide show.
  static bool playSelectedImages(const Records& selected);

 private:
  KyImagesController(KyImagesControllerDelegate* delegate, int manageType);
  void build(QWidget* parent);
  void setupImageManager();
  // Whether every file the open day page shows is among `items`.
  bool dayPageFilesListed(const FileItems& items) const;
  bool needUpdateImages(const std::optional<std::string>& path, const FileItems& items);
  bool updateImageList(const FileItems& items);
  // The shown folder posted again with the same files: those that changed on disk get new records and cells.
  void refreshChangedFiles(const FileItems& items);
  std::weak_ptr<KyImagesController> weakSelf();
  void openDayInfoWithRecords(const Records& records, const std::string& locations);
  void applyLoad(std::uint64_t generation, const std::string& path, Records records,
                 KyImageSetFactory::CalendarKeys keys);
  void cachePut(const std::string& path, const Records& records);
  std::optional<Records> cacheGet(const std::string& path);
  void finishTrash(std::set<platform::IndexPath> selected, std::vector<int> oldCounts,
                   std::vector<std::shared_ptr<KyImageSet>> oldSets, Records trashed);
  void storeGrades(const Records& records, std::int64_t grade);
  // The grade buttons of the visible cells showing one of `records` (every visible cell when null) follow the
  // records' grades.
  void refreshTagButtons(const Records* records);
  Records daysRecords() const;

  KyImagesControllerDelegate* delegate_;
  std::weak_ptr<KyTreeController> pathService_;
  int manageType_;
  QPointer<QWidget> view_;  // may go with a parent that the page does not own
  KyImageCollectionView* collectionView_ = nullptr;  // a child of view_
  std::shared_ptr<KyImageManager> imageManager_;
  KyFixedColumnLayout* geometry_ = nullptr;  // shared with the collection view's layout
  std::unique_ptr<KyGridLayoutDelegate> columnAnswers_;
  std::optional<std::string> currentDirPath_;
  std::string nodeName_;
  bool isSameDir_ = false;
  std::map<std::string, double> scrollOffsets_;
  std::list<std::pair<std::string, Records>> cache_;  // most recent first, at most 20
  std::uint64_t loadGeneration_ = 0;
  bool loading_ = false;
  int inDeleteCount_ = 0;
  std::shared_ptr<KyImageDayInfoController> dayPage_;
  std::unique_ptr<KyDayPageBack> dayBack_;
  std::unique_ptr<KyItemMenu> dayImageMenu_, dayVideoMenu_;
  Record dayMenuRecord_;
  std::weak_ptr<KyImageDayInfoController> dayMenuPage_;  // the day page the day menus were last opened on
  std::unique_ptr<KyGridCalendarJump> calendarJump_;
  std::shared_ptr<JNPopViewController> calendarPopUp_;
  std::unique_ptr<KyBaseBubbleController> calendarBubble_;
  bool lastDeleteApplied_ = false;
  bool hasSelectedImages_ = false;
  bool cycleShowImage_ = true;
  int applyDelayMs_ = 60;
  RecordMaker recordMaker_;
  std::function<void(const std::filesystem::path&)> printFile_;
  Trasher trasher_;
  RemovePrompt removePrompt_;
  HeaderBinder headerBinder_;
  CellBinder cellBinder_;
  std::unique_ptr<KyItemMenu> imageMenu_, videoMenu_;
  std::vector<PageMenuEntry> pageMenuEntries_;
  QPointer<QWidget> sectionFade_;  // the grid as it was, fading out over a section just opened or folded
  platform::IndexPath menuPath_;
};
