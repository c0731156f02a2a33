#pragma once
// Ready-made styled texts, a hyperlink text, a text field that announces focus changes, and the theme-coloured
// segmented control drawing. Alignment numbers: 0 left, 1 right, 2 centre. Main thread only.
#include <QColor>
#include <QFont>
#include <QLineEdit>
#include <QString>
#include <string>

// A text with one set of attributes over its whole range.
struct KyAttributedString {
  QString text;
  QFont font;
  QColor color;
  int alignment = 0;
  QString link;  // the link target of a hyperlink, else empty

  Qt::Alignment qtAlignment() const;
  // Rich text for a label (links clickable when the label opens external links).
  QString toHtml() const;
};

class KyString {
 public:
  KyString() = delete;
  static KyAttributedString getKyString(const std::string& text, double fontSize, const QColor& color, int alignment);
  // Alignment 1 (right).
  static KyAttributedString getKyString(const std::string& text, double fontSize, const QColor& color);
  static KyAttributedString getGoBackString();
  static KyAttributedString getToggleMonthString(bool expanded);
  static KyAttributedString getFacePlaceHolderString();
  // The whole text links to `url`, centred.
  static KyAttributedString hyperlinkFromString(const std::string& text, const std::string& url);
  // The text with a break opportunity between every two characters (zero-width spaces), for a word-wrapped label
  // showing a name without spaces (a file name): the name wraps instead of running out of both sides.
  static QString wrappableAnywhere(const std::string& text);
};

inline constexpr const char* kKyTextFieldDidBecomeFirstResponder = "kKyTextFieldDidBecomeFirstResponder";
inline constexpr const char* kKyTextFieldDidResignFirstResponder = "kKyTextFieldDidResignFirstResponder";

// Posts kKyTextFieldDidBecomeFirstResponder / kKyTextFieldDidResignFirstResponder (no object) when it gains or
// loses the focus, so the application can take away the menu keys that would steal typing.
class KyTextField : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
};

class KySegmentedCell {
 public:
  KySegmentedCell() = delete;
  // The rectangle a segment fills: one point wider for segments 0 to 2, and 2 points taller at top and bottom.
  static QRectF fillRect(int segment, const QRectF& frame);
  // Selected: "#444444" dark, "#e0e0e0" light; others clear.
  static QColor getFillColor(bool selected, bool dark);
  // Selected: "#ffffff" dark, "#333333" light; others clear.
  static QColor getTextColor(bool selected, bool dark);
  // Draws one segment: the fill, then the title (in the light selected state only the title, in "PingFangSC-Light"
  // 12 or the fallback font, centred as the control draws it).
  static void drawSegment(QPainter& painter, int segment, const QRectF& frame, const QString& title, bool selected,
                          bool dark);
};
