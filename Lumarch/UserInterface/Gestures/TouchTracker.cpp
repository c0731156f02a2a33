#include "Lumarch/UserInterface/Gestures/TouchTracker.h"

#include <algorithm>
#include <sys/time.h>

TouchTime touchWallClock() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return {tv.tv_sec, tv.tv_usec};
}

const char* touchGestureName(std::int64_t gesture) {
  static const char* const kNames[kTouchGestureCount] = {
      "",
      "Two finger left clicked",
      "Two finger right clicked",
      "Two finger double clicked",
      "Three finger forefinger clicked",
      "Three finger middle finger clicked",
      "Three finger double clicked",
      "Four finger double clicked",
      "Three finger swip up",
      "Three finger swip down",
      "Three finger swip left",
      "Three finger swip right",
      "Four finger swip up",
      "Four finger swip down",
      "Four finger swip left",
      "Four finger swip right",
      "Three finger pressed",
      "Four finger pressed",
      "",
      "",
  };
  return gesture >= 0 && gesture < kTouchGestureCount ? kNames[gesture] : "";
}

namespace {
bool isEnded(const Touch& t) { return t.phase == TouchPhase::kEnded; }
}  // namespace

TouchTracker::TouchTracker() = default;

void TouchTracker::setTouches(const TouchInfoList& touches) {
  initialTouches_ = touches;
  hasNewTouches_ = true;
}

void TouchTracker::setGestureThreshold(const TouchGestureThreshold& t) {
  fingerBeginEndThreshold_ = t.fingerBeginEndThreshold;
  otherFingerHoldThreshold_ = t.otherFingerHoldThreshold;
  fingerBeginThreshold_ = t.fingerBeginThreshold;
  fingerDoubleClickThreshold_ = t.fingerDoubleClickThreshold;
}

TouchGestureThreshold TouchTracker::threshold() const {
  return {fingerBeginEndThreshold_, otherFingerHoldThreshold_, fingerBeginThreshold_, fingerDoubleClickThreshold_};
}

void TouchTracker::handleEndTime(const std::vector<Touch>& touches, TouchTime time) {
  for (const Touch& t : touches) {
    if (!isEnded(t)) continue;
    for (TouchInfo& info : initialTouches_) {
      if (info.touch.identity == t.identity) {
        info.endTime = time;
        break;
      }
    }
  }
}

void TouchTracker::handleTouchPhase(const std::vector<Touch>& touches) {
  for (const Touch& t : touches) {
    if (!isEnded(t)) continue;
    for (TouchInfo& info : initialTouches_) {
      if (info.touch.identity == t.identity) {
        info.endedTouch = t;
        break;
      }
    }
  }
}

int TouchTracker::liftedCount() const {
  return static_cast<int>(std::count_if(initialTouches_.begin(), initialTouches_.end(),
                                        [](const TouchInfo& i) { return i.endedTouch.has_value(); }));
}

void TouchTracker::discardEndedTouch() {
  initialTouches_.erase(std::remove_if(initialTouches_.begin(), initialTouches_.end(),
                                       [](const TouchInfo& i) { return i.endedTouch.has_value(); }),
                        initialTouches_.end());
}

bool TouchTracker::maybeOneFingerClicked(int smallerState, int betweenState, int greaterState) {
  auto lifted = std::find_if(initialTouches_.begin(), initialTouches_.end(),
                             [](const TouchInfo& i) { return i.endedTouch.has_value(); });
  if (lifted == initialTouches_.end()) return false;
  if (millisecondsBetween(lifted->endTime, lifted->beginTime) > fingerBeginEndThreshold_) {
    resetTouchState();
    needDiscardEndTouch_ = true;
    return true;
  }
  std::vector<double> resting;
  for (const TouchInfo& i : initialTouches_) {
    if (&i == &*lifted) continue;
    if (millisecondsBetween(lifted->endTime, i.beginTime) < otherFingerHoldThreshold_) return false;
    resting.push_back(i.touch.normalizedX);
  }
  const double x = lifted->endedTouch->normalizedX;
  int state = 0;
  if (std::find(resting.begin(), resting.end(), x) != resting.end()) {
    state = 0;
  } else if (std::all_of(resting.begin(), resting.end(), [x](double r) { return x > r; })) {
    state = greaterState;
  } else if (std::all_of(resting.begin(), resting.end(), [x](double r) { return x < r; })) {
    state = smallerState;
  } else {
    state = betweenState;
  }
  if (state == 0) {
    resetTouchState();
  } else {
    currentTouchState_ = state;
  }
  needDiscardEndTouch_ = true;
  return true;
}

