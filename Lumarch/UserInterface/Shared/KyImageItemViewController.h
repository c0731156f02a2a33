#pragma once
// The grid cell of one image, made by identifier ("KyImageItemViewController") by the image grids of the system
// (the folder grid, the label, find-images and search pages, the duplicates list; the person pages use a subclass).
// It shows the record's thumbnail through a KyAsyncImageView, draws the selection border, shows the two grade tag
// buttons, a date label on hover in the day view, can stand in as a "more" tile with a centred text (cell type 2),
// and turns a double click into the record's showImage.
//
// The cell holds its record weakly and sends every command through the record to its page. A reused cell forgets
// the record it showed before the next one arrives (modelNeedChanged), so selection changes made during reuse never
// reach a record the cell no longer shows. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>

#include "Lumarch/UserInterface/Shared/KyImageItemView.h"
#include "Lumarch/UserInterface/Shared/KyToolbarNotifications.h"
#include "platform/ui/CollectionView.h"

class KyAsyncImageView;
class KyGradeTagButtons;
class KyImageItemModel;
class KyImageItemViewController;
class QLabel;
class QMenu;

namespace platform {
class CollectionView;
}

inline constexpr const char* kKyImageItemViewControllerIdentifier = "KyImageItemViewController";

// What a page answers for its cells; every method has a harmless default (the cell skips what is not answered).
class KyImageItemViewControllerDelegate {
 public:
  virtual ~KyImageItemViewControllerDelegate() = default;
  virtual void showdayInfo(platform::IndexPath) {}
  // Sent by the "more" tiles: open or fold the section.
  virtual void showSectionInfo(platform::IndexPath) {}
  virtual void onMoveToOtherFigureList(platform::IndexPath) {}
  virtual void onRemoveFromFigureList(platform::IndexPath) {}
  // The file URLs of the grid's selected items; nothing when the page does not answer.
  virtual std::optional<std::vector<std::string>> getCollectionViewSelectedItemModels() { return std::nullopt; }
  virtual void onSlideShowSelectedImages() {}
  virtual void onCreateAlbumFromSelectedImages() {}
  virtual std::optional<bool> canCreateAlbum() { return std::nullopt; }
};

// The duplicates list listens to double clicks and trash clicks of its cells.
class KyImageItemViewClickDelegate {
 public:
  virtual ~KyImageItemViewClickDelegate() = default;
  virtual void doubleClicked(KyImageItemViewController& cell) = 0;
  virtual void moveTrashClicked(KyImageItemViewController& cell) = 0;
};

// The hover date label at the bottom of a cell: draws `dateStr` centred in 11-point text on a rounded plate;
// clicks call `onClick`. It sits centred on its parent's bottom edge (the cell's hover view), as wide as its text
// and margins (at least 63 x 13) but never wider than the cell; a text wider than the cell is drawn smaller.
class KyDayImagesLabel : public QWidget {
 public:
  explicit KyDayImagesLabel(QWidget* parent = nullptr);
  const std::string& dateStr() const { return dateStr_; }
  // Sets the text and fits the label to it.
  void setDateStr(std::string s);
  QSize sizeHint() const override;
  // Centred on the parent's bottom edge at the size for the text, within the parent's width and height.
  void fitInParent();
  QColor textColor() const { return textColor_; }
  void setTextColor(const QColor& c);
  std::function<void()> onClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::string dateStr_;
  QColor textColor_;
};

class KyImageItemViewController : public platform::CollectionViewItem, public KyImageItemViewDelegate {
 public:
  enum CellType : std::int64_t { kCellOrdinary = 0, kCellFigureGroup = 1, kCellMore = 2 };

  explicit KyImageItemViewController(QWidget* parent = nullptr);
  ~KyImageItemViewController() override;

  // --- binding (pages) ---
  // Binds the record (or, with null, drops it and the thumbnail). The index path is not stored: pages set it.
  void setModel(const std::shared_ptr<KyImageItemModel>& model, std::optional<platform::IndexPath> indexPath = {});
  std::shared_ptr<KyImageItemModel> imageModel() const { return model_.lock(); }

  // --- configuration (plain setters) ---
  void setItemDelegate(KyImageItemViewControllerDelegate* d) { itemDelegate_ = d; }  // borrowed: the page
  KyImageItemViewControllerDelegate* itemDelegate() const { return itemDelegate_; }
  void setClickDelegate(KyImageItemViewClickDelegate* d) { clickDelegate_ = d; }  // borrowed
  void setIndexPath(std::optional<platform::IndexPath> p) { indexPath_ = p; }
  std::optional<platform::IndexPath> indexPathOfItem() const { return indexPath_; }
  void setCellType(std::int64_t type) { cellType_ = type; }
  std::int64_t cellType() const { return cellType_; }
  void setCanShowDailyImagesCount(bool v) { canShowDailyImagesCount_ = v; }
  virtual bool canShowDailyImagesCount() const { return canShowDailyImagesCount_; }
  void setShowFileName(bool v) { showFileName_ = v; }
  bool showFileName() const { return showFileName_; }
  void setCanDelete(bool v) { canDelete_ = v; }
  bool canMoveToTrash() const { return canDelete_; }
  void setCanCreateAlbum(bool v) { canCreateAlbum_ = v; }
  bool canCreateAlbumFlag() const { return canCreateAlbum_; }
  void setCanSlidePlay(bool v) { canSlidePlay_ = v; }
  bool canSlidePlay() const { return canSlidePlay_; }
  void setNeedShowTagButton(bool v) { needShowTagButton_ = v; }
  bool needShowTagButton() const { return needShowTagButton_; }
  bool modelNeedChanged() const { return modelNeedChanged_; }
  bool hiddenFigureMenu() const { return hiddenFigureMenu_; }
  void showFigureMenuItem() { hiddenFigureMenu_ = false; }
  // The "more" text of a cell of type 2; empties the file name.
  void setMoreLabelText(const std::string& text);
  // A check box in the thumbnail's corner instead of the grade buttons and the context menu (a page that lets the
  // user tick images, such as the memory-album page's upload mode): it shows "backup_cb_on" while the cell is
  // selected, "backup_cb_off" otherwise. Turning it on forbids the grade buttons; off allows them again. Reuse
  // turns it off.
  void setShowCheckBox(bool show);
  bool showCheckBox() const { return showCheckBox_; }
  QLabel* checkBox() const { return checkBox_; }
  // The image the check box shows; empty while it is hidden.
  const std::string& checkBoxImageName() const { return checkBoxImageName_; }

