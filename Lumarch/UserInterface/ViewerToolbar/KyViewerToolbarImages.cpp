#include "Lumarch/UserInterface/ViewerToolbar/KyViewerToolbarImages.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include "Lumarch/ui/KyColor.h"

namespace {

constexpr int kSide = 24;  // points; drawn at twice the resolution

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

QImage canvas() {
  QImage image(kSide * 2, kSide * 2, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  image.fill(Qt::transparent);
  return image;
}

// The glyph of a base name in `colour`, in a 24-point box.
bool drawGlyph(QPainter& p, const std::string& base, const QColor& colour, bool selected) {
  QPen pen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  QPainterPath path;
  if (base == "previous") {
    path.moveTo(15, 5);
    path.lineTo(8, 12);
    path.lineTo(15, 19);
  } else if (base == "next") {
    path.moveTo(9, 5);
    path.lineTo(16, 12);
    path.lineTo(9, 19);
  } else if (base == "zoomin" || base == "zoomout") {
    p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
    path.moveTo(15, 15);
    path.lineTo(20, 20);
    path.moveTo(7.5, 10.5);
    path.lineTo(13.5, 10.5);
    if (base == "zoomout") {  // the "larger" glyph: a plus
      path.moveTo(10.5, 7.5);
      path.lineTo(10.5, 13.5);
    }
  } else if (base == "1_1") {
    QFont font;
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(0, 0, kSide, kSide), Qt::AlignCenter, "1:1");
    p.drawRoundedRect(QRectF(2.5, 5.5, 19, 13), 2, 2);
  } else if (base == "fit") {
    p.drawRect(QRectF(4.5, 6.5, 15, 11));
    path.moveTo(8, 10);
    path.lineTo(8, 9);
    path.lineTo(10, 9);
    path.moveTo(16, 14);
    path.lineTo(16, 15);
    path.lineTo(14, 15);
  } else if (base == "rotate") {
    path.arcMoveTo(QRectF(5, 5, 14, 14), 90);
    path.arcTo(QRectF(5, 5, 14, 14), 90, 270);
    path.moveTo(12, 2.5);
    path.lineTo(9.5, 5);
    path.lineTo(12, 7.5);
  } else if (base == "share") {
    path.moveTo(7, 11);
    path.lineTo(5, 11);
    path.lineTo(5, 20);
    path.lineTo(19, 20);
    path.lineTo(19, 11);
    path.lineTo(17, 11);
    path.moveTo(12, 15);
    path.lineTo(12, 3);
    path.moveTo(8.5, 6.5);
    path.lineTo(12, 3);
    path.lineTo(15.5, 6.5);
  } else if (base == "delete") {
    path.moveTo(5, 7);
    path.lineTo(19, 7);
    path.moveTo(10, 7);
    path.lineTo(10, 4.5);
    path.lineTo(14, 4.5);
    path.lineTo(14, 7);
    path.moveTo(7, 7);
    path.lineTo(8, 20);
    path.lineTo(16, 20);
    path.lineTo(17, 7);
  } else if (base == "info") {
    p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
    path.moveTo(12, 11);
    path.lineTo(12, 16.5);
    p.drawPoint(QPointF(12, 7.8));
  } else if (base == "retmanager") {
    for (int r = 0; r < 2; ++r) {
      for (int c = 0; c < 2; ++c) p.drawRect(QRectF(5.5 + c * 7.5, 5.5 + r * 7.5, 5.5, 5.5));
    }
  } else if (base == "more" || base == "less") {
    path.moveTo(base == "more" ? 9 : 15, 6);
    path.lineTo(base == "more" ? 15 : 9, 12);
    path.lineTo(base == "more" ? 9 : 15, 18);
  } else if (base == "good_smaller" || base == "normal_smaller" || base == "bad_smaller") {
    // Grades as rings: green good, amber medium, red poor; filled when selected.
    const QColor tint = base == "good_smaller" ? QColor(76, 205, 110)
                        : base == "normal_smaller" ? QColor(245, 181, 50)
                                                   : QColor(240, 80, 70);
    p.setPen(QPen(selected ? tint : colour, 1.8));
    p.setBrush(selected ? QBrush(tint) : Qt::NoBrush);
    p.drawEllipse(QPointF(12, 12), 7, 7);
    return true;
  } else {
    return false;
  }
  p.drawPath(path);
  return true;
}

}  // namespace

QImage KyViewerToolbarImages::imageNamed(const std::string& name) {
  QImage named = KyImages::imageNamed(name);
  if (!named.isNull()) return named;
  if (name == "previe_toolbar_mask") {
    QImage mask = canvas();
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::black);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(0, 0, kSide, kSide), 8, 8);
    return mask;
  }
  std::string base = name;
  bool strong = false;
  bool selected = false;
  for (const char* tail : {"_normal", "_press", "_selected", "_active"}) {
    if (endsWith(name, tail)) {
      base = name.substr(0, name.size() - std::char_traits<char>::length(tail));
      strong = std::string(tail) != "_normal";
      selected = std::string(tail) == "_selected";
      break;
    }
  }
  QImage image = canvas();
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor colour = strong ? QColor(86, 170, 255) : QColor(235, 235, 235);
  if (!drawGlyph(p, base, colour, selected)) return QImage();
  return image;
}
