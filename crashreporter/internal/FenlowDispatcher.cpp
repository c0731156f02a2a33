/*
 * Runs posted tasks on a small set of threads that share one mutex, one ready list and one list of
 * timed tasks. Posting adds to a list, starts a worker if too few are free, and signals; each
 * worker loops in work(), moving due tasks to the ready list and running one at a time with the
 * mutex released.
 */
#include "crashreporter/internal/FenlowDispatcher.h"

#include <algorithm>

namespace fenlow {

FenlowDispatcher::FenlowDispatcher(int workers) : maxWorkers_(static_cast<std::size_t>(std::max(workers, 1))) {}

void FenlowDispatcher::startWorkerIfNeededLocked() {
  // Ready work goes to free workers; delayed work needs a free one watching the clock.
  while (!stopping_ && threads_.size() < maxWorkers_ &&
         (ready_.size() > static_cast<std::size_t>(free_) || (!delayed_.empty() && free_ == 0))) {
    ++free_;  // counted from its start, so that one piece of work starts one worker
    threads_.emplace_back([this] { work(); });
  }
}

FenlowDispatcher::~FenlowDispatcher() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    delayed_.clear();
  }
  cv_.notify_all();
  // Joined without holding mu_, which the workers need in order to finish. threads_ no longer
  // grows, because stopping_ blocks new starts.
  for (auto& t : threads_) t.join();
}

void FenlowDispatcher::async(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) return;
    ready_.push_back(std::move(task));
    startWorkerIfNeededLocked();
  }
  cv_.notify_one();
}

void FenlowDispatcher::after(double seconds, std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) return;
    const auto when = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    delayed_.emplace(when, Delayed{seconds, std::move(task)});
    startWorkerIfNeededLocked();
  }
  // Wakes all workers, since one sleeping until a later due time must work out its wait again.
  cv_.notify_all();
}

std::vector<double> FenlowDispatcher::pendingDelays() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<double> out;
  for (const auto& [when, d] : delayed_) out.push_back(d.seconds);
  return out;
}

void FenlowDispatcher::fireDelayedNow() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& [when, d] : delayed_) ready_.push_back(std::move(d.task));
    delayed_.clear();
    startWorkerIfNeededLocked();
  }
  cv_.notify_all();
}

bool FenlowDispatcher::waitIdle(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(mu_);
  // A task's own posts are queued before running_ drops, so a chain of tasks does not look idle
  // between links.
  return idleCv_.wait_for(lock, bound, [this] { return ready_.empty() && running_ == 0; });
}

// Unlike the destructor, discards the queued tasks too, and joins nothing: a task still running
// after `bound` carries on.
void FenlowDispatcher::shutdown(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(mu_);
  stopping_ = true;
  delayed_.clear();
  ready_.clear();
  cv_.notify_all();
  idleCv_.wait_for(lock, bound, [this] { return running_ == 0; });
}

void FenlowDispatcher::work() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    if (stopping_ && ready_.empty()) {
      --free_;
      return;
    }
    const auto now = Clock::now();
    while (!delayed_.empty() && delayed_.begin()->first <= now) {
      ready_.push_back(std::move(delayed_.begin()->second.task));
      delayed_.erase(delayed_.begin());
    }
    if (!ready_.empty()) {
      auto task = std::move(ready_.front());
      ready_.erase(ready_.begin());
      // Counted before the mutex is released, so waitIdle cannot miss a task that is neither
      // queued nor finished.
      ++running_;
      --free_;
      startWorkerIfNeededLocked();  // for the work left behind
      // Released so that the task can post more work and other workers can proceed.
      lock.unlock();
      task();
      lock.lock();
      --running_;
      ++free_;
      if (running_ == 0) idleCv_.notify_all();
      continue;
    }
    if (delayed_.empty()) {
      cv_.wait(lock);
    } else {
      const Clock::time_point next = delayed_.begin()->first;  // a copy: the entry may go while we wait
      cv_.wait_until(lock, next);
    }
  }
}

}  // namespace fenlow