  // --- refreshes ---
  void updateTagButton();
  void updateTagButtonState();

  // --- pieces (for the context menu, drags and tests) ---
  KyAsyncImageView* imageViewC() const { return imageView_; }
  KyImageItemView* itemView() const { return itemView_; }
  QLabel* fileNameLabel() const { return fileNameLabel_; }
  QLabel* moreLabel() const { return moreLabel_; }
  KyGradeTagButtons& tagButtons() { return *tags_; }
  // The hover date label while it lives (from a hover to the next exit or reuse), else null.
  KyDayImagesLabel* bottomHoverButton() const { return bottomHoverButton_; }
  // The context menu, owned by the cell; the cell context menu fills it.
  QMenu* itemMenu();
  // Installed once by the cell context menu: called when a right press is about to open the menu.
  static void setRightMenuHandler(std::function<void(KyImageItemViewController&)> handler);

  // The cell's frame in the window's coordinates; empty without a parent.
  QRect itemImageFrameInWindow() const;
  // The drag image: the cell drawn over a transparent bitmap.
  QPixmap draggingImageComponents() const;
  // Makes this item the grid's only selection.
  void onClearOtherSelectedState();

  // --- collection-view item ---
  void setSelected(bool selected) override;
  // 1 highlights for selection; anything else shows the real selected state.
  void setHighlightState(int state);
  void prepareForReuse() override;

  // --- item view delegate ---
  bool onDoubleClick(KyImageItemView& view) override;
  void onMouseHover(bool inside) override;
  void onShowRightMenu() override;

  // Grade tag clicks (also reachable from tests).
  void onTagButtonClicked();
  void onTagBadButtonClicked();
  // The date label's click: usage event 604, then the page's showdayInfo.
  void openDayImages();

 protected:
  // The hover date label, made on first use; subclasses may replace it.
  virtual KyDayImagesLabel* configBottomHoverButton();
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void layoutLabel();
  void layoutPieces();
  void dropBottomHoverButton();
  void updateCheckBox();
  std::int64_t grade() const;

  std::weak_ptr<KyImageItemModel> model_;
  KyImageItemViewControllerDelegate* itemDelegate_ = nullptr;
  KyImageItemViewClickDelegate* clickDelegate_ = nullptr;
  std::optional<platform::IndexPath> indexPath_;
  std::int64_t cellType_ = kCellOrdinary;
  bool canShowDailyImagesCount_ = false;
  bool showFileName_ = false;
  bool canDelete_ = true;
  bool canCreateAlbum_ = true;
  bool canSlidePlay_ = true;
  bool modelNeedChanged_ = false;
  bool needShowTagButton_ = false;
  bool hiddenFigureMenu_ = true;
  bool highlighted_ = false;
  bool showCheckBox_ = false;
  std::string checkBoxImageName_;
  KyImageItemView* itemView_ = nullptr;  // children, owned by Qt
  KyAsyncImageView* imageView_ = nullptr;
  QLabel* fileNameLabel_ = nullptr;
  QLabel* moreLabel_ = nullptr;
  KyDayImagesLabel* bottomHoverButton_ = nullptr;
  QMenu* itemMenu_ = nullptr;
  QLabel* checkBox_ = nullptr;
  std::unique_ptr<KyGradeTagButtons> tags_;
};

// Helpers the grid cells share.
// The grid view that holds a cell (the collection view above its viewport), or null.
platform::CollectionView* KyCollectionViewOfCell(const QWidget* cell);
// The cell's frame in its window's coordinates; empty while it has no parent.
QRect KyCellFrameInWindow(const QWidget* cell);
// The cell drawn over a transparent bitmap (the drag image).
QPixmap KyCellDragImage(const QWidget* cell);
// Makes the cell's item the grid's only selection (no scrolling).
void KySelectOnlyCell(platform::CollectionViewItem* cell);
// The grade a tag click gives: `grade` again turns it off, anything else turns it on.
std::int64_t KyToggledGrade(std::int64_t current, std::int64_t grade);
// A click on a cell's grade tag button for `grade` (good or poor): toggles the record's grade and refreshes the
// cell's buttons. Image and video cells alike.
void KyApplyGradeTagClick(const std::weak_ptr<KyImageItemModel>& model, KyGradeTagButtons& tags, std::int64_t grade);

// A button that is only a click area (the "more" tiles).
class KyClickArea : public QAbstractButton {
 public:
  using QAbstractButton::QAbstractButton;

 protected:
  void paintEvent(QPaintEvent*) override {}
};
