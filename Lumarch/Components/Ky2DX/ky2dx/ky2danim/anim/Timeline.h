#pragma once
// The template player's timeline: everything that exists only during a stretch of story time is a mission, moved by
// the controller through idle -> prepared -> running and back as the story time passes, jumps or seeks. Timeline
// tasks (posted from the looper thread) run on the render thread at the start of the controller's next update;
// animation tasks go to the looper.
#include <deque>
#include <memory>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxBase.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxThread.h"

namespace anim {
class AnimationLooper;
class AnimationTask;
}  // namespace anim

namespace timeline {

class TimelineController;

class TimelineTask {
 public:
  virtual void run() = 0;
  virtual void cancel() = 0;

 protected:
  ~TimelineTask() = default;
};

class TimelineMission : public ky2d::VxBase {
 public:
  enum State { kIdle = 1, kPrepared = 2, kRunning = 3 };

  virtual void prepare(bool sync, float now) = 0;
  virtual void start(float now) = 0;
  virtual void update(float dt) = 0;
  virtual void seek(float now) = 0;
  virtual void stop() = 0;
  virtual void release() = 0;

  // Widens the range to cover {start, length} (a positive length); without a range of its own a positive length
  // sets it, anything else leaves no range.
  void extendRange(float start, float length);
  void setRange(float start, float duration) {
    start_ = start;
    duration_ = duration;
  }
  void setHoldAfterEnd(bool hold) { holdAfterEnd_ = hold; }
  void setPrepareLead(float seconds) { prepareLead_ = seconds; }
  int state() const { return state_; }
  float rangeStart() const { return start_; }
  float rangeDuration() const { return duration_; }
  TimelineController* controller() const { return controller_; }

 protected:
  float start_ = 0.0f;
  float duration_ = -1.0f;
  float prepareLead_ = 1.0f;
  bool holdAfterEnd_ = false;
  int state_ = kIdle;
  TimelineController* controller_ = nullptr;

  friend class TimelineController;
};

class TimelineController : public ky2d::VxBase {
 public:
  TimelineController();
  ~TimelineController() override;

  void addMission(const std::shared_ptr<TimelineMission>& mission);
  void removeMission(const std::shared_ptr<TimelineMission>& mission);
  void stopMission(const std::shared_ptr<TimelineMission>& mission);
  void update(bool sync, bool seekMode, float dt);
  void advance(bool sync, float base, float dt);
  void seek(float t);
  void refresh();
  void removeAllMissions();

  void postTimelineTask(const std::shared_ptr<TimelineTask>& task);
  void cancelTimelineTask(const std::shared_ptr<TimelineTask>& task);
  void cancelTimelineTasks();
  void postAnimationTask(const std::shared_ptr<anim::AnimationTask>& task);
  void cancelAnimationTask(const std::shared_ptr<anim::AnimationTask>& task);
  void cancelAnimationTasks();

  float now() const { return now_; }
  const std::deque<std::shared_ptr<TimelineMission>>& missions() const { return missions_; }
  anim::AnimationLooper* looper() const { return looper_.get(); }

 private:
  std::deque<std::shared_ptr<TimelineMission>> missions_;
  std::shared_ptr<anim::AnimationLooper> looper_;
  ky2d::VxSignal taskLock_{1};  // guards timelineTasks_
  std::deque<std::shared_ptr<TimelineTask>> timelineTasks_;
  float now_ = -999.0f;
};

}  // namespace timeline
