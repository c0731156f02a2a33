#pragma once
// The grid of duplicate photos the duplicates page shows for a chosen outline row: the photos of a folder pair (one
// section), or, for a folder, one section per folder sharing duplicates with it, groups of more than 30 photos
// folded behind a "more" cell. A header line holds the back button, the folder's name, the photo count and the
// delete-all button. The list changes no file: back, preview and deletions go to its delegate (the page).
//
// Main thread only.
#include <QWidget>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Lumarch/Components/FindDuplicatedFiles/Task/FDFolderModel.h"
#include "Lumarch/UserInterface/Shared/KyBaseImageViewController.h"
#include "Lumarch/UserInterface/Shared/KyImageItemViewController.h"
#include "platform/ui/CollectionView.h"

class KyFixedColumnLayout;
class KyScrollView;
class KyImageItemModel;
class QLabel;
class QPushButton;

class KyFDPhotoVCDelegate {
 public:
  using FileList = FDFolderModel::FileList;
  virtual ~KyFDPhotoVCDelegate() = default;
  virtual void pVCBackButtonClicked() = 0;
  virtual void pvCDeleteAllWithModel(const FDRelateModel& relate) = 0;
  virtual void pvcPreviewPhotoModelWithModel(const std::shared_ptr<KyFileSystemItem>& item, const FileList& models) = 0;
  virtual void pvCDeleteItemsWithModel(const FDRelateModel& relate, const FileList& items) = 0;
};

// The grid whose space key runs a handler (and goes no further).
class KyFDCollectionView : public KyImageCollectionView {
 public:
  explicit KyFDCollectionView(QWidget* parent = nullptr) : KyImageCollectionView(parent) {}
  std::function<void()> spaceHandler;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// A section header with one title.
class KyFDPhotoHeaderView : public platform::CollectionReusableView {
 public:
  explicit KyFDPhotoHeaderView(QWidget* parent = nullptr);
  QLabel* titleLabel() const { return title_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLabel* title_;
};

class KyFDPhotoListViewController : public platform::CollectionViewDataSource,
                                    public KyCollectionViewDelegate,
                                    public KyImageItemViewClickDelegate {
 public:
  using FileList = FDFolderModel::FileList;
  explicit KyFDPhotoListViewController(QWidget* parent = nullptr);
  ~KyFDPhotoListViewController() override;
  QWidget* view() const { return view_; }
  KyFDCollectionView* collectionView() const { return grid_; }
  // Encloses the grid; its overlay scroller is the grid's.
  KyScrollView* scrollView() const { return scrollView_; }
  QLabel* folderNameLabel() const { return folderName_; }
  QLabel* photoCountLabel() const { return photoCount_; }
  void setDelegate(KyFDPhotoVCDelegate* delegate) { delegate_ = delegate; }  // borrowed

  const std::shared_ptr<FDFolderModel>& dataSource() const { return dataSource_; }
  void setDataSource(std::shared_ptr<FDFolderModel> source);
  void reloadDatas();
  void updateItemSize(bool scroll);

  // Selection, deletion, back and preview.
  FileList selectedFileItems() const;
  void updateSelectedInfo();
  void deleteSelectItems();
  void deleteAllClicked();
  void backClicked();
  void showQuickLook();
  void toggleSection(int section);

  // Data source and delegate of the grid.
  int numberOfSections(platform::CollectionView&) override;
  int numberOfItemsInSection(platform::CollectionView&, int section) override;
  platform::CollectionViewItem* itemForIndexPath(platform::CollectionView& view, platform::IndexPath indexPath) override;
  platform::CollectionReusableView* supplementaryView(platform::CollectionView& view, const std::string& kind,
                                                      platform::IndexPath indexPath) override;
  void didSelectItems(platform::CollectionView&, const std::set<platform::IndexPath>& indexPaths) override;
  void didDeselectItems(platform::CollectionView&, const std::set<platform::IndexPath>&) override;
  bool canDragItems(platform::CollectionView&, const std::set<platform::IndexPath>&) override { return true; }
  std::optional<platform::PasteboardItem> pasteboardItem(platform::CollectionView&, platform::IndexPath) override;
  // The application grid's answers: photos only (never the more or collapse cell); Quick Look's files.
  bool canItemViewSelectedInIndexPath(platform::IndexPath indexPath) override;
  void copySelectionIndexPathsItems() override {}
  std::optional<std::string> itemFilePathForIndexPath(platform::IndexPath indexPath) override;
  std::optional<KyCollectionItemInfo> itemModelForIndexPath(platform::IndexPath indexPath) override;
  void doubleClicked(KyImageItemViewController& cell) override;
  void moveTrashClicked(KyImageItemViewController& cell) override;

 private:
  class Answers;
  void refreshHeadInfo();
  void layoutHead();

  QWidget* view_;
  QWidget* head_;
  QWidget* line_;
  QPushButton* back_;
  QLabel* folderName_;
  QLabel* photoCount_;
  QPushButton* deleteAll_;
  KyScrollView* scrollView_;
  KyFDCollectionView* grid_;
  std::shared_ptr<KyFixedColumnLayout> layout_;
  std::unique_ptr<Answers> answers_;
  KyFDPhotoVCDelegate* delegate_ = nullptr;
  std::shared_ptr<FDFolderModel> dataSource_;
  // The cells hold their records weakly: the list keeps them while they are shown.
  std::map<platform::IndexPath, std::shared_ptr<KyImageItemModel>> models_;
};
