/*
 * Turns mouse event records into stroke codes and runs the command registered for the finished
 * stroke. An event first passes the gate set at the press, then a small state machine: the press
 * arms it, drags beyond a short distance feed the analyzer and the panel, and the release either
 * schedules the command or asks for a click replay. The analyzer keeps only the last accepted
 * point and the current code, so it must be reset between strokes. The capture part works apart
 * from the recogniser and only reorders enter and exit records around a left drag.
 */
#include "Lumarch/UserInterface/Gestures/KyMouseGesture.h"

#include <cmath>

// --- the analyzer ---

void mouseGestureTrackerInit(KyMouseGestureAnalyzer& a) { mouseGestureTrackerInitWithRect(a, {}); }

void mouseGestureTrackerInitWithRect(KyMouseGestureAnalyzer& a, const KyGestureRect& frame) {
  a.frame = frame;
  a.started = false;
  a.direction = 0;
}

std::int64_t mouseGestureTrackerAddPoint(KyMouseGestureAnalyzer& a, double x, double y) {
  // Flips y so that it grows downwards: with a height of 1000, y going from 300 to 330 becomes 700
  // to 670, so dy is -30, which is up. Only differences between points matter later, so the height
  // itself cancels out.
  const KyGesturePoint p{x, a.frame.height - y};
  if (!a.started) {
    a.lastPoint = p;
    a.direction = kMouseGestureStarted;
    a.started = true;
    return a.direction;
  }
  if (a.direction == 0) return 0;  // an invalid stroke stays invalid until reset
  mouseGestureTrackerStep(a, p);
  return a.direction;
}

void mouseGestureTrackerStep(KyMouseGestureAnalyzer& a, KyGesturePoint point) {
  // Whole pixels, truncated toward zero; dy < 0 is up.
  const auto dx = static_cast<std::int64_t>(point.x - a.lastPoint.x);
  const auto dy = static_cast<std::int64_t>(point.y - a.lastPoint.y);
  const std::int64_t ax = std::llabs(dx);
  const std::int64_t ay = std::llabs(dy);
  // The last point is not moved here, so a slow stroke still counts: steps of 8 pixels give 8, 16,
  // then 24, and the third is accepted.
  if (ax < 20 && ay < 20) return;  // small moves add up
  a.lastPoint = point;
  // A tie counts as horizontal here; cases 2, 6 and 8 compare ax and ay themselves and treat a tie
  // differently.
  const bool horizontal = ax >= ay;
  const bool vertical = ay > ax;
  std::int64_t& d = a.direction;
  // Code 1 becomes a single direction (2 to 5), which may turn once into a two-part code (6 to
  // 17). A two-part code only survives moves along its second part. For example (0,-25) gives 2,
  // then (30,0) gives 11, and a further (0,25) gives 0.
  switch (d) {
    case 1:
      if (horizontal) {
        d = dx < 0 ? 4 : 5;
      } else {
        d = dy < 0 ? 2 : 3;
      }
      break;
    case 2:
      if (ay >= ax) {
        d = dy <= 0 ? 2 : 6;
      } else {
        d = dx <= 0 ? 10 : 11;
      }
      break;
    case 3:
      if (vertical) {
        d = dy <= 0 ? 7 : 3;
      } else {
        d = dx <= 0 ? 12 : 13;
      }
      break;
    case 4:
      if (horizontal) {
        d = dx <= 0 ? 4 : 8;
      } else {
        d = dy <= 0 ? 14 : 15;
      }
      break;
    case 5:
      if (horizontal) {
        d = dx < 0 ? 9 : 5;
      } else {
        d = dy <= 0 ? 16 : 17;
      }
      break;
    case 6: d = (ay >= ax && dy > 0) ? 6 : 0; break;
    case 7: d = (vertical && dy < 0) ? 7 : 0; break;
    case 8: d = (ax > ay && dx > 0) ? 8 : 0; break;
    case 9: d = (horizontal && dx < 0) ? 9 : 0; break;
    case 10:
    case 12: d = (horizontal && dx < 0) ? d : 0; break;
    case 11:
    case 13: d = (horizontal && dx > 0) ? d : 0; break;
    case 14:
    case 16: d = (vertical && dy < 0) ? d : 0; break;
    case 15:
    case 17: d = (vertical && dy > 0) ? d : 0; break;
    default: d = 0; break;
  }
}

