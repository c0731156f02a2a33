#pragma once
// The grid cell of one video, made by identifier ("KyVideoItemViewController") by the folder grid, the label page
// and the find-images result page. Beside what the image cell does it overlays the duration on a dark gradient
// strip and a video badge sized by the grids' thumbnail size class, and it stands in as a "more" tile itself
// (record of node type 3). Binding the record that is already bound changes nothing.
//
// Holds its record weakly; reuse forgets it (pages also unbind a cell when it ends being displayed). Main thread
// only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Lumarch/UserInterface/Shared/KyImageItemViewController.h"

class KyGradientStrip;
class QAbstractButton;

inline constexpr const char* kKyVideoItemViewControllerIdentifier = "KyVideoItemViewController";

// The video cell's hover date label: drawn in `color` (opaque grey 88 when none).
class KyDayVideoLabel : public KyDayImagesLabel {
 public:
  explicit KyDayVideoLabel(QWidget* parent = nullptr);
  std::optional<QColor> color() const { return color_; }
  void setColor(std::optional<QColor> c);

 private:
  std::optional<QColor> color_;
};

class KyVideoItemViewController : public platform::CollectionViewItem, public KyImageItemViewDelegate {
 public:
  explicit KyVideoItemViewController(QWidget* parent = nullptr);
  ~KyVideoItemViewController() override;

  // Binds a record of node type 1, 2 or 3 (null: drops it and the thumbnail). The index path is kept for a
  // "more" record (type 3) only.
  void setModel(const std::shared_ptr<KyImageItemModel>& model, std::optional<platform::IndexPath> indexPath = {});
  std::shared_ptr<KyImageItemModel> imageModel() const { return model_.lock(); }

  void setItemDelegate(KyImageItemViewControllerDelegate* d) { itemDelegate_ = d; }  // borrowed: the page
  KyImageItemViewControllerDelegate* itemDelegate() const { return itemDelegate_; }
  void setIndexPath(std::optional<platform::IndexPath> p) { indexPath_ = p; }
  std::optional<platform::IndexPath> indexPathOfItem() const { return indexPath_; }
  void setCanShowDailyImagesCount(bool v) { canShowDailyImagesCount_ = v; }
  bool canShowDailyImagesCount() const { return canShowDailyImagesCount_; }
  void setShowFileName(bool v) { showFileName_ = v; }
  void setNeedShowTagButton(bool v) { needShowTagButton_ = v; }
  bool needShowTagButton() const { return needShowTagButton_; }
  bool modelNeedChanged() const { return modelNeedChanged_; }
  bool hiddenDeleteMenu() const { return hiddenDeleteMenu_; }
  void hiddenDeleteMenuItem() { hiddenDeleteMenu_ = true; }

  // The "more" text in black at 30 %, its font sized by the item width.
  void setDotMoreText(const std::string& text, std::int64_t width);
  // System font 12 up to width 100, else 12 + (width - 100) / 10 in whole points.
  void updateDotMoreTextSize(std::int64_t width);

  void updateTagButton();
  void updateTagButtonState();
  // The badge image for "KyRowItemCountKind" (bound video records only); does not change its visibility.
  void updateVideoIcon();

  // --- pieces ---
  KyAsyncImageView* imageViewC() const { return imageView_; }
  KyImageItemView* itemView() const { return itemView_; }
  QWidget* videoInfoView() const;
  QLabel* timeInfoView() const { return timeInfoView_; }
  QLabel* videoIcon() const { return videoIcon_; }
  const std::string& videoIconName() const { return videoIconName_; }
  QLabel* dotMoreInfo() const { return dotMoreInfo_; }
  QWidget* dotMoreBackView() const { return dotMoreBackView_; }
  QAbstractButton* dotMoreButton() const { return dotMoreButton_; }
  QLabel* fileNameLabel() const { return fileNameLabel_; }
  KyGradeTagButtons& tagButtons() { return *tags_; }
  // Made on first use and kept; every read places it centred on the bottom edge.
  KyDayVideoLabel* dailyCountNew();
  bool hasDailyCountLabel() const { return dailyCountNew_ != nullptr; }
  QMenu* itemMenu();
  static void setRightMenuHandler(std::function<void(KyVideoItemViewController&)> handler);

  QRect itemImageFrameInWindow() const;
  QPixmap draggingImageComponents() const;
  void onClearOtherSelectedState();

  void setSelected(bool selected) override;
  void setHighlightState(int state);
  void prepareForReuse() override;

  bool onDoubleClick(KyImageItemView& view) override;
  void onMouseHover(bool inside) override;
  void onShowRightMenu() override;

  void onTagButtonClicked();
  void onTagBadButtonClicked();
  void onClickDotMoreButton();
  void openDayImages();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void addVideoInfoView();
  void addDotMoreLayer();
  void videoInfoChanged(bool need);
  void layoutPieces();
  std::int64_t grade() const;

  std::weak_ptr<KyImageItemModel> model_;
  KyImageItemViewControllerDelegate* itemDelegate_ = nullptr;
  std::optional<platform::IndexPath> indexPath_;
  bool canShowDailyImagesCount_ = false;
  bool showFileName_ = false;
  bool modelNeedChanged_ = false;
  bool needShowTagButton_ = false;
  bool hiddenDeleteMenu_ = false;
  bool highlighted_ = false;
  std::string videoIconName_;
  KyImageItemView* itemView_ = nullptr;  // children, owned by Qt
  KyAsyncImageView* imageView_ = nullptr;
  KyGradientStrip* videoInfoView_ = nullptr;
  QLabel* timeInfoView_ = nullptr;
  QLabel* videoIcon_ = nullptr;
  QLabel* dotMoreInfo_ = nullptr;
  QWidget* dotMoreBackView_ = nullptr;
  QAbstractButton* dotMoreButton_ = nullptr;
  QLabel* fileNameLabel_ = nullptr;
  KyDayVideoLabel* dailyCountNew_ = nullptr;
  QMenu* itemMenu_ = nullptr;
  std::unique_ptr<KyGradeTagButtons> tags_;
};

// The font size of a "more" text for an item `width` points wide.
int KyDotMoreFontSize(std::int64_t width);
