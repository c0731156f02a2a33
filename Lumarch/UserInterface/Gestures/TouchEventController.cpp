/*
 * Turns trackpad touches into gesture codes for a delegate. A touch-down records where and when
 * each finger landed, and moves are measured against those records to find swipes of three or four
 * fingers. When fingers lift and no swipe is being tracked, a tracker picked by finger count
 * judges the touches and reports back through this class. Presses and pinches come in by their own
 * calls. The finger list, the finger count and the tracking flag are shared by all these paths, so
 * a touch-down has to come first.
 */
#include "Lumarch/UserInterface/Gestures/TouchEventController.h"

#include <cmath>
#include <limits>
#include <typeinfo>

#include "Lumarch/UserInterface/Gestures/TouchTracker.h"

namespace {
// Single bits, so directions can be combined: up with right is 9, which equals no single direction
// and triggers no swipe.
constexpr std::uint32_t kUp = 1, kDown = 2, kLeft = 4, kRight = 8;
}  // namespace

TouchEventController::TouchEventController(TouchEventControllerDelegate* delegate, TouchClock clock)
    : delegate_(delegate), clock_(std::move(clock)) {
  initThreshold();
}

TouchEventController::~TouchEventController() = default;

void TouchEventController::initThreshold() {
  twoFingerThreshold_ = {300, 200, 100, 800};
  threeFingerThreshold_ = {200, 200, 100, 800};
  fourFingerThreshold_ = {200, 200, 100, 800};
  swipeThreshold_ = {10, 20};
}

void TouchEventController::setGestureThreshold() {
  twoFingerThreshold_ = {150, 200, 100, 800};
  threeFingerThreshold_ = {200, 200, 100, 800};
  fourFingerThreshold_ = {200, 200, 100, 800};
  swipeThreshold_ = {10, 30};
}

void TouchEventController::setActualSwipeThresholdByTouch(const std::vector<Touch>& touches) {
  if (touches.empty()) return;
  const double height = touches.front().deviceHeight;
  // The limits scale with the device: a height of 100 gives 3.2 and 9.6. The height is used for
  // sideways moves too.
  swipeThreshold_ = {0.032 * height, 3 * 0.032 * height};
}

void TouchEventController::touchesBeganWithEvent(const std::vector<Touch>& touches) {
  setGestureThreshold();
  isTracking_ = false;
  gestrueTriggered_ = false;
  gestureDirection_ = 0;
  gestureMouseDown_ = false;
  hasNewTouches_ = true;
  // Counts all fingers present, while the list gains only those that just landed. With two resting
  // and a third landing, the count is 3 and the list grows from 2 to 3.
  touchCount_ = touches.size();
  const TouchTime t = now();
  for (const Touch& touch : touches) {
    if (touch.phase == TouchPhase::kBegan) initialTouches_.push_back(TouchInfo{touch, std::nullopt, t, {}});
  }
  while (initialTouches_.size() > touchCount_) initialTouches_.erase(initialTouches_.begin());
  // Has to follow setGestureThreshold(), which would otherwise overwrite the limits taken from the
  // device.
  setActualSwipeThresholdByTouch(touches);
}

