#include "Lumarch/UserInterface/location/KyGeoLoadingAnimationView.h"

#include <QPainter>
#include <QVariantAnimation>

#include "Lumarch/ui/KyColor.h"

KyGeoLoadingAnimationView::KyGeoLoadingAnimationView(QWidget* parent)
    : QWidget(parent), moveAnimation_(new QVariantAnimation(this)) {
  setObjectName("KyGeoLoadingAnimationView");
  setAttribute(Qt::WA_TranslucentBackground);
  moveAnimation_->setStartValue(0.0);
  moveAnimation_->setEndValue(static_cast<double>(kSlidePoints));
  moveAnimation_->setDuration(kSlideMs);
  moveAnimation_->setLoopCount(-1);
  QObject::connect(moveAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    offset_ = v.toDouble();
    update();
  });
}

void KyGeoLoadingAnimationView::startAnimation() {
  if (moveAnimation_->state() != QAbstractAnimation::Running) moveAnimation_->start();
}

void KyGeoLoadingAnimationView::stopAnimation() {
  moveAnimation_->stop();
  offset_ = 0;
  update();
}

bool KyGeoLoadingAnimationView::isAnimating() const { return moveAnimation_->state() == QAbstractAnimation::Running; }

void KyGeoLoadingAnimationView::paintEvent(QPaintEvent*) {
  const qreal scale = devicePixelRatioF();
  const QImage map = KyImages::imageNamed("earth_map", QSize(), scale, false);
  const QImage mask = KyImages::imageNamed("earth_mask", size(), scale, false);
  const QImage outline = KyImages::imageNamed("earth_outline", size(), scale, false);
  // The content: the map right-aligned at first, moved by the slide, kept only where the mask is opaque.
  QImage content(size() * scale, QImage::Format_ARGB32_Premultiplied);
  content.setDevicePixelRatio(scale);
  content.fill(Qt::transparent);
  {
    QPainter p(&content);
    if (!map.isNull()) {
      const QSizeF mapSize = map.deviceIndependentSize();
      p.drawImage(QPointF(width() - mapSize.width() + offset_, 0), map);
    }
    if (!mask.isNull()) {
      p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
      p.drawImage(QRectF(rect()), mask);
    }
  }
  QPainter p(this);
  p.drawImage(QRectF(rect()), content);
  if (!outline.isNull()) p.drawImage(QRectF(rect()), outline);
}
