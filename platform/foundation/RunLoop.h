#pragma once
// Run loops: the main loop of the program and, on demand, a loop for any other thread.
//
// A loop turns in a mode (kDefaultMode unless asked otherwise). Each turn it tells its observers what it is doing,
// runs the performs queued for the mode, drains the main dispatch queue (main loop, common modes only), sleeps
// until there is work or the next timer is due, and fires due timers:
//   Entry, then per turn: BeforeTimers, BeforeSources, (performs, main queue), [BeforeWaiting, sleep, AfterWaiting],
//   (due timers); Exit when the run ends. The two waiting activities are skipped when work is already pending.
// Items (timers, observers, performs) belong to modes; an item added to kCommonModes is in every common mode
// (the main loop's common modes: default, modal panel and event tracking).
//
// Where the loop sleeps is up to its driver. The built-in driver parks on a condition variable; the program
// installs a driver that makes the Qt event loop the main loop (platform/ui's QtRunLoopDriver): Qt then calls
// serviceFromHost() whenever the loop has work, and run()/runUntil() on the main thread spin Qt's loop.
//
// Threads: perform, addTimer, addObserver, removeObserver, stop and wakeUp are safe from any thread. Running, the
// driver and serviceFromHost belong to the loop's own thread (the main thread, see MainThread.h, for main()).
// Callbacks run on the loop's thread with no lock held; they may add and remove items and run the loop re-entrantly
// (a nested run does not drain the main queue when it is nested inside a main-queue block, which keeps that
// queue serial).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Date.h"

namespace platform {

// Activities reported to observers (the platform's bit values).
enum RunLoopActivity : unsigned {
  kRunLoopEntry = 1u << 0,
  kRunLoopBeforeTimers = 1u << 1,
  kRunLoopBeforeSources = 1u << 2,
  kRunLoopBeforeWaiting = 1u << 5,
  kRunLoopAfterWaiting = 1u << 6,
  kRunLoopExit = 1u << 7,
  kRunLoopAllActivities = 0x0FFFFFFFu,
};

class RunLoop;

// A timer fired by a run loop on the loop's thread. A repeating timer keeps its schedule: after a late fire it
// skips the missed fire dates instead of firing for each of them. Invalidate it to remove it from its loop.
class RunLoopTimer {
 public:
  using Block = std::function<void(RunLoopTimer&)>;

  // A timer first due `interval` seconds after creation (repeating timers: at least 0.1 ms apart).
  static std::shared_ptr<RunLoopTimer> create(double interval, bool repeats, Block block);
  // A timer first due at `fireDate`.
  static std::shared_ptr<RunLoopTimer> create(Date fireDate, double interval, bool repeats, Block block);

  RunLoopTimer(const RunLoopTimer&) = delete;
  RunLoopTimer& operator=(const RunLoopTimer&) = delete;

  bool isValid() const;
  bool repeats() const { return repeats_; }
  double timeInterval() const { return interval_; }
  Date fireDate() const;
  // Moves the next fire date (any thread); the loop re-plans its sleep.
  void setFireDate(Date date);
  // Stops the timer for good (any thread). A fire already running finishes.
  void invalidate();
  // Runs the block now, on the calling thread; a non-repeating timer is then invalid.
  void fire();

 private:
  friend class RunLoop;
  using Clock = std::chrono::steady_clock;
  RunLoopTimer(Clock::time_point due, double interval, bool repeats, Block block);

  const double interval_;
  const bool repeats_;
  const Block block_;
  mutable std::mutex mu_;  // guards the members below
  Clock::time_point due_;
  bool valid_ = true;
  bool firing_ = false;      // the loop is inside this timer's block
  RunLoop* loop_ = nullptr;  // the loop it was added to (a timer belongs to one loop)
};

// An observer of a loop's activities.
class RunLoopObserver {
 public:
  using Callback = std::function<void(RunLoopObserver&, RunLoopActivity)>;

  // `activities` is a mask of RunLoopActivity bits; observers run in ascending `order`, then in the order added.
  // A non-repeating observer is invalidated after its first call.
  static std::shared_ptr<RunLoopObserver> create(unsigned activities, bool repeats, int order, Callback callback);

  RunLoopObserver(const RunLoopObserver&) = delete;
  RunLoopObserver& operator=(const RunLoopObserver&) = delete;

  unsigned activities() const { return activities_; }
  int order() const { return order_; }
  bool isValid() const;
  void invalidate();

 private:
  friend class RunLoop;
  RunLoopObserver(unsigned activities, bool repeats, int order, Callback callback)
      : activities_(activities), repeats_(repeats), order_(order), callback_(std::move(callback)) {}

  const unsigned activities_;
  const bool repeats_;
  const int order_;
  const Callback callback_;
  mutable std::mutex mu_;  // guards valid_
  bool valid_ = true;
};

// Where a loop sleeps. wakeUp() may come from any thread at any time, also before waitForWork() (it must then
// return at once: a wake-up is never lost).
class RunLoopDriver {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~RunLoopDriver() = default;
  // The loop has new work (a perform, a main-queue block, a timer, a stop request). Any thread.
  virtual void wakeUp() = 0;
  // On the loop's thread: returns after a wakeUp() or at `deadline`, whichever comes first. A host driver
  // dispatches its own events meanwhile.
  virtual void waitForWork(Clock::time_point deadline) = 0;
  // True when the host reports BeforeWaiting/AfterWaiting itself (through RunLoop::notifyObservers), so that the
  // loop does not report them twice.
  virtual bool reportsWaitActivities() const { return false; }
};

class RunLoop {
 public:
  using Clock = std::chrono::steady_clock;
  using Block = std::function<void()>;
  enum class RunResult { Finished, Stopped, TimedOut, HandledSource };

