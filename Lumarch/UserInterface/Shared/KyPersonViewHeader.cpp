/*
 * Draws a section header from three child widgets: a picture clipped to a circle, a name label and
 * a count label. updatePersonheaderWithImage fills them and then runs layoutViews itself, because
 * new text changes the label widths without a resize; resizeEvent runs the same layout when the
 * size changes. prepareForReuse empties the children and leaves their positions to the next fill.
 */
#include "Lumarch/UserInterface/Shared/KyPersonViewHeader.h"

#include <cstdio>

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "Lumarch/ui/KyColor.h"

namespace {

constexpr int kLeftMargin = 30;  // the grid's left inset
constexpr int kSpacing = 10;

// The avatar: the picture scaled to fill a circle, nothing outside it.
class RoundAvatar : public QWidget {
 public:
  explicit RoundAvatar(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
  void setImage(const QImage& image) {
    image_ = image;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (image_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    painter.setClipPath(circle);
    // The picture is scaled to cover the widget and centred, so the surplus falls outside the
    // clip: an 80x120 picture in the 40x40 avatar becomes 40x60 and is drawn from y = -10.
    const QSize filled = image_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
    const QRect target((width() - filled.width()) / 2, (height() - filled.height()) / 2, filled.width(),
                       filled.height());
    painter.drawImage(target, image_);
  }

 private:
  QImage image_;
};

QLabel* makeLabel(QWidget* parent, double size, const char* colour) {
  auto* label = new QLabel(parent);
  label->setFont(KyFont::systemFont(size));
  label->setStyleSheet(QString("color: %1;").arg(colour));
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

}  // namespace

KyPersonViewHeader::KyPersonViewHeader(QWidget* parent)
    : platform::CollectionReusableView(parent),
      avatar_(new RoundAvatar(this)),
      nameLabel_(makeLabel(this, 16, "#333333")),
      countLabel_(makeLabel(this, 12, "#999999")) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  avatar_->resize(kAvatarSide, kAvatarSide);
}

std::string KyPersonViewHeader::countText(long count) {
  if (count <= 0) return "";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%ld项", count);
  return buffer;
}

void KyPersonViewHeader::updatePersonheaderWithImage(const QImage& image, const std::string& name, long imageCount) {
  // avatar_ is declared as a plain QWidget because RoundAvatar is local to this source; the cast
  // holds since the constructor puts a RoundAvatar there.
  static_cast<RoundAvatar*>(avatar_)->setImage(image);
  nameLabel_->setText(QString::fromStdString(name));
  countLabel_->setText(QString::fromStdString(countText(imageCount)));
  layoutViews();
}

void KyPersonViewHeader::prepareForReuse() {
  static_cast<RoundAvatar*>(avatar_)->setImage({});
  nameLabel_->clear();
  countLabel_->clear();
}

void KyPersonViewHeader::resizeEvent(QResizeEvent*) { layoutViews(); }

void KyPersonViewHeader::layoutViews() {
  nameLabel_->adjustSize();
  countLabel_->adjustSize();
  const int h = height();
  avatar_->move(kLeftMargin, (h - kAvatarSide) / 2);
  int x = kLeftMargin + kAvatarSide + kSpacing;
  nameLabel_->move(x, (h - nameLabel_->height()) / 2);
  // QRect::right() is left + width - 1, hence the + 1. With an empty name x stays at 30 + 40 + 10
  // = 80, so the count takes the name's place.
  if (!nameLabel_->text().isEmpty()) x = nameLabel_->geometry().right() + 1 + kSpacing;
  countLabel_->move(x, (h - countLabel_->height()) / 2 + 1);
}
