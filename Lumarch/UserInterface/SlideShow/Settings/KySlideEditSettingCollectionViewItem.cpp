/*
 * Draws the play-style cells of the settings panel and the header above them. A cell keeps the
 * style it was last given, and a change of its selection travels from setSelected to the delegate
 * together with that style. The border is a separate state: it follows updateSelectedState, not
 * setSelected, so selecting a cell does not by itself draw one. Reuse drops delegate, style,
 * picture and border together.
 */
#include "Lumarch/UserInterface/SlideShow/Settings/KySlideEditSettingCollectionViewItem.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "Lumarch/UserInterface/SlideShow/Settings/KySlideEditSettingViewController.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/ui/KyTextColor.h"
#include "platform/ui/HexColor.h"

namespace {

// Of the cell's 110, the picture takes 86 and the title 20, which leaves a gap of 4 between them.
constexpr int kItemSide = 110;
constexpr int kTitleHeight = 20;

QFont labelFont(double size) { return KyFont::fontWithName("Noto Sans CJK SC", size); }

}  // namespace

KySlideEditSettingStylePicture::KySlideEditSettingStylePicture(QWidget* parent) : QWidget(parent) {}

void KySlideEditSettingStylePicture::setImage(const QImage& image) {
  image_ = image;
  update();
}

void KySlideEditSettingStylePicture::setBorder(double width, const QColor& color) {
  borderWidth_ = width;
  borderColor_ = color;
  update();
}

void KySlideEditSettingStylePicture::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF bounds = rect();
  if (!image_.isNull()) {
    // Filled and centred, as the cover pictures are drawn in the chooser.
    const QSizeF source = image_.size();
    // The larger ratio covers the whole area and the widget's edges cut the rest: a 200 x 100
    // cover in 110 x 86 gives 0.55 and 0.86, so it is drawn 172 x 86 and loses 31 on each side.
    // The null check above keeps a zero size out of the division.
    const double scale = std::max(bounds.width() / source.width(), bounds.height() / source.height());
    const QSizeF drawn = source * scale;
    painter.drawImage(QRectF(bounds.center().x() - drawn.width() / 2, bounds.center().y() - drawn.height() / 2,
                             drawn.width(), drawn.height()),
                      image_);
  }
  if (borderWidth_ > 0 && borderColor_.alpha() > 0) {
    // The border lies inside the bounds, as a layer's border does.
    QPainterPath frame;
    frame.addRect(bounds);
    QPainterPath inner;
    inner.addRect(bounds.adjusted(borderWidth_, borderWidth_, -borderWidth_, -borderWidth_));
    // Filling the outer rectangle minus the inner one leaves the picture visible inside: width 2
    // on 110 x 86 keeps 106 x 82 free.
    painter.fillPath(frame.subtracted(inner), borderColor_);
  }
}

KySlideEditSettingPlayStyleCollectionViewItem::KySlideEditSettingPlayStyleCollectionViewItem(QWidget* parent)
    : platform::CollectionViewItem(parent) {
  setObjectName(QStringLiteral("KySlideEditSettingPlayStyleCollectionViewItem"));
  resize(kItemSide, kItemSide);
  itemImageView_ = new KySlideEditSettingStylePicture(this);
  itemImageView_->setObjectName(QStringLiteral("itemImageView"));
  itemImageView_->setGeometry(0, 0, kItemSide, kPictureHeight);
  titleLabel_ = new QLabel(this);
  titleLabel_->setObjectName(QStringLiteral("titleLabel"));
  titleLabel_->setGeometry(0, kItemSide - kTitleHeight, kItemSide, kTitleHeight);
  titleLabel_->setAlignment(Qt::AlignCenter);
  titleLabel_->setFont(labelFont(12));
  KySetTextColor(*titleLabel_, Qt::white);
}

// The border is not touched here; after a new style is bound it still shows what
// updateSelectedState last set.
void KySlideEditSettingPlayStyleCollectionViewItem::updateData(std::optional<KySlideShowEffectData> data) {
  effectData_ = std::move(data);
  if (!effectData_) {
    titleLabel_->clear();
    itemImageView_->setImage({});
    return;
  }
  titleLabel_->setText(QString::fromStdString(effectData_->title()));
  // A picture that does not read leaves the cell empty.
  itemImageView_->setImage(QImage(QString::fromStdString(effectData_->coverImageFilePath())));
}

bool KySlideEditSettingPlayStyleCollectionViewItem::isMatchStyleType(std::int64_t type) const {
  // A cell without a style matches no id, so a pass over the cells clears its border.
  return effectData_ && effectData_->playStyle() == type;
}

void KySlideEditSettingPlayStyleCollectionViewItem::updateSelectedState(bool selected) {
  if (selected)
    itemImageView_->setBorder(2, hx_colorWithHexString("#0096FF", 0.9));
  else
    itemImageView_->setBorder(0, Qt::transparent);
}

void KySlideEditSettingPlayStyleCollectionViewItem::setSelected(bool selected) {
  // Taken before the base class call, so that the comparison is with the state the cell had until
  // now.
  const bool changed = selected != isSelected();
  platform::CollectionViewItem::setSelected(selected);
  // The view also re-applies the selection when it shows a cell; only a change is news to the panel.
  if (changed && delegate_) delegate_->collectionViewItem(*this, selected, effectData_);
}

void KySlideEditSettingPlayStyleCollectionViewItem::prepareForReuse() {
  // From here until a delegate is set again, selection changes of this cell are reported to
  // nobody.
  delegate_ = nullptr;
  effectData_.reset();
  titleLabel_->clear();
  itemImageView_->setImage({});
  itemImageView_->setBorder(0, Qt::transparent);
}

void KySlideEditSettingPlayStyleCollectionViewItem::paintEvent(QPaintEvent*) {}

KySlideStoryEditPlayStyleHeader::KySlideStoryEditPlayStyleHeader(QWidget* parent)
    : platform::CollectionReusableView(parent) {
  setObjectName(QStringLiteral("KySlideStoryEditPlayStyleHeader"));
  auto* title = new QLabel(QStringLiteral("播放风格"), this);
  title->setObjectName(QStringLiteral("playStyleHeaderTitle"));
  title->setFont(labelFont(14));
  KySetTextColor(*title, QColor(255, 255, 255, 204));
  title->setGeometry(30, 6, 240, 22);
}
