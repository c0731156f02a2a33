#pragma once
// The main grid's data source: the records of the folder shown, grouped into sections by the grid's order type
// (month sections in the day view), served to the collection view with their cells and headers. It filters the
// selection (the "more" tile cannot be selected), puts file URLs on drags, keeps the toolbar title on the section
// in view, expands and folds month sections and selects a section's good images (a folded month is expanded first,
// so every good image of it is selected and copied).
//
// Cells and headers are made by identifier through the collection view's registry; the page registers the
// factories and gives the binders (KyGridBinders) that fill them. Main thread only, except updateImageManager(),
// which may come from another thread and then calls onModelsReset() synchronously on the main thread.
#include <QPointer>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Lumarch/Components/FileSystem/KyImageSet.h"
#include "Lumarch/Components/FileSystem/KyImageSetFactory.h"
#include "Lumarch/Components/GridLayout/KyShowImagesWorkflow.h"
#include "Lumarch/UserInterface/Shared/KyCollectionHeaderView.h"
#include "platform/ui/KyCollectionView.h"

class KyImageItemModel;
class KyShownImagesExifResolver;
class KyFileSystemItem;

namespace KyGridIdentifier {
inline constexpr const char* kImageCell = "KyImageItemViewController";
inline constexpr const char* kVideoCell = "KyVideoItemViewController";
inline constexpr const char* kMoreTile = "KyDotMoreItemViewController";
inline constexpr const char* kMonthHeader = "KyCollectionHeader";
inline constexpr const char* kSortHeader = "KySortFileSectoinHerder";
inline constexpr const char* kVideoHeader = "KyVideoControllerHeader";
}  // namespace KyGridIdentifier

class KyImageManagerDelegate {
 public:
  virtual ~KyImageManagerDelegate() = default;
  virtual void onModelsReset() = 0;
  virtual void onReloadSection(int section, bool all) = 0;
  virtual void updateSelectedInfo() = 0;
  virtual void selectIndexPaths(const std::set<platform::IndexPath>& /*paths*/, bool /*copyToPasted*/) {}
  virtual QMenu* menuForItem(platform::IndexPath) { return nullptr; }
  virtual void didDoubleClickItem(platform::IndexPath) {}
  // False while another page lies over the grid (the find page): the grid's title then stays out of the toolbar.
  virtual bool ownsToolbarTitle() { return true; }
};

// What a cell is told when it is shown (a null record unbinds it).
struct KyGridCellState {
  std::shared_ptr<KyImageItemModel> model;
  platform::IndexPath indexPath;
  bool selected = false;
  bool showFileName = false;            // order type 6
  bool canShowDailyImagesCount = true;
  bool needShowTagButton = false;
  std::optional<std::string> dotMoreText;  // for the "more" tile (and external-device records)
  int itemSizeValue = 106;
};

// What a section header shows.
struct KyGridHeaderState {
  bool month = false;  // the month header (day view), else the sort header
  std::shared_ptr<KyImageSet> set;
  std::string title;
  std::optional<std::string> locations;
  std::uint64_t imageCount = 0;
  std::uint64_t goodCount = 0;
  int section = 0;
  bool showAll = false;
  bool showImageCount = false;
  // Whether binding the header starts the set's place search (false while a large folder's first screen is on
  // its way: the grid starts it after that screen is painted).
  bool findPlaces = true;
};

struct KyGridBinders {
  std::function<void(platform::CollectionViewItem&, const KyGridCellState&)> bindCell;
  std::function<void(platform::CollectionReusableView&, const KyGridHeaderState&)> bindHeader;
};