void mouseGestureTrackerSetDirection(KyMouseGestureAnalyzer& a, bool clear, std::int64_t code) {
  a.direction = clear ? 0 : code;
}

// The frame is kept, and lastPoint may stay stale because the next point added overwrites it while
// started is false.
void mouseGestureTrackerReset(KyMouseGestureAnalyzer& a) {
  a.direction = 0;
  a.started = false;
}

std::int64_t mouseGestureTrackerDirection(const KyMouseGestureAnalyzer& a) { return a.direction; }

// --- events ---

KyGesturePoint KyMouseEventRecord::locationInScreen() const {
  if (!hasWindow) return {};
  return {windowFrame.x + locationInWindow.x, windowFrame.y + locationInWindow.y};
}

// --- the recogniser ---

KyMouseGesture::KyMouseGesture(bool allowMouseGesture, std::weak_ptr<KyMouseGestureDelegate> delegate,
                               bool drawGestureLine, bool drawGestureTips, Environment environment)
    : allowMouseGesture_(allowMouseGesture),
      drawGestureLine_(drawGestureLine),
      drawGestureTips_(drawGestureTips),
      env_(std::move(environment)),
      gestureDelegate_(std::move(delegate)) {
  // Each item sits at the index equal to its code, so lookups index directly. The vector never
  // grows afterwards, which keeps pointers from getGestureItem valid for the recogniser's
  // lifetime.
  for (int code = 0; code < kMouseGestureCount; ++code) gestureItems_.emplace_back(code);
}

KyMouseGesture::~KyMouseGesture() { *alive_ = false; }

void KyMouseGesture::setGestureType(std::int64_t code, std::int64_t commandID, const std::string& commandTitle) {
  if (code < 0 || code >= kMouseGestureCount) return;
  gestureItems_[static_cast<std::size_t>(code)].setCommand(commandID, commandTitle);
}

const KyMouseGestureItem* KyMouseGesture::getGestureItem(std::int64_t code) const {
  return code >= 0 && code < kMouseGestureCount ? &gestureItems_[static_cast<std::size_t>(code)] : nullptr;
}

std::int64_t KyMouseGesture::getCommandID(std::int64_t code) const {
  const auto* item = getGestureItem(code);
  return item ? item->gestureCommandID() : 0;
}

std::string KyMouseGesture::getCommandTitle(std::int64_t code) const {
  const auto* item = getGestureItem(code);
  return item ? item->gestureCommandTitle() : std::string();
}

double KyMouseGesture::distance(KyGesturePoint a, KyGesturePoint b) {
  return std::fabs(a.x - b.x) + std::fabs(a.y - b.y);
}

bool KyMouseGesture::handleGestureEvent(const KyMouseEventRecord& event) {
  if (!isAllowGesture(event)) return false;
  return checkMouseGestureEvent(event);
}

// The answer is decided at a gesture press and kept for the drags and the release that follow,
// even if the pointer leaves our windows.
bool KyMouseGesture::isAllowGesture(const KyMouseEventRecord& e) {
  const bool gestureDown = e.type == KyMouseEventRecord::kRightMouseDown ||
                           (e.type == KyMouseEventRecord::kLeftMouseDown && e.carriesControl());
  if (gestureDown && isUpMainWindow()) isAllowGesture_ = allowMouseGesture_;
  return isAllowGesture_;
}

