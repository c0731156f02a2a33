#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/Timeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationLooper.h"

namespace timeline {
namespace {

class Recorder : public TimelineMission {
 public:
  void prepare(bool, float now) override { log.push_back("prepare@" + fmt(now)); }
  void start(float now) override { log.push_back("start@" + fmt(now)); }
  void update(float) override { log.push_back("update"); }
  void seek(float now) override { log.push_back("seek@" + fmt(now)); }
  void stop() override { log.push_back("stop"); }
  void release() override { log.push_back("release"); }
  std::string joined() {
    std::string out;
    for (const auto& entry : log) out += (out.empty() ? "" : " ") + entry;
    log.clear();
    return out;
  }
  std::vector<std::string> log;

 private:
  static std::string fmt(float v) {
    char text[16];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
  }
};

TEST(TimelineMission, ExtendRangeTakesTheUnion) {
  Recorder m;
  m.setRange(2, 3);
  m.extendRange(4, 3);
  EXPECT_EQ(m.rangeStart(), 2);
  EXPECT_EQ(m.rangeDuration(), 5);
  m.extendRange(4, 0);
  EXPECT_EQ(m.rangeDuration(), 5);
  Recorder none;
  none.extendRange(4, 0);
  EXPECT_EQ(none.rangeStart(), 1);
  EXPECT_EQ(none.rangeDuration(), -1);
  none.extendRange(4, 2);
  EXPECT_EQ(none.rangeStart(), 4);
  EXPECT_EQ(none.rangeDuration(), 2);
}

TEST(TimelineController, MissionsMoveThroughTheirStatesWithTheTime) {
  TimelineController controller;
  auto m = std::make_shared<Recorder>();
  m->setRange(5, 2);
  auto never = std::make_shared<Recorder>();
  controller.addMission(m);
  controller.addMission(never);
  const struct {
    float base, dt;
    const char* expected;
  } steps[] = {
      {0, 3.9f, ""},                                  // before the prepare window
      {3.9f, 0.2f, "prepare@4.1"},                    // prepared a second ahead
      {4.1f, 0.1f, ""},
      {4.2f, 1.0f, "start@5.2 update"},
      {5.2f, 0.5f, "update"},
      {5.7f, 1.5f, "stop release"},                   // past the end
  };
  for (const auto& s : steps) {
    controller.advance(true, s.base, s.dt);
    EXPECT_EQ(m->joined(), s.expected) << "at " << s.base + s.dt;
  }
  EXPECT_TRUE(never->log.empty());
  // A jump straight into the range prepares, starts and updates in one pass.
  controller.advance(true, -1.0f, 4.0f);
  m->log.clear();
  controller.advance(true, 3.0f, 2.5f);
  EXPECT_EQ(m->joined(), "prepare@5.5 start@5.5 update");
  // Seeking back into the prepare window keeps it prepared; a seek re-prepares from scratch.
  controller.seek(4.5f);
  EXPECT_EQ(m->joined(), "stop release prepare@4.5");
  controller.seek(6.0f);
  EXPECT_EQ(m->joined(), "release prepare@6 start@6 seek@6");
  controller.removeAllMissions();
  EXPECT_EQ(m->joined(), "stop release");
  EXPECT_EQ(m->controller(), nullptr);
}

TEST(TimelineController, HoldAfterEndKeepsRunningAndZeroLengthNeverRuns) {
  TimelineController controller;
  auto zero = std::make_shared<Recorder>();
  zero->setRange(2, 0);
  auto held = std::make_shared<Recorder>();
  held->setRange(2, 1);
  held->setHoldAfterEnd(true);
  controller.addMission(zero);
  controller.addMission(held);
  controller.advance(true, 0, 1.5f);
  controller.advance(true, 1.5f, 1.0f);
  controller.advance(true, 2.5f, 5.0f);
  EXPECT_EQ(zero->joined(), "prepare@1.5 release");
  EXPECT_EQ(held->joined(), "prepare@1.5 start@2.5 update update");
}

class Task : public TimelineTask, public anim::AnimationTask {
 public:
  explicit Task(std::vector<std::string>* log, std::mutex* mutex, std::string name)
      : log_(log), mutex_(mutex), name_(std::move(name)) {}
  void run() override {
    std::lock_guard<std::mutex> lock(*mutex_);
    log_->push_back("run " + name_);
  }
  void cancel() override {
    std::lock_guard<std::mutex> lock(*mutex_);
    log_->push_back("cancel " + name_);
  }

