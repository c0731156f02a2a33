#pragma once
// The figure-group page: one named group of persons, laid over the people page's grid. From top to bottom: the
// group's name (editable, trimmed of spaces and tabs), the member and photo counts; then one grid with the members
// (an add item, the avatars, a more or collapse item past fifteen), every image of every member once, the related
// group photos (pooled images with two or more faces) and the related persons (persons on the pooled images who
// are not members, with a command that adds them). Hovering a named member shows its name in a bubble.
//
// Double-clicking a member or a related person opens the person page over this page; a click on the related group
// photos opens a group-photo result page over it (or hands them to `openGroupPhotos` when the owner sets it). The toolbar's back button removes the page; `onGroupVCDisappear`
// tells the opener.
//
// Sections, counts, layout and the commands' logic come from `KyFigureGroupPageModel`.
//
// Threads: main thread only. The related-persons query runs on the face-query queue and answers on the main thread.
#include <functional>
#include <memory>

#include "Lumarch/Components/FaceCluster/KyFaceGroupManager.h"
#include "Lumarch/Components/People/KyFigureGroupPageModel.h"
#include "Lumarch/UserInterface/Shared/KyBaseImageViewController.h"

class KyFaceClusterPersonImagesVC;
class KyFaceGroupQueryResultVC;
class KyFigureItemNameBubble;
class KyMergeFaceVC;
class KyTextField;
class KyXPCConnectionFaceCluster;
class QLabel;

namespace platform {
class OperationQueue;
}

class KyFigureGroupVC : public KyBaseImageViewController {
 public:
  // `parent`: the opener's view, which the page's view covers.
  KyFigureGroupVC(std::shared_ptr<KyXPCConnectionFaceCluster> client, QWidget* parent);
  ~KyFigureGroupVC() override;

  // Shows a group (the page is made once and reused for every group).
  void updateGroupModel(const std::shared_ptr<KyFigureGroupModel>& group);
  // The toolbar's back button: clears the selection and removes the page's view.
  void onGoBack();
  std::function<void()> onGroupVCDisappear;
  std::function<void(std::shared_ptr<KyFaceGroupItem>)> openGroupPhotos;

  // Grid commands (the items' and the records' requests).
  void onMouseClicked(platform::IndexPath p);
  void onMouseDoubleClicked(platform::IndexPath p);
  void onMouseHover(bool entered, platform::IndexPath p, const QRect& avatarInGrid);
  void onShowFigureDetails(platform::IndexPath p);
  void onRemoveFigureItem(platform::IndexPath p);
  void onCreateNewGroup(platform::IndexPath p);  // adds the related person at `p` to the group
  void onSetImageKeyPhoto(const std::shared_ptr<KyImageItemModel>& model);
  void onDeleteSelectedImageToTrash();
  void onCopySelectedImage();
  // The main window's select-all and delete: to the page shown over this one, else to this page's images.
  void selectAllImages();
  void deleteSelectedImages();
  void collectionViewSelectionChanged();
  void onUpdatedAllFigureItems();
  void showAddMemberView();
  void showPersonImageList(const KyPersonImages& images);
  void setRelatePeopleForTesting(KyFigureItems persons);

  void showBubbleDisplayName(const std::string& name, const QRect& avatarInGrid);
  void closeBubbleDisplayName();

  KyFigureGroupPageModel& pageModel() { return model_; }
  KyTextField& groupNameTextField() { return *name_; }
  QLabel& figureCountLabel() { return *figureCount_; }
  QLabel& imageCountLabel() { return *imageCount_; }
  QWidget& noFiguresBox() { return *noFigures_; }
  KyFigureItemNameBubble* nameBubble() const { return nameBubble_.get(); }
  KyMergeFaceVC* addMemberVC() const { return addMemberVC_; }
  KyFaceClusterPersonImagesVC* personImagesVC() const { return personImagesVC_.get(); }
  KyFaceGroupQueryResultVC* groupImagesVC() const { return groupImagesVC_.get(); }
  bool childShown() const;

 protected:
  void loadView() override;

 private:
  class Grid;
  friend class Grid;
  void updatePersonImagesHeader();
  void updateNameTextFrame();
  void updateDisplayName();
  void updateRelatePeople();
  void postToolbarTitle();
  void backFromChild();
  void reloadGrid();
  KyPersonImages selectedImages() const;

  std::shared_ptr<KyXPCConnectionFaceCluster> client_;
  QWidget* parent_;
  KyFigureGroupPageModel model_;
  std::shared_ptr<Grid> grid_;
  KyTextField* name_ = nullptr;
  QLabel* figureCount_ = nullptr;
  QLabel* imageCount_ = nullptr;
  QWidget* noFigures_ = nullptr;
  std::shared_ptr<KyFaceClusterPersonImagesVC> personImagesVC_;
  std::shared_ptr<KyFaceGroupQueryResultVC> groupImagesVC_;  // the last group-photo page opened here
  std::unique_ptr<KyFigureItemNameBubble> nameBubble_;
  KyMergeFaceVC* addMemberVC_ = nullptr;  // a child of the view while open
  std::unique_ptr<platform::OperationQueue> avatarQueue_;
  std::uint64_t relatedQuery_ = 0;
};
