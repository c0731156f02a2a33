/*
 * Converts points and rectangles between Qt's y-down global space, the y-up screen space and the
 * window and view coordinates built on them. Every vertical flip to or from screen space goes
 * through one reference line, the primary screen's bottom edge, which is read afresh at each call,
 * so results are only comparable while the primary screen stays the same. A replaced screen list
 * moves that line too, which keeps window frames and screen frames consistent in tests.
 */
#include "platform/ui/Coordinates.h"

#include <QApplication>
#include <QScreen>
#include <QWheelEvent>
#include <QWidget>

namespace platform {
namespace {

// The outer optional tells "no replacement" (ask Qt) from an empty list, which stands for no
// attached screen.
std::optional<std::vector<ScreenInfo>>& testScreens() {
  static std::optional<std::vector<ScreenInfo>> screens;
  return screens;
}

// The Qt-global y of the primary screen's bottom edge: the line where screen y is 0.
double primaryBottomQt() {
  if (testScreens()) {
    return testScreens()->empty() ? 0.0 : testScreens()->front().frame.height() + testScreens()->front().frame.y();
  }
  QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return 0.0;
  const QRect g = primary->geometry();
  // Not QRect::bottom(), which is y + height - 1 and would shift every conversion by one point.
  return g.y() + g.height();
}

// Its own inverse, so it serves both directions. The height is subtracted because the origin
// corner changes from top to bottom: with a 1080-high primary, y 100 and height 200 give 780, and
// 780 gives 100 again.
QRectF flipGlobal(const QRectF& r) {
  const double ref = primaryBottomQt();
  return QRectF(r.x(), ref - r.y() - r.height(), r.width(), r.height());
}

}  // namespace

std::vector<ScreenInfo> Coordinates::screens() {
  if (testScreens()) return *testScreens();
  std::vector<ScreenInfo> out;
  QScreen* primary = QGuiApplication::primaryScreen();
  auto add = [&](QScreen* s) {
    out.push_back(ScreenInfo{flipGlobal(QRectF(s->geometry())), flipGlobal(QRectF(s->availableGeometry())),
                             s->devicePixelRatio()});
  };
  if (primary) add(primary);
  for (QScreen* s : QGuiApplication::screens()) {
    if (s != primary) add(s);
  }
  return out;
}

std::optional<ScreenInfo> Coordinates::screenOfWindow(const QWidget* window) {
  if (!window) return std::nullopt;
  const QRectF f = frame(window);
  std::optional<ScreenInfo> best;
  double bestArea = 0;
  for (const ScreenInfo& s : screens()) {
    const QRectF overlap = s.frame.intersected(f);
    const double area = overlap.width() * overlap.height();
    // Strictly greater: a window that overlaps no screen yields nothing, and on a tie the earlier
    // screen in the list wins.
    if (area > bestArea) {
      bestArea = area;
      best = s;
    }
  }
  return best;
}

std::optional<ScreenInfo> Coordinates::mainScreen() {
  if (QWidget* active = QApplication::activeWindow()) {
    if (auto s = screenOfWindow(active)) return s;
  }
  auto all = screens();
  if (all.empty()) return std::nullopt;
  return all.front();
}

void Coordinates::setScreensForTesting(std::optional<std::vector<ScreenInfo>> screens) {
  testScreens() = std::move(screens);
}

QPointF Coordinates::toQt(QPointF p) { return QPointF(p.x(), primaryBottomQt() - p.y()); }
QPointF Coordinates::fromQt(QPointF p) { return QPointF(p.x(), primaryBottomQt() - p.y()); }
QRectF Coordinates::toQt(const QRectF& r) { return flipGlobal(r); }
QRectF Coordinates::fromQt(const QRectF& r) { return flipGlobal(r); }

QRectF Coordinates::frame(const QWidget* window) {
  if (!window) return QRectF();
  return fromQt(QRectF(window->frameGeometry()));
}

// The margins come from the window's present geometry, because setGeometry() takes the content
// rectangle without the system frame. Outer 810 × 640 with the content 800 × 600 at offset (5, 30)
// gives right 5 and bottom 10.
void Coordinates::setFrame(QWidget* window, const QRectF& screenFrame) {
  if (!window) return;
  const QRect outer = window->frameGeometry();
  const QRect inner = window->geometry();
  const double left = inner.x() - outer.x();
  const double top = inner.y() - outer.y();
  const double right = outer.width() - inner.width() - left;
  const double bottom = outer.height() - inner.height() - top;
  const QRectF qt = toQt(screenFrame);
  window->setGeometry(QRectF(qt.x() + left, qt.y() + top, qt.width() - left - right, qt.height() - top - bottom)
                          .toRect());
}

QPointF Coordinates::baseToScreen(const QWidget* window, QPointF p) {
  const QRectF f = frame(window);
  return QPointF(f.x() + p.x(), f.y() + p.y());
}

QPointF Coordinates::screenToBase(const QWidget* window, QPointF p) {
  const QRectF f = frame(window);
  return QPointF(p.x() - f.x(), p.y() - f.y());
}

QPointF Coordinates::viewToBase(const QWidget* view, QPointF viewPoint) {
  if (!view) return viewPoint;
  const QWidget* window = view->window();
  // mapTo() gets a whole point here, so the fraction lost in rounding is added back.
  const QPointF inWindow = view->mapTo(window, viewPoint.toPoint()) + (viewPoint - viewPoint.toPoint());
  const QRect outer = window->frameGeometry();
  const QRect inner = window->geometry();
  const double left = inner.x() - outer.x();
  const double top = inner.y() - outer.y();
  return QPointF(inWindow.x() + left, outer.height() - (inWindow.y() + top));
}

QPointF Coordinates::baseToView(const QWidget* view, QPointF basePoint) {
  if (!view) return basePoint;
  const QWidget* window = view->window();
  const QRect outer = window->frameGeometry();
  const QRect inner = window->geometry();
  const double left = inner.x() - outer.x();
  const double top = inner.y() - outer.y();
  // Undoes viewToBase: with an outer height of 640 and a top margin of 30, base y 510 is window y
  // 100.
  const QPointF inWindow(basePoint.x() - left, outer.height() - basePoint.y() - top);
  const QPoint whole = view->mapFrom(window, inWindow.toPoint());
  return QPointF(whole) + (inWindow - inWindow.toPoint());
}

QPointF Coordinates::scrollingDelta(const QWheelEvent& event) {
  // isNull() holds only when both components are zero, so a purely horizontal pixel delta still
  // takes precedence over the angle.
  const QPointF qt = event.pixelDelta().isNull() ? QPointF(event.angleDelta()) / 8.0 : QPointF(event.pixelDelta());
  return -qt;
}

}  // namespace platform
