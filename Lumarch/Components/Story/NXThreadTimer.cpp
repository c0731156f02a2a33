#include "Lumarch/Components/Story/NXThreadTimer.h"

#include <pthread.h>

#include <condition_variable>

NXThreadTimer& NXThreadTimer::shareInstance() {
  static NXThreadTimer* const timer = new NXThreadTimer();  // lives for the process, like its thread
  return *timer;
}

NXThreadTimer::~NXThreadTimer() { stop(); }

void NXThreadTimer::start() {
  std::lock_guard lock(mu_);
  if (thread_.joinable()) return;
  std::mutex readyMu;
  std::condition_variable ready;
  bool published = false;
  thread_ = std::thread([&] {
    ::pthread_setname_np(::pthread_self(), "ovra.render");  // the kernel keeps 15 characters
    threadId_.store(std::this_thread::get_id());
    auto& loop = platform::RunLoop::current();
    threadTimer_ = loop.scheduleTimer(1.0, true, [](platform::RunLoopTimer&) {});
    runloop_.store(&loop);
    {
      std::lock_guard readyLock(readyMu);
      published = true;
    }
    ready.notify_one();
    run();
  });
  std::unique_lock readyLock(readyMu);
  ready.wait(readyLock, [&] { return published; });
}

void NXThreadTimer::run() {
  platform::RunLoop::current().run();
  std::lock_guard lock(loopMu_);  // no perform() may be inside the loop as it goes away with the thread
  runloop_.store(nullptr);
  if (threadTimer_) threadTimer_->invalidate();
  threadTimer_.reset();
}

std::shared_ptr<platform::RunLoopTimer> NXThreadTimer::registeTimerInterval(double seconds,
                                                                          std::function<void()> action) {
  return platform::RunLoop::current().scheduleTimer(
      seconds, true, [action = std::move(action)](platform::RunLoopTimer&) { action(); });
}

bool NXThreadTimer::performBlock(std::function<void()> block) {
  std::lock_guard lock(loopMu_);
  platform::RunLoop* loop = runloop_.load();
  if (loop == nullptr) return false;
  loop->perform(std::move(block));
  return true;
}

bool NXThreadTimer::isOnThread() const { return threadId_.load() == std::this_thread::get_id(); }

void NXThreadTimer::stop() {
  std::lock_guard lock(mu_);
  if (!thread_.joinable()) return;
  if (platform::RunLoop* loop = runloop_.load()) loop->stop();
  if (isOnThread()) {
    thread_.detach();
  } else {
    thread_.join();
  }
  threadId_.store(std::thread::id());
}
