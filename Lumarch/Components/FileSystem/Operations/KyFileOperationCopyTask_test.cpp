#include "Lumarch/Components/FileSystem/Operations/KyFileOperationCopyTask.h"

#include <gtest/gtest.h>

#include "Lumarch/Components/FileSystem/Operations/KyFileOperationMoveTask.h"
#include "Lumarch/Components/FileSystem/Operations/testsupport/KyOperationsTestSupport.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"
#include "platform/system/testsupport/ReadOnlyFolder.h"

namespace {

using namespace kyopstest;
using kytest::readFile;

class KyFileOperationCopyTaskTest : public kyfstest::KyFSTest {
 protected:
  std::shared_ptr<SessionRecorder> recorder_ = std::make_shared<SessionRecorder>();
  std::shared_ptr<KyFileOperationSession> session_ = makeSession(recorder_);

  // Runs the task on the session and waits for the session's last word on it.
  void run(const std::shared_ptr<KyFileOperationTask>& task) {
    const auto before = recorder_->events().size();
    task->resume();
    ASSERT_TRUE(recorder_->waitForEvents(before + 2));
  }
};

// Progress reports as "done/all" texts; optionally cancels the task during the report numbered `cancelAt`.
template <class Task, class Delegate>
class Progress : public Delegate {
 public:
  std::vector<std::string> reports;
  int cancelAt = 0;
  void record(Task& task, std::int64_t done, std::int64_t all) {
    reports.push_back(std::to_string(done) + "/" + std::to_string(all));
    if (done == cancelAt) task.cancel();
  }
};
struct CopyProgress : Progress<KyFileOperationCopyTask, KyFileOperationCopyTaskDelegate> {
  void fileOperationCopyTask(KyFileOperationCopyTask& t, std::int64_t d, std::int64_t a) override { record(t, d, a); }
};
struct MoveProgress : Progress<KyFileOperationMoveTask, KyFileOperationMoveTaskDelegate> {
  void fileOperationMoveTask(KyFileOperationMoveTask& t, std::int64_t d, std::int64_t a) override { record(t, d, a); }
};

TEST_F(KyFileOperationCopyTaskTest, CopiesIntoAFolderCountingEachSourceAndNeverReplacing) {
  write("src/a.jpg", std::string(1000, 'a'));
  write("src/album/inner.jpg", std::string(5000, 'i'));
  write("dst/a.jpg", "existing");
  const fs::path gone = root() / "src/gone.jpg";
  auto task = session_->fileCopyTaskWithSourceURLs({root() / "src/a.jpg", root() / "src/album", gone}, root() / "dst");
  EXPECT_EQ(task->destinationURLs(), (std::vector<fs::path>{root() / "dst/a.jpg", root() / "dst/album",
                                                            root() / "dst/gone.jpg"}));
  const auto folderEntrySize = static_cast<std::uint64_t>(platform::fileFacts(root() / "src/album")->sizeBytes);
  EXPECT_EQ(task->totalFileSize(), 1000 + folderEntrySize);  // a folder counts its own entry, not its contents
  auto progress = std::make_shared<CopyProgress>();
  task->setDelegate(progress);
  run(task);

  EXPECT_EQ(progress->reports, (Names{"1/3", "2/3", "3/3"}));
  EXPECT_EQ(readFile(root() / "dst/a.jpg"), "existing");  // refused, unchanged
  EXPECT_EQ(readFile(root() / "dst/album/inner.jpg"), std::string(5000, 'i'));
  EXPECT_EQ(namesIn(root() / "dst"), (Names{"a.jpg", "album"}));
  EXPECT_EQ(task->processedFileSize(), 1000 + folderEntrySize);
  const auto errors = task->errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].code, EEXIST);
  EXPECT_EQ(errors[0].userInfo.at("source"), (root() / "src/a.jpg").string());
  EXPECT_EQ(errors[1].code, ENOENT);
  EXPECT_EQ(task->succeededCount(), 1);
  EXPECT_EQ(recorder_->events().back(), "finished ?");
  EXPECT_EQ(readFile(root() / "src/a.jpg"), std::string(1000, 'a'));
}

