#pragma once
// What the grade pages and the clean-up pages share: the page's grid (a KyImageCollectionView with the fixed-column
// layout, columns from the thumbnails-per-row setting), the records' delegate (open, copy, compress, trash and
// grade of the selection), the selection broadcast, the toolbar's select button, dragging files out, Quick Look,
// the appearance and the column update that keeps a selected (else a visible) item in view.
//
// A subclass gives the records (recordAt, allRecords), its cells and headers, and its own loading. Pages are
// made shared (create()) because records hold them weakly as their delegate. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/GridLayout/KyGridGeometry.h"
#include "Lumarch/UserInterface/Shared/KyBaseImageViewController.h"
#include "Lumarch/UserInterface/Shared/KyImageItemViewController.h"
#include "Lumarch/UserInterface/Shared/KyTidyCollectionViewItem.h"
#include "Lumarch/UserInterface/Shared/KyToolbarTitle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/KyCollectionView.h"

class KyFixedColumnLayout;
class QProgressBar;

class KyOrganisingGridPage : public KyBaseImageViewController,
                             public platform::CollectionViewDataSource,
                             public KyCollectionViewDelegate,
                             public KyGridLayoutDelegate,
                             public KyImageItemModelDelegate,
                             public KyToolbarTitleDelegate,
                             public KyImageItemViewControllerDelegate,
                             public KyImageTidyCollectionViewItemDelegate {
 public:
  using Record = std::shared_ptr<KyImageItemModel>;
  using Records = std::vector<Record>;
  using Path = platform::IndexPath;

  ~KyOrganisingGridPage() override;

  // --- content (subclass) ---
  virtual Record recordAt(Path p) const = 0;
  virtual Records allRecords() const = 0;
  // "image" or "video" for the selection broadcast.
  virtual std::string selectedType() const { return "image"; }

  // --- selection ---
  Records selectedRecords() const;
  std::size_t selectedCount() const;
  void selectAllImages();
  void deselectAll();
  void updateSelectedInfo();
  std::optional<bool> toggleSelectAll() override;
  std::optional<bool> isSelectAll() override;
  virtual std::size_t totalCount() const { return allRecords().size(); }

  // --- commands shared by every page ---
  void onOpenImageWithModel(const Record& model) override;
  void onImageSelected(bool, std::int64_t) override {}
  void onCopySelectedImage() override;
  void onCopySelectDaysImage() override {}
  void onCompressSelectedImage() override;
  void onImageRename(const Record& model, const std::filesystem::path& newPath) override;
  void updateImageModelGrade(const Record& model) override;
  void updateSelfImageModelGrade(const Record& model) override;
  void showQuickLookView();
  std::optional<std::vector<std::string>> getCollectionViewSelectedItemModels() override;

  // --- grid answers ---
  bool canItemViewSelectedInIndexPath(Path p) override;
  void copySelectionIndexPathsItems() override { onCopySelectedImage(); }
  std::optional<std::string> itemFilePathForIndexPath(Path p) override;
  std::optional<KyCollectionItemInfo> itemModelForIndexPath(Path p) override;
  bool canDragItems(platform::CollectionView&, const std::set<Path>&) override { return true; }
  std::optional<platform::PasteboardItem> pasteboardItem(platform::CollectionView&, Path p) override;
  std::set<Path> shouldSelectItems(platform::CollectionView&, std::set<Path> proposed) override;
  void didDeselectItems(platform::CollectionView&, const std::set<Path>&) override;
  QMenu* menuForItem(platform::CollectionView& view, Path p) override;

  // --- look ---
  // Columns from the setting; with `keepAnchor` a selected (else a visible) item stays in view.
  void updateItemSize(bool keepAnchor);
  virtual void themeChanged(bool dark);
  KyFixedColumnLayout& layout() { return *layout_; }
  QProgressBar* progressIndicator() const { return spinner_; }
  void setSpinning(bool on);
  bool isSpinning() const;
  // Every visible cell refreshes its grade tags.
  void refreshVisibleTags();

 protected:
  KyOrganisingGridPage();
  // Builds the view: the grid (and a spinner under the toolbar strip). `hwDiff`: points added to each cell's
  // square height.
  void buildGrid(QWidget* parent, double hwDiff);
  // The page as the records' delegate.
  std::weak_ptr<KyImageItemModelDelegate> recordDelegate();
  std::weak_ptr<KyToolbarTitleDelegate> titleDelegate();
  // Grade writes of the clean-up pages: the selection (or the record alone) takes the record's grade.
  virtual void afterGrade() {}
  void observe(const char* name, std::function<void()> handler);
  void postTitle(const std::shared_ptr<KyToolbarTitle>& title);

  std::shared_ptr<KyFixedColumnLayout> layout_;
  QProgressBar* spinner_ = nullptr;  // child of the view, owned by Qt
  std::vector<platform::NotificationCenter::Token> tokens_;
  int selectionObserver_ = -1;
};