  static constexpr const char* kDefaultMode = "platform.default-mode";
  static constexpr const char* kCommonModes = "platform.common-modes";
  static constexpr const char* kModalPanelMode = "platform.modal-panel-mode";
  static constexpr const char* kEventTrackingMode = "platform.event-tracking-mode";

  // The main thread's loop; created on first use, never destroyed.
  static RunLoop& main();
  // The calling thread's loop: main() on the main thread, otherwise one made for this thread on first use.
  static RunLoop& current();

  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;
  ~RunLoop();

  // --- Any thread ---
  // Runs `block` on a later turn of the loop in the common modes / in the given modes, in the order queued.
  void perform(Block block);
  void perform(std::vector<std::string> modes, Block block);
  // Adds `timer` to `mode` (a timer may be in several modes of one loop). Ignored when the timer is invalid or
  // already belongs to another loop.
  void addTimer(const std::shared_ptr<RunLoopTimer>& timer, const std::string& mode = kDefaultMode);
  // create() plus addTimer() in the default mode.
  std::shared_ptr<RunLoopTimer> scheduleTimer(double interval, bool repeats, RunLoopTimer::Block block);
  void addObserver(const std::shared_ptr<RunLoopObserver>& observer, const std::string& mode);
  void removeObserver(const std::shared_ptr<RunLoopObserver>& observer, const std::string& mode);
  bool containsObserver(const std::shared_ptr<RunLoopObserver>& observer, const std::string& mode);
  // Makes `mode` one of the common modes: items in kCommonModes apply to it from now on.
  void addCommonMode(const std::string& mode);
  // Makes the innermost run of the loop return at its next check; when the loop is not running, the next run
  // returns at once (a stop is never lost to a race with the start of a run).
  void stop();
  void wakeUp();

  // --- The loop's thread ---
  // Runs in the default mode until stop().
  void run();
  // One run in `mode`: until stop() (Stopped), `seconds` elapsed (TimedOut), or, with returnAfterSourceHandled,
  // until a turn has run performs or main-queue blocks (HandledSource). Finished when called on a wrong thread.
  RunResult runMode(const std::string& mode, double seconds, bool returnAfterSourceHandled = false);
  // Runs in the default mode until `limit` or stop().
  void runUntil(Date limit);
  // Runs in the default mode until `condition` holds, at most `maxSeconds`; returns the condition's last value.
  // The condition is checked after every turn that ran work and at least every few milliseconds, so it may read
  // state that other threads change without waking the loop. A stop() also ends the wait.
  bool runUntil(const std::function<bool()>& condition, double maxSeconds);
  // The mode of the innermost run, or "" when the loop is not running.
  std::string currentMode() const;

  // Replaces the driver (null: the built-in one). On the loop's thread, while it is not inside waitForWork().
  void setDriver(std::unique_ptr<RunLoopDriver> driver);

  // --- For host drivers, on the loop's thread ---
  // Services the loop once as the host's event loop sees fit: due timers, performs and the main queue, in the
  // innermost running mode (default when none), with BeforeTimers and BeforeSources reported. Returns true when
  // work is still pending (the host should call again soon, after its own events).
  bool serviceFromHost();
  // The due time of the next timer of the mode serviceFromHost() uses.
  std::optional<Clock::time_point> nextTimerDeadline();
  // Reports `activity` to the observers of the innermost running mode (default when none).
  void notifyObservers(RunLoopActivity activity);

 private:
  struct Perform {
    std::vector<std::string> modes;
    Block block;
  };
  struct TimerSlot {
    std::shared_ptr<RunLoopTimer> timer;
    std::set<std::string> modes;
  };
  struct ObserverSlot {
    std::shared_ptr<RunLoopObserver> observer;
    std::set<std::string> modes;
    std::uint64_t seq;
  };

  explicit RunLoop(bool isMain);
  friend struct RunLoopThreadHolder;
  static RunLoop* makeForThread();

  bool onOwnThread() const;
  bool inModeLocked(const std::set<std::string>& modes, const std::string& mode) const;
  bool inModeLocked(const std::vector<std::string>& modes, const std::string& mode) const;
  bool takeStop();
  bool doPerforms(const std::string& mode);
  bool doMainQueue(const std::string& mode);
  bool fireTimers(const std::string& mode);
  std::optional<Clock::time_point> nextTimerLocked(const std::string& mode);
  bool hasPendingWork(const std::string& mode);
  void notify(RunLoopActivity activity, const std::string& mode);
  std::string hostMode() const;
  RunLoopDriver& driverRef();

  const bool isMain_;
  const std::thread::id owner_;  // for loops other than the main one

  mutable std::mutex mu_;  // guards the members below
  std::vector<Perform> performs_;
  std::vector<TimerSlot> timers_;
  std::vector<ObserverSlot> observers_;
  std::uint64_t nextObserverSeq_ = 0;
  std::set<std::string> commonModes_;
  bool stopRequested_ = false;

  std::mutex driverMu_;  // guards driver_ against wakeUp() from other threads while it is replaced
  std::unique_ptr<RunLoopDriver> driver_;

  std::vector<std::string> modeStack_;  // loop thread only: the modes of the nested runs
};

}  // namespace platform
