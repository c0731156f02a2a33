#pragma once
// The one place where the program's coordinates meet Qt's.
//
// Screen space (what windows, bubbles and anchors are written in): points, origin at the bottom-left corner of the
// primary screen, y growing upwards; other screens sit around it (a screen left of the primary has negative x, one
// below it negative y). Qt's global space has its origin at the top-left of the primary screen and y growing down.
//
// Inside a view the program keeps Qt's widget coordinates (origin top-left, y down). Where a drawing or layout is
// given bottom-up (a row "28 × i from the bottom", an arrow "on the bottom edge"), flipRect()/flipY() turn it into
// widget coordinates; window base coordinates (origin at the window's bottom-left, y up) convert to and from screen
// space with baseToScreen()/screenToBase().
//
// Main thread only. The screen list can be replaced for tests (several screens on the offscreen platform).
#include <optional>
#include <vector>

#include <QPointF>
#include <QRectF>

class QWheelEvent;
class QWidget;

namespace platform {

// One attached screen, in screen space.
struct ScreenInfo {
  QRectF frame;         // the whole screen
  QRectF visibleFrame;  // without panels and docks
  double scale = 1.0;   // device pixels per point
};

class Coordinates {
 public:
  Coordinates() = delete;

  // The attached screens, primary first (the platform's order), in screen space. Empty when there is none.
  static std::vector<ScreenInfo> screens();
  // The screen holding the active window, else the primary screen; nothing when no screen is attached.
  static std::optional<ScreenInfo> mainScreen();
  // The screen that holds most of `window`, else nothing.
  static std::optional<ScreenInfo> screenOfWindow(const QWidget* window);
  // Test hook: a fixed screen list (Qt-global frames are derived from it with the first entry as primary);
  // nothing puts the real list back.
  static void setScreensForTesting(std::optional<std::vector<ScreenInfo>> screens);

  // Screen space <-> Qt's global space.
  static QPointF toQt(QPointF screenPoint);
  static QPointF fromQt(QPointF globalPoint);
  static QRectF toQt(const QRectF& screenRect);
  static QRectF fromQt(const QRectF& globalRect);

  // A window's frame (the system frame included when it has one) in screen space, and the move/resize to one.
  // setFrame keeps the content size equal to the frame minus the system frame's margins.
  static QRectF frame(const QWidget* window);
  static void setFrame(QWidget* window, const QRectF& screenFrame);

  // Window base coordinates (origin at the bottom-left of the window's frame, y up) <-> screen space.
  static QPointF baseToScreen(const QWidget* window, QPointF basePoint);
  static QPointF screenToBase(const QWidget* window, QPointF screenPoint);
  // A point in `view`'s widget coordinates -> its window's base coordinates, and back.
  static QPointF viewToBase(const QWidget* view, QPointF viewPoint);
  static QPointF baseToView(const QWidget* view, QPointF basePoint);

  // A wheel or trackpad event's scrolling delta in points, with the sign the program's scroll handlers are written
  // for (natural scrolling): a wheel turned away from the user gives a negative vertical delta, where Qt's is
  // positive. The sign is turned the same way for every device, so a trackpad keeps the direction its user set.
  // A wheel notch (120 eighths of a degree) is 15 points; a trackpad's pixels are taken as they come.
  static QPointF scrollingDelta(const QWheelEvent& event);

  // Bottom-up <-> top-down inside a box of height `height` (the same formula both ways).
  static double flipY(double y, double height) { return height - y; }
  static QRectF flipRect(const QRectF& r, double height) {
    return QRectF(r.x(), height - r.y() - r.height(), r.width(), r.height());
  }
};

}  // namespace platform