void TouchEventController::touchesMovedWithEvent(const std::vector<Touch>& touches) {
  // A finger lifted during a swipe leaves the list shorter than the count, which ends the
  // tracking; the emptied list then stops further moves until a new touch-down.
  if (isTracking_ && initialTouches_.size() != touchCount_) {
    cancelTracking();
    return;
  }
  if (gestrueTriggered_) return;
  if (initialTouches_.size() != touches.size() || initialTouches_.empty()) return;
  std::uint32_t bits = 0;
  // The finger that moved least decides. Moves of 0.10, 0.12 and 0.08 on a width of 100 give 8,
  // and one resting finger keeps the distance at 0.
  double minDx = std::numeric_limits<double>::infinity();
  double minDy = std::numeric_limits<double>::infinity();
  bool matched = false;
  for (const Touch& t : touches) {
    const TouchInfo* entry = nullptr;
    for (const TouchInfo& i : initialTouches_) {
      if (i.touch.identity == t.identity) {
        entry = &i;
        break;
      }
    }
    if (!entry) continue;
    matched = true;
    const double dx = t.normalizedX - entry->touch.normalizedX;
    const double dy = t.normalizedY - entry->touch.normalizedY;
    if (dx > 0) bits |= kRight;
    if (dx < 0) bits |= kLeft;
    if (dy > 0) bits |= kUp;
    if (dy < 0) bits |= kDown;
    minDx = std::min(minDx, std::fabs(dx));
    minDy = std::min(minDy, std::fabs(dy));
  }
  if (!matched) return;
  const double deltaX = minDx * initialTouches_.front().touch.deviceWidth;
  const double deltaY = minDy * initialTouches_.front().touch.deviceHeight;
  const std::uint32_t horizontal = bits & (kLeft | kRight);
  const std::uint32_t vertical = bits & (kUp | kDown);
  // Fingers going opposite ways set both bits, which equals neither side, so such a move is
  // ignored.
  if (deltaX > swipeThreshold_.directionThresholdXYStart && (horizontal == kRight || horizontal == kLeft)) {
    // Directions add up over the events of one touch. A swipe that goes right and later up
    // therefore matches no single direction below.
    gestureDirection_ |= horizontal;
    isTracking_ = true;
  }
  if (deltaY > swipeThreshold_.directionThresholdXYStart && (vertical == kUp || vertical == kDown)) {
    gestureDirection_ |= vertical;
    isTracking_ = true;
  }
  const bool three = touchCount_ == 3;
  const bool four = touchCount_ == 4;
  // Other finger counts can still start tracking, which keeps their lifts from being judged as
  // taps, but they give no swipe.
  if (!three && !four) return;
  if (deltaX > swipeThreshold_.directionThresholdXYTrigger) {
    if (gestureDirection_ == kRight) return handleTriggeredGesture(three ? kThreeFingerSwipRight : kFourFingerSwipRight);
    if (gestureDirection_ == kLeft) return handleTriggeredGesture(three ? kThreeFingerSwipLeft : kFourFingerSwipLeft);
  }
  if (deltaY > swipeThreshold_.directionThresholdXYTrigger) {
    if (gestureDirection_ == kDown) return handleTriggeredGesture(three ? kThreeFingerSwipDown : kFourFingerSwipDown);
    if (gestureDirection_ == kUp) return handleTriggeredGesture(three ? kThreeFingerSwipUp : kFourFingerSwipUp);
  }
}

void TouchEventController::handleTriggeredGesture(std::int64_t gesture) {
  gestrueTriggered_ = true;
  gestureDirection_ = 0;
  // With the list empty, the remaining moves of this touch cannot match and trigger again.
  initialTouches_.clear();
  if (delegate_) delegate_->didTouchGesture(gesture);
}

void TouchEventController::obtainOrCreateTouchTracker() {
  // The null tag only carries the tracker's type. A tracker of exactly that type is kept, so it
  // can follow several lifts of one touch; another type replaces it.
  auto use = [this](auto* tag, const TouchGestureThreshold& threshold) {
    using T = std::remove_pointer_t<decltype(tag)>;
    if (!touchTracker_ || typeid(*touchTracker_) != typeid(T)) touchTracker_ = std::make_unique<T>();
    touchTracker_->setClock(clock_);
    trackerThreshold_ = &threshold;
  };
  switch (touchCount_) {
    case 1:
      cancelTracking();
      break;
    case 2:
      use(static_cast<TouchTracker2*>(nullptr), twoFingerThreshold_);
      break;
    case 3:
      if (isThreeFingerConflictWithSystemSetting()) {
        use(static_cast<TouchTrackerSpecial3*>(nullptr), threeFingerThreshold_);
      } else {
        use(static_cast<TouchTracker3*>(nullptr), threeFingerThreshold_);
      }
      break;
    case 4:
      if (isFourFingerConflictWithSystemSetting()) {
        use(static_cast<TouchTrackerSpecial4*>(nullptr), fourFingerThreshold_);
      } else {
        use(static_cast<TouchTracker4*>(nullptr), fourFingerThreshold_);
      }
      break;
    default:
      touchTracker_.reset();
      hasNewTouches_ = false;
      break;
  }
}

