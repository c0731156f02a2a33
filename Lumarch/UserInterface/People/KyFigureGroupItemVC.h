#pragma once
// The figure-group tile of the people page: the first four (fewer than five persons) or nine persons of the group
// as avatars, a translucent overlay with the number of persons beyond nine, and the group's name, editable in
// place (stored exactly as typed). Its context menu opens the group, asks to add a person or asks to remove the
// group. Once ever, the tile over the second group asks the page to point out the automatically formed circle.
//
// Avatars missing from their records are cut by operations on the shared queue "figureGroupProcessQueue"; reuse
// and every new group cancel the pending ones, so a late avatar never lands on a tile showing another group.
//
// Threads: main thread only (the operations hand their images back on the main thread).
#include <memory>
#include <vector>

#include "Lumarch/Components/FaceCluster/KyFigureModelManager.h"
#include "Lumarch/Components/People/KyFigureGroupPageModel.h"
#include "platform/ui/CollectionView.h"

class KyAsyncImageView;
class KyTextField;
class QLabel;
class QMenu;
class QFrame;

namespace platform {
class Operation;
class OperationQueue;
}  // namespace platform

class KyFigureGroupItemVCDelegate {
 public:
  virtual ~KyFigureGroupItemVCDelegate() = default;
  virtual void onOpenGroupModel(const std::shared_ptr<KyFigureGroupModel>& group) = 0;
  virtual void onNeedAddFigureItem(const std::shared_ptr<KyFigureGroupModel>& group) = 0;
  virtual void onRemoveGroupModel(const std::shared_ptr<KyFigureGroupModel>& group) = 0;
  // `itemInGrid`: the tile's avatar box in the grid's coordinates.
  virtual void onShowSmartCircleBubble(const std::shared_ptr<KyFigureGroupModel>& group, const QRect& itemInGrid) = 0;
  virtual bool invalidMenuItem() = 0;  // true while the menu's commands must be disabled
};

class KyFigureGroupItemVC : public platform::CollectionViewItem {
 public:
  static constexpr const char* kIdentifier = "KyFigureGroupItemVC";
  static platform::OperationQueue& processQueue();  // "figureGroupProcessQueue", for the whole process

  KyFigureGroupItemVC();
  ~KyFigureGroupItemVC() override;

  void configDelegate(KyFigureGroupItemVCDelegate* delegate) { delegate_ = delegate; }  // borrowed: the page
  void updateFigureGroupModel(const std::shared_ptr<KyFigureGroupModel>& group, platform::IndexPath indexPath);
  const std::shared_ptr<KyFigureGroupModel>& groupModel() const { return groupModel_; }
  void prepareForReuse() override;
  // The context menu (open, add a person, remove the group); every entry disabled while the delegate says so.
  QMenu* menu();
  // The avatar box in the grid's coordinates (both boxes share one place).
  QRect itemFrameInGrid() const;

  bool nineBoxShown() const;
  const std::vector<KyAsyncImageView*>& avatarViews() const { return avatarViews_; }
  QLabel& figureCountLabel() { return *figureCountLabel_; }
  QWidget& moreBox() { return *moreBox_; }
  KyTextField& nameTextField() { return *nameTextField_; }
  std::size_t pendingOperations() const { return operations_.size(); }

 private:
  void cancelOperations();
  void checkNeedShowSmartCircleBubble(platform::IndexPath indexPath);
  void resetAvatarViews(const std::vector<KyAsyncImageView*>& views);

  KyTextField* nameTextField_ = nullptr;
  QFrame* fourBox_ = nullptr;
  QFrame* nineBox_ = nullptr;
  QWidget* moreBox_ = nullptr;
  QLabel* figureCountLabel_ = nullptr;
  std::vector<KyAsyncImageView*> fourViews_, nineViews_;
  std::shared_ptr<KyFigureGroupModel> groupModel_;
  std::vector<KyAsyncImageView*> avatarViews_;
  KyFigureGroupItemVCDelegate* delegate_ = nullptr;
  std::vector<std::shared_ptr<platform::Operation>> operations_;
  std::unique_ptr<QMenu> menu_;
};
