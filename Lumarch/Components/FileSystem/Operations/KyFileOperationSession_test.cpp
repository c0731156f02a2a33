/*
 * Checks the order of session events and item progress, a compress task cancelled before its
 * start, a run without a session delegate, and the session's hold on its configuration. The task
 * tests write small files under root(), resume tasks and wait until a recorder holds the expected
 * number of events. Progress goes into the same recorder as session events, so their relative
 * order can be compared as one list.
 */
#include "Lumarch/Components/FileSystem/Operations/KyFileOperationSession.h"

#include <gtest/gtest.h>

#include "Lumarch/Components/FileSystem/Operations/KyFileOperationCompressTask.h"
#include "Lumarch/Components/FileSystem/Operations/KyFileOperationCopyTask.h"
#include "Lumarch/Components/FileSystem/Operations/testsupport/KyOperationsTestSupport.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"
#include "platform/foundation/RunLoop.h"

namespace {

using namespace kyopstest;

class KyFileOperationSessionTest : public kyfstest::KyFSTest {};

// Records the task's progress and what the session has said by then.
class CopyProgress : public KyFileOperationCopyTaskDelegate {
 public:
  explicit CopyProgress(std::shared_ptr<SessionRecorder> session, std::string name)
      : session_(std::move(session)), name_(std::move(name)) {}
  void fileOperationCopyTask(KyFileOperationCopyTask&, std::int64_t done, std::int64_t all) override {
    // Item 1 of 2 in the task named "first" is recorded as "first 1/2".
    session_->add(name_ + " " + std::to_string(done) + "/" + std::to_string(all));
  }

 private:
  std::shared_ptr<SessionRecorder> session_;
  std::string name_;
};

TEST_F(KyFileOperationSessionTest, SharedSessionRunsTasksOneAfterAnotherAndReportsOnTheMainQueue) {
  auto shared = KyFileOperationSession::sharedSession();
  ASSERT_EQ(shared, KyFileOperationSession::sharedSession());
  const auto config = shared->configuration();
  EXPECT_FALSE(config.concurrent());
  EXPECT_EQ(config.queue().label(), KyFileOperationSession::kShareQueueLabel);
  EXPECT_TRUE(config.queue().isSerial());
  EXPECT_EQ(config.delegateQueue(), platform::DispatchQueue::main());

  write("a/1.jpg", "one");
  write("a/2.jpg", "two");
  mkdir("b");
  mkdir("c");
  // The session holds its delegate weakly, so this pointer has to live until the last event has
  // arrived.
  auto recorder = std::make_shared<SessionRecorder>();
  shared->setDelegate(recorder);
  auto first = shared->fileCopyTaskWithSourceURLs({root() / "a/1.jpg", root() / "a/2.jpg"}, root() / "b");
  auto second = shared->fileCopyTaskWithSourceURLs({root() / "a/1.jpg"}, root() / "c");
  recorder->name(*first, "first");
  recorder->name(*second, "second");
  auto p1 = std::make_shared<CopyProgress>(recorder, "first");
  auto p2 = std::make_shared<CopyProgress>(recorder, "second");
  first->setDelegate(p1);
  second->setDelegate(p2);
  first->resume();
  second->resume();
  // Seven events are due: began and finished for two tasks make four, and the three copied files
  // add one progress line each. The main loop must run during the wait, because the session's
  // queue blocks until the main queue has handled each delegate call.
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return recorder->events().size() >= 7; }, kBound));
  // The shared session lives on after this test, so its delegate is cleared to keep later tasks
  // from reporting to this recorder.
  shared->setDelegate(nullptr);
  EXPECT_EQ(recorder->events(), (Names{"began first", "first 1/2", "first 2/2", "finished first", "began second",
                                       "second 1/1", "finished second"}));
  EXPECT_EQ(kytest::readFile(root() / "b/2.jpg"), "two");
  EXPECT_EQ(kytest::readFile(root() / "c/1.jpg"), "one");
}

TEST_F(KyFileOperationSessionTest, CompressCancelledBeforeItsTurnIsReportedCancelledAndLeavesNoArchive) {
  write("x.jpg", "x");
  auto recorder = std::make_shared<SessionRecorder>();
  auto session = makeSession(recorder);
  auto task = session->fileCompressTaskWithSourceURLs({root() / "x.jpg"}, root() / "out.zip");
  recorder->name(*task, "zip");
  // Cancelling before resume() makes sure the flag is set when the task's turn comes. The session
  // still announces the start, hence two events.
  task->cancel();
  task->resume();
  ASSERT_TRUE(recorder->waitForEvents(2));
  EXPECT_EQ(recorder->events(), (Names{"began zip", "cancelled zip"}));
  // An empty or partial out.zip would show up in this listing.
  EXPECT_EQ(namesIn(root()), Names{"x.jpg"});
}

TEST_F(KyFileOperationSessionTest, TasksRunAndReportProgressWithoutASessionDelegate) {
  write("a.jpg", "a");
  mkdir("to");
  auto session = makeSession(nullptr);
  auto task = session->fileCopyTaskWithSourceURLs({root() / "a.jpg"}, root() / "to");
  auto recorder = std::make_shared<SessionRecorder>();
  auto progress = std::make_shared<CopyProgress>(recorder, "copy");
  task->setDelegate(progress);
  task->resume();
  // The recorder is attached to the task's progress alone, so one event is expected, with no began
  // or finished around it.
  ASSERT_TRUE(recorder->waitForEvents(1));
  EXPECT_EQ(recorder->events(), Names{"copy 1/1"});
  EXPECT_EQ(kytest::readFile(root() / "to/a.jpg"), "a");

  // A session keeps its own copy of the configuration.
  KyFileOperationSessionConfiguration config;
  const auto queue = platform::DispatchQueue::serial("test.own");
  config.setQueue(queue);
  auto own = KyFileOperationSession::sessionWithConfiguration(config, nullptr);
  // Both setters run after the session was made and use values different from those it received,
  // so a configuration shared with the caller would fail the two checks below.
  config.setQueue(platform::DispatchQueue::serial("test.other"));
  config.setConcurrent(true);
  EXPECT_EQ(own->configuration().queue(), queue);
  EXPECT_FALSE(own->configuration().concurrent());
}

}  // namespace
