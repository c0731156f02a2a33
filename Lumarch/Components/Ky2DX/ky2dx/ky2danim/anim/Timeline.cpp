#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/Timeline.h"

#include <algorithm>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationLooper.h"

namespace timeline {

void TimelineMission::extendRange(float start, float length) {
  if (duration_ > 0.0f && length > 0.0f) {
    const float end = std::max(start_ + duration_, start + length);
    start_ = std::min(start_, start);
    duration_ = end - start_;
  } else if (!(duration_ > 0.0f)) {
    if (length > 0.0f) {
      start_ = start;
      duration_ = length;
    } else {
      start_ = 1.0f;
      duration_ = -1.0f;
    }
  }
}

TimelineController::TimelineController() : looper_(std::make_shared<anim::AnimationLooper>()) { looper_->start(); }

TimelineController::~TimelineController() {
  looper_->stop();
  looper_.reset();
  for (auto& mission : missions_) mission->controller_ = nullptr;
  missions_.clear();
  timelineTasks_.clear();
}

void TimelineController::addMission(const std::shared_ptr<TimelineMission>& mission) {
  if (!mission) return;
  mission->controller_ = this;
  missions_.push_back(mission);
}

void TimelineController::removeMission(const std::shared_ptr<TimelineMission>& mission) {
  auto it = std::find(missions_.begin(), missions_.end(), mission);
  if (it == missions_.end()) return;
  (*it)->controller_ = nullptr;
  missions_.erase(it);
}

void TimelineController::stopMission(const std::shared_ptr<TimelineMission>& mission) {
  if (!mission) return;
  if (mission->state_ == TimelineMission::kRunning) {
    mission->state_ = TimelineMission::kIdle;
    mission->stop();
    mission->release();
  } else if (mission->state_ == TimelineMission::kPrepared) {
    mission->state_ = TimelineMission::kIdle;
    mission->release();
  }
}

void TimelineController::update(bool sync, bool seekMode, float dt) {
  taskLock_.wait();
  while (!timelineTasks_.empty()) {
    timelineTasks_.front()->run();
    timelineTasks_.pop_front();
  }
  taskLock_.signal();
  // Missions may be added while one prepares; index so the loop stays valid.
  for (size_t i = 0; i < missions_.size(); ++i) {
    std::shared_ptr<TimelineMission> m = missions_[i];
    const float s = m->start_;
    const float d = m->duration_;
    const float e = s + d;
    const float p = s - m->prepareLead_;
    const float n = now_;
    enum { kDeactivate, kPrepareOnly, kActivate } action;
    if (d < 0.0f || n < p || (n >= e && !m->holdAfterEnd_)) {
      action = kDeactivate;
    } else if (n < s) {
      action = kPrepareOnly;
    } else {
      action = kActivate;
    }
    switch (action) {
      case kDeactivate:
        if (m->state_ == TimelineMission::kPrepared) {
          m->state_ = TimelineMission::kIdle;
          m->release();
        } else if (m->state_ == TimelineMission::kRunning) {
          m->state_ = TimelineMission::kIdle;
          m->stop();
          m->release();
        }
        break;
      case kPrepareOnly:
        if (m->state_ == TimelineMission::kIdle) {
          m->state_ = TimelineMission::kPrepared;
          m->prepare(sync, n);
        } else if (m->state_ == TimelineMission::kRunning) {
          m->state_ = TimelineMission::kPrepared;
          m->stop();
        }
        break;
      case kActivate:
        if (m->state_ == TimelineMission::kIdle) {
          m->state_ = TimelineMission::kRunning;
          m->prepare(sync, n);
          m->start(n);
        } else if (m->state_ == TimelineMission::kPrepared) {
          m->state_ = TimelineMission::kRunning;
          m->start(n);
        }
        break;
    }
    if (m->state_ == TimelineMission::kRunning) {
      if (seekMode) {
        m->seek(n);
      } else {
        m->update(dt);
      }
    }
  }
}

void TimelineController::advance(bool sync, float base, float dt) {
  now_ = base + dt;
  update(sync, false, dt);
}

void TimelineController::seek(float t) {
  now_ = -999.0f;
  update(true, true, 0.0f);
  now_ = t;
  update(true, true, 0.0f);
}

void TimelineController::refresh() { update(true, false, 0.0f); }

void TimelineController::removeAllMissions() {
  now_ = -999.0f;
  update(true, true, 0.0f);
  for (auto& mission : missions_) mission->controller_ = nullptr;
  missions_.clear();
}

void TimelineController::postTimelineTask(const std::shared_ptr<TimelineTask>& task) {
  if (!task) return;
  taskLock_.wait();
  timelineTasks_.push_back(task);
  taskLock_.signal();
}

void TimelineController::cancelTimelineTask(const std::shared_ptr<TimelineTask>& task) {
  taskLock_.wait();
  auto it = std::find(timelineTasks_.begin(), timelineTasks_.end(), task);
  if (it != timelineTasks_.end()) {
    (*it)->cancel();
    timelineTasks_.erase(it);
  }
  taskLock_.signal();
}

void TimelineController::cancelTimelineTasks() {
  taskLock_.wait();
  for (auto& task : timelineTasks_) task->cancel();
  timelineTasks_.clear();
  taskLock_.signal();
}

void TimelineController::postAnimationTask(const std::shared_ptr<anim::AnimationTask>& task) { looper_->post(task); }

void TimelineController::cancelAnimationTask(const std::shared_ptr<anim::AnimationTask>& task) {
  looper_->remove(task);
}

void TimelineController::cancelAnimationTasks() { looper_->clear(); }

}  // namespace timeline
