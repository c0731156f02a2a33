#include "Lumarch/UserInterface/People/KyFaceClusterItemGapView.h"

#include <QPainter>
#include <QPaintEvent>

KyFaceClusterItemGapView::KyFaceClusterItemGapView(QWidget* parent) : platform::CollectionReusableView(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void KyFaceClusterItemGapView::setGapHeight(int h) {
  gapHeight_ = h;
  update();
}

QRectF KyFaceClusterItemGapView::barRect(const QRectF& bounds) const {
  // Its top sits 2.5 points below the top edge (y grows downwards here).
  return QRectF(bounds.x() + bounds.width() / 2, bounds.y() + 2.5, 2, gapHeight_);
}

void KyFaceClusterItemGapView::paintEvent(QPaintEvent* event) {
  if (gapHeight_ <= 0) return;  // a bar of height 0 draws nothing
  QPainter p(this);
  p.fillRect(barRect(QRectF(event->rect())), gapColor_);
}
