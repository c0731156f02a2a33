#pragma once
// The records the trackpad gesture recognisers share: a touch as the trackpad reports it, one finger that is down
// (TouchInfo), the tap thresholds, and wall-clock times with their millisecond arithmetic. No toolkit: the overlay
// view turns the toolkit's touch events into these, and tests feed recorded ones.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

enum class TouchPhase { kBegan, kMoved, kStationary, kEnded, kCancelled };

// One touch of an event. Positions are normalised to the trackpad (0 to 1, growing rightwards and upwards).
struct Touch {
  std::uint64_t identity = 0;  // the finger, stable from touch-down to lift
  TouchPhase phase = TouchPhase::kBegan;
  double normalizedX = 0;
  double normalizedY = 0;
  double deviceWidth = 0;  // the trackpad's size in points
  double deviceHeight = 0;
};

// A wall-clock time: whole seconds and microseconds.
struct TouchTime {
  std::int64_t seconds = 0;
  std::int64_t microseconds = 0;
  bool isZero() const { return seconds == 0 && microseconds == 0; }
  static TouchTime fromMilliseconds(std::int64_t ms) { return {ms / 1000, (ms % 1000) * 1000}; }
};
// a − b in milliseconds: (seconds × 1000) + (microseconds ÷ 1000), truncating toward zero.
inline std::int64_t millisecondsBetween(TouchTime a, TouchTime b) {
  return (a.seconds - b.seconds) * 1000 + (a.microseconds - b.microseconds) / 1000;
}
using TouchClock = std::function<TouchTime()>;
// The wall clock (gettimeofday).
TouchTime touchWallClock();

// One finger that is down, oldest first in a list.
struct TouchInfo {
  Touch touch;                      // as it began
  std::optional<Touch> endedTouch;  // set when a tracker sees the finger lift
  TouchTime beginTime;
  TouchTime endTime;  // zero until then
};
using TouchInfoList = std::vector<TouchInfo>;

// Milliseconds, in this order.
struct TouchGestureThreshold {
  std::int64_t fingerBeginEndThreshold = 0;     // longest time a finger may stay down and still tap
  std::int64_t otherFingerHoldThreshold = 0;    // how long the resting fingers must already rest
  std::int64_t fingerBeginThreshold = 0;        // largest spread of touch-downs in one group tap
  std::int64_t fingerDoubleClickThreshold = 0;  // a double tap's second tap comes strictly sooner than this
};

// Gesture ids reported by the recogniser and its trackers (also the trackers' touch states).
enum TouchGestureId : std::int64_t {
  kGestureNone = 0,
  kTwoFingerLeftClicked = 1,
  kTwoFingerRightClicked = 2,
  kTwoFingerDoubleClicked = 3,
  kThreeFingerForefingerClicked = 4,
  kThreeFingerMiddleFingerClicked = 5,
  kThreeFingerDoubleClicked = 6,
  kFourFingerDoubleClicked = 7,
  kThreeFingerSwipUp = 8,
  kThreeFingerSwipDown = 9,
  kThreeFingerSwipLeft = 10,
  kThreeFingerSwipRight = 11,
  kFourFingerSwipUp = 12,
  kFourFingerSwipDown = 13,
  kFourFingerSwipLeft = 14,
  kFourFingerSwipRight = 15,
  kThreeFingerPressed = 16,
  kFourFingerPressed = 17,
  kPinchIn = 18,
  kPinchOut = 19,
};
inline constexpr int kTouchGestureCount = 20;
// The English name of a gesture id ("Two finger left clicked"); "" for 0, 18, 19 and ids outside the table.
const char* touchGestureName(std::int64_t gesture);

// Receives recognised gesture ids.
class TouchGestureDelegate {
 public:
  virtual ~TouchGestureDelegate() = default;
  virtual void didTouchGesture(std::int64_t gesture) = 0;
};
