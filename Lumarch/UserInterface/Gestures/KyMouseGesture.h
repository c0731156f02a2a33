#pragma once
// Mouse gestures: a stroke drawn while the right button (or the left button with control as the only modifier) is
// held: up, down, left, right, or one of them followed by a turn into another direction. While it is drawn a
// transparent panel shows the path and, when the stroke has a command, a tip with its title; at the release the
// command id registered for the stroke goes to the delegate (0 when none is). A right click that never became a
// stroke is replayed inside the program, so context menus still open. No table is built in and no viewer attaches
// the recogniser: it stands complete and unattached.
//
// No toolkit here: KyMouseEventView turns Qt's mouse events into KyMouseEventRecord and supplies the environment
// (pointer position, windows, the panel, the click replay, the 0.1 s delay); tests supply their own. The
// record's control flag is the Meta key on Qt (Ctrl is the shortcuts' command key, and Ctrl-click keeps selecting).
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct KyGesturePoint {
  double x = 0;
  double y = 0;
  bool operator==(const KyGesturePoint&) const = default;
};
struct KyGestureRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const KyGestureRect&) const = default;
};

// Direction codes: the analyzer's output and the command table's index.
enum KyMouseGestureType : std::int64_t {
  kMouseGestureNone = 0,
  kMouseGestureStarted = 1,
  kMouseGestureUp = 2,
  kMouseGestureDown = 3,
  kMouseGestureLeft = 4,
  kMouseGestureRight = 5,
  kMouseGestureUpDown = 6,
  kMouseGestureDownUp = 7,
  kMouseGestureLeftRight = 8,
  kMouseGestureRightLeft = 9,
  kMouseGestureUpLeft = 10,
  kMouseGestureUpRight = 11,
  kMouseGestureDownLeft = 12,
  kMouseGestureDownRight = 13,
  kMouseGestureLeftUp = 14,
  kMouseGestureLeftDown = 15,
  kMouseGestureRightUp = 16,
  kMouseGestureRightDown = 17,
};
inline constexpr int kMouseGestureCount = 18;

// The direction analyzer: a plain record and free functions that turn points into a direction code.
struct KyMouseGestureAnalyzer {
  KyGestureRect frame;        // the main screen's; only its height is used, to count y downwards
  KyGesturePoint lastPoint;   // the last accepted point (y counted downwards)
  bool started = false;
  std::int64_t direction = 0;
};
void mouseGestureTrackerInit(KyMouseGestureAnalyzer& a);
void mouseGestureTrackerInitWithRect(KyMouseGestureAnalyzer& a, const KyGestureRect& frame);
// Adds a point (y upwards, as events carry it) and answers the direction code.
std::int64_t mouseGestureTrackerAddPoint(KyMouseGestureAnalyzer& a, double x, double y);
void mouseGestureTrackerStep(KyMouseGestureAnalyzer& a, KyGesturePoint point);
void mouseGestureTrackerSetDirection(KyMouseGestureAnalyzer& a, bool clear, std::int64_t code);
void mouseGestureTrackerReset(KyMouseGestureAnalyzer& a);
std::int64_t mouseGestureTrackerDirection(const KyMouseGestureAnalyzer& a);

// One mouse event as the recogniser reads it.
struct KyMouseEventRecord {
  enum Type {
    kLeftMouseDown, kLeftMouseUp, kRightMouseDown, kRightMouseUp, kOtherMouseDown, kOtherMouseUp,
    kLeftMouseDragged, kRightMouseDragged, kOtherMouseDragged, kMouseMoved, kMouseEntered, kMouseExited
  };
  // Device-independent modifier flags (the upper 16 bits).
  static constexpr std::uint64_t kCapsLock = 1ull << 16, kShift = 1ull << 17, kControl = 1ull << 18,
                                 kOption = 1ull << 19, kCommand = 1ull << 20;
  static constexpr std::uint64_t kDeviceIndependentMask = 0xffff0000ull;

  Type type = kMouseMoved;
  KyGesturePoint locationInWindow;  // window base coordinates (origin bottom-left, y up)
  bool hasWindow = true;
  KyGestureRect windowFrame;        // the event's window, screen space
  std::uint64_t modifierFlags = 0;
  double timestamp = 0;

  // Control is the only device-independent modifier.
  bool carriesControl() const { return (modifierFlags & kDeviceIndependentMask) == kControl; }
  // The window location in screen space; zero without a window.
  KyGesturePoint locationInScreen() const;
};

// What the recogniser draws on while a stroke runs (the panel of KyMouseGestureWindowController).
class KyMouseGesturePanel {
 public:
  virtual ~KyMouseGesturePanel() = default;
  virtual void setFrame(const KyGestureRect& frame) = 0;  // without redisplay
  virtual void addPoint(KyGesturePoint screenPoint) = 0;
  virtual void setGesture(std::int64_t code) = 0;
  virtual void orderOut() = 0;
  virtual void resetView() = 0;
};

