#pragma once
// The person page: every image of one person in one grid, under a header strip with the person's editable name,
// the image count, the total size and the grouping choice (shot month, created month, persons on the image).
// Its view lies over the opener's view; the back button (or the last image leaving the person) closes it and
// tells the opener through `onClosed`. Sections, titles and what is left after a command come from
// `KyPersonPageModel`; the trash rule and moves come from `lumarch_people`.
//
// The image cell (`KyFaceClusterCVItem`) is the shared grid cell without the daily-count label, whose trash entry
// is offered only once analysis is done; the page adds "设为封面照片", "移动到其他人物" and "从此人物中移除" to the
// cell's menu.
//
// The name is committed by Return or the end of editing: an empty field takes the name away, blanks around a name
// are trimmed (spaces and tabs), and blanks alone bring the stored name back. While analysis runs a click on the
// name says so in a toast. A double click on the header opens the person in a viewer.
//
// Threads: main thread only.
#include <functional>
#include <memory>
#include <string>

#include "Lumarch/Components/FaceCluster/KyFaceClusterUtils.h"
#include "Lumarch/Components/People/KyPersonPageModel.h"
#include "Lumarch/UserInterface/Shared/KyBaseImageViewController.h"
#include "Lumarch/UserInterface/Shared/KyWindowOpeners.h"

class KyXPCConnectionFaceCluster;
class KyFigureSelectVC;

namespace platform {
class OperationQueue;
}
class KyTextField;
class KyTrackingView;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class KyFaceClusterPersonImagesVC : public KyBaseImageViewController, public KyEmbeddedImagesPage {
 public:
  // Puts this page behind KyWindowOpeners::makePersonPage (over the shared face-service connection), for the
  // pages that open a person they found.
  static void registerOpeners();
  // `parent`: the opener's view, which the page's view covers (null: a free-standing view).
  KyFaceClusterPersonImagesVC(std::shared_ptr<KyXPCConnectionFaceCluster> client, QWidget* parent);
  ~KyFaceClusterPersonImagesVC() override;

  void updatePersonImages(const KyPersonImages& images);
  // Opened from a group photo or a figure group: the key-photo entry is not offered.
  void settingForbidenChangeFace();
  // Shows `images` in `page` laid over `over` without the key-photo entry, as a figure group, a group photo or
  // another person opens a person: the page is made on first use (telling `onClosed` when it closes) and reused.
  static void showOver(std::shared_ptr<KyFaceClusterPersonImagesVC>& page,
                       std::shared_ptr<KyXPCConnectionFaceCluster> client, QWidget* over,
                       const KyPersonImages& images, std::function<void()> onClosed);
  bool forbidenChangeFace() const { return forbidenChangeFace_; }
  // Closes the page (the toolbar's back button): the opener hears it first.
  void onGoBack();
  std::function<void()> onClosed;

  // Commands on the grid's selection.
  void onDeleteSelectedImageToTrash() override;
  void onCopySelectedImage();
  void onCompressSelectedImage();
  void onMoveToOtherFigureList();
  void onRemoveFromFigureList();
  void onSetImageKeyPhoto(const std::shared_ptr<KyImageItemModel>& model);
  // A new grouping by its title.
  void selectSortType(const std::string& title);
  // Refreshes the name field's editability from the analysis state.
  void updateRenameLabelState();
  // Fits the name field to its text (a fixed width when empty).
  void updateNameTextFrame();

  // The persons who show on this person's images (asked again on every new image list), as the last section.
  void setRelatedPersons(std::vector<KyFaceLabelItem> persons);
  const std::vector<KyFaceLabelItem>& relatedPersons() const { return related_; }
  // Opens the person page of a related person over this one (its key photo is not changed there).
  void openRelatedPerson(std::int32_t label);
  bool childShown() const;
  // The person's representative image in a viewer window browsing all of the person's images (what a double
  // click on the header does).
  void openRepresentativeImage();
  // Tells the main window what is selected ("Ky_UpdateImagesSelectedNotification"): the count, the total size,
  // the selected images and, for one, that image.
  void collectionViewSelectionChanged();

  KyPersonPageModel& pageModel() { return model_; }
  QLineEdit& nameField();
  QLabel& countLabel() { return *count_; }
  QLabel& sizeLabel() { return *size_; }
  QComboBox& sortButton() { return *sort_; }

 protected:
  void loadView() override;

 private:
  class Grid;
  friend class Grid;
  KyPersonImages selectedImages() const;
  void updatePersonImagesHeader();
  void commitDisplayName();
  void afterImagesLeft(const KyPersonImages& gone);
  void setupRelatePersonData();

  std::shared_ptr<KyXPCConnectionFaceCluster> client_;
  QWidget* parent_;
  KyPersonPageModel model_;
  std::shared_ptr<Grid> grid_;  // data source, delegate and the records' delegate
  bool forbidenChangeFace_ = false;
  KyTextField* name_ = nullptr;
  QPushButton* alertButton_ = nullptr;  // over the name field while renaming is not allowed
  KyTrackingView* trackingView_ = nullptr;  // the header strip
  std::string storedName_;  // the person's display name as stored, "" for none
  bool committingName_ = false;
  QLabel* count_ = nullptr;
  QLabel* size_ = nullptr;
  QComboBox* sort_ = nullptr;
  KyFigureSelectVC* figureVC_ = nullptr;  // the open move sheet, a child of the view
  std::int64_t stateToken_ = 0;
  std::vector<KyFaceLabelItem> related_;
  std::uint64_t relatedQuery_ = 0;
  std::unique_ptr<platform::OperationQueue> avatarQueue_;  // avatars of the related persons
  std::shared_ptr<KyFaceClusterPersonImagesVC> nested_;    // a related person's page, made on first use
};
