#pragma once
// The duration over a video's cover ("8 秒", "01:02"): white text on a dark rounded badge of the text's own size,
// drawn at the label's left and centred vertically, so that it reads over bright and dark frames alike (a cover's
// gradient strip alone is too faint over a light frame). The colours are the badge's own: a label's palette would
// follow the grid's (a text colour for the grid's base), dark on dark. Used by the video cells. Main thread only.
#include <QLabel>

class KyDurationBadge : public QLabel {
 public:
  using QLabel::QLabel;
  // The text with the badge's padding around it (adjustSize() leaves room for the whole badge).
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  static constexpr int kPadding = 4;
};