class KyMouseGestureItem {
 public:
  explicit KyMouseGestureItem(std::int64_t gestureType) : gestureType_(gestureType) {}
  std::int64_t gestureType() const { return gestureType_; }
  std::int64_t gestureCommandID() const { return gestureCommandID_; }
  const std::string& gestureCommandTitle() const { return gestureCommandTitle_; }
  void setCommand(std::int64_t id, std::string title) {
    gestureCommandID_ = id;
    gestureCommandTitle_ = std::move(title);
  }

 private:
  std::int64_t gestureType_;
  std::int64_t gestureCommandID_ = 0;
  std::string gestureCommandTitle_;
};

class KyMouseGestureDelegate {
 public:
  virtual ~KyMouseGestureDelegate() = default;
  virtual void executeCommand(std::int64_t commandID) = 0;
};

// What the panel asks of the recogniser for the tip.
class KyMouseGestureViewDelegate {
 public:
  virtual ~KyMouseGestureViewDelegate() = default;
  virtual const KyMouseGestureItem* getGestureItem(std::int64_t code) const = 0;
  virtual std::int64_t getCommandID(std::int64_t code) const = 0;
  virtual std::string getCommandTitle(std::int64_t code) const = 0;
};

class KyMouseGesture : public KyMouseGestureViewDelegate {
 public:
  struct Environment {
    std::function<KyGesturePoint()> mouseLocation;   // the pointer, screen space
    std::function<bool()> isUpMainWindow;            // see isUpMainWindow()
    std::function<KyGestureRect()> mainScreenFrame;
    // Replays a right click at a screen point inside the program.
    std::function<void(KyGesturePoint screenPoint)> replayRightClick;
    // Runs the block `seconds` later on the main loop.
    std::function<void(double seconds, std::function<void()> block)> after;
    std::function<std::unique_ptr<KyMouseGesturePanel>(const KyGestureRect& frame, KyMouseGestureViewDelegate& owner,
                                                       bool drawLine, bool drawTips)>
        makePanel;
  };

  // `delegate` is held weakly: one gone by the time a stroke's command is due (0.1 s after the release) is not
  // called.
  KyMouseGesture(bool allowMouseGesture, std::weak_ptr<KyMouseGestureDelegate> delegate, bool drawGestureLine,
                 bool drawGestureTips, Environment environment);
  ~KyMouseGesture() override;

  void setGestureDelegate(std::weak_ptr<KyMouseGestureDelegate> delegate) { gestureDelegate_ = std::move(delegate); }
  void setGestureType(std::int64_t code, std::int64_t commandID, const std::string& commandTitle);
  // True when the event was used for a gesture.
  bool handleGestureEvent(const KyMouseEventRecord& event);

  const KyMouseGestureItem* getGestureItem(std::int64_t code) const override;
  std::int64_t getCommandID(std::int64_t code) const override;
  std::string getCommandTitle(std::int64_t code) const override;
  static double distance(KyGesturePoint a, KyGesturePoint b);
  // Whether the frontmost visible window under the pointer is one of ours other than the gesture panel.
  bool isUpMainWindow() const { return env_.isUpMainWindow ? env_.isUpMainWindow() : false; }

  bool hasPanel() const { return panel_ != nullptr; }
  std::int64_t curentType() const { return curentType_; }
  KyGesturePoint simulateClickPoint() const { return simulateClickPoint_; }

 private:
  bool isAllowGesture(const KyMouseEventRecord& event);
  bool checkMouseGestureEvent(const KyMouseEventRecord& event);
  void simulateRightClick();
  void onMouseGestureAction();
  void resetSimulateClickPoint() { simulateClickPoint_ = {-10000, -10000}; }
  KyGesturePoint mouseLocation() const { return env_.mouseLocation ? env_.mouseLocation() : KyGesturePoint{}; }

  const bool allowMouseGesture_;
  const bool drawGestureLine_;
  const bool drawGestureTips_;
  Environment env_;
  bool isAllowGesture_ = false;
  std::int64_t isRightMouseDown_ = 0;  // 0 none, 1 right button, 2 a button with control
  KyGesturePoint rightMouseDownPoint_;
  bool isMouseGesture_ = false;
  bool isSimulateDownClick_ = false;
  KyGesturePoint simulateClickPoint_{-10000, -10000};
  std::vector<KyMouseGestureItem> gestureItems_;
  std::int64_t curentType_ = 0;
  std::unique_ptr<KyMouseGesturePanel> panel_;  // while a stroke is drawn
  std::weak_ptr<KyMouseGestureDelegate> gestureDelegate_;
  std::unique_ptr<KyMouseGestureAnalyzer> gestureAnalyzer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for the delayed command
};

// What the capturing view does with enter and exit events during a left drag: an exit while dragging is held back
// and handed on (as an exit at the release's place and time) after the release; an entry while an exit is held
// back drops both. Answers the events to hand to the recogniser, in order.
class KyMouseEventCapture {
 public:
  std::vector<KyMouseEventRecord> capture(const KyMouseEventRecord& event);
  bool dragging() const { return dragging_; }

 private:
  bool dragging_ = false;
  std::unique_ptr<KyMouseEventRecord> pendingExitEvent_;
};