class KyImageManager : public KyCollectionViewDelegate,
                       public platform::CollectionViewDataSource,
                       public platform::CollectionFlowLayoutDelegate,
                       public KyCollectionHeaderDelegate,
                       public KyShowImagesDataSource,
                       public std::enable_shared_from_this<KyImageManager> {
 public:
  using Record = std::shared_ptr<KyImageItemModel>;
  using Records = std::vector<Record>;

  KyImageManager(KyImageManagerDelegate* delegate, int managerType, KyGridBinders binders);
  ~KyImageManager() override;

  void setCollectionView(KyCollectionView* view) { collectionView_ = view; }
  // The delegate every record of this grid gets (the page).
  void setItemDelegate(std::weak_ptr<KyImageItemModelDelegate> d) { itemDelegate_ = std::move(d); }
  std::weak_ptr<KyImageItemModelDelegate> itemDelegate() const override { return itemDelegate_; }
  void setIsExternalDeviceImageSource(bool v) { isExternalDeviceImageSource_ = v; }
  bool isExternalDeviceImageSource() const { return isExternalDeviceImageSource_; }
  std::uint64_t sortType() const { return sortType_; }
  int showAllSection() const { return showAllSection_; }

  // A new record list for the path (null: none): regrouped, then onModelsReset(). `keys`: the records' month keys
  // as their load took them (see KyImageSetFactory::buildImageSetWithModels), for the first grouping only.
  // For a folder of at least kBackgroundAfterPaintRecords records shown on the main thread, the month's place
  // search (of the headers bound meanwhile) and the EXIF date look-up start once the grid has painted the new
  // list, not beside its first screen: both read every record.
  void updateImageManager(const std::optional<std::string>& path, std::optional<Records> records,
                          KyImageSetFactory::CalendarKeys keys = {});
  static constexpr std::size_t kBackgroundAfterPaintRecords = 10000;
  void updateFileSortType();
  // The shown folder was renamed: every record points into the new folder. Only when `oldPath` is the folder
  // held; answers whether the records were rewritten.
  bool updateImagesFolderName(const std::string& oldPath, const std::string& newPath);
  void deleteImages(const Records& records);
  void clearImages();
  std::optional<std::string> getLoadedCurrentPath() const { return currentDirPath_; }
  // The same files (inode and name), whatever their sizes and dates: what tells another folder or another set of
  // files from the same folder posted again.
  bool imageModelsEqualTo(const std::vector<std::shared_ptr<KyFileSystemItem>>& items) const;
  static bool recordsMatchItems(const Records& records, const std::vector<std::shared_ptr<KyFileSystemItem>>& items);
  // The same files, each as its record was made: the same size and modification time as well.
  static bool recordsDescribeItems(const Records& records, const std::vector<std::shared_ptr<KyFileSystemItem>>& items);
  // The records whose file changed since they were made (an item of the same inode and name with another size or
  // modification time: a file written in place, one that was still being written when it was listed), by their
  // position in `records`, with the item that describes the file now.
  using ChangedFile = std::pair<std::size_t, std::shared_ptr<KyFileSystemItem>>;
  static std::vector<ChangedFile> changedFiles(const Records& records,
                                               const std::vector<std::shared_ptr<KyFileSystemItem>>& items);
  // The files of the list held that changed on disk (changedFiles) get records made from their new nodes, each in
  // its old record's place, so their cells ask for the thumbnail again and show the new size. When a new record
  // sorts elsewhere (the size order, another date) the sections are built again and onModelsReset() follows;
  // otherwise only the visible cells of the new records are made again and every other cell stays as it is.
  // Answers each replaced record with its new one (none: nothing changed), for pages that show the same records.
  KyImageSet::Replacements updateChangedFiles(const std::vector<std::shared_ptr<KyFileSystemItem>>& items);
  // The records held, unsorted.
  const Records& records() const { return imageModelsArray_; }

  Record getImageModelAtIndexPath(platform::IndexPath p) const;
  int imageSectionCount() const;
  int imagesCountInSection(int section) const;
  std::shared_ptr<KyImageSet> imageSetForSection(int section) const;
  Records getAllModels() const;
  Records getDailyImage(platform::IndexPath p) const;
  std::optional<std::string> getDotMoreString(platform::IndexPath p) const;

  void showSectionImages(std::int64_t section, bool all) override;
  void exportSectionImages(std::int64_t section, bool copyToPasted) override;
  void updateHeader(int section);
  void updateToolbarTitle();

  // --- CollectionViewDataSource ---
  int numberOfSections(platform::CollectionView&) override { return imageSectionCount(); }
  int numberOfItemsInSection(platform::CollectionView&, int section) override { return imagesCountInSection(section); }
  platform::CollectionViewItem* itemForIndexPath(platform::CollectionView& view, platform::IndexPath p) override;
  platform::CollectionReusableView* supplementaryView(platform::CollectionView& view, const std::string& kind,
                                                      platform::IndexPath p) override;
  // --- CollectionViewDelegate ---
  void willDisplayItem(platform::CollectionView&, platform::CollectionViewItem& item, platform::IndexPath p) override;
  void didEndDisplayingItem(platform::CollectionView&, platform::CollectionViewItem& item, platform::IndexPath p) override;
  void willDisplaySupplementaryView(platform::CollectionView&, platform::CollectionReusableView&, const std::string&,
                                    platform::IndexPath) override;
  std::set<platform::IndexPath> shouldSelectItems(platform::CollectionView&, std::set<platform::IndexPath> proposed) override;
  void didSelectItems(platform::CollectionView&, const std::set<platform::IndexPath>&) override;
  void didDeselectItems(platform::CollectionView&, const std::set<platform::IndexPath>&) override;
  void didDoubleClickItem(platform::CollectionView&, platform::IndexPath p) override;
  bool canDragItems(platform::CollectionView&, const std::set<platform::IndexPath>& paths) override;
  std::optional<platform::PasteboardItem> pasteboardItem(platform::CollectionView&, platform::IndexPath p) override;
  QMenu* menuForItem(platform::CollectionView&, platform::IndexPath p) override;
  // --- KyCollectionViewDelegate ---
  bool canItemViewSelectedInIndexPath(platform::IndexPath p) override;
  void copySelectionIndexPathsItems() override {}
  std::optional<std::string> itemFilePathForIndexPath(platform::IndexPath p) override;
  std::optional<KyCollectionItemInfo> itemModelForIndexPath(platform::IndexPath p) override;
  // --- CollectionFlowLayoutDelegate ---
  std::optional<platform::LayoutSize> headerSize(int section) const override;
  std::optional<platform::EdgeInsets> insetForSection(int) const override;

  static constexpr int kItemSizeValue = 106;
  // The videos page's type: always month sections, its own month header, insets and header heights.
  static constexpr int kVideosPageType = 107;
  bool isVideosPage() const { return managerType_ == kVideosPageType; }
  // The city page of places: its files by month, whatever the grids' order setting says.
  static constexpr int kCityPageType = 113;
  bool isCityPage() const { return managerType_ == kCityPageType; }

 private:
  void rebuild(KyImageSetFactory::CalendarKeys keys = {});
  void resetOnMain();
  // After the next paint of the grid: the work held back by updateImageManager() starts.
  void startBackgroundAfterPaint();
  void startHeldBackground();
  // Sends the shown records to the EXIF resolver; the shot-date orders regroup once their dates arrive.
  void resolveShownExif();
  void exifShotDatesArrived();
  // The good images of a section, counted once per grouping (reading grades goes to the tag store per record);
  // updateHeader() counts its section again after grades changed.
  std::uint64_t goodCount(int section);
  KyGridHeaderState headerState(int section);

  KyImageManagerDelegate* delegate_;
  int managerType_;
  KyGridBinders binders_;
  KyCollectionView* collectionView_ = nullptr;
  std::weak_ptr<KyImageItemModelDelegate> itemDelegate_;
  std::optional<std::string> currentDirPath_;
  Records imageModelsArray_;
  std::shared_ptr<KyImageSet> imageModelsSet_;
  std::uint64_t sortType_;
  int showAllSection_ = -1;
  std::map<const KyImageSet*, std::uint64_t> goodCounts_;
  bool isExternalDeviceImageSource_ = false;
  std::shared_ptr<KyShownImagesExifResolver> exifResolver_;  // made on the first folder shown
  // The place searches and the date look-up held back until the grid painted a large folder's first screen.
  bool backgroundHeld_ = false;
  std::vector<std::weak_ptr<KyImageSet>> heldPlaceSets_;  // whose headers were bound meanwhile
  QPointer<QObject> paintWatcher_;                        // on the grid's viewport, owned by it
};
