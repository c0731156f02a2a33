#pragma once
// Local event monitors: see the program's own input events before any window handles them.
//
// A monitor is called for each input event of the types in its mask, once per event, before the event reaches the
// widget under the pointer (or the focused widget). The handler may let the event go on (return false) or swallow
// it (return true). Events synthesised straight at a widget (not through a window) are not seen.
//
// Main thread only. Monitors are called in the order they were added; one removed while events are delivered is not
// called again.
#include <cstdint>
#include <functional>

class QEvent;
class QWidget;

namespace platform {

// Event type masks (the program's bit values: 1 << type).
enum EventMask : std::uint64_t {
  kEventMaskLeftMouseDown = 1ull << 1,
  kEventMaskLeftMouseUp = 1ull << 2,
  kEventMaskRightMouseDown = 1ull << 3,
  kEventMaskRightMouseUp = 1ull << 4,
  kEventMaskMouseMoved = 1ull << 5,
  kEventMaskLeftMouseDragged = 1ull << 6,
  kEventMaskKeyDown = 1ull << 10,
  kEventMaskKeyUp = 1ull << 11,
  kEventMaskFlagsChanged = 1ull << 12,
  kEventMaskScrollWheel = 1ull << 22,
  kEventMaskOtherMouseDown = 1ull << 25,
};

class EventMonitor {
 public:
  // `window` is the top-level widget the event is for (nullptr when it has none); `event` is Qt's event.
  using Handler = std::function<bool(QWidget* window, QEvent* event)>;
  using Token = std::uint64_t;

  EventMonitor() = delete;

  // Adds a monitor; the token removes it. 0 is never a token.
  static Token addLocalMonitor(std::uint64_t mask, Handler handler);
  static void removeMonitor(Token token);

  // The mask bit of a Qt event (0 for events no mask covers).
  static std::uint64_t maskOf(const QEvent* event);
};

}  // namespace platform
