#pragma once
// Click trackers: recognise taps of several fingers on the trackpad from the lifts of the fingers that are down:
// which finger of a group tapped, whether the whole group tapped, and whether a tap came again soon enough to be a
// double tap. The recogniser keeps one tracker for the finger count of the current touch sequence, hands it the
// list of fingers that are down with the thresholds for that count, and passes it every finger-lift event. Its
// double-tap memory spans consecutive sequences with the same finger count. Main thread only.
//
//   TouchTracker2   two fingers: left or right finger tapped (1, 2, reported at once), a two-finger double tap (3)
//   TouchTracker3   three fingers: forefinger (4), middle finger (5) or all three (6), each tapped twice
//   TouchTracker4   four fingers tapped twice (7)
//   TouchTrackerSpecial3/4  alternatives for set-ups where three- or four-finger gestures belong to the system
#include "Lumarch/UserInterface/Gestures/TouchTypes.h"

class TouchTracker {
 public:
  TouchTracker();
  virtual ~TouchTracker() = default;

  TouchGestureDelegate* delegate() const { return delegate_; }
  // Not retained: the recogniser owns the tracker.
  void setDelegate(TouchGestureDelegate* delegate) { delegate_ = delegate; }
  void setClock(TouchClock clock) { clock_ = std::move(clock); }
  // Replaces the list with a copy; a new list was handed over.
  void setTouches(const TouchInfoList& touches);
  void setGestureThreshold(const TouchGestureThreshold& threshold);
  // The touches of one finger-lift event (any phase).
  virtual void handleTouchEvent(const std::vector<Touch>& touches) { (void)touches; }

  const TouchInfoList& touches() const { return initialTouches_; }
  TouchGestureThreshold threshold() const;
  int lastTouchState() const { return lastTouchState_; }
  int currentTouchState() const { return currentTouchState_; }

 protected:
  TouchTime now() const { return clock_ ? clock_() : touchWallClock(); }
  // endTime = `time` on the first entry of each ended touch.
  void handleEndTime(const std::vector<Touch>& touches, TouchTime time);
  // endedTouch = the touch on the first entry of each ended touch.
  void handleTouchPhase(const std::vector<Touch>& touches);
  int liftedCount() const;
  void resetTouchState() { lastTouchState_ = currentTouchState_ = 0; }
  void discardEndedTouch();
  // The single-finger test against every resting finger. Returns false when a resting finger has not rested long
  // enough (nothing was decided). `states` maps (smaller than all, between, greater than all) to a state, 0 resets.
  bool maybeOneFingerClicked(int smallerState, int betweenState, int greaterState);
  // The group test over the lifted entries: a duration too long or a touch-down spread too wide resets the states,
  // otherwise `state`. `requireAll`: every entry must be lifted and the list must hold `count` entries.
  void maybeGroupClicked(std::size_t count, int state, bool requireAll);
  // The double-tap window: a state seen twice within fingerDoubleClickThreshold is reported.
  void handleTouchState(TouchTime time);
  void report(int state);

  std::int64_t fingerBeginEndThreshold_ = 100;
  std::int64_t otherFingerHoldThreshold_ = 200;
  std::int64_t fingerBeginThreshold_ = 200;
  std::int64_t fingerDoubleClickThreshold_ = 800;
  bool needDiscardEndTouch_ = false;
  int lastTouchState_ = 0;
  int currentTouchState_ = 0;
  bool hasNewTouches_ = false;
  TouchTime fingerDoubleClickStartTime_;
  TouchGestureDelegate* delegate_ = nullptr;  // not retained
  TouchInfoList initialTouches_;
  TouchClock clock_;
};

class TouchTracker2 : public TouchTracker {
 public:
  TouchTracker2();
  void handleTouchEvent(const std::vector<Touch>& touches) override;
};

class TouchTracker3 : public TouchTracker {
 public:
  TouchTracker3();
  void handleTouchEvent(const std::vector<Touch>& touches) override;
};

class TouchTracker4 : public TouchTracker {
 public:
  TouchTracker4();
  void handleTouchEvent(const std::vector<Touch>& touches) override;
};

class TouchTrackerSpecial3 : public TouchTracker {
 public:
  TouchTrackerSpecial3();
  void handleTouchEvent(const std::vector<Touch>& touches) override;
};

class TouchTrackerSpecial4 : public TouchTracker {
 public:
  TouchTrackerSpecial4();
  void handleTouchEvent(const std::vector<Touch>& touches) override;
};
