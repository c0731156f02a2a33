#pragma once
// The viewer's input rules as plain values, so that the widgets only translate Qt events: the key table of the
// viewer view, the per-gesture swipe machine of the scroll view, and the shared 0.2 s throttle of previous/next.
// Main thread only (the throttle's timestamp is shared by every viewer, as the user sees one pace).
#include <functional>
#include <string>

// One key press as the table reads it. `command` is the primary shortcut modifier (Ctrl here).
struct KyPreviewKey {
  enum Code { kOther, kUp, kDown, kPageUp, kPageDown, kSpace, kEscape, kDelete };
  Code code = kOther;
  char character = 0;  // lower-cased character ignoring modifiers ('z', '=', '-', ...), 0 when none
  bool command = false, shift = false, alt = false, meta = false;
};

enum class KyPreviewKeyAction {
  kNone,
  kShowPrevious,
  kShowNext,
  kShowPreviousLater,  // after 0.1 s, one pending request at most
  kShowNextLater,
  kSpace,
  kCopyLater,
  kDelete,
  kZoomOut,  // enlarges the picture
  kZoomIn,   // makes it smaller
  kGradeGood,
  kGradeNormal,
  kGradeBad,
  kClose,
};

struct KyPreviewKeyResult {
  KyPreviewKeyAction action = KyPreviewKeyAction::kNone;
  // Consumed: true/false as the table says; `useBase` leaves the answer to the standard handling.
  bool consumed = false;
  bool useBase = true;
  std::string logName;  // "up", "page down", "good grade", ...; empty for keys the table does not know
};

class KyPreviewKeyTable {
 public:
  KyPreviewKeyTable() = delete;
  static KyPreviewKeyResult lookup(const KyPreviewKey& key);
};

// One swipe gesture: the direction is chosen when it begins, it switches at most once, at its end, and a
// cancelled gesture switches nothing.
class KyPreviewSwipeMachine {
 public:
  enum class Phase { kBegan, kChanged, kEnded, kCancelled };
  enum class Result { kNone, kPrevious, kNext };

  // `dx`, `dy`: the first event's deltas (truncated), read only at kBegan.
  Result feed(Phase phase, int dx = 0, int dy = 0);
  bool switchImageEnd() const { return switchImageEnd_; }
  bool showNextImage() const { return showNextImage_; }
  bool isCancelledSwitchImage() const { return isCancelled_; }

 private:
  bool switchImageEnd_ = true;
  bool showNextImage_ = false;
  bool isCancelled_ = false;
};

// Previous/next are accepted only when more than 0.2 s have passed since the last accepted request, one timestamp
// shared by both directions and every viewer. The clock is injectable for tests (seconds, monotonic).
class KyPreviewNavigationThrottle {
 public:
  using Clock = std::function<double()>;
  static constexpr double kInterval = 0.2;
  KyPreviewNavigationThrottle() = delete;
  static bool accept();
  // Null restores the monotonic clock; also forgets the last request.
  static void setClockForTesting(Clock clock);
};
