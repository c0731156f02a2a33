#pragma once
// Captures every mouse event over the area of one view for a mouse-gesture recogniser: a transparent overlay that
// watches its window's mouse input (a local event monitor) and hands the events inside its area, with enter and
// exit as the pointer crosses it, to KyMouseGesture. The events of a gesture (the right button's, or the left
// button's with Meta as the only modifier) stay with the recogniser; all others reach the widgets under it. It also
// supplies the recogniser's environment on Qt: the pointer, the windows under it, the gesture panel, the click
// replay (a right press and release sent through our window under the pointer, on the next turn of the main loop)
// and the 0.1 s delay. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "Lumarch/UserInterface/Gestures/KyMouseGesture.h"
#include "platform/ui/EventMonitor.h"

class QMouseEvent;

class KyMouseEventView : public QWidget {
 public:
  // Covers `container` (and follows its size). `delegate` is held weakly.
  KyMouseEventView(QWidget* container, std::weak_ptr<KyMouseGestureDelegate> delegate, bool allowMouseGesture,
                   bool drawGestureLine, bool drawGestureTips);
  ~KyMouseEventView() override;

  void setGestureType(std::int64_t code, std::int64_t commandID, const std::string& commandTitle);
  KyMouseGesture& mouseGesture() { return *mouseGesture_; }

  // The Qt environment of a recogniser. The pointer is where the last mouse event seen by `view` happened (the
  // system's pointer otherwise), so a replayed or synthesised event is judged where it lands.
  static KyMouseGesture::Environment qtEnvironment(const KyMouseEventView* view = nullptr);
  // A Qt mouse event as the recogniser reads it (window base coordinates, the window's frame, modifiers).
  static KyMouseEventRecord recordOf(const QMouseEvent& event, QWidget* window);
  // Sends a right press and release through the window at a screen point (the window makes the context-menu
  // request of the widget there). Nothing when no window of ours is there.
  static void replayRightClick(KyGesturePoint screenPoint);

  void enableTracking();
  void disableTracking();

 private:
  // True when the event belongs to a gesture and is kept from the widgets.
  bool handle(QWidget* window, QEvent* event);

  std::unique_ptr<KyMouseGesture> mouseGesture_;
  KyMouseEventCapture capture_;
  platform::EventMonitor::Token monitor_ = 0;
  bool inside_ = false;
  bool holdingButton_ = false;  // a gesture button's press was kept from the widgets
  std::optional<QPointF> lastGlobal_;  // Qt global position of the last event handled
};
