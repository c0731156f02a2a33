#pragma once
// Scrolls a scroll area while the pointer rests near its top or bottom edge during a drag or a rubber band: the
// nearer the edge, the faster. Main thread only; lives as long as the area it scrolls (owned by it).
#include <QPoint>
#include <functional>

class QAbstractScrollArea;
class QTimer;

namespace platform {

class EdgeAutoScroller {
 public:
  // `scrolled` runs after each step that moved the content, with the pointer's last viewport position.
  EdgeAutoScroller(QAbstractScrollArea& area, std::function<void(QPoint)> scrolled = {});
  EdgeAutoScroller(const EdgeAutoScroller&) = delete;
  EdgeAutoScroller& operator=(const EdgeAutoScroller&) = delete;

  // The pointer moved (viewport coordinates): starts, changes or stops the scrolling.
  void pointerAt(QPoint viewportPoint);
  void stop();

 private:
  QAbstractScrollArea& area_;
  std::function<void(QPoint)> scrolled_;
  QTimer* timer_ = nullptr;  // child of the area, made on first use
  int step_ = 0;
  QPoint pointer_;
};

}  // namespace platform