void TouchTracker::maybeGroupClicked(std::size_t count, int state, bool requireAll) {
  const bool allLifted = liftedCount() == static_cast<int>(initialTouches_.size());
  needDiscardEndTouch_ = requireAll || allLifted;
  if (initialTouches_.size() != count) return;
  if (requireAll && !allLifted) return;
  std::vector<TouchTime> begins;
  for (const TouchInfo& i : initialTouches_) {
    if (!i.endedTouch) continue;
    if (millisecondsBetween(i.endTime, i.beginTime) > fingerBeginEndThreshold_) {
      resetTouchState();
      return;
    }
    begins.push_back(i.beginTime);
  }
  for (std::size_t a = 0; a < begins.size(); ++a) {
    for (std::size_t b = 0; b < begins.size(); ++b) {
      if (millisecondsBetween(begins[a], begins[b]) > fingerBeginThreshold_) {
        resetTouchState();
        return;
      }
    }
  }
  currentTouchState_ = state;
}

void TouchTracker::report(int state) {
  if (delegate_) delegate_->didTouchGesture(state);
}

void TouchTracker::handleTouchState(TouchTime time) {
  const int state = currentTouchState_;
  if (state == 0) return;
  if (state == lastTouchState_) {
    if (millisecondsBetween(time, fingerDoubleClickStartTime_) < fingerDoubleClickThreshold_) {
      resetTouchState();
      report(state);
    } else {
      currentTouchState_ = 0;
      fingerDoubleClickStartTime_ = time;
    }
  } else {
    lastTouchState_ = state;
    currentTouchState_ = 0;
    fingerDoubleClickStartTime_ = time;
  }
}

// --- two fingers ---

TouchTracker2::TouchTracker2() { fingerBeginEndThreshold_ = 150; }

void TouchTracker2::handleTouchEvent(const std::vector<Touch>& touches) {
  needDiscardEndTouch_ = false;
  const TouchTime time = now();
  handleEndTime(touches, time);
  handleTouchPhase(touches);
  const int lifted = liftedCount();
  if (lifted == 1 && initialTouches_.size() == 2) {
    maybeOneFingerClicked(kTwoFingerLeftClicked, 0, kTwoFingerRightClicked);
  } else if (lifted == 2) {
    maybeGroupClicked(2, kTwoFingerDoubleClicked, true);
  }
  if (needDiscardEndTouch_) discardEndedTouch();
  const int state = currentTouchState_;
  if (state == kTwoFingerLeftClicked || state == kTwoFingerRightClicked) {
    resetTouchState();  // a one-finger tap counts at once
    report(state);
  } else {
    handleTouchState(time);
  }
}

// --- three fingers ---

TouchTracker3::TouchTracker3() { fingerBeginEndThreshold_ = 200; }

void TouchTracker3::handleTouchEvent(const std::vector<Touch>& touches) {
  needDiscardEndTouch_ = false;
  const TouchTime time = now();
  handleEndTime(touches, time);
  handleTouchPhase(touches);
  const int lifted = liftedCount();
  if (lifted == 1 && initialTouches_.size() == 3) {
    maybeOneFingerClicked(kThreeFingerForefingerClicked, kThreeFingerMiddleFingerClicked, 0);
  } else if (lifted == 3) {
    maybeGroupClicked(3, kThreeFingerDoubleClicked, true);
  }
  if (needDiscardEndTouch_) discardEndedTouch();
  handleTouchState(time);
}

