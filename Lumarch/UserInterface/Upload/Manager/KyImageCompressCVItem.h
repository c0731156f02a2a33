#pragma once
// The cells of the upload chooser sheet: KyImageCompressCVItem shows one file's thumbnail, its size and a check
// box; KyImageCompressCVHeader shows an album's date and title above its files. A click on the item's own view goes
// to its delegate (the sheet), which decides the selection. Main thread only.
#include <memory>
#include <string>

#include "Lumarch/ui/KyTrackingView.h"
#include "platform/foundation/Date.h"
#include "platform/ui/CollectionView.h"

class KyAsyncImageView;
class KyGradientView;
class KyImageCompressCVItem;
class KyImageItemModel;
class QLabel;

class KyImageCompressCVItemDelegate {
 public:
  virtual ~KyImageCompressCVItemDelegate() = default;
  virtual void collectionViewItemMouseLeftClickedAtIndexPath(KyImageCompressCVItem& item,
                                                             platform::IndexPath indexPath) = 0;
};

class KyImageCompressCVItem : public platform::CollectionViewItem, public NSViewTrackingAreaDelegate {
 public:
  static constexpr const char* kIdentifier = "KyImageCompressCVItem";
  static constexpr const char* kBorderColorHex = "0090ff";
  static constexpr double kBorderWidth = 2;
  static constexpr double kCornerRadius = 6;

  explicit KyImageCompressCVItem(QWidget* parent = nullptr);

  // Shows the record's thumbnail and its file size ("4.2 MB"); null clears both.
  void setImageModel(const std::shared_ptr<KyImageItemModel>& model);
  const std::shared_ptr<KyImageItemModel>& imageModel() const { return model_; }
  // Selects the thumbnail and shows "backup_cb_on", or deselects it and shows "backup_cb_off".
  void setSelected(bool selected) override;
  void prepareForReuse() override;

  // Borrowed: the sheet, which outlives its cells' use.
  void setDelegate(KyImageCompressCVItemDelegate* delegate) { delegate_ = delegate; }
  platform::IndexPath itemIndexPath() const { return indexPath_; }
  void setIndexPath(platform::IndexPath indexPath) { indexPath_ = indexPath; }

  // A click reported by a tracking view: acted on only when `sender` is this item's own click surface.
  void onClick(QWidget* sender) override;

  // --- views, for the sheet and tests ---
  KyAsyncImageView* asyncImageView() const { return asyncImageView_; }
  QLabel* fileSizeLabel() const { return fileSizeLabel_; }
  QLabel* checkBoxImageView() const { return checkBoxImageView_; }
  KyGradientView* gradientBGView() const { return gradientBGView_; }
  KyTrackingView* clickView() const { return clickView_; }
  // The check box's image name now ("backup_cb_on" / "backup_cb_off").
  const std::string& checkBoxImageName() const { return checkBoxImageName_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void showCheckBox(bool on);

  KyImageCompressCVItemDelegate* delegate_ = nullptr;
  platform::IndexPath indexPath_;
  std::shared_ptr<KyImageItemModel> model_;
  std::string checkBoxImageName_;
  KyAsyncImageView* asyncImageView_ = nullptr;  // children, owned by Qt
  QLabel* fileSizeLabel_ = nullptr;
  QLabel* checkBoxImageView_ = nullptr;
  KyGradientView* gradientBGView_ = nullptr;
  KyTrackingView* clickView_ = nullptr;
};

class KyImageCompressCVHeader : public platform::CollectionReusableView {
 public:
  static constexpr const char* kIdentifier = "KyImageCompressCVHeader";
  explicit KyImageCompressCVHeader(QWidget* parent = nullptr);

  // "<date>-<title>", the date written "yyyy年M月d日" in the local time zone.
  void setTitle(const std::string& title, platform::Date date);
  static std::string headerText(const std::string& title, platform::Date date);
  QLabel* titleLabel() const { return titleLabel_; }

 private:
  QLabel* titleLabel_ = nullptr;
};
