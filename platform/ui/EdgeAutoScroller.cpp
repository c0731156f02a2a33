/*
 * Turns the pointer's distance from the top or bottom edge into a scroll step that a repeating
 * timer applies until the pointer leaves the edge zone or stop is called.
 */
#include "platform/ui/EdgeAutoScroller.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace platform {

namespace {
constexpr int kEdge = 24;  // points from the top or bottom edge where scrolling starts
constexpr int kIntervalMs = 30;
}  // namespace

EdgeAutoScroller::EdgeAutoScroller(QAbstractScrollArea& area, std::function<void(QPoint)> scrolled)
    : area_(area), scrolled_(std::move(scrolled)) {}

void EdgeAutoScroller::pointerAt(QPoint p) {
  pointer_ = p;
  const int h = area_.viewport()->height();
  step_ = 0;
  // At y = 10 the step is -14 / 2 - 2 = -9; the extra 2 keeps it nonzero at y = 23.
  if (p.y() < kEdge) step_ = -(kEdge - p.y()) / 2 - 2;
  else if (p.y() > h - kEdge) step_ = (p.y() - (h - kEdge)) / 2 + 2;
  if (step_ == 0) {
    stop();
    return;
  }
  if (!timer_) {
    timer_ = new QTimer(&area_);
    timer_->setInterval(kIntervalMs);
    QObject::connect(timer_, &QTimer::timeout, &area_, [this] {
      QScrollBar* bar = area_.verticalScrollBar();
      const int before = bar->value();
      bar->setValue(before + step_);
      // At the end of its range the bar clamps the value, so no callback runs.
      if (bar->value() != before && scrolled_) scrolled_(pointer_);
    });
  }
  if (!timer_->isActive()) timer_->start();
}

void EdgeAutoScroller::stop() {
  if (timer_) timer_->stop();
}

}  // namespace platform
