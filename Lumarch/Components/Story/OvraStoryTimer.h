#pragma once
// The story player's render thread: a worker thread named "render-timer" running its own run loop, a repeating
// frame timer on that loop, and two ways to run a block there (queued, or waited for). Every change of a story
// player's state runs here as a queued block, in the order queued; a block queued from the thread itself runs at
// once. Blocks handed over before the thread runs or after it stopped are dropped (a waiting caller returns).
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {
class RunLoop;
class RunLoopTimer;
}  // namespace platform

class OvraStoryTimer;

// What the render thread tells its owner; called on the render thread.
class OvraStoryTimerProtocol {
 public:
  virtual ~OvraStoryTimerProtocol() = default;
  virtual void onTimerStart(OvraStoryTimer& timer) = 0;
  virtual void onTimerLooping(OvraStoryTimer& timer) = 0;
  virtual void onTimerStop(OvraStoryTimer& timer) = 0;  // declared for owners; the timer never sends it
};

class OvraStoryTimer {
 public:
  using Block = std::function<void()>;

  OvraStoryTimer() = default;
  ~OvraStoryTimer();  // stops the frame timer and the thread
  OvraStoryTimer(const OvraStoryTimer&) = delete;
  OvraStoryTimer& operator=(const OvraStoryTimer&) = delete;

  // Set before startRunning; not owned.
  void setDelegate(OvraStoryTimerProtocol* delegate) { delegate_.store(delegate); }

  // Starts the thread once (a stopped timer stays stopped); the delegate then receives onTimerStart on it.
  void startRunning();
  bool isRunning() const { return running_->load(); }
  // Ends the thread's run loop; waits for the thread unless called on it.
  void stopRunning();

  // Starts the frame timer (on the render thread); a running frame timer keeps its interval.
  void startLooping(float seconds);
  bool isLooping() const;
  // Stops the frame timer: at once on the render thread; from another thread queued (`asynchronous`) or done while
  // the caller waits.
  void stopLooping(bool asynchronous);
  float interval() const { return interval_.load(); }

  void performBlock(Block block);
  void syncPerformBlock(Block block);

  // True on the render thread while its run loop runs.
  bool isOnRenderThread() const;

 private:
  void doStartLooping(float seconds);
  void doStopLooping();
  void timerCallLooping();
  // Hands `block` to the run loop; false when there is none.
  bool post(Block block);

  std::atomic<OvraStoryTimerProtocol*> delegate_{nullptr};
  std::atomic<float> interval_{0.0f};
  mutable std::mutex mu_;  // guards the members below
  std::thread thread_;
  std::thread::id threadId_;
  platform::RunLoop* runloop_ = nullptr;  // set while the loop runs
  std::shared_ptr<platform::RunLoopTimer> looptimer_;
  std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(false);
};

// A thread whose body runs a runnable object; nothing creates one.
class NXRunnable {
 public:
  virtual ~NXRunnable() = default;
  virtual void run() = 0;
};

class NXThread {
 public:
  explicit NXThread(NXRunnable* runnable = nullptr) : runnable_(runnable) {}
  ~NXThread();
  void setRunnable(NXRunnable* runnable) { runnable_ = runnable; }
  void start();
  void join();

 private:
  NXRunnable* runnable_;
  std::thread thread_;
};
