#pragma once
// The owner the application creates for trackpad gestures over one view: it lays a transparent overlay
// (TouchEventView) over the container, feeds the recogniser (TouchEventController) from it, keeps one
// TouchGestureItem per gesture id (0 to 19) and turns each recognised gesture into the command id registered for
// it, which goes to its delegate. The viewer registers 1 -> 1010 (previous), 2 -> 1011 (next), 18 -> 1014 and
// 19 -> 1015 through its setupTouchGestureController, which no viewer window calls by itself. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include "Lumarch/UserInterface/Gestures/TouchEventController.h"

class TouchGestureControllerDelegate {
 public:
  virtual ~TouchGestureControllerDelegate() = default;
  virtual void onExecuteTouchGestureCommand(std::int64_t commandID) = 0;
};

struct TouchGestureItem {
  std::int64_t gestureType = 0;
  std::int64_t commandID = 0;  // 0: none
};

// The overlay: takes the trackpad's touches, pinches and rotations over its container and hands them to the
// recogniser; left-button presses and releases go to the recogniser and on to the widgets under it unchanged.
class TouchEventView : public QWidget {
 public:
  // The trackpad's size in points where the toolkit does not report it.
  static constexpr double kDefaultTrackpadWidth = 130;
  static constexpr double kDefaultTrackpadHeight = 80;

  // `controller` must outlive the view (it owns it).
  TouchEventView(QWidget* container, TouchEventController& controller);
  ~TouchEventView() override;

  // The touches of a toolkit touch event, as the recogniser takes them. Where the device gives no normalised
  // positions (it states no area), the points' places in `area` stand in for them.
  static std::vector<Touch> touchesOf(const QEvent* event, QSizeF area = {});

 protected:
  bool event(QEvent* event) override;

 private:
  TouchEventController& controller_;
  // Left presses and releases over the view, seen at the window (a local monitor): the widgets under the overlay
  // keep the events and their pointer grab, and the release is seen wherever it lands.
  std::uint64_t monitor_ = 0;
};

class TouchGestureController : public TouchEventControllerDelegate {
 public:
  // With a container, the overlay covers it (and follows its size). `delegate` is borrowed and must outlive this
  // controller or be reset with setGestureDelegate(nullptr).
  TouchGestureController(QWidget* container, TouchGestureControllerDelegate* delegate, TouchClock clock = {});
  ~TouchGestureController() override;

  void setGestureDelegate(TouchGestureControllerDelegate* delegate) { gestureDelegate_ = delegate; }
  // Ids outside 0 to 19 are ignored.
  void registerCommandWithGesture(std::int64_t gesture, std::int64_t commandID);
  // From the recogniser: the delegate gets the registered command id, 0 too. Ids outside 0 to 19 are ignored.
  void didTouchGesture(std::int64_t gesture) override;

  TouchEventController& touchEventController() { return *touchEventController_; }
  TouchEventView* touchEventView() const { return view_; }
  const std::vector<TouchGestureItem>& gestureItems() const { return gestureItems_; }

 private:
  void setupGestureItems();

  std::unique_ptr<TouchEventController> touchEventController_;
  TouchGestureControllerDelegate* gestureDelegate_;  // borrowed
  std::vector<TouchGestureItem> gestureItems_;
  QPointer<TouchEventView> view_;  // owned by the container
};
