#pragma once
// The play-style panel of the player toolbar: one item per play style (its cover picture and title) in a single
// row on the dark panel material. The selection follows the document's style; only a user's click on an item,
// while the panel is visible, tells the delegate. NSSlideShowStyleChoiceItemViewController is one item.
// Main thread only.
#include <cstdint>
#include <set>
#include <vector>

#include <QLabel>
#include <QPointer>

#include "Lumarch/Components/SlideShow/KySlideShowEffectData.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ViewController.h"

class KySlideShowMaterialView;

class KySlideShowStyleChoiceDelegate {
 public:
  virtual ~KySlideShowStyleChoiceDelegate() = default;
  // The user chose `data` in the panel's collection view.
  virtual void styleCollectionViewDidSelectedData(platform::CollectionView* collectionView,
                                                  const KySlideShowEffectData& data) = 0;
};

// The cover picture of an item, with its selection border drawn over the picture's edge.
class KySlideStyleCoverView : public QLabel {
 public:
  using QLabel::QLabel;
  void setBorder(int width, QColor color);
  int borderWidth() const { return borderWidth_; }
  QColor borderColor() const { return borderColor_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int borderWidth_ = 0;
  QColor borderColor_ = Qt::transparent;
};

// One play style: the cover picture (a 2-point "#0096FF" border at 0.9 while selected) over its title.
class NSSlideShowStyleChoiceItemViewController : public platform::CollectionViewItem {
 public:
  static constexpr const char* kIdentifier = "NSSlideShowStyleChoiceItemViewController";
  // The cover fills the item's width; the title reads below it, inside the item's 68 points.
  static constexpr int kImageSize = 60;
  static constexpr int kImageHeight = 48;

  explicit NSSlideShowStyleChoiceItemViewController(QWidget* parent = nullptr);

  void updateData(const KySlideShowEffectData& data);
  const KySlideShowEffectData& effectData() const { return effectData_; }
  void setSelected(bool selected) override;
  QLabel* titleLabel() const { return titleLabel_; }
  KySlideStyleCoverView* itemImageView() const { return itemImageView_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  KySlideShowEffectData effectData_;
  QLabel* titleLabel_ = nullptr;
  KySlideStyleCoverView* itemImageView_ = nullptr;
};

class KySlideShowStyleChoiceViewController : public platform::ViewController,
                                             public platform::CollectionViewDataSource,
                                             public platform::CollectionViewDelegate {
 public:
  static constexpr const char* kMaskName = "slide_style_choice_toolbar_mask";
  static constexpr double kItemWidth = 60;
  static constexpr double kItemHeight = 68;
  static constexpr double kSpacing = 25;

  KySlideShowStyleChoiceViewController();
  ~KySlideShowStyleChoiceViewController() override;

  // Held without ownership: the toolbar clears it before it goes.
  void setDelegate(KySlideShowStyleChoiceDelegate* delegate) { delegate_ = delegate; }
  KySlideShowStyleChoiceDelegate* delegate() const { return delegate_; }

  // Reads the shared play-style list again and shows it; selects the first style.
  void loadCollectionData();
  // Selects the first style with that id (no delegate call); nothing when no style has it.
  void updateSelectType(std::int64_t type);
  std::int64_t typeSelect() const { return typeSelect_; }
  const std::vector<KySlideShowEffectData>& allDatas() const { return allDatas_; }
  platform::CollectionView* collectionView() const { return collectionView_.data(); }
  KySlideShowMaterialView* effectView() const { return effectView_; }
  // The collection's frame for n styles: n * 60 + (n - 1) * 25 + 60 wide (0 without styles), 100 high.
  static QRect collectionFrameForCount(int count);

  // To be called when the panel is shown.
  void viewDidAppear();

  // Data source and delegate of the collection view.
  int numberOfSections(platform::CollectionView&) override { return 1; }
  int numberOfItemsInSection(platform::CollectionView&, int section) override;
  platform::CollectionViewItem* itemForIndexPath(platform::CollectionView& view, platform::IndexPath indexPath) override;
  std::set<platform::IndexPath> shouldSelectItems(platform::CollectionView&,
                                                  std::set<platform::IndexPath> proposed) override {
    return proposed;
  }
  std::set<platform::IndexPath> shouldDeselectItems(platform::CollectionView&,
                                                    std::set<platform::IndexPath>) override {
    return {};  // a click elsewhere never leaves the panel without a style
  }
  void didSelectItems(platform::CollectionView& view, const std::set<platform::IndexPath>& indexPaths) override;
  void didDeselectItems(platform::CollectionView& view, const std::set<platform::IndexPath>& indexPaths) override;

 protected:
  void loadView() override;
  void viewDidLoad() override;
  void viewDidLayout() override;

 private:
  void effectViewInit();
  void collectionViewInit();

  KySlideShowStyleChoiceDelegate* delegate_ = nullptr;
  KySlideShowMaterialView* effectView_ = nullptr;
  QPointer<platform::CollectionView> collectionView_;  // gone with the view when a parent deletes it
  std::vector<KySlideShowEffectData> allDatas_;
  std::int64_t typeSelect_ = 0;
};
