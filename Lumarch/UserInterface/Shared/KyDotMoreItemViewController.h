#pragma once
// The "more" tile that ends a shortened section of the main grid in place of its remaining images: a short text
// (the number of the section's items, or a fold text) on a tinted square; a click asks the page to open or fold the
// section. Made by identifier ("KyDotMoreItemViewController") for records of node type 3; the find-images result
// page uses it too and listens to its clicks. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Lumarch/UserInterface/Shared/KyImageItemViewController.h"

class KyDotMoreItemViewController;
class QAbstractButton;

inline constexpr const char* kKyDotMoreItemViewControllerIdentifier = "KyDotMoreItemViewController";

class KyDotMoreItemDelegate {
 public:
  virtual ~KyDotMoreItemDelegate() = default;
  virtual void moreButtonClicked(KyDotMoreItemViewController& tile) = 0;
};

class KyDotMoreItemViewController : public platform::CollectionViewItem {
 public:
  explicit KyDotMoreItemViewController(QWidget* parent = nullptr);
  ~KyDotMoreItemViewController() override;

  // With a record: keeps it weakly with the index path and shows the text, the tinted back and the button. With
  // null: only the record is dropped.
  void setModel(const std::shared_ptr<KyImageItemModel>& model, std::optional<platform::IndexPath> indexPath);
  std::shared_ptr<KyImageItemModel> imageModel() const { return model_.lock(); }
  void setItemDelegate(KyImageItemViewControllerDelegate* d) { itemDelegate_ = d; }  // borrowed: the page
  void setMoreDelegate(KyDotMoreItemDelegate* d) { moreDelegate_ = d; }              // borrowed
  void setIndexPath(std::optional<platform::IndexPath> p) { indexPath_ = p; }
  std::optional<platform::IndexPath> indexPathOfItem() const { return indexPath_; }
  void setCanShowDailyImagesCount(bool v) { canShowDailyImagesCount_ = v; }
  bool canShowDailyImagesCount() const { return canShowDailyImagesCount_; }

  // The text, its font sized by the item width the data source lays out with.
  void setDotMoreText(const std::string& text, std::int64_t width);
  void updateDotMoreTextSize(std::int64_t width);
  // The background: "#444444" in dark appearance, black at 5 % in light.
  void themeChanged(bool dark);
  // The click: the page's showSectionInfo, then the listener's moreButtonClicked, then usage event 602.
  void onClickDotMoreButton();
  void onClearOtherSelectedState();
  QRect itemImageFrameInWindow() const;

  QLabel* dotMoreInfo() const { return dotMoreInfo_; }
  QWidget* dotMoreBackView() const { return dotMoreBackView_; }
  QAbstractButton* dotMoreButton() const { return dotMoreButton_; }
  KyImageItemView* itemView() const { return itemView_; }
  QColor backColor() const;

  void prepareForReuse() override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent*) override {}

 private:
  void addDotMoreLayer();

  std::weak_ptr<KyImageItemModel> model_;
  KyImageItemViewControllerDelegate* itemDelegate_ = nullptr;
  KyDotMoreItemDelegate* moreDelegate_ = nullptr;
  std::optional<platform::IndexPath> indexPath_;
  bool canShowDailyImagesCount_ = false;
  KyImageItemView* itemView_ = nullptr;  // children, owned by Qt
  QWidget* dotMoreBackView_ = nullptr;
  QLabel* dotMoreInfo_ = nullptr;
  QAbstractButton* dotMoreButton_ = nullptr;
};
