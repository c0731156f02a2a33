#pragma once
// The merge sheet: the user chooses persons from a grid of person tiles (`KyMergeFaceItemVC`) and either merges
// them into the target person, optionally giving it a name (merge mode), or makes or edits a figure group of them
// (group mode).
//
// The chosen persons (`selectedIndexPaths`, in the order they were chosen) are the truth: a click on a tile
// toggles its person, and the grid's selection is set from the chosen list after every change. The grid's own
// single clicks, keys and deselections are refused; a bulk selection (select-all) of two or more persons beyond the
// chosen ones adds them.
//
// Offer: in merge mode the given list (all chosen), else every person of the client's result but the target, none
// chosen. In group mode every person of the result, plus the members the result no longer holds (so a member is
// never dropped unseen), with the group's members chosen.
//
// Threads: main thread only; the target's avatar is cut on "mergeFigureProcessQueue", the tiles' on
// "mergeItemProcessQueue".
#include <QDialog>
#include <memory>
#include <vector>

#include "Lumarch/Components/FaceCluster/KyFigureModelManager.h"
#include "Lumarch/UserInterface/People/KyMergeFaceItemVC.h"
#include "platform/ui/CollectionView.h"

class QLabel;
class QLineEdit;
class QPushButton;
class KyMergeFaceVC;
class KyXPCConnectionFaceCluster;

namespace platform {
class OperationQueue;
}

// Both answers are optional. The sheet closes itself (accepted after a merge or a saved group, rejected on cancel)
// right after `onCloseMergeFaceVC`.
class KyMergeFaceVCDelegate {
 public:
  virtual ~KyMergeFaceVCDelegate() = default;
  // The persons or the groups changed.
  virtual void onMergedFace() {}
  virtual void onCloseMergeFaceVC(KyMergeFaceVC&) {}
};

class KyMergeFaceVC : public QDialog,
                      private platform::CollectionViewDataSource,
                      private platform::CollectionViewDelegate,
                      private KyMergeFaceItemVCDelegate {
 public:
  enum VCType : unsigned { kMergeType = 0, kGroupType = 1 };

  // An empty sheet in merge mode; reset it before each presentation.
  explicit KyMergeFaceVC(const KyXPCConnectionFaceCluster& client, QWidget* parent = nullptr);
  // A merge sheet reset with `offered` and `target` (resetFigureList).
  KyMergeFaceVC(const KyXPCConnectionFaceCluster& client, KyFigureItems offered,
                std::shared_ptr<KyFigureItemModel> target, QWidget* parent = nullptr);
  ~KyMergeFaceVC() override;

  void setDelegate(KyMergeFaceVCDelegate* delegate) { delegate_ = delegate; }

  // Merge mode: see the class comment for the offer; the name field is emptied, then cleaned up.
  void resetFigureList(KyFigureItems offered, std::shared_ptr<KyFigureItemModel> target);
  // Group mode for a new group: "创建", every person of the result, none chosen.
  void configGroupType();
  // Group mode for `group`'s members: "完成", the members chosen (in member order).
  void configGroupModel(std::shared_ptr<KyFigureGroupModel> group);
  // Chooses the offered persons whose `selected` flag is set and scrolls them into view.
  void configSelectedState();

  // The confirm button: merge or save the group; the sheet stays open when nothing was done.
  void onOk();
  void onCancel();
  // Merges the chosen persons into the target; false when nothing was merged (refused or none chosen).
  bool onMergeFace();
  // Saves the chosen persons as the group's members (a new group is added to the people model); false with none.
  bool onCreateNewGroup();
  // The name field: trimmed of spaces and tabs (unless that leaves nothing), or the target's stored name when
  // empty; editing ends.
  void updateDisplayName();
  // Sets the grid's selection from the chosen persons, enables the confirm button while any is chosen and writes
  // "已选择 %ld 人".
  void updateSelectedCountLabel();

  unsigned vcType() const { return vcType_; }
  const KyFigureItems& figureList() const { return figureList_; }
  const std::shared_ptr<KyFigureItemModel>& avatarModel() const { return avatarModel_; }
  const std::shared_ptr<KyFigureGroupModel>& groupModel() const { return groupModel_; }
  // The chosen items, in the order they were chosen.
  const std::vector<int>& selectedIndexPaths() const { return selectedIndexPaths_; }
  platform::CollectionView& collectionView() { return *collectionView_; }
  KyMergeFaceItemVC* tileAt(int item) const;  // visible tiles only
  QLineEdit& nameField() { return *nameTextField_; }
  QPushButton& okButton() { return *okHoverButton_; }
  QPushButton& cancelButton() { return *cancelButton_; }
  QLabel& countLabel() { return *selectedCountLabel_; }
  QWidget& mergeHeaderBox() { return *mergeHeaderBox_; }
  QWidget& groupHeaderBox() { return *groupHeaderBox_; }
  const KyMergeFaceAvatarView& targetAvatarView() const { return *avatarImageView_; }

  // Tile geometry and the grid's spacing.
  static constexpr int kTileWidth = 92;
  static constexpr int kTileHeight = 118;

 private:
  // platform::CollectionViewDataSource
  int numberOfItemsInSection(platform::CollectionView&, int section) override;
  platform::CollectionViewItem* itemForIndexPath(platform::CollectionView& view, platform::IndexPath p) override;
  // platform::CollectionViewDelegate
  std::set<platform::IndexPath> shouldSelectItems(platform::CollectionView&,
                                                  std::set<platform::IndexPath> proposed) override;
  std::set<platform::IndexPath> shouldDeselectItems(platform::CollectionView&,
                                                    std::set<platform::IndexPath> proposed) override;
  void didSelectItems(platform::CollectionView&, const std::set<platform::IndexPath>& added) override;
  // KyMergeFaceItemVCDelegate
  void onMouseClicked(platform::IndexPath p) override;

  void updateVCType();
  void showTargetAvatar();
  void reloadGrid();
  void close(bool changed);
  static platform::OperationQueue& mergeFigureProcessQueue();

  const KyXPCConnectionFaceCluster& client_;
  KyMergeFaceVCDelegate* delegate_ = nullptr;  // borrowed
  KyFigureItems figureList_;
  std::shared_ptr<KyFigureItemModel> avatarModel_;
  std::shared_ptr<KyFigureGroupModel> groupModel_;
  std::vector<int> selectedIndexPaths_;
  unsigned vcType_ = kMergeType;
  std::shared_ptr<platform::Operation> operation_;  // the target's avatar
  QWidget* mergeHeaderBox_ = nullptr;
  QWidget* groupHeaderBox_ = nullptr;
  KyMergeFaceAvatarView* avatarImageView_ = nullptr;
  QLabel* avatarInfoLabel_ = nullptr;
  QLineEdit* nameTextField_ = nullptr;
  QLabel* groupTitleLabel_ = nullptr;
  platform::CollectionView* collectionView_ = nullptr;
  QLabel* selectedCountLabel_ = nullptr;
  QPushButton* okHoverButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
};
