// SVG drawing over Qt's SVG library, built as the module lib/halcyra/libhalcyra-svg.so (KySvgRenderModule.h).
#include <QPainter>
#include <QSvgRenderer>

#include "Lumarch/ui/KySvgRenderModule.h"

extern "C" __attribute__((visibility("default"))) void halcyra_render_svg(const QByteArray* svg, QSize size,
                                                                          qreal scale, qreal opacity, QImage* image) {
  *image = QImage();
  QSvgRenderer renderer(*svg);
  if (!renderer.isValid()) return;
  if (size.isEmpty()) size = renderer.defaultSize();
  if (size.isEmpty()) return;
  // At scale 1.25, 15 by 10 points become 19 by 13 pixels. The minimum of 1 keeps a tiny size from
  // giving a null image.
  const QSize pixels(qMax(1, qRound(size.width() * scale)), qMax(1, qRound(size.height() * scale)));
  QImage drawn(pixels, QImage::Format_ARGB32_Premultiplied);
  drawn.fill(Qt::transparent);
  {
    QPainter painter(&drawn);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity);
    // The drawing is stretched to the whole pixel rectangle, so its proportions follow the size
    // asked for.
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
  }
  // Set after painting, since a painter on an image with this ratio would scale the pixel
  // coordinates again.
  drawn.setDevicePixelRatio(scale);
  *image = std::move(drawn);
}
