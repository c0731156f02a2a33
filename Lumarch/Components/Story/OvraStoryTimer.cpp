#include "Lumarch/Components/Story/OvraStoryTimer.h"

#include <pthread.h>

#include <condition_variable>
#include <future>

#include "platform/foundation/RunLoop.h"

namespace {

// Signals its waiter when the block holding it is destroyed, whether it ran or was dropped unrun.
struct CompletionSignal {
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  explicit CompletionSignal(std::shared_ptr<State> state) : state(std::move(state)) {}
  ~CompletionSignal() {
    std::lock_guard<std::mutex> lock(state->mu);
    state->done = true;
    state->cv.notify_all();
  }
  std::shared_ptr<State> state;
};

}  // namespace

OvraStoryTimer::~OvraStoryTimer() {
  stopLooping(false);
  stopRunning();
}

void OvraStoryTimer::startRunning() {
  std::promise<platform::RunLoop*> loopReady;
  auto loopFuture = loopReady.get_future();
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (thread_.joinable() || threadId_ != std::thread::id()) return;
    auto running = running_;
    thread_ = std::thread([running, ready = std::move(loopReady)]() mutable {
      pthread_setname_np(pthread_self(), "render-timer");
      platform::RunLoop& loop = platform::RunLoop::current();
      running->store(true);
      ready.set_value(&loop);
      loop.run();
      running->store(false);
      // Nothing of the timer object is touched from here on: it may be gone when the thread stopped itself.
    });
    threadId_ = thread_.get_id();
  }
  platform::RunLoop* loop = loopFuture.get();
  {
    std::lock_guard<std::mutex> lock(mu_);
    runloop_ = loop;
  }
  post([this] {
    if (auto* delegate = delegate_.load()) delegate->onTimerStart(*this);
  });
}

void OvraStoryTimer::stopRunning() {
  std::thread thread;
  platform::RunLoop* loop = nullptr;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!runloop_) return;
    loop = runloop_;
    runloop_ = nullptr;
    thread = std::move(thread_);
    // The loop stops while it is still known to be alive (its thread cannot end before this stop).
    loop->stop();
  }
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();
  } else {
    thread.join();
  }
}

bool OvraStoryTimer::isOnRenderThread() const {
  std::lock_guard<std::mutex> lock(mu_);
  return runloop_ != nullptr && std::this_thread::get_id() == threadId_;
}

bool OvraStoryTimer::post(Block block) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!runloop_) return false;
  runloop_->perform(std::move(block));
  return true;
}

void OvraStoryTimer::performBlock(Block block) {
  if (!block) return;
  if (isOnRenderThread()) {
    block();
    return;
  }
  post(std::move(block));
}

void OvraStoryTimer::syncPerformBlock(Block block) {
  if (!block) return;
  if (isOnRenderThread()) {
    block();
    return;
  }
  auto state = std::make_shared<CompletionSignal::State>();
  auto signal = std::make_shared<CompletionSignal>(state);
  const bool queued = post([signal = std::move(signal), block = std::move(block)]() mutable {
    block();
    block = nullptr;
  });
  if (!queued) return;
  std::unique_lock<std::mutex> lock(state->mu);
  state->cv.wait(lock, [&] { return state->done; });
}

void OvraStoryTimer::startLooping(float seconds) {
  if (isOnRenderThread()) {
    doStartLooping(seconds);
  } else {
    post([this, seconds] { doStartLooping(seconds); });
  }
}

void OvraStoryTimer::doStartLooping(float seconds) {
  std::lock_guard<std::mutex> lock(mu_);
  if (looptimer_ || !runloop_) return;
  interval_.store(seconds);
  looptimer_ = platform::RunLoopTimer::create(static_cast<double>(seconds), true,
                                              [this](platform::RunLoopTimer&) { timerCallLooping(); });
  runloop_->addTimer(looptimer_, platform::RunLoop::kDefaultMode);
}

void OvraStoryTimer::timerCallLooping() {
  if (auto* delegate = delegate_.load()) delegate->onTimerLooping(*this);
}

bool OvraStoryTimer::isLooping() const {
  std::lock_guard<std::mutex> lock(mu_);
  return looptimer_ != nullptr;
}

void OvraStoryTimer::stopLooping(bool asynchronous) {
  if (isOnRenderThread()) {
    doStopLooping();
  } else if (asynchronous) {
    post([this] { doStopLooping(); });
  } else {
    syncPerformBlock([this] { doStopLooping(); });
  }
}

void OvraStoryTimer::doStopLooping() {
  std::shared_ptr<platform::RunLoopTimer> timer;
  {
    std::lock_guard<std::mutex> lock(mu_);
    timer = std::move(looptimer_);
    looptimer_.reset();
  }
  if (timer) timer->invalidate();
}

NXThread::~NXThread() { join(); }

void NXThread::start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] {
    if (runnable_) runnable_->run();
  });
}

void NXThread::join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}
