// The one operation of the people model's helpers that needs the toolkit: measuring a text in the system font.
#include <QApplication>
#include <QFontMetricsF>
#include <QString>
#include <algorithm>

#include "Lumarch/Components/FaceCluster/KyFaceClusterUtils.h"

KySize KyFaceClusterUtils::getStringSizeWithString(const std::string& text, std::int64_t fontSize, KySize maxSize) {
  if (text.empty() || fontSize < 1 || maxSize.width <= 0 || maxSize.height <= 0) return {};
  QFont font = QApplication::font();
  font.setPointSize(static_cast<int>(std::min<std::int64_t>(fontSize, 1000)));
  const QFontMetricsF metrics(font);
  // Wrapped at word boundaries (between any two Chinese characters) within the width; a longer word is cut at the
  // width by the clamp below.
  const QRectF bounds = metrics.boundingRect(QRectF(0, 0, maxSize.width, maxSize.height),
                                             Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                                             QString::fromStdString(text));
  return {std::min(bounds.width(), maxSize.width), std::min(bounds.height(), maxSize.height)};
}
