#pragma once
// A person tile of the people page: a rounded avatar, the person's name (editable once the analysis is done), the
// number of images and a pin button (always shown on a top person, on the others while the pointer is over a
// finished page's tile). In the page's choosing mode (`showCheckBox`) a check box over the avatar's corner takes
// the place of name and count, and it is checked exactly while the tile is selected. A selected tile frames its
// avatar. Hovering a tile that does not show the person's stored name whole (choosing mode, a name wider than
// its field, or no name shown while the analysis runs) shows the name in a `KyFigureItemPopover` under the
// avatar; an unnamed person has no bubble, nor does a name being typed.
//
// Besides a person (`bind`) the tile has two more forms: the single-image form (`setImageModel`: a person shown
// by one of their images and a given image count, no pin, the name read-only) and the "new" form
// (`updateNewFigureVC`: the "newphotos" picture, no count, nobody's name).
//
// The tile decides nothing about the model: renames and pins go back to the page through the callbacks it is
// bound with; a reused tile drops its person and callbacks first (prepareForReuse).
// Threads: main thread only; the avatar is cut on the page's "figureProcessQueue".
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QImage>

#include "platform/ui/CollectionView.h"

class KyFigureItemModel;
class KyFigureItemPopover;
class KyImageItemModel;
class QLabel;
class QLineEdit;
class QPropertyAnimation;
class QPushButton;

namespace platform {
class Operation;
class OperationQueue;
}  // namespace platform

class KyFigureItemVC : public platform::CollectionViewItem {
 public:
  using Rename = std::function<void(std::int32_t label, const std::string& name)>;
  // `pin`: the new top state of the selected persons with this one.
  using TogglePin = std::function<void(bool pin)>;

  // The collection item's highlight states; the tile frames its avatar for kHighlightForSelection.
  enum HighlightState : int {
    kHighlightNone = 0,
    kHighlightForSelection = 1,
    kHighlightForDeselection = 2,
    kHighlightAsDropTarget = 3,
  };

  KyFigureItemVC();
  ~KyFigureItemVC() override;

  // Shows `person`; `editable`: the name may be edited (analysis done). The avatar is cut on `queue`, which must
  // outlive the tile's binding (the page cancels it before it goes).
  void bind(const std::shared_ptr<KyFigureItemModel>& person, bool editable, platform::OperationQueue& queue,
            Rename onRename);
  // The single-image form: the person of `model`'s face with `totalImageCount` images ("%ld张"). The pin is
  // hidden; the avatar is the face's cached crop, else a crop cut on `queue` (a late crop of an earlier image
  // never lands on the reused tile); the name is the one stored for `figureLabel`, or the placeholder, and is not
  // edited here.
  void setImageModel(const std::shared_ptr<KyImageItemModel>& model, std::int64_t totalImageCount,
                     platform::OperationQueue& queue);
  const std::shared_ptr<KyImageItemModel>& imageModel() const { return imageModel_; }
  // The person label of the single-image form's image: its face record's label at the image's face index;
  // nothing without an image, a face record or a label at that index.
  std::optional<std::int32_t> figureLabel() const;
  // The "new" form: no avatar operation, no count, no person (nor name, nor pin), the "newphotos" picture.
  void updateNewFigureVC();
  // The analysis started or ended: the name shows in every state and is editable only while it is done.
  void setNameEditable(bool editable);
  // Told of a click on the name while it cannot be edited (the page explains why).
  void setRefusedHandler(std::function<void()> refused);
  // `isDone`: whether the page considers the analysis finished, asked at each hover.
  void bindPin(bool isTop, std::function<bool()> isDone, TogglePin onToggle);
  QPushButton* pinButton() const { return pin_; }

  // Choosing mode: YES hides name and count and shows the check box (checked when the tile is selected); NO
  // hides the check box and brings name and count back. Default NO.
  bool showCheckBox() const { return showCheckBox_; }
  void setShowCheckBox(bool on);
  // The avatar's selection frame (width 2, red 0, green 144, blue 255) and, in choosing mode, the check mark.
  void updateSelectedInfo(bool selected);
  void setSelected(bool selected) override;
  // Redraws, then frames the avatar while highlighted for selection or selected.
  void setHighlightState(int state);
  void prepareForReuse() override;

  // The avatar's height in points: the people page's insertion bar between tiles is as high.
  std::int64_t avatarViewHeight() const;
  // Slides `view` down into its place from the pin button's height above it, in 0.2 s, easing out; the
  // animation runs at once and deletes itself when it ends (null for no view).
  QPropertyAnimation* popDownAnimation(QWidget* view) const;

  QLabel* avatarView() const { return avatar_; }
  QLabel* checkBox() const { return checkBox_; }
  QLineEdit* nameLabel() const { return name_; }
  QLabel* countLabel() const { return count_; }
  // The name bubble while it is shown, else null.
  KyFigureItemPopover* popover() const;

  // The check box's images, "backup_cb_on" and "backup_cb_off": the application's image of that name when the
  // resources hold one, else a drawn box (a blue square with a white tick, or an empty white square).
  static QImage checkImage(bool on);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  class Mask;
  // The name stored for the person or image shown; empty when none is stored or nobody is shown.
  std::string storedName() const;
  // The stored name when the tile does not show it whole, else nothing: what the bubble would show.
  std::string hiddenName() const;
  // Cancels the avatar in flight and clears the avatar; then queues a crop of `model`'s face on `queue`.
  void queueAvatar(const std::shared_ptr<KyImageItemModel>& model, platform::OperationQueue& queue);
  void cancelAvatar();
  // Forgets the person or image shown, its avatar in flight, its callbacks and its pin.
  void dropPerson();
  void showPopover();
  void hidePopover();

  QLabel* avatar_;
  Mask* mask_;
  QLabel* checkBox_;
  QLineEdit* name_;
  QLabel* count_;
  QPushButton* pin_;
  KyFigureItemPopover* popover_ = nullptr;  // a child window, made on first hover
  bool showCheckBox_ = false;
  bool isTop_ = false;
  int pinLook_ = -1;  // the pin state and appearance the button's picture shows (-1: none yet)
  std::function<bool()> isDone_;
  TogglePin onTogglePin_;
  std::shared_ptr<KyFigureItemModel> person_;
  std::shared_ptr<KyImageItemModel> imageModel_;  // the single-image form's image
  Rename onRename_;
  std::shared_ptr<platform::Operation> op_;
};
