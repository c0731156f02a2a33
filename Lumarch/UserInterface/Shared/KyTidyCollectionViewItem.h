#pragma once
// The cells of the clean-up pages, which share one base (KyTidyCollectionViewItem):
//
// - KyImageTidyCollectionViewItem ("KyImageTidyCollectionViewItem"): an image of the large-images and screenshots
//   pages: thumbnail, the file size as a short text ("%0.1f MB", "%0.1f GB"), the good and poor tags that grade
//   this one image, and a context menu (open, show in the file manager, the grade row, trash, copy, compress,
//   print, open in the default application, open in the screenshot application, show info, share by e-mail).
// - KyVideoTidyCollectionViewItem ("KyVideoTidyCollectionViewItem"): a video of the long-videos and videos pages:
//   its cover, size, a strip with its duration (read off the main thread, kept only for the record still bound)
//   and a badge by thumbnail size; a smaller menu.
// - KyDotMoreTidyCollectionViewItem ("KyDotMoreTidyCollectionViewItem"): the "more" tile of a month of the videos
//   page ("%ld 项" collapsed, "收起" expanded) that expands or folds its month.
//
// Commands of the selection go through the record to its page (the record's delegate); the grade row of the menu
// grades the page's selection, a tag click this record alone. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/UserInterface/Shared/KyImageItemView.h"
#include "Lumarch/UserInterface/Menu/KyLabelMenuView.h"
#include "platform/ui/CollectionView.h"

class KyAsyncImageView;
class KyGradeTagButtons;
class KyImageItemModel;
class QAction;
class QLabel;
class QMenu;
class QPushButton;

inline constexpr const char* Ky_ImageSelectInfoChanged = "Ky_ImageSelectInfoChanged";

// What a page answers for its tidy cells; both optional.
class KyImageTidyCollectionViewItemDelegate {
 public:
  virtual ~KyImageTidyCollectionViewItemDelegate() = default;
  virtual void showSectionImages(int /*section*/, bool /*all*/) {}
  // The files to share; nothing: the cell shares its own file.
  virtual std::optional<std::vector<std::string>> getCollectionViewSelectedItemModels() { return std::nullopt; }
};

namespace KyTidyMenuTag {
inline constexpr int kShare = 9, kGrade = 100, kShowInfo = 1021, kCopy = 1022, kCompress = 1112;
}

class KyTidyCollectionViewItem : public platform::CollectionViewItem,
                                 public KyImageItemViewDelegate,
                                 public KyLabelMenuViewDelegate {
 public:
  explicit KyTidyCollectionViewItem(QWidget* parent = nullptr);
  ~KyTidyCollectionViewItem() override;

  void setDelegate(KyImageTidyCollectionViewItemDelegate* d) { delegate_ = d; }  // borrowed: the page
  KyImageTidyCollectionViewItemDelegate* delegate() const { return delegate_; }
  // Binds the record (null: none); the tags may show again.
  virtual void setImageWithImageModel(const std::shared_ptr<KyImageItemModel>& model);
  const std::shared_ptr<KyImageItemModel>& itemModel() const { return itemModel_; }
  void setNeedShowTagButton(bool v) { needShowTagButton_ = v; }
  bool needShowTagButton() const { return needShowTagButton_; }
  void setIndexPathOfItem(std::optional<platform::IndexPath> p) { indexPath_ = p; }

  virtual void updateTagButton();
  void updateTagButtonState();

  // Prepares and answers the context menu (the page's grid shows it); null for a placeholder record.
  QMenu* contextMenu();
  QMenu* itemMenu() const { return itemMenu_; }
  QAction* menuAction(int tag) const;
  KyLabelMenuView* labelMenuView() const { return labelMenuView_; }
  KyAsyncImageView* asyncImageView() const { return imageView_; }
  QLabel* sizeLabel() const { return sizeLabel_; }
  KyGradeTagButtons& tagButtons() { return *tags_; }
  // Whether a menu entry acts now (the show-info entry needs exactly one selected item).
  bool validateMenuItem(int tag) const;

  // Menu and cell actions.
  void openImage();
  void openImageInFinder();
  void moveImageToTrash();
  void copyImage();
  void onCompressImage();
  void onGradeFromMenu(std::int64_t grade);
  void onTagButtonClicked();
  void onTagBadButtonClicked();
  void onClearOtherSelectedState();

  // Collection-view item and item view.
  void setSelected(bool selected) override;
  void setHighlightState(int state);
  void prepareForReuse() override;
  bool onDoubleClick(KyImageItemView& view) override;
  void onMouseHover(bool inside) override;
  void onShowRightMenu() override;
  void onGoodImageClicked(KyLabelMenuView&) override { onGradeFromMenu(1000); }
  void onMediumImageClicked(KyLabelMenuView&) override { onGradeFromMenu(2000); }
  void onPoorImageClicked(KyLabelMenuView&) override { onGradeFromMenu(3000); }
  virtual void themeChanged(bool dark);

 protected:
  // Fills the context menu once (the kind's entries).
  virtual void buildMenu(QMenu& menu);
  QAction* addMenuEntry(QMenu& menu, const char* title, int tag, std::function<void()> action);
  void addShareEntry(QMenu& menu);
  void sharingImage(const std::string& serviceName);
  void resizeEvent(QResizeEvent* event) override;
  virtual void layoutPieces();
  std::int64_t grade() const;
  int selectedCount() const;

  KyImageTidyCollectionViewItemDelegate* delegate_ = nullptr;
  std::shared_ptr<KyImageItemModel> itemModel_;
  std::optional<platform::IndexPath> indexPath_;
  bool needShowTagButton_ = false;
  bool highlighted_ = false;
  KyImageItemView* itemView_ = nullptr;  // children, owned by Qt
  KyAsyncImageView* imageView_ = nullptr;
  QLabel* sizeLabel_ = nullptr;
  QMenu* itemMenu_ = nullptr;
  KyLabelMenuView* labelMenuView_ = nullptr;  // owned by its menu entry
  std::unique_ptr<KyGradeTagButtons> tags_;
};