bool KyMouseGesture::checkMouseGestureEvent(const KyMouseEventRecord& e) {
  using R = KyMouseEventRecord;
  const bool control = e.carriesControl();
  if (e.type == R::kRightMouseDown || (e.type == R::kLeftMouseDown && control)) {
    // Both the flag and the exact point must match. The press is not armed here, so with
    // isRightMouseDown_ still 0 the replay's release is passed through as well.
    if (e.locationInScreen() == simulateClickPoint_ && isSimulateDownClick_) {
      resetSimulateClickPoint();  // our own replayed click: let it through
      isSimulateDownClick_ = false;
      return false;
    }
    isRightMouseDown_ = control ? 2 : 1;
    rightMouseDownPoint_ = e.locationInWindow;
    if (gestureAnalyzer_) mouseGestureTrackerReset(*gestureAnalyzer_);
    return true;
  }
  if (isRightMouseDown_ == 0) return false;
  if (e.type == R::kRightMouseDragged || (e.type == R::kLeftMouseDragged && control)) {
    // Distance is the sum of both axes: a move of (6,4) gives 10 and is still a click, while (6,5)
    // gives 11 and starts a stroke.
    if (distance(rightMouseDownPoint_, e.locationInWindow) <= 10) return false;
    isMouseGesture_ = true;
    if (!panel_ && env_.makePanel) panel_ = env_.makePanel(e.windowFrame, *this, drawGestureLine_, drawGestureTips_);
    if (panel_) {
      panel_->setFrame(e.windowFrame);
      panel_->addPoint(mouseLocation());
    }
    // Created at the first stroke and reused, so the screen frame is read once.
    if (!gestureAnalyzer_) {
      gestureAnalyzer_ = std::make_unique<KyMouseGestureAnalyzer>();
      mouseGestureTrackerInitWithRect(*gestureAnalyzer_, env_.mainScreenFrame ? env_.mainScreenFrame()
                                                                               : KyGestureRect{});
    }
    mouseGestureTrackerAddPoint(*gestureAnalyzer_, e.locationInWindow.x, e.locationInWindow.y);
    if (panel_) panel_->setGesture(mouseGestureTrackerDirection(*gestureAnalyzer_));
    return true;
  }
  if (e.type == R::kRightMouseUp || e.type == R::kLeftMouseUp) {
    if (isMouseGesture_) {
      if (panel_) {
        panel_->addPoint(mouseLocation());
        panel_->orderOut();
        panel_->resetView();
        panel_.reset();
      }
      // Saved before the reset below clears the analyzer's direction, since the command is looked
      // up from this member later.
      curentType_ = gestureAnalyzer_ ? mouseGestureTrackerDirection(*gestureAnalyzer_) : 0;
      // The delayed block holds only a weak reference, so it does nothing once the recogniser is
      // destroyed.
      std::weak_ptr<bool> alive = alive_;
      auto run = [this, alive] {
        if (auto a = alive.lock(); a && *a) onMouseGestureAction();
      };
      if (env_.after) {
        env_.after(0.1, run);
      } else {
        run();
      }
    } else if (isRightMouseDown_ == 1 || (isRightMouseDown_ == 2 && control)) {
      // With control, the click is replayed only if the modifier is still held at the release.
      simulateRightClick();
    }
    if (gestureAnalyzer_) mouseGestureTrackerReset(*gestureAnalyzer_);
    isRightMouseDown_ = 0;
    isMouseGesture_ = false;
    isAllowGesture_ = false;
    return true;
  }
  return false;
}

void KyMouseGesture::simulateRightClick() {
  // The same point is stored and sent, as the returning press is recognised by comparing it
  // exactly.
  simulateClickPoint_ = mouseLocation();
  // Marked before the replay goes out, so its down is recognised as ours whenever it arrives.
  isSimulateDownClick_ = true;
  if (env_.replayRightClick) env_.replayRightClick(simulateClickPoint_);
}

void KyMouseGesture::onMouseGestureAction() {
  if (const auto delegate = gestureDelegate_.lock()) delegate->executeCommand(getCommandID(curentType_));
}

// --- capture ---

std::vector<KyMouseEventRecord> KyMouseEventCapture::capture(const KyMouseEventRecord& event) {
  using R = KyMouseEventRecord;
  switch (event.type) {
    case R::kLeftMouseDown:
      dragging_ = true;
      return {event};
    case R::kLeftMouseUp: {
      dragging_ = false;
      // The release goes first, so a held-back exit never reaches the recogniser in the middle of
      // the drag.
      std::vector<R> out{event};
      if (pendingExitEvent_) {
        R exit = *pendingExitEvent_;
        exit.locationInWindow = event.locationInWindow;
        exit.modifierFlags = event.modifierFlags;
        exit.timestamp = event.timestamp;
        exit.hasWindow = event.hasWindow;
        exit.windowFrame = event.windowFrame;
        out.push_back(exit);
        pendingExitEvent_.reset();
      }
      return out;
    }
    case R::kMouseExited:
      if (dragging_) {
        pendingExitEvent_ = std::make_unique<R>(event);
        return {};
      }
      return {event};
    case R::kMouseEntered:
      // The recogniser was never told of the exit, so passing this entry on would report entering
      // twice.
      if (pendingExitEvent_) {
        pendingExitEvent_.reset();
        return {};
      }
      return {event};
    default:
      return {event};
  }
}
