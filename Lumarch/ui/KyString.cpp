/*
 * Builds texts that carry one font, colour and alignment, turns them into HTML for rich-text
 * labels, posts the focus changes of a line edit and paints single segments of a segmented
 * control. The ready-made texts end in the four-argument getKyString, while hyperlinkFromString
 * fills the struct itself because it also sets a link. No state is kept here between calls.
 */
#include "Lumarch/ui/KyString.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "Lumarch/ui/KyColor.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/HexColor.h"

Qt::Alignment KyAttributedString::qtAlignment() const {
  switch (alignment) {
    case 1: return Qt::AlignRight | Qt::AlignVCenter;
    case 2: return Qt::AlignHCenter | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
  }
}

QString KyAttributedString::toHtml() const {
  // The same mapping as in qtAlignment, so the two must change together; a number such as 7 means
  // left in both.
  const char* align = alignment == 1 ? "right" : alignment == 2 ? "center" : "left";
  QString body = text.toHtmlEscaped();
  // The body is escaped before it goes into the anchor and must not be escaped again. In the link,
  // a quote becomes &quot; and so cannot end the href early.
  if (!link.isEmpty()) body = QStringLiteral("<a href=\"%1\">%2</a>").arg(link.toHtmlEscaped(), body);
  // One arg call fills all four places in a single pass. Chained calls would also replace a "%2"
  // that happens to stand in the text.
  return QStringLiteral("<div style=\"text-align:%1; color:%2; font-size:%3pt;\">%4</div>")
      .arg(QLatin1String(align), color.name(QColor::HexArgb), QString::number(font.pointSizeF()), body);
}

KyAttributedString KyString::getKyString(const std::string& text, double fontSize, const QColor& color,
                                         int alignment) {
  return KyAttributedString{QString::fromStdString(text), KyFont::systemFont(fontSize), color, alignment, {}};
}

KyAttributedString KyString::getKyString(const std::string& text, double fontSize, const QColor& color) {
  return getKyString(text, fontSize, color, 1);
}

KyAttributedString KyString::getGoBackString() { return getKyString("返回", 18, KyColor::backButtonColor(), 1); }

KyAttributedString KyString::getToggleMonthString(bool expanded) {
  return getKyString(expanded ? "收起整月" : "展开整月", 14, KyColor::backButtonColor(), 1);
}

KyAttributedString KyString::getFacePlaceHolderString() {
  return getKyString("添加昵称", 14, hx_colorWithHexString("B3B3B3"), 2);
}

KyAttributedString KyString::hyperlinkFromString(const std::string& text, const std::string& url) {
  KyAttributedString s;
  s.text = QString::fromStdString(text);
  s.font = KyFont::systemFont(13);
  s.alignment = 2;
  s.link = QString::fromStdString(url);
  return s;
}

void KyTextField::focusInEvent(QFocusEvent* event) {
  // The line edit finishes its own focus handling before the news goes out.
  QLineEdit::focusInEvent(event);
  platform::NotificationCenter::defaultCenter().post(kKyTextFieldDidBecomeFirstResponder);
}

void KyTextField::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  platform::NotificationCenter::defaultCenter().post(kKyTextFieldDidResignFirstResponder);
}

QRectF KySegmentedCell::fillRect(int segment, const QRectF& frame) {
  // A frame at (10, 5) of 50 by 20 gives (10, 3) and 51 by 24 for segment 1, but stays 50 wide for
  // segment 3.
  const double w = frame.width() + (segment <= 2 ? 1 : 0);
  return QRectF(frame.x(), frame.y() - 2, w, frame.height() + 4);
}

QColor KySegmentedCell::getFillColor(bool selected, bool dark) {
  if (!selected) return Qt::transparent;
  return hx_colorWithHexString(dark ? "#444444" : "#e0e0e0");
}

QColor KySegmentedCell::getTextColor(bool selected, bool dark) {
  if (!selected) return Qt::transparent;
  return hx_colorWithHexString(dark ? "#ffffff" : "#333333");
}

void KySegmentedCell::drawSegment(QPainter& painter, int segment, const QRectF& frame, const QString& title,
                                  bool selected, bool dark) {
  const QRectF fill = fillRect(segment, frame);
  painter.fillRect(fill, getFillColor(selected, dark));
  const QFont font = KyFont::fontWithName("PingFangSC-Light", 12);
  const QFontMetricsF fm(font);
  const double tw = fm.horizontalAdvance(title), th = fm.height();
  // Whole-number offsets from the frame's corner: in that 51 by 24 fill, a title 24 wide and 17
  // high gets x = 10 + 13 = 23 and y = 5 + 3 - 1 = 7.
  const double x = frame.x() + std::trunc((fill.width() - tw) / 2);
  const double y = frame.y() + std::trunc((frame.height() + 4 - th) / 2) - 1;
  painter.setFont(font);
  // Selected in the light appearance: only the title in its colour; otherwise the control's own text colour.
  painter.setPen(selected ? getTextColor(true, dark) : painter.pen().color());
  painter.drawText(QRectF(x, y, tw, th), Qt::AlignLeft | Qt::AlignTop, title);
}

QString KyString::wrappableAnywhere(const std::string& text) {
  const QString plain = QString::fromStdString(text);
  QString out;
  // Room for the worst case: "abc" becomes 5 units, since the last character gets no break after
  // it. The result differs from the name, so it suits display and not lookup.
  out.reserve(plain.size() * 2);
  for (qsizetype i = 0; i < plain.size(); ++i) {
    out += plain[i];
    // Never between the two halves of a surrogate pair.
    if (i + 1 < plain.size() && !plain[i].isHighSurrogate()) out += QChar(0x200B);
  }
  return out;
}
