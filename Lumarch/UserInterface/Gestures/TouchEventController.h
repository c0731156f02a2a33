#pragma once
// The trackpad gesture recogniser: turns the multi-finger touches over one view into gesture ids. It keeps the
// fingers that are down, recognises three- and four-finger swipes, three- and four-finger presses of the trackpad
// and pinches itself, and hands finger lifts to a click tracker for two-, three- and four-finger taps. Every
// recognised gesture goes to its delegate as an id (TouchGestureId). No toolkit: TouchEventView feeds it the
// trackpad's events, tests feed recorded ones. Main thread only.
#include <cstdint>
#include <memory>

#include "Lumarch/UserInterface/Gestures/TouchTypes.h"

class TouchTracker;

struct TouchGestureSwipeThreshold {
  double directionThresholdXYStart = 0;    // points of movement after which a direction is marked
  double directionThresholdXYTrigger = 0;  // points after which the swipe fires
};

class TouchEventControllerDelegate {
 public:
  virtual ~TouchEventControllerDelegate() = default;
  virtual void didTouchGesture(std::int64_t gesture) = 0;
};

class TouchEventController : public TouchGestureDelegate {
 public:
  // `delegate` is borrowed (the owner outlives this recogniser).
  explicit TouchEventController(TouchEventControllerDelegate* delegate, TouchClock clock = {});
  ~TouchEventController() override;

  // The event entry points: all touches of the event over the view, in any phase.
  void touchesBeganWithEvent(const std::vector<Touch>& touches);
  void touchesMovedWithEvent(const std::vector<Touch>& touches);
  void touchesEndedWithEvent(const std::vector<Touch>& touches);
  void touchesCancelledWithEvent(const std::vector<Touch>& touches);
  // A pinch step: positive magnification fires 19, negative 18.
  void magnifyWithEvent(double magnification);
  void rotateWithEvent();
  void swipeWithEvent() {}
  void beginGestureWithEvent() { isTracking_ = true; }
  void endGestureWithEvent() { cancelTracking(); }
  // A left-button press (down) or release (up) of the trackpad.
  void mouseEvent(bool down);

  // From the trackers: passed on unchanged.
  void didTouchGesture(std::int64_t gesture) override;

  // Hooks for systems where three- or four-finger gestures belong to the system: then the alternative trackers are
  // used. Both answer no here.
  virtual bool isThreeFingerConflictWithSystemSetting() const { return false; }
  virtual bool isFourFingerConflictWithSystemSetting() const { return false; }

  void cancelTracking();
  bool isTracking() const { return isTracking_; }
  void setIsTracking(bool tracking) { isTracking_ = tracking; }
  const TouchGestureThreshold& twoFingerThreshold() const { return twoFingerThreshold_; }
  const TouchGestureThreshold& threeFingerThreshold() const { return threeFingerThreshold_; }
  const TouchGestureThreshold& fourFingerThreshold() const { return fourFingerThreshold_; }
  const TouchGestureSwipeThreshold& swipeThreshold() const { return swipeThreshold_; }
  const TouchInfoList& touches() const { return initialTouches_; }
  std::uint64_t touchCount() const { return touchCount_; }
  const TouchTracker* tracker() const { return touchTracker_.get(); }

 private:
  void initThreshold();
  void setGestureThreshold();
  void setActualSwipeThresholdByTouch(const std::vector<Touch>& touches);
  void handleTriggeredGesture(std::int64_t gesture);
  void obtainOrCreateTouchTracker();
  void discardEndedTouches(const std::vector<Touch>& touches);
  bool isInBeginTimeThreshold() const;
  TouchTime now() const { return clock_ ? clock_() : touchWallClock(); }

  TouchEventControllerDelegate* delegate_;  // borrowed
  TouchClock clock_;
  std::uint64_t touchCount_ = 0;
  bool isTracking_ = false;
  bool hasNewTouches_ = false;
  std::uint32_t gestureDirection_ = 0;  // 1 up, 2 down, 4 left, 8 right
  bool gestrueTriggered_ = false;
  bool gestureMouseDown_ = false;
  std::int64_t fingerMouseDownBeginThreshold_ = 100;
  TouchInfoList initialTouches_;
  std::unique_ptr<TouchTracker> touchTracker_;
  const TouchGestureThreshold* trackerThreshold_ = nullptr;  // the set handed with the next list
  TouchGestureThreshold twoFingerThreshold_, threeFingerThreshold_, fourFingerThreshold_;
  TouchGestureSwipeThreshold swipeThreshold_;
};
