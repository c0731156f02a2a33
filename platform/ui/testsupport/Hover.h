#pragma once
// The pointer entering or leaving a widget, as the windowing system reports it, for tests of hover looks.
#include <QApplication>
#include <QEnterEvent>
#include <QWidget>

namespace platform::testing {

inline void sendHover(QWidget* widget, bool in) {
  if (in) {
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(widget, &enter);
  } else {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
  }
}

}  // namespace platform::testing
