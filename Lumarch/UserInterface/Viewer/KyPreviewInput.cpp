/*
 * Turns key presses, swipe phases and navigation requests into plain decisions. The key lookup
 * keeps no state and the first matching row wins, so the order of its rows matters. A swipe
 * machine carries its state from one feed call to the next, while the throttle keeps its clock and
 * last accepted time in function-local statics that all callers share.
 */
#include "Lumarch/UserInterface/Viewer/KyPreviewInput.h"

#include <chrono>
#include <limits>

namespace {
// Here `useBase` defaults to false, unlike in a default-constructed result, so a row that matches
// answers for itself unless it asks for the standard handling.
KyPreviewKeyResult result(KyPreviewKeyAction action, const char* name, bool consumed, bool useBase = false) {
  return {action, consumed, useBase, name};
}
}  // namespace

KyPreviewKeyResult KyPreviewKeyTable::lookup(const KyPreviewKey& k) {
  using A = KyPreviewKeyAction;
  const bool commandAlone = k.command && !k.shift && !k.alt && !k.meta;
  const bool commandShift = k.command && k.shift && !k.alt && !k.meta;
  const char c = k.character;
  // The rows that test a key code ignore modifiers: Command+Up still shows the previous picture.
  if (k.code == KyPreviewKey::kUp) return result(A::kShowPrevious, "up", true);
  if (k.code == KyPreviewKey::kDown) return result(A::kShowNext, "down", true);
  if (k.code == KyPreviewKey::kPageUp) return result(A::kShowPreviousLater, "page up", false, true);
  if (k.code == KyPreviewKey::kPageDown) return result(A::kShowNextLater, "page down", false, true);
  if (k.code == KyPreviewKey::kSpace) return result(A::kSpace, "space", true);
  if (commandAlone && c == 'z') return result(A::kNone, "undo", true);
  if (commandAlone && c == 'c') return result(A::kCopyLater, "copy", false, true);
  if (commandAlone && c == 'x') return result(A::kNone, "cut", true);
  if (commandAlone && c == 'v') return result(A::kNone, "paste", true);
  if (commandAlone && c == 'a') return result(A::kNone, "select all", true);
  if (commandShift && c == 'z') return result(A::kNone, "redo", true);
  if (k.code == KyPreviewKey::kDelete) return result(A::kDelete, "delete", true);
  if (commandAlone && c == '=') return result(A::kZoomOut, "zoom out", true);
  if (commandAlone && c == '-') return result(A::kZoomIn, "zoom in", true);
  // Must stay below the command rows: Command+Z has already returned as undo, while z alone or
  // with Shift gets here and grades.
  if (!commandAlone && (c == 'z' || c == 'x' || c == 'c')) {
    const A grade = c == 'z' ? A::kGradeGood : c == 'x' ? A::kGradeNormal : A::kGradeBad;
    return result(grade, "good grade", false);
  }
  if (k.code == KyPreviewKey::kEscape) return result(A::kClose, "escape", true);
  return {};
}

// A horizontal delta outranks a vertical one: dx -12 means next whatever dy is, and dx 0 with dy 5
// means next too. When both are zero the direction of the previous gesture stays.
KyPreviewSwipeMachine::Result KyPreviewSwipeMachine::feed(Phase phase, int dx, int dy) {
  switch (phase) {
    case Phase::kBegan:
      if (dx != 0)
        showNextImage_ = dx < 0;
      else if (dy != 0)
        showNextImage_ = dy > 0;
      switchImageEnd_ = false;
      isCancelled_ = false;
      return Result::kNone;
    case Phase::kCancelled:
      isCancelled_ = true;
      return Result::kNone;
    case Phase::kChanged:
      return Result::kNone;
    case Phase::kEnded:
      switchImageEnd_ = true;
      // The flag covers both a cancelled gesture and one that has already switched; only kBegan
      // clears it.
      if (isCancelled_) return Result::kNone;
      isCancelled_ = true;  // the same gesture switches once
      return showNextImage_ ? Result::kNext : Result::kPrevious;
  }
  return Result::kNone;
}

namespace {
double monotonicSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
KyPreviewNavigationThrottle::Clock& throttleClock() {
  static KyPreviewNavigationThrottle::Clock c = monotonicSeconds;
  return c;
}
double& lastAccepted() {
  // Minus infinity lets the first request through whatever the clock reads.
  static double t = -std::numeric_limits<double>::infinity();
  return t;
}
}  // namespace

bool KyPreviewNavigationThrottle::accept() {
  const double now = throttleClock()();
  // A refused request leaves the timestamp alone, so a steady repeat is thinned out, not blocked:
  // requests every 0.15 s pass at 0, 0.3 and 0.6.
  if (now - lastAccepted() <= kInterval) return false;
  lastAccepted() = now;
  return true;
}

void KyPreviewNavigationThrottle::setClockForTesting(Clock c) {
  // The timestamp has to go with the clock. A test clock starting at 0, compared with a large
  // monotonic time, would give a negative difference and refuse everything.
  throttleClock() = c ? std::move(c) : Clock(monotonicSeconds);
  lastAccepted() = -std::numeric_limits<double>::infinity();
}