 private:
  std::vector<std::string>* log_;
  std::mutex* mutex_;
  std::string name_;
};

TEST(TimelineController, TimelineTasksRunInOrderAtTheNextUpdate) {
  TimelineController controller;
  std::vector<std::string> log;
  std::mutex mutex;
  auto a = std::make_shared<Task>(&log, &mutex, "a");
  auto b = std::make_shared<Task>(&log, &mutex, "b");
  auto c = std::make_shared<Task>(&log, &mutex, "c");
  controller.postTimelineTask(a);
  controller.postTimelineTask(b);
  controller.postTimelineTask(c);
  controller.cancelTimelineTask(b);
  controller.refresh();
  EXPECT_EQ(log, (std::vector<std::string>{"cancel b", "run a", "run c"}));
}

// A task that holds the worker until released, so queued tasks are seen as queued.
class Gate : public anim::AnimationTask {
 public:
  void run() override {
    entered = true;
    while (!open) {
    }
  }
  void cancel() override {}
  std::atomic<bool> entered{false};
  std::atomic<bool> open{false};
};

TEST(AnimationLooper, RunsInOrderAndCancelsWhatIsQueued) {
  anim::AnimationLooper looper;
  looper.start();
  looper.start();  // a second start makes no second thread
  std::vector<std::string> log;
  std::mutex mutex;
  auto gate = std::make_shared<Gate>();
  looper.post(gate);
  while (!gate->entered) {
  }
  auto a = std::make_shared<Task>(&log, &mutex, "a");
  auto b = std::make_shared<Task>(&log, &mutex, "b");
  looper.post(a);
  looper.post(b);
  EXPECT_EQ(looper.queued(), 2u);
  gate->open = true;
  looper.remove(a);  // waits for the gate, then finds a still queued or already run
  auto c = std::make_shared<Task>(&log, &mutex, "c");
  looper.post(c);
  while (looper.queued() > 0) {
  }
  looper.stop();
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "run c");
  EXPECT_TRUE(log.front() == "cancel a" || log.front() == "run a");
  const std::vector<std::string> clearLog = [&] {
    std::vector<std::string> l;
    std::mutex m;
    anim::AnimationLooper stopped;  // never started: clear cancels every queued task once
    stopped.post(std::make_shared<Task>(&l, &m, "x"));
    stopped.post(std::make_shared<Task>(&l, &m, "y"));
    stopped.clear();
    EXPECT_EQ(stopped.queued(), 0u);
    return l;
  }();
  EXPECT_EQ(clearLog, (std::vector<std::string>{"cancel x", "cancel y"}));
}

// A task that notes how often the worker had slept on an empty queue when it ran.
class IdleProbe : public anim::AnimationTask {
 public:
  explicit IdleProbe(anim::AnimationLooper* looper) : looper_(looper) {}
  void run() override {
    seen = looper_->idlePasses();
    done = true;
  }
  void cancel() override {}
  std::atomic<size_t> seen{0};
  std::atomic<bool> done{false};

 private:
  anim::AnimationLooper* looper_;
};

TEST(AnimationLooper, QueuedTasksRunBackToBackWithoutIdleSleeps) {
  anim::AnimationLooper looper;
  looper.start();
  auto gate = std::make_shared<Gate>();
  looper.post(gate);
  while (!gate->entered) {
  }
  std::vector<std::shared_ptr<IdleProbe>> probes;
  for (int i = 0; i < 4; ++i) {
    probes.push_back(std::make_shared<IdleProbe>(&looper));
    looper.post(probes.back());
  }
  const size_t before = looper.idlePasses();
  gate->open = true;
  while (!probes.back()->done) {
  }
  looper.stop();
  for (const auto& probe : probes) EXPECT_EQ(probe->seen.load(), before) << "a task waited behind an idle sleep";
}

// The looper lives as long as its story's window: while nothing is posted (the story paused or ended) its worker
// waits for work and never wakes. The worker is watched for a span of time: a worker that polled would pass again
// and again in it; one that waits passes at most once more (a post it took without waiting leaves one count).
TEST(AnimationLooper, AnIdleWorkerDoesNotWakeUntilWorkComes) {
  anim::AnimationLooper looper;
  looper.start();
  auto first = std::make_shared<IdleProbe>(&looper);
  looper.post(first);
  while (!first->done) {
  }
  while (looper.idlePasses() <= first->seen) {  // the worker found the queue empty again
  }
  const size_t idle = looper.idlePasses();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the span watched, not a wait for an event
  EXPECT_LE(looper.idlePasses(), idle + 1) << "the idle worker kept waking";

  auto second = std::make_shared<IdleProbe>(&looper);
  looper.post(second);  // work wakes it at once
  while (!second->done) {
  }
  looper.stop();  // and so does the end, with nothing queued
  EXPECT_EQ(looper.queued(), 0u);
}

}  // namespace
}  // namespace timeline
