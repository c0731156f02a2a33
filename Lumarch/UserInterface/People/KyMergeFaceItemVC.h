#pragma once
// The small person tile of the merge and person selection sheets (and of any grid of persons that shows them as
// avatars): a rounded avatar, the person's stored display name and a selection mark. Its item type chooses the
// look: 0 a person with name and mark, 1 an avatar-only person (hover, double click and menu active), 2 the
// add-member box ("+"), 3 the more box (a text such as "全部").
//
// The figure-group page's member row uses types 1 to 3 in square cells: without a name line the avatar or box
// fills the cell less its margins.
//
// Clicks are reported to the delegate and then left to the grid (the event goes on to the collection view), so the
// page decides whether its own selection or the tile's report counts.
//
// Threads: main thread only; avatars are cut by `KyFigureAvatarOperation` on the class-wide queue
// "mergeItemProcessQueue" and set on the main thread.
#include <cstdint>
#include <memory>
#include <string>

#include <QRect>

#include "Lumarch/UserInterface/AsyncImageView/KyAsyncImageView.h"
#include "platform/ui/CollectionView.h"

class KyFigureItemModel;
class QFrame;
class QLabel;
class QMenu;

namespace platform {
class Operation;
class OperationQueue;
}  // namespace platform

// The tile's avatar: the async image view's picture clipped to a rounded rectangle, with the border drawn along
// the rounded edge.
class KyMergeFaceAvatarView : public KyAsyncImageView {
 public:
  explicit KyMergeFaceAvatarView(QWidget* parent = nullptr);
  // A picture that is not a person's face ("newphotos"), shown without the avatar background.
  void setPlainImage(const QImage& image);
  // The border along the rounded edge; width 0 for none.
  void setBorder(double width, const QColor& color);
  double border() const { return borderWidth_; }
  QColor borderColour() const { return borderColor_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage plain_;
  double borderWidth_ = 0;
  QColor borderColor_ = Qt::transparent;
  QPixmap scaled_;
  qint64 scaledKey_ = 0;
};

// Every answer is optional: the defaults do nothing.
class KyMergeFaceItemVCDelegate {
 public:
  virtual ~KyMergeFaceItemVCDelegate() = default;
  virtual void onMouseClicked(platform::IndexPath) {}
  virtual void onMouseDoubleClicked(platform::IndexPath) {}
  // `itemFrame`: the avatar's rectangle in the collection view's viewport.
  virtual void onMouseHover(bool /*entered*/, platform::IndexPath, const QRect& /*itemFrame*/) {}
  virtual void onShowFigureDetails(platform::IndexPath) {}
  virtual void onRemoveFigureItem(platform::IndexPath) {}
};

class KyMergeFaceItemVC : public platform::CollectionViewItem {
 public:
  static constexpr const char* kIdentifier = "KyMergeFaceItemVC";
  enum ItemType : unsigned { kPersonTile = 0, kAvatarTile = 1, kAddMemberBox = 2, kMoreBox = 3 };
  // Tile geometry: the avatar is a square of the tile's width less the margins; the name sits under it.
  static constexpr int kMargin = 6;
  static constexpr int kNameHeight = 20;
  static constexpr int kMarkSide = 18;
  static constexpr double kAvatarCornerRadius = 6.0;

  KyMergeFaceItemVC();
  ~KyMergeFaceItemVC() override;

  // The "newphotos" picture (a person without a face of their own): the application's image of that name, else
  // a drawn head and shoulders with a plus.
  static QImage newPhotosImage();
  // The queue of every tile's avatar operation: user-interactive, as wide as the processor count.
  static platform::OperationQueue& mergeItemProcessQueue();

  // Cancels the avatar in flight and shows `model`: its cached face, else a cut queued on the tiles' queue, or
  // the "newphotos" picture for a person without avatar image; the name is the one stored for its label, hidden
  // when there is none.
  void setFigureItemModel(std::shared_ptr<KyFigureItemModel> model);
  const std::shared_ptr<KyFigureItemModel>& model() const { return model_; }
  void resetItemType(unsigned type);
  unsigned itemType() const { return itemType_; }
  // A non-empty text becomes the more box's text.
  void resetMoreLabel(const std::string& text);
  void setIndexPath(platform::IndexPath indexPath) { indexPath_ = indexPath; }
  platform::IndexPath itemIndexPath() const { return indexPath_; }
  void setDelegate(KyMergeFaceItemVCDelegate* delegate) { delegate_ = delegate; }

  // The grid's selection (and the sheets' chosen state): border and mark.
  void setSelected(bool selected) override;
  void setHighlightState(bool highlightForSelection);
  // Makes the avatar (and the add box) round from now on: corner radius half the width. Person avatars are
  // otherwise rounded by 6 points, the boxes by 2.
  void updateCellCornerUI();
  // YES: a 2-point border in (0, 144, 255) round the avatar and the mark "face_item_selected"; NO: no border,
  // the mark "face_item_select".
  void updateSelectedInfo(bool selected);
  // The avatar's frame in the collection view's viewport (the tile's own coordinates outside a grid).
  QRect itemFrameInWindow() const;
  // The menu of an avatar-only tile ("查看人物", "移出分组"); null for the other types. Owned by the tile.
  QMenu* menu();

  void prepareForReuse() override;

  // What the tile shows (read by the sheets and the tests).
  bool avatarShown() const;
  bool nameShown() const;
  bool markShown() const;
  bool addMemberBoxShown() const;
  bool moreBoxShown() const;
  bool hovered() const { return hovered_; }
  bool avatarPending() const { return operation_ != nullptr; }
  QString nameText() const;
  QString moreText() const;
  QString markImageName() const { return markName_; }
  const KyMergeFaceAvatarView& avatarImageView() const { return *avatarImageView_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void updateItemLayout();
  void layoutSubviews();
  void updateToolTip();
  void applyCornerRadius();
  void cancelOperation();
  void onHover(bool entered);

  KyMergeFaceAvatarView* avatarImageView_ = nullptr;  // children, owned by Qt
  QLabel* selectedStateImage_ = nullptr;
  QLabel* nameLabel_ = nullptr;
  QFrame* addMemberBox_ = nullptr;
  QFrame* memberMoreBox_ = nullptr;
  QLabel* memberMoreLabel_ = nullptr;
  std::shared_ptr<KyFigureItemModel> model_;
  std::shared_ptr<platform::Operation> operation_;
  std::unique_ptr<QMenu> menu_;
  platform::IndexPath indexPath_;
  KyMergeFaceItemVCDelegate* delegate_ = nullptr;  // borrowed
  unsigned itemType_ = kPersonTile;
  bool chosen_ = false;
  bool hovered_ = false;
  bool round_ = false;  // updateCellCornerUI: round avatars
  QString markName_ = "face_item_select";
};
