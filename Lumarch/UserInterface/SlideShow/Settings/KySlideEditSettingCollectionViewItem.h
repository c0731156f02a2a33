#pragma once
// The views of the settings panel's collection view: the play-style picture cell, the plain cell that hosts a
// panel, and the play-style section's header. Made by identifier and reused by the collection view; a reused cell
// drops its style before it is bound again. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>

#include <QImage>

#include "Lumarch/Components/SlideShow/KySlideShowEffectData.h"
#include "platform/ui/CollectionView.h"

class KySlideEditSettingPlayStyleCollectionViewItem;
class QLabel;

// Told when the collection view selects or deselects a play-style cell.
class KySlideEditSettingCollectionViewItemDelegate {
 public:
  virtual ~KySlideEditSettingCollectionViewItemDelegate() = default;
  virtual void collectionViewItem(KySlideEditSettingPlayStyleCollectionViewItem& item, bool isSelected,
                                  const std::optional<KySlideShowEffectData>& itemData) = 0;
};

// A cell that can show itself as the chosen one.
class KySlideEditSettingCollectionViewItemControl {
 public:
  virtual ~KySlideEditSettingCollectionViewItemControl() = default;
  virtual void updateSelectedState(bool selected) = 0;
};

// The picture that shows a style's cover, with the chosen style's border (2 points of "#0096FF" at alpha 0.9).
class KySlideEditSettingStylePicture : public QWidget {
 public:
  explicit KySlideEditSettingStylePicture(QWidget* parent = nullptr);
  void setImage(const QImage& image);
  const QImage& image() const { return image_; }
  void setBorder(double width, const QColor& color);
  double borderWidth() const { return borderWidth_; }
  QColor borderColor() const { return borderColor_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
  double borderWidth_ = 0;
  QColor borderColor_ = Qt::transparent;
};

// 110 x 110: the style's picture over its title.
class KySlideEditSettingPlayStyleCollectionViewItem : public platform::CollectionViewItem,
                                                       public KySlideEditSettingCollectionViewItemControl {
 public:
  static constexpr int kPictureHeight = 86;

  explicit KySlideEditSettingPlayStyleCollectionViewItem(QWidget* parent = nullptr);

  // Borrowed; the panel resets it before it goes.
  void setDelegate(KySlideEditSettingCollectionViewItemDelegate* delegate) { delegate_ = delegate; }
  const std::optional<KySlideShowEffectData>& effectData() const { return effectData_; }
  QLabel* titleLabel() const { return titleLabel_; }
  KySlideEditSettingStylePicture* itemImageView() const { return itemImageView_; }

  // Shows the style: its title and the picture of its cover file (empty when the file does not read).
  void updateData(std::optional<KySlideShowEffectData> data);
  // Whether the style of this cell has the play-style id.
  bool isMatchStyleType(std::int64_t type) const;
  void updateSelectedState(bool selected) override;
  // The collection view's selection; passed on to the delegate with this cell's style.
  void setSelected(bool selected) override;
  void prepareForReuse() override;

 protected:
  void paintEvent(QPaintEvent* event) override;  // the selection shows as the picture's border, nothing else

 private:
  KySlideEditSettingCollectionViewItemDelegate* delegate_ = nullptr;
  std::optional<KySlideShowEffectData> effectData_;
  KySlideEditSettingStylePicture* itemImageView_ = nullptr;  // children, owned by Qt
  QLabel* titleLabel_ = nullptr;
};

// A cell without content of its own: the panel puts one of its panels into it.
class KySlideEditSetingNormalCollectionViewItem : public platform::CollectionViewItem {
 public:
  using platform::CollectionViewItem::CollectionViewItem;

 protected:
  void paintEvent(QPaintEvent*) override {}
};

// The play-style section's header: the section's title.
class KySlideStoryEditPlayStyleHeader : public platform::CollectionReusableView {
 public:
  explicit KySlideStoryEditPlayStyleHeader(QWidget* parent = nullptr);
};