class KyImageTidyCollectionViewItem : public KyTidyCollectionViewItem {
 public:
  static constexpr const char* kIdentifier = "KyImageTidyCollectionViewItem";
  explicit KyImageTidyCollectionViewItem(QWidget* parent = nullptr);
  void setImageWithImageModel(const std::shared_ptr<KyImageItemModel>& model) override;
  void onPrintImage();
  void onOpenInDefaultApplication();
  void onOpenInPindle();
  void onShowMetadata();

 protected:
  void buildMenu(QMenu& menu) override;
};

class KyVideoTidyCollectionViewItem : public KyTidyCollectionViewItem {
 public:
  static constexpr const char* kIdentifier = "KyVideoTidyCollectionViewItem";
  explicit KyVideoTidyCollectionViewItem(QWidget* parent = nullptr);
  ~KyVideoTidyCollectionViewItem() override;
  void setImageWithImageModel(const std::shared_ptr<KyImageItemModel>& model) override;
  void updateTagButton() override;
  void prepareForReuse() override;
  bool canPlay() const { return canPlay_; }
  QWidget* videoInfo() const { return videoInfo_; }
  QLabel* timeinfoNew() const { return timeinfo_; }
  QLabel* videoIcon() const { return videoIcon_; }
  std::string videoIconName() const { return videoIconName_; }
  // "videoIcon_small" (0), "videoIcon_big" (2), "videoIcon_bigger" (3), else "videoIcon_middle".
  static std::string videoIconNameForKind(std::int64_t kind);
  void updateVideoIcon();
  void addVideoInfoView();
  // The duration read for `record` arrives (main thread): shown only while the cell still holds that record.
  void durationArrived(const std::shared_ptr<KyImageItemModel>& record, const std::string& text);

 protected:
  void layoutPieces() override;
  void buildMenu(QMenu& menu) override;  // the image cell's entries and the share submenu

 private:
  bool canPlay_ = false;
  QWidget* videoInfo_ = nullptr;  // children, owned by Qt
  QLabel* timeinfo_ = nullptr;
  QLabel* videoIcon_ = nullptr;
  std::string videoIconName_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class KyDotMoreTidyCollectionViewItem : public KyTidyCollectionViewItem {
 public:
  static constexpr const char* kIdentifier = "KyDotMoreTidyCollectionViewItem";
  explicit KyDotMoreTidyCollectionViewItem(QWidget* parent = nullptr);
  void setImageWithImageModel(const std::shared_ptr<KyImageItemModel>& model) override;
  void setDotMoreText(const std::string& text, int width);
  // 12 points up to a width of 100, then 12 + (width - 100) / 10.
  static int fontSizeForWidth(int width);
  void updateDotMoreTextSize(int width);
  void onMoreButtonClicked();
  QLabel* dotMoreInfo() const { return dotMoreInfo_; }
  QPushButton* moreButton() const { return moreButton_; }
  int fontPointSize() const { return fontPointSize_; }
  void setSelected(bool) override {}
  void onMouseHover(bool) override {}
  void onShowRightMenu() override;
  void themeChanged(bool dark) override;

 protected:
  void layoutPieces() override;

 private:
  QLabel* dotMoreInfo_ = nullptr;  // children, owned by Qt
  QPushButton* moreButton_ = nullptr;
  int fontPointSize_ = 12;
};