void TouchEventController::touchesEndedWithEvent(const std::vector<Touch>& touches) {
  if (isTracking_) {
    // Lifts that belong to a swipe only shorten the list and never reach a tracker.
    discardEndedTouches(touches);
    return;
  }
  obtainOrCreateTouchTracker();
  // True only for the first lift after a touch-down, so the tracker receives the landing records
  // once, before lifted fingers are removed from them.
  if (hasNewTouches_ && touchTracker_) {
    touchTracker_->setDelegate(this);
    while (initialTouches_.size() > touchCount_) initialTouches_.erase(initialTouches_.begin());
    touchTracker_->setTouches(initialTouches_);
    hasNewTouches_ = false;
    if (trackerThreshold_) touchTracker_->setGestureThreshold(*trackerThreshold_);
  }
  if (touchTracker_) touchTracker_->handleTouchEvent(touches);
  discardEndedTouches(touches);
}

void TouchEventController::discardEndedTouches(const std::vector<Touch>& touches) {
  for (const Touch& t : touches) {
    if (t.phase != TouchPhase::kEnded) continue;
    for (auto it = initialTouches_.begin(); it != initialTouches_.end(); ++it) {
      if (it->touch.identity == t.identity) {
        // Erasing makes the iterator invalid, so the search has to end here.
        initialTouches_.erase(it);
        break;
      }
    }
  }
}

void TouchEventController::touchesCancelledWithEvent(const std::vector<Touch>&) {
  touchCount_ = 0;
  cancelTracking();
  // Set after cancelTracking(), which clears the flag.
  isTracking_ = true;  // later lifts are not taps until the next touch-down
}

void TouchEventController::magnifyWithEvent(double magnification) {
  if (magnification > 0) handleTriggeredGesture(kPinchOut);
  if (magnification < 0) handleTriggeredGesture(kPinchIn);
  if (magnification != 0) cancelTracking();
}

void TouchEventController::rotateWithEvent() { cancelTracking(); }

// Compares every pair, so the widest gap decides: landings at 0, 40 and 90 ms are judged by 90. An
// empty list or a single finger passes.
bool TouchEventController::isInBeginTimeThreshold() const {
  for (const TouchInfo& a : initialTouches_) {
    for (const TouchInfo& b : initialTouches_) {
      if (millisecondsBetween(a.beginTime, b.beginTime) > fingerMouseDownBeginThreshold_) return false;
    }
  }
  return true;
}

void TouchEventController::mouseEvent(bool down) {
  if (down) {
    gestureMouseDown_ = false;
    // All fingers have to be down still; after a lift or a triggered swipe the list is shorter and
    // the press does not count.
    if ((touchCount_ == 3 || touchCount_ == 4) && initialTouches_.size() == touchCount_) {
      gestureMouseDown_ = isInBeginTimeThreshold();
    }
    return;
  }
  // Reported directly: the list and the triggered flag stay as they are.
  if (gestureMouseDown_ && delegate_) {
    delegate_->didTouchGesture(touchCount_ == 4 ? kFourFingerPressed : kThreeFingerPressed);
  }
}

// Trackers report here. Resetting touchTracker_ at this point could destroy the tracker that is
// making the call.
void TouchEventController::didTouchGesture(std::int64_t gesture) {
  if (delegate_) delegate_->didTouchGesture(gesture);
}

// The direction and the triggered flag are left alone; the next touch-down clears them.
void TouchEventController::cancelTracking() {
  isTracking_ = false;
  hasNewTouches_ = false;
  touchCount_ = 0;
  initialTouches_.clear();
  touchTracker_.reset();
}
