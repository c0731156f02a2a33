#pragma once
// The group-photo result page: the images on which all persons of a query appear together. A header with the
// query's editable title, the image count, "保存到精选集" (save the images as a memory album) and the sort button
// whose bubble menu regroups by "合照人数", "创建时间" or "拍摄时间"; below, the grid: the queried persons as small
// round avatars (double click opens that person's images), then one titled section per group of images. A query
// without images shows a no-result picture, a text and "重新查找" instead.
//
// The page lies over the page that opened it (the group-photo list, a group query page, a figure group) and removes
// itself on back or search again: its view is hidden and `onRemoved` told; the opener frees it later. When it lies
// on a group query page (`closeParent` set), back may close that page too. What the user does with the selection
// (open, copy, drag, compress, trash, grade, slide show, select all) is carried out here too.
//
// Threads: main thread only; the face client is asked synchronously (its in-memory result).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/People/KyGroupPhotoResultModel.h"
#include "Lumarch/UserInterface/Shared/KyBaseImageViewController.h"

class KyFaceClusterPersonImagesVC;
class KyFaceGroupItem;
class KyPopUpMenuController;
class KyXPCConnectionFaceCluster;
class QLabel;
class QLineEdit;
class QPushButton;

namespace platform {
class OperationQueue;
}

// Told after the result page went back or closed itself for a new query. Both optional.
class KyFaceGroupQueryResultVCDelegate {
 public:
  virtual ~KyFaceGroupQueryResultVCDelegate() = default;
  virtual void onBackFromResultList() {}
  virtual void onSearchAgainGroup() {}
};

class KyFaceGroupQueryResultVC : public KyBaseImageViewController {
 public:
  // `parent`: the opener's view, which the page covers (null: a free-standing view).
  KyFaceGroupQueryResultVC(std::shared_ptr<KyXPCConnectionFaceCluster> client, QWidget* parent,
                           std::vector<std::int64_t> labels, KyPersonImages images);
  KyFaceGroupQueryResultVC(std::shared_ptr<KyXPCConnectionFaceCluster> client, QWidget* parent,
                           const KyFaceGroupItem& item);
  ~KyFaceGroupQueryResultVC() override;

  // Takes the item's images, labels and title (no reload).
  void updateItemModel(const KyFaceGroupItem& item);
  void setQrvcDelegate(KyFaceGroupQueryResultVCDelegate* d) { qrvcDelegate_ = d; }  // borrowed
  void setOpenFromGroupList(bool v) { openFromGroupList_ = v; }
  void setQueryFromGroupList(bool v) { queryFromGroupList_ = v; }
  bool openFromGroupList() const { return openFromGroupList_; }
  // Closes the group query page beneath (set by a query page that lays the result on itself).
  std::function<void()> closeParent;
  // The page removed itself (its view is hidden); the opener may free it on a later turn.
  std::function<void()> onRemoved;

  void viewWillAppear() override;
  void viewWillDisappear() override;

  // Navigation.
  void onGoBackButtonClicked();
  void onSearchAgainButtonClicked();
  void onGoBack();  // the toolbar's back button
  void updateToolbarTitle(bool hasBackButton);

  // Header.
  void onSortedTypeButtonClicked();
  void onMenuItemViewClicked(const std::string& title);
  void onKyPopUpMenuWillClose();
  bool sortMenuOpen() const { return popUpMenu_ != nullptr; }
  KyPopUpMenuController* sortMenu() const { return popUpMenu_.get(); }
  void onEditGroupTitle();
  void updateGroupTitle();

  // Selection commands.
  void collectionViewSelectionChanged();
  void onCopySelectedImage();
  void onCompressSelectedImage();
  void deleteSelectedImages() { onDeleteSelectedImageToTrash(); }
  void onDeleteSelectedImageToTrash();
  void selectAllImages();
  void showQuickLookView();
  void onSlideShowSelectedImages();
  void onClickSaveToAlbumButton();
  // The file URLs a drag of the selection carries.
  std::vector<std::string> selectionFileURLs() const;

  // A person's images over this page; nothing for none.
  void showPersonImageList(const KyPersonImages& images);
  void onBackFromePersonImages();
  // The analysis result changed: the query runs again.
  void faceClusterResultChanged();

  const KyGroupPhotoResultModel& model() const { return model_; }
  std::vector<KyIndexPath> selectedPaths() const;
  QLineEdit& titleField() { return *title_; }
  QLabel& imageCountLabel() { return *count_; }
  QPushButton& saveButton() { return *save_; }
  QPushButton& sortTypeButton() { return *sort_; }
  QPushButton& searchAgainButton() { return *searchAgain_; }
  QLabel& placeHolderLabel() { return *placeholder_; }
  QLabel& noResultImage() { return *noResult_; }
  std::shared_ptr<KyFaceClusterPersonImagesVC> personImagesVC() const { return personImagesVC_; }

 protected:
  void loadView() override;

 private:
  class Grid;
  friend class Grid;
  void init();
  void updateSortTypeButtonContent(bool open);
  void updateControls();
  void removeFromParent();
  void reloadGrid();
  // The no-result texts' colours for the appearance (dark or light).
  void themeChanged(bool dark);
  void observe(bool on);

  std::shared_ptr<KyXPCConnectionFaceCluster> client_;
  QWidget* parent_;
  KyGroupPhotoResultModel model_;
  std::shared_ptr<Grid> grid_;  // data source, delegate, the records' and the menu's delegate
  KyFaceGroupQueryResultVCDelegate* qrvcDelegate_ = nullptr;
  bool openFromGroupList_ = false;
  bool queryFromGroupList_ = false;
  bool observing_ = false;
  std::unique_ptr<KyPopUpMenuController> popUpMenu_;
  std::shared_ptr<KyFaceClusterPersonImagesVC> personImagesVC_;
  std::unique_ptr<platform::OperationQueue> avatarQueue_;
  int selectionToken_ = 0;
  QWidget* header_ = nullptr;
  QLineEdit* title_ = nullptr;
  QLabel* count_ = nullptr;
  QPushButton* back_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* sort_ = nullptr;
  QPushButton* searchAgain_ = nullptr;
  QLabel* placeholder_ = nullptr;
  QLabel* noResult_ = nullptr;
};
