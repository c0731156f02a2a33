#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationLooper.h"

#include <unistd.h>

#include <algorithm>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxPlatform.h"
#include "platform/gl/GlContext.h"

namespace anim {

AnimationLooper::AnimationLooper() : creatorContext_(ky2d::vxcurrent_gl_context()) {}

AnimationLooper::~AnimationLooper() {
  stop();
  creatorContext_.reset();
  started_ = false;
  queue_.clear();
}

void AnimationLooper::start() {
  if (thread_) return;
  keepRunning_ = true;
  thread_ = std::make_shared<ky2d::VxThread>(this, nullptr);
  if (!thread_->start()) {
    thread_.reset();
    keepRunning_ = false;
    return;
  }
  while (!started_) usleep(2000);
}

void AnimationLooper::post(const std::shared_ptr<AnimationTask>& task) {
  if (!task) return;
  queueLock_.wait();
  queue_.push_back(task);
  queueLock_.signal();
  workSignal_.signal();
}

void AnimationLooper::remove(const std::shared_ptr<AnimationTask>& task) {
  loopLock_.wait();
  queueLock_.wait();
  auto it = std::find(queue_.begin(), queue_.end(), task);
  if (it != queue_.end()) {
    (*it)->cancel();
    queue_.erase(it);
  }
  queueLock_.signal();
  loopLock_.signal();
}

void AnimationLooper::clear() {
  loopLock_.wait();
  queueLock_.wait();
  for (auto& task : queue_) task->cancel();
  queue_.clear();
  queueLock_.signal();
  loopLock_.signal();
}

void AnimationLooper::stop() {
  if (!thread_) return;
  keepRunning_ = false;
  workSignal_.signal();  // an idle worker wakes to see it
  thread_->join();
  thread_.reset();
}

size_t AnimationLooper::queued() {
  queueLock_.wait();
  const size_t n = queue_.size();
  queueLock_.signal();
  return n;
}

void AnimationLooper::run(ky2d::VxThread*, std::shared_ptr<void>&) {
  // Without a creator context there is nothing to share with; tasks then run without GL.
  if (creatorContext_) workerContext_ = ky2d::vxcreate_shared_gl_context(creatorContext_.get());
  started_ = true;
  while (keepRunning_) {
    loopLock_.wait();
    queueLock_.wait();
    std::shared_ptr<AnimationTask> task;
    if (!queue_.empty()) {
      task = queue_.front();
      queue_.pop_front();
    }
    queueLock_.signal();
    const bool ran = task != nullptr;
    if (ran) task->run();
    task.reset();
    loopLock_.signal();
    // Only an empty queue waits, and until a post or stop: tasks queued behind one another run back to back, and
    // an idle worker (a story paused or ended, its window still open) does not wake at all. A count left by tasks
    // taken without waiting costs as many quick passes.
    if (!ran) {
      ++idlePasses_;
      workSignal_.wait();
    }
  }
  ky2d::vxclear_current_gl_context();
  workerContext_.reset();
  started_ = false;
}

}  // namespace anim
