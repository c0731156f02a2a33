#pragma once
// Captures every mouse event over the area of one view for a mouse-gesture recogniser: a transparent overlay that
// watches its window's mouse input (a local event monitor, so the widgets under it keep receiving everything) and
// hands the events inside its area, with enter and exit as the pointer crosses it, to KyMouseGesture. It also
// supplies the recogniser's environment on Qt: the pointer, the windows under it, the gesture panel, the click
// replay (a right press, release and context-menu request sent inside the program on the next turn of the main
// loop) and the 0.1 s delay. Main thread only.
#include <memory>
#include <string>

#include <QWidget>

#include "Lumarch/UserInterface/Gestures/KyMouseGesture.h"
#include "platform/ui/EventMonitor.h"

class QMouseEvent;

class KyMouseEventView : public QWidget {
 public:
  // Covers `container` (and follows its size). `delegate` is borrowed.
  KyMouseEventView(QWidget* container, KyMouseGestureDelegate* delegate, bool allowMouseGesture, bool drawGestureLine,
                   bool drawGestureTips);
  ~KyMouseEventView() override;

  void setGestureType(std::int64_t code, std::int64_t commandID, const std::string& commandTitle);
  KyMouseGesture& mouseGesture() { return *mouseGesture_; }

  // The Qt environment of a recogniser.
  static KyMouseGesture::Environment qtEnvironment();
  // A Qt mouse event as the recogniser reads it (window base coordinates, the window's frame, modifiers).
  static KyMouseEventRecord recordOf(const QMouseEvent& event, QWidget* window);
  // Sends a right press and release and a context-menu request to the widget at a screen point.
  static void replayRightClick(KyGesturePoint screenPoint);

  void enableTracking();
  void disableTracking();

 private:
  void handle(QWidget* window, QEvent* event);

  std::unique_ptr<KyMouseGesture> mouseGesture_;
  KyMouseEventCapture capture_;
  platform::EventMonitor::Token monitor_ = 0;
  bool inside_ = false;
};