TEST_F(KyFileOperationCopyTaskTest, CancelFinishesTheItemInHandAndLeavesNoPartialFiles) {
  for (const char* n : {"1.jpg", "2.jpg", "3.jpg"}) write(std::string("src/") + n, std::string(200000, n[0]));
  mkdir("dst");
  auto task = session_->fileCopyTaskWithSourceURLs(
      {root() / "src/1.jpg", root() / "src/2.jpg", root() / "src/3.jpg"}, root() / "dst");
  auto progress = std::make_shared<CopyProgress>();
  progress->cancelAt = 1;  // cancelled while the first is reported: the second is the one in hand
  task->setDelegate(progress);
  run(task);
  EXPECT_EQ(progress->reports, (Names{"1/3", "2/3"}));
  EXPECT_EQ(namesIn(root() / "dst"), (Names{"1.jpg", "2.jpg"}));
  EXPECT_EQ(readFile(root() / "dst/2.jpg"), std::string(200000, '2'));
  EXPECT_EQ(recorder_->events().back(), "cancelled ?");

  // The same for a move: the items not reached stay where they were, and every photo is in exactly one place.
  mkdir("moved");
  auto move = session_->fileMoveTaskWithSourceURLs(
      {root() / "src/1.jpg", root() / "src/2.jpg", root() / "src/3.jpg"}, root() / "moved");
  auto moveProgress = std::make_shared<MoveProgress>();
  moveProgress->cancelAt = 1;
  move->setDelegate(moveProgress);
  run(move);
  EXPECT_EQ(moveProgress->reports, (Names{"1/3", "2/3"}));
  EXPECT_EQ(namesIn(root() / "moved"), (Names{"1.jpg", "2.jpg"}));
  EXPECT_EQ(namesIn(root() / "src"), Names{"3.jpg"});
  EXPECT_EQ(readFile(root() / "moved/2.jpg"), std::string(200000, '2'));
  EXPECT_EQ(recorder_->events().back(), "cancelled ?");
  EXPECT_FALSE(KyFileOperationCopyTask::createWithDestinationURLs({root() / "a", root() / "b"}, {root() / "c"},
                                                                  session_));
}

TEST_F(KyFileOperationCopyTaskTest, ReadOnlyTargetFolderTakesNothingAndLosesNothing) {
  write("src/a.jpg", "a");
  mkdir("locked");
  platform::testing::ReadOnlyFolder locked(root() / "locked");
  if (!locked.ok()) GTEST_SKIP() << "cannot make a read-only folder here";
  auto copy = session_->fileCopyTaskWithSourceURLs({root() / "src/a.jpg"}, root() / "locked");
  run(copy);
  auto move = session_->fileMoveTaskWithSourceURLs({root() / "src/a.jpg"}, root() / "locked");
  run(move);
  EXPECT_EQ(copy->errors().size(), 1u);
  EXPECT_EQ(move->errors().size(), 1u);
  EXPECT_EQ(move->succeededCount(), 0);
  EXPECT_EQ(namesIn(root() / "locked"), Names{});
  EXPECT_EQ(readFile(root() / "src/a.jpg"), "a");
}

TEST_F(KyFileOperationCopyTaskTest, MovesWithoutReplacingAndKeepsPhotosLibrariesWhole) {
  write("src/a.jpg", std::string(700, 'a'));
  write("src/b.jpg", "new b");
  write("dst/b.jpg", "old b, longer");
  write("Old.photoslibrary/Masters/2024/c.jpg", "library photo");
  const fs::path gone = root() / "src/gone.jpg";
  auto task = session_->fileMoveTaskWithSourceURLs(
      {root() / "src/a.jpg", root() / "src/b.jpg", gone, root() / "Old.photoslibrary/Masters/2024/c.jpg"},
      root() / "dst");
  auto progress = std::make_shared<MoveProgress>();
  task->setDelegate(progress);
  run(task);

  EXPECT_EQ(progress->reports, (Names{"1/4", "2/4", "3/4", "4/4"}));
  EXPECT_EQ(readFile(root() / "dst/a.jpg"), std::string(700, 'a'));
  EXPECT_FALSE(fs::exists(root() / "src/a.jpg"));
  EXPECT_EQ(readFile(root() / "src/b.jpg"), "new b");  // refused: both stay
  EXPECT_EQ(readFile(root() / "dst/b.jpg"), "old b, longer");
  EXPECT_EQ(readFile(root() / "dst/c.jpg"), "library photo");
  EXPECT_EQ(readFile(root() / "Old.photoslibrary/Masters/2024/c.jpg"), "library photo");  // copied, not taken out
  // Sizes are read at the destinations afterwards: a refused move counts what is there, a vanished one nothing.
  EXPECT_EQ(task->processedFileSize(), 700u + std::string("old b, longer").size() + std::string("library photo").size());
  const auto errors = task->errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].code, EEXIST);
  EXPECT_EQ(errors[1].code, ENOENT);
  EXPECT_EQ(task->succeededCount(), 2);
  EXPECT_TRUE(KyFileOperationMoveTask::isInsidePhotosLibrary(root() / "L.photoslibrary/x.jpg"));
  EXPECT_FALSE(KyFileOperationMoveTask::isInsidePhotosLibrary(root() / "L.photoslibrary"));
  EXPECT_FALSE(KyFileOperationMoveTask::isInsidePhotosLibrary(root() / "photoslibrary/x.jpg"));
}

}  // namespace
