#include "Lumarch/UserInterface/Grid/KyGridImages.h"

#include <QPainter>
#include <QPainterPath>

#include "Lumarch/ui/KyColor.h"

namespace {

QImage canvas(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// A round tag: a filled disc with a tick (good) or a cross (poor); the hover forms are a translucent disc.
QImage gradeTag(bool good, bool tip) {
  QImage image = canvas(30, 30);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor fill = tip ? (good ? QColor(52, 199, 89) : QColor(255, 69, 58)) : QColor(0, 0, 0, 90);
  p.setPen(QPen(QColor(255, 255, 255, tip ? 255 : 200), 1.5));
  p.setBrush(fill);
  p.drawEllipse(QRectF(3, 3, 24, 24));
  QPen mark(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(mark);
  if (good) {
    QPainterPath tick;
    tick.moveTo(9.5, 15.5);
    tick.lineTo(13.5, 19.5);
    tick.lineTo(20.5, 11);
    p.drawPath(tick);
  } else {
    p.drawLine(QPointF(11, 11), QPointF(19, 19));
    p.drawLine(QPointF(19, 11), QPointF(11, 19));
  }
  return image;
}

// A camera badge; the size classes differ in size only.
QImage videoBadge(int size) {
  QImage image = canvas(size, size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 230));
  const double u = size / 16.0;
  p.drawRoundedRect(QRectF(1 * u, 4 * u, 10 * u, 8 * u), 1.5 * u, 1.5 * u);
  QPolygonF lens;
  lens << QPointF(11.5 * u, 8 * u) << QPointF(15 * u, 5 * u) << QPointF(15 * u, 11 * u);
  p.drawPolygon(lens);
  return image;
}

// A chevron: down to open a month, up to fold it.
QImage monthChevron(bool open) {
  QImage image = canvas(14, 14);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(KyColor::colorWithRed(0, 124, 247, 1), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  QPainterPath path;
  if (open) {
    path.moveTo(3, 5);
    path.lineTo(7, 9);
    path.lineTo(11, 5);
  } else {
    path.moveTo(3, 9);
    path.lineTo(7, 5);
    path.lineTo(11, 9);
  }
  p.drawPath(path);
  return image;
}

}  // namespace

QImage KyGridImages::imageNamed(const std::string& name) {
  QImage image = KyImages::imageNamed(name);
  if (!image.isNull()) return image;
  if (name == "good_tip") return gradeTag(true, true);
  if (name == "good_hover") return gradeTag(true, false);
  if (name == "bad_tip") return gradeTag(false, true);
  if (name == "bad_hover") return gradeTag(false, false);
  if (name == "videoIcon_small") return videoBadge(16);
  if (name == "videoIcon_middle") return videoBadge(20);
  if (name == "videoIcon_big") return videoBadge(24);
  if (name == "videoIcon_bigger") return videoBadge(28);
  if (name == "open_month_images") return monthChevron(true);
  if (name == "close_month_images") return monthChevron(false);
  return image;
}