// --- four fingers ---

TouchTracker4::TouchTracker4() { fingerBeginEndThreshold_ = 200; }

void TouchTracker4::handleTouchEvent(const std::vector<Touch>& touches) {
  const TouchTime time = now();
  handleEndTime(touches, time);
  handleTouchPhase(touches);
  if (liftedCount() == 4) {
    if (initialTouches_.size() == 4) {
      maybeGroupClicked(4, kFourFingerDoubleClicked, true);
    } else {
      resetTouchState();
    }
  }
  // Lifted fingers go only once a four-finger tap was recognised.
  if (currentTouchState_ != 0) discardEndedTouch();
  if (currentTouchState_ == kFourFingerDoubleClicked) {
    handleTouchState(time);
  } else if (currentTouchState_ != 0) {
    resetTouchState();
  }
}

// --- the alternatives ---

namespace {
// A repeated state counts only when a new list was handed over since the previous event; after a report the
// lifted fingers go.
void specialTouchState(int state, bool hasNewTouches, TouchTime time, std::int64_t window,
                       TouchTime& start, int& last, int& current, const std::function<void(int)>& report,
                       const std::function<void()>& drop) {
  if (state == 0) return;
  if (state == last) {
    if (hasNewTouches && millisecondsBetween(time, start) < window) {
      last = current = 0;
      report(state);
      drop();
    } else {
      current = 0;
      start = time;
    }
  } else {
    last = state;
    current = 0;
    start = time;
  }
}
}  // namespace

TouchTrackerSpecial3::TouchTrackerSpecial3() { fingerBeginEndThreshold_ = 200; }

void TouchTrackerSpecial3::handleTouchEvent(const std::vector<Touch>& touches) {
  needDiscardEndTouch_ = false;
  const TouchTime time = now();
  handleEndTime(touches, time);
  handleTouchPhase(touches);
  if (initialTouches_.size() != 3) {
    resetTouchState();
    discardEndedTouch();
  } else {
    const int lifted = liftedCount();
    if (lifted == 1) {
      // Without the size check; a resting finger that has not rested long enough makes it a group tap.
      if (!maybeOneFingerClicked(kThreeFingerForefingerClicked, kThreeFingerMiddleFingerClicked, 0)) {
        currentTouchState_ = kThreeFingerDoubleClicked;
      }
    } else if (lifted >= 2) {
      maybeGroupClicked(3, kThreeFingerDoubleClicked, false);
    }
    if (needDiscardEndTouch_) discardEndedTouch();
  }
  specialTouchState(currentTouchState_, hasNewTouches_, time, fingerDoubleClickThreshold_,
                    fingerDoubleClickStartTime_, lastTouchState_, currentTouchState_,
                    [this](int s) { report(s); }, [this] { discardEndedTouch(); });
  hasNewTouches_ = false;
}

TouchTrackerSpecial4::TouchTrackerSpecial4() { fingerBeginEndThreshold_ = 200; }

void TouchTrackerSpecial4::handleTouchEvent(const std::vector<Touch>& touches) {
  needDiscardEndTouch_ = false;
  const TouchTime time = now();
  handleEndTime(touches, time);
  handleTouchPhase(touches);
  if (initialTouches_.size() != 4) {
    resetTouchState();
    discardEndedTouch();
  } else {
    maybeGroupClicked(4, kFourFingerDoubleClicked, false);
    if (needDiscardEndTouch_) discardEndedTouch();
  }
  if (currentTouchState_ != 0 && currentTouchState_ != kFourFingerDoubleClicked) {
    resetTouchState();
  } else {
    specialTouchState(currentTouchState_, hasNewTouches_, time, fingerDoubleClickThreshold_,
                      fingerDoubleClickStartTime_, lastTouchState_, currentTouchState_,
                      [this](int s) { report(s); }, [this] { discardEndedTouch(); });
  }
  hasNewTouches_ = false;
}
