#pragma once
// A label's text colour wherever it sits: inside a grid's viewport a label draws with the text role that goes with
// the grid's base, not with its window text, so both roles get the colour. Main thread only.
#include <QColor>
#include <QPalette>
#include <QWidget>

inline void KySetTextColor(QWidget& label, const QColor& color) {
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  label.setPalette(palette);
}
