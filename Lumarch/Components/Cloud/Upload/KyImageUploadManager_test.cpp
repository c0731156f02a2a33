/*
 * Tests photo uploads from single file records up to the manager, with no network involved. The
 * fixture makes file records create FakeOperation objects instead of requests; a real operation
 * queue starts them and the test ends them by hand with succeed(), fail() or cancel(). These calls
 * reach the file record as delegate, and batch and manager react within them, so states are
 * checked right after. Operations start on queue threads, so tests call waitStarted() before they
 * read running(). Database writes are queued, so they are waited for before a record is read back.
 */
#include "Lumarch/Components/Cloud/Upload/KyImageUploadManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/Components/Cloud/Login/KyLoginManager.h"
#include "Lumarch/Components/Cloud/Upload/KyByteSpeedMeasure.h"
#include "Lumarch/Components/Database/KyDatabaseDAO.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/system/ByteCountFormatter.h"

namespace fs = std::filesystem;

namespace {

using Batch = KyFileBatchUploadTask;
using File = KyFileUploadTask;

// An upload that sends nothing: the queue starts it, the test ends it as the service would answer.
class FakeOperation : public KyImageUploadOperation {
 public:
  explicit FakeOperation(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }
  bool started() const { return started_.load(); }

  // Returning from here does not end the operation. It stays executing, and so keeps its place in
  // the queue, until succeed(), fail() or cancel() calls end().
  void main() override { started_.store(true); }
  // The service took the file (into `albumID`).
  void succeed(std::optional<std::string> albumID) {
    // The delegate is held weakly. If its file record is gone, nobody is told, but the operation
    // still ends.
    if (auto d = delegate().lock()) {
      d->uploadOperationBegin(*this);
      d->uploadOperationDone(*this, albumID);
    }
    // Ending comes after the delegate calls, as in the real operation, so the queue place is freed
    // once the record has taken the result.
    end();
  }
  void fail(std::int64_t code) {
    if (auto d = delegate().lock()) {
      d->uploadOperationBegin(*this);
      d->uploadOperationFailed(*this, platform::Error(KyImageUploadErrorDomain, code, "refused"));
    }
    end();
  }
  // An operation that has not started only gets the cancelled flag here. That makes it ready, so
  // its queue starts it and start() finishes it without calling main().
  void cancel() override {
    KyImageUploadOperation::cancel();
    // A running request fails as cancelled, which ends the operation.
    if (isExecuting()) {
      if (auto d = delegate().lock()) d->uploadOperationFailed(*this, platform::Error("net", -999, "cancelled"));
      end();
    }
  }

 private:
  // The guard keeps a second ending, such as a cancel after a success, from finishing the
  // operation twice.
  void end() {
    if (isFinished()) return;
    setExecuting(false);
    setFinished();
  }
  const std::string path_;
  // Written on a queue thread and read by the test's thread, hence atomic. It is separate from the
  // started_ that the base class's start() uses.
  std::atomic<bool> started_{false};
};

// Owns what one test needs: a temporary home, a private notification center, the current account,
// a manager and the lists of created operations and reported events. The factory and reporter are
// static hooks on the file record that capture this fixture, so TearDown has to clear them before
// the fixture goes away.
class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KyDatabaseManager::sharedDB().reopenForTesting();
    File::setOperationFactory([this](File& task) {
      auto op = std::make_shared<FakeOperation>(task.filePath());
      std::lock_guard lock(mu_);
      // Operations are recorded when they are created, so ops_ and running() follow creation order
      // and not the order in which threads happened to start them.
      ops_.push_back(op);
      return std::static_pointer_cast<KyImageUploadOperation>(op);
    });
    File::setReporter([this](std::int64_t protocol, std::int64_t key) {
      std::lock_guard lock(mu_);
      // Packs both numbers into one so events compare and count easily: protocol 9200 with key 906
      // becomes 92000906. The pair stays unambiguous as long as keys are below 10000.
      events_.push_back(protocol * 10000 + key);
    });
  }
  void TearDown() override {
    // The manager goes first, while the hooks and the open database are still in place.
    manager_.reset();
    File::setOperationFactory(nullptr);
    File::setReporter(nullptr);
    KyDatabaseManager::sharedDB().closeForTesting();
  }

  // Built on first use, so a test can prepare the account or the database beforehand. The account
  // is read through a lambda, so assigning openid_ switches accounts for a living manager.
  KyImageUploadManager& manager() {
    if (!manager_)
      manager_ = std::make_unique<KyImageUploadManager>(
          KyImageUploadManager::Services{[this] { return openid_; }, &center_});
    return *manager_;
  }
  void restartManager() {
    manager_.reset();
    // Waiting between the two managers makes sure that the new one reads what the old one had
    // queued for storage.
    KyDatabaseManager::sharedDB().waitForQueuedWrites();
    manager();
  }

  // A file of `bytes` bytes in the temporary home.
  std::string file(const std::string& name, std::size_t bytes = 100) {
    // The same name gives the same path within one test, and the merge tests rely on that to name
    // a file twice. The stream is a temporary, so the bytes are on disk before the path is
    // returned.
    const fs::path p = home_.home() / name;
    std::ofstream(p) << std::string(bytes, 'x');
    return p.string();
  }
  // The five values differ, so a mix-up of two fields shows in a comparison.
  File::CoverTexts texts(const std::string& t) { return {t + "-title", t + "-sub", t + "-sign", t + "-back", t + "-backsub"}; }
  std::shared_ptr<Batch> batch(const std::string& album, int files, const std::string& prefix = "f") {
    auto thing = std::make_shared<KyPickedLittleThing>(KyPickedLittleThing::Items{}, album,
                                                       KyPickedLittleThing::kTypePlace);
    thing->setTitle("Album " + album);
    KyFileUploadTasks tasks;
    // Names are the prefix and an index, so batch("album-1", 2) and batch("album-1", 3) share
    // f0.jpg and f1.jpg, and the second adds f2.jpg. Tests with several albums pass different
    // prefixes to keep their files apart.
    for (int i = 0; i < files; ++i)
      tasks.push_back(File::fileUploadTaskWithFilePath(file(prefix + std::to_string(i) + ".jpg"), thing->title(),
                                                       std::nullopt));
    auto b = Batch::batchUploadTaskWithLittleThing(thing, openid_, std::move(tasks));
    b->setAccountType(Batch::kAccountChat);
    return b;
  }

  std::shared_ptr<FakeOperation> op(const std::shared_ptr<File>& task) {
    // Gives the record's present operation, which changes with a new attempt. The result is null
    // when there is none.
    return std::dynamic_pointer_cast<FakeOperation>(task->uploadOperation());
  }
  // Waits (bounded) until `count` operations have been started by the queue.
  bool waitStarted(std::size_t count) {
    // Runs the main run loop while waiting, so work posted to the main thread goes on. The result
    // is false when the limit of 10 passes first, which is why callers assert it.
    return platform::RunLoop::main().runUntil([&] { return startedCount() >= count; }, 10);
  }
  std::size_t startedCount() {
    std::lock_guard lock(mu_);
    return static_cast<std::size_t>(std::count_if(ops_.begin(), ops_.end(), [](const auto& o) {
      // Finished operations drop out of the count. waitStarted(3) therefore means three running at
      // the same moment, not three started since the test began.
      return o->started() && !o->isFinished();
    }));
  }
  std::vector<std::shared_ptr<FakeOperation>> running() {
    std::lock_guard lock(mu_);
    std::vector<std::shared_ptr<FakeOperation>> r;
    for (const auto& o : ops_)
      if (o->started() && !o->isFinished()) r.push_back(o);
    return r;
  }
  std::vector<std::int64_t> events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::shared_ptr<Batch> stored(const std::string& taskID) {
    // Writes are queued, so a read without this wait could see an older record or none.
    KyDatabaseManager::sharedDB().waitForQueuedWrites();
    auto b = manager().dao().taskForKey(taskID).object<Batch>();
    // The record is read straight from the DAO, so the step after decoding is called by hand. Null
    // means that no record has this key.
    if (b) b->didDecode();
    return b;
  }

  kytest::TempHome home_;
  platform::NotificationCenter center_;
  std::string openid_ = "OPENID1";
  std::unique_ptr<KyImageUploadManager> manager_;
  std::mutex mu_;  // guards the two members below (operations start on the queue's threads)
  std::vector<std::shared_ptr<FakeOperation>> ops_;
  std::vector<std::int64_t> events_;
};

// --- File records ---

TEST(KyFileUploadTaskFormat, CodesAndCompressionFollowExtensionAndSize) {
  // The extension counts without regard to case, and "jpeg" is not taken as "jpg": it gets code 6
  // and is compressed, like tiff or no extension. Size matters too: a jpg of 16777215 bytes goes
  // as it is, while 16777216 bytes (16 * 1024 * 1024) needs compression and keeps format 0.
  struct Row {
    const char* name;
    std::uintmax_t bytes;
    std::uint64_t format;
    bool needCompress;
  } rows[] = {
      {"a.jpg", 100, 0, false},         {"a.JPG", 100, 0, false},        {"a.jpeg", 100, 6, true},
      {"a.png", 100, 1, false},         {"a.gif", 100, 2, false},        {"a.HEIC", 100, 4, false},
      {"a.webp", 100, 5, false},        {"a.tiff", 100, 6, true},        {"noext", 100, 6, true},
      {"b.jpg", 16777215, 0, false},    {"b.jpg", 16777216, 0, true},
  };
  for (const auto& r : rows) {
    // The size is passed in, so no file has to exist for these rows.
    File t(r.name, "album", std::nullopt, r.bytes);
    EXPECT_EQ(t.format(), r.format) << r.name;
    EXPECT_EQ(t.needCompress(), r.needCompress) << r.name << " " << r.bytes;
    EXPECT_EQ(t.state(), File::kStateWaiting);
  }
  // A path that cannot be read gives a size of 0 and still yields a record.
  EXPECT_EQ(File::fileUploadTaskWithFilePath("/nonexistent/x.png")->fileSize(), 0);
}

TEST_F(UploadTest, FileStatesFollowTheOperationAndIgnoreCancelledRequests) {
  auto t = File::fileUploadTaskWithFilePath(file("a.jpg"));
  platform::OperationQueue queue;
  ASSERT_EQ(t->startUploadInQueue(queue), t);
  auto o = op(t);
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->isReady());  // waits for its main role or an album id
  t->setMainTask();
  EXPECT_TRUE(o->isMainUploadOperation());
  ASSERT_TRUE(waitStarted(1));
  // The fake's main() reports nothing, so the begin call is made by hand to reach the uploading
  // state.
  t->uploadOperationBegin(*o);
  EXPECT_EQ(t->state(), File::kStateUploading);

  // A pause cancels the request; its -999 leaves the pause in place and the next attempt is a new operation.
  t->pauseUpload();
  EXPECT_EQ(t->state(), File::kStatePaused);
  EXPECT_TRUE(o->isCancelled());
  EXPECT_NE(op(t), o);

  t->reUpload();
  EXPECT_EQ(t->state(), File::kStateWaiting);
  auto o2 = op(t);
  // Delegate methods are called directly from here on, so the outcome does not depend on whether
  // the queue has started the operation.
  t->uploadOperationFailed(*o2, platform::Error("d", 5, "bad"));
  EXPECT_EQ(t->state(), File::kStateFailed);
  ASSERT_TRUE(t->error());
  EXPECT_EQ(t->error()->code, 5);
  t->retryUpload();
  EXPECT_EQ(t->state(), File::kStateWaiting);
  EXPECT_FALSE(t->error());
  t->uploadOperationDone(*op(t), std::string("ALB"));
  EXPECT_EQ(t->state(), File::kStateDone);
  EXPECT_EQ(t->albumID(), "ALB");
  // One event for the failure with code 5 (907) and one for the success (906). The -999 from the
  // pause reported nothing.
  EXPECT_EQ(events(), (std::vector<std::int64_t>{9200 * 10000 + 907, 9200 * 10000 + 906}));
  // Finished files do not queue again.
  EXPECT_EQ(t->startUploadInQueue(queue), nullptr);
  // The fakes do not end by themselves, so waiting without this cancel could block for good. An
  // executing one ends in its cancel(), and one not yet started becomes ready and finishes.
  queue.cancelAllOperations();
  queue.waitUntilAllOperationsAreFinished();
}

// --- Batches through the manager ---

TEST_F(UploadTest, ABatchOfTenGoesMainFirstThenThreeAtATime) {
  auto b = batch("album-1", 10);
  manager().excuteUploadTask(b);
  EXPECT_TRUE(manager().uploading());
  EXPECT_EQ(b->state(), Batch::kStateUploading);
  const auto files = b->subtasks();
  ASSERT_TRUE(waitStarted(1));
  // The other nine are queued but not ready: they have neither the main role nor an album id.
  ASSERT_EQ(running().size(), 1u);
  EXPECT_EQ(running()[0]->path(), files[0]->filePath());
  EXPECT_TRUE(running()[0]->isMainUploadOperation());
  // Only the main file has cover texts' main role; every file carries the album's texts.
  EXPECT_EQ(files[3]->albumName(), "Album album-1");

  // The id from the main file is handed to the waiting files, which makes them ready.
  running()[0]->succeed(std::string("CLOUD-1"));
  EXPECT_EQ(b->albumID(), "CLOUD-1");
  EXPECT_EQ(b->uploadedCount(), 1);
  std::size_t finished = 1;
  while (finished < files.size()) {
    // Nine files remain, so the rounds take three each and finished goes 1, 4, 7, 10. The minimum
    // keeps a last round with fewer files from waiting for three.
    ASSERT_TRUE(waitStarted(std::min<std::size_t>(3, files.size() - finished)));
    auto now = running();
    ASSERT_LE(now.size(), 3u);
    for (const auto& o : now) {
      EXPECT_EQ(o->albumID(), std::optional<std::string>("CLOUD-1"));
      o->succeed(std::string("CLOUD-1"));
      ++finished;
    }
  }
  EXPECT_EQ(b->uploadedCount(), 10);
  EXPECT_EQ(b->failedCount(), 0);
  EXPECT_EQ(b->state(), Batch::kStateFinished);
  EXPECT_FALSE(manager().uploading());
  const auto ev = events();
  // Event 906 comes once per uploaded file and 908 once for the batch. Event 909 belongs to a
  // batch in which no file got through, as the next test shows.
  EXPECT_EQ(std::count(ev.begin(), ev.end(), 9200 * 10000 + 906), 10);
  EXPECT_EQ(std::count(ev.begin(), ev.end(), 9200 * 10000 + 908), 1);
  EXPECT_EQ(std::count(ev.begin(), ev.end(), 9200 * 10000 + 909), 0);
  // Finished is stored.
  auto back = stored(b->taskID());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->state(), Batch::kStateFinished);
  EXPECT_EQ(back->uploadedCount(), 10);
}

TEST_F(UploadTest, TheMainRolePassesOnAtEveryMainFailureAndAllFailedFinishes) {
  auto b = batch("album-1", 3);
  manager().excuteUploadTask(b);
  const auto files = b->subtasks();
  for (std::size_t i = 0; i < files.size(); ++i) {
    ASSERT_TRUE(waitStarted(1)) << i;
    auto now = running();
    // A single running operation shows that the remaining file stays held back while no album id
    // is known; the role moves to the next file in order.
    ASSERT_EQ(now.size(), 1u) << i;
    EXPECT_EQ(now[0]->path(), files[i]->filePath());
    EXPECT_TRUE(now[0]->isMainUploadOperation());
    now[0]->fail(-50);
  }
  // A batch whose files all failed still counts as finished, so the manager is free for the next
  // one. The failures show in failedCount().
  EXPECT_EQ(b->state(), Batch::kStateFinished);
  EXPECT_EQ(b->uploadedCount(), 0);
  EXPECT_EQ(b->failedCount(), 3);
  const auto ev = events();
  EXPECT_EQ(std::count(ev.begin(), ev.end(), 9200 * 10000 + 909), 1);
  EXPECT_EQ(std::count(ev.begin(), ev.end(), 9200 * 10000 + 908), 0);

  // Retry: the failed files wait again and the batch starts from its first file.
  b->retryFailedTasks();
  EXPECT_EQ(b->failedCount(), 0);
  EXPECT_EQ(b->state(), Batch::kStateUploading);  // the manager started it at once
  ASSERT_TRUE(waitStarted(1));
  EXPECT_EQ(running()[0]->path(), files[0]->filePath());
}

TEST_F(UploadTest, AMainFailureAfterAResumeStillHandsTheRoleOn) {
  auto b = batch("album-1", 3);
  manager().excuteUploadTask(b);
  ASSERT_TRUE(waitStarted(1));
  running()[0]->succeed(std::string("CLOUD-9"));
  // With the album id known, both remaining files run together, so the pause below cancels two
  // requests.
  ASSERT_TRUE(waitStarted(2));
  b->pauseUpload();
  EXPECT_EQ(b->state(), Batch::kStatePaused);
  EXPECT_FALSE(manager().uploading());
  for (const auto& f : b->subtasks())
    if (f->state() != File::kStateDone) {
      EXPECT_EQ(f->state(), File::kStatePaused);
    }

  b->resumeUpload();
  EXPECT_EQ(b->state(), Batch::kStateUploading);
  ASSERT_TRUE(waitStarted(1));
  auto main = running();
  ASSERT_EQ(main.size(), 1u);  // the others wait for the main one, album id known or not
  // The first file is already done, so this failure hits the second one, and the role has to go to
  // the third although the batch has an album id.
  main[0]->fail(-50);
  ASSERT_TRUE(waitStarted(1));
  auto next = running();
  ASSERT_EQ(next.size(), 1u);
  EXPECT_TRUE(next[0]->isMainUploadOperation());
  next[0]->succeed(std::string("CLOUD-9"));
  EXPECT_EQ(b->state(), Batch::kStateFinished);
  // The first and third files made it and the second failed.
  EXPECT_EQ(b->uploadedCount(), 2);
  EXPECT_EQ(b->failedCount(), 1);
}

TEST_F(UploadTest, BatchesRunOneAfterAnotherAndAnEmptyOneFinishesAtOnce) {
  auto first = batch("a", 1, "a");
  auto empty = batch("b", 0, "b");
  auto third = batch("c", 1, "c");
  manager().excuteUploadTask(first);
  manager().excuteUploadTask(empty);
  manager().excuteUploadTask(third);
  EXPECT_EQ(first->state(), Batch::kStateUploading);
  EXPECT_EQ(empty->state(), Batch::kStateWaiting);
  EXPECT_EQ(third->state(), Batch::kStateWaiting);
  ASSERT_TRUE(waitStarted(1));
  // This one call finishes the first batch, takes the empty one through to finished and starts the
  // third, so all three states can be checked without waiting.
  running()[0]->succeed(std::string("X"));
  EXPECT_EQ(first->state(), Batch::kStateFinished);
  EXPECT_EQ(empty->state(), Batch::kStateFinished);
  EXPECT_EQ(third->state(), Batch::kStateUploading);
  EXPECT_TRUE(manager().uploading());

  // Display order: uploading, then the finished ones newest first.
  empty->setCreatedDate(platform::Date::fromTimeIntervalSince1970(2000));
  first->setCreatedDate(platform::Date::fromTimeIntervalSince1970(1000));
  EXPECT_EQ(manager().allTask(), (KyImageUploadManager::Batches{third, empty, first}));
}

TEST_F(UploadTest, RemovingABatchCancelsItAndDeletesItsRecord) {
  auto b = batch("a", 2);
  manager().excuteUploadTask(b);
  const std::string id = b->taskID();
  ASSERT_TRUE(stored(id));
  int told = 0;
  // The observer captures a local counter, so it is removed again before the checks. Removing the
  // batch must notify exactly once.
  const int token = manager().addTaskListObserver([&] { ++told; });
  manager().removeUploadTask(b);
  manager().removeTaskListObserver(token);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(b->state(), Batch::kStateCancelled);
  EXPECT_TRUE(manager().taskList().empty());
  EXPECT_FALSE(stored(id));
  EXPECT_TRUE(manager().dao().taskKeyListForUid(openid_).empty());
  EXPECT_FALSE(manager().uploading());
}

// --- Merging ---

TEST_F(UploadTest, ARepeatedAlbumMergesIntoOneEntryUnderItsNewID) {
  auto b = batch("album-1", 2);
  b->setCreatedDate(platform::Date::fromTimeIntervalSince1970(1000));
  manager().excuteUploadTask(b);
  ASSERT_TRUE(waitStarted(1));
  running()[0]->succeed(std::string("C"));
  // The first operation has ended and no longer counts, so one started operation means the second
  // file.
  ASSERT_TRUE(waitStarted(1));
  running()[0]->succeed(std::string("C"));
  ASSERT_EQ(b->state(), Batch::kStateFinished);
  const std::string oldID = b->taskID();

  // The same two files and one more.
  auto again = batch("album-1", 3);
  again->setCreatedDate(platform::Date::fromTimeIntervalSince1970(5000));
  manager().excuteUploadTask(again);
  ASSERT_EQ(manager().taskList().size(), 1u);
  // The existing batch object stays in the list and takes over the newer one's content, so
  // references to it held elsewhere stay valid.
  EXPECT_EQ(manager().taskList()[0], b);
  EXPECT_EQ(b->totalCount(), 3);
  // The id is rebuilt from account, album and the newer creation time: "album-1" followed by 5000
  // reads "album-15000". The record therefore moves to a new key and the old one has to be
  // deleted.
  EXPECT_EQ(b->taskID(), openid_ + "album-15000");
  // A finished batch sends everything of the newer one again, also what was sent before.
  EXPECT_EQ(b->state(), Batch::kStateUploading);
  EXPECT_EQ(b->uploadedCount(), 0);
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  EXPECT_EQ(manager().dao().taskKeyListForUid(openid_), std::vector<std::string>{b->taskID()});
  EXPECT_FALSE(stored(oldID));  // the merged record is gone
  EXPECT_TRUE(stored(b->taskID()));
}

TEST_F(UploadTest, MergeRulesByState) {
  // Another album: nothing changes.
  auto a = Batch::initWithTasks({File::fileUploadTaskWithFilePath(file("x.jpg"))});
  a->setLittleThingID("one");
  auto other = Batch::initWithTasks({File::fileUploadTaskWithFilePath(file("y.jpg"))});
  other->setLittleThingID("two");
  // Different album ids refuse the merge, and the file list stays as it was.
  EXPECT_FALSE(a->mergeTask(other));
  EXPECT_EQ(a->totalCount(), 1);

  // Cancelled: the file list becomes the newer one's.
  a->cancelUpload();
  auto newer = Batch::initWithTasks({File::fileUploadTaskWithFilePath(file("z.jpg")),
                                     File::fileUploadTaskWithFilePath(file("w.jpg"))});
  newer->setLittleThingID("one");
  newer->setCoverTexts(texts("n"));
  newer->setTitle("New title");
  ASSERT_TRUE(a->mergeTask(newer));
  EXPECT_EQ(a->state(), Batch::kStateWaiting);
  ASSERT_EQ(a->totalCount(), 2);
  // Files are matched by path. Calling file() again writes the same content and returns the same
  // path.
  EXPECT_EQ(a->subtasks()[0]->filePath(), file("z.jpg"));
  EXPECT_EQ(a->subtasks()[1]->albumName(), "New title");
  EXPECT_EQ(a->subtasks()[1]->coverTexts().coverTitle, "n-title");
  EXPECT_EQ(a->subtasks()[1]->coverTexts().coverSign, "");  // the batch keeps its own signature

  // Paused: repeated and added files wait again, state waiting; repeated ones are not doubled.
  a->subtasks()[0]->setStateForTesting(File::kStateDone);
  a->pauseUpload();
  auto third = Batch::initWithTasks({File::fileUploadTaskWithFilePath(file("z.jpg")),
                                     File::fileUploadTaskWithFilePath(file("v.jpg"))});
  third->setLittleThingID("one");
  ASSERT_TRUE(a->mergeTask(third));
  // The list is z, w and v: z.jpg is in both batches and counts once.
  EXPECT_EQ(a->totalCount(), 3);
  EXPECT_EQ(a->state(), Batch::kStateWaiting);
  for (const auto& f : a->subtasks()) EXPECT_NE(f->state(), File::kStateDone) << f->filePath();
}

TEST_F(UploadTest, FilesMergedIntoAnUploadingBatchAreQueued) {
  auto b = batch("album-1", 2);
  manager().excuteUploadTask(b);
  ASSERT_TRUE(waitStarted(1));
  running()[0]->succeed(std::string("C"));
  ASSERT_TRUE(waitStarted(1));
  auto second = running()[0];
  // The fake has not reported a begin, so the record would still be waiting. The merge has to see
  // it as uploading to leave its request alone.
  b->subtasks()[1]->uploadOperationBegin(*second);  // the second file is on its way
  auto more = batch("album-1", 3);  // f0, f1 again and f2
  manager().excuteUploadTask(more);
  EXPECT_EQ(b->state(), Batch::kStateUploading);
  EXPECT_EQ(b->totalCount(), 3);
  // f0 (done) and the new f2 go; f1 keeps its running upload.
  ASSERT_TRUE(waitStarted(3));
  // The operation fetched before the merge still belongs to f1, so its success must count for the
  // merged batch.
  second->succeed(std::string("C"));
  for (const auto& o : running()) o->succeed(std::string("C"));
  EXPECT_EQ(b->state(), Batch::kStateFinished);
  EXPECT_EQ(b->uploadedCount(), 3);
}

// --- Storage, restart, login and logout ---

TEST_F(UploadTest, ARestartReadsBatchesBackPausedWithoutCoverTexts) {
  auto b = batch("album-1", 3);
  manager().excuteUploadTask(b);
  ASSERT_TRUE(waitStarted(1));
  running()[0]->succeed(std::string("C"));  // one done, the others on their way
  const auto files = b->subtasks();
  // The fakes report no progress, so the sent bytes are set by hand to have a size to compare
  // after the restart.
  files[0]->setUploadedSizeForTesting(100);
  ASSERT_TRUE(waitStarted(2));
  // Failing one of the two running files leaves one done, one failed and one under way; the last
  // is the one that must come back as paused.
  running()[0]->fail(-3);
  ASSERT_EQ(b->failedCount(), 1);
  auto done = batch("album-2", 0);  // queued behind, then finished at once later
  manager().excuteUploadTask(done);
  const std::string id = b->taskID();

  restartManager();
  auto list = manager().taskList();
  ASSERT_EQ(list.size(), 2u);
  auto back = list[0];
  EXPECT_EQ(back->taskID(), id);
  EXPECT_EQ(back->state(), Batch::kStatePaused);
  EXPECT_EQ(back->totalCount(), 3);
  EXPECT_EQ(back->uploadedCount(), 1);
  EXPECT_EQ(back->failedCount(), 1);
  EXPECT_EQ(back->uploadedSize(), 100);  // only the done files' bytes
  EXPECT_EQ(back->albumID(), "C");
  EXPECT_EQ(back->accountType(), Batch::kAccountChat);
  EXPECT_EQ(back->title(), "Album album-1");
  EXPECT_EQ(back->coverTexts(), File::CoverTexts{});
  EXPECT_EQ(back->speed(), "");
  const auto states = [&] {
    std::vector<std::uint64_t> s;
    for (const auto& f : back->subtasks()) s.push_back(f->state());
    return s;
  }();
  // Which file failed does not matter here, so the states are compared sorted. The expected list
  // is written in ascending order of the state constants.
  std::vector<std::uint64_t> sorted = states;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::uint64_t>{File::kStateDone, File::kStatePaused, File::kStateFailed}));
  EXPECT_EQ(list[1]->state(), Batch::kStateFinished);
  EXPECT_FALSE(manager().uploading());  // read-back batches never start by themselves
  for (const auto& f : back->subtasks())
    if (f->state() == File::kStateFailed) {
      ASSERT_TRUE(f->error());
      EXPECT_EQ(f->error()->code, -3);
    }
}

TEST_F(UploadTest, LogoutPausesAndEmptiesLoginReloads) {
  auto running1 = batch("a", 2, "a");
  auto waiting = batch("b", 1, "b");
  manager().excuteUploadTask(running1);
  manager().excuteUploadTask(waiting);
  ASSERT_TRUE(waitStarted(1));
  int told = 0;
  const int token = manager().addTaskListObserver([&] { ++told; });

  // The account is cleared before the notification goes out, so whoever asks for it while handling
  // the logout already finds it empty.
  openid_.clear();
  center_.post(KyNLogoutSuccess);
  EXPECT_TRUE(manager().taskList().empty());
  EXPECT_TRUE(manager().allTask().empty());
  EXPECT_FALSE(manager().uploading());
  EXPECT_EQ(told, 0);  // the window reloads when shown again
  EXPECT_EQ(running1->state(), Batch::kStatePaused);
  EXPECT_EQ(waiting->state(), Batch::kStatePaused);

  openid_ = "OPENID1";
  // The same account gets its two batches back from storage, both paused, and this time the
  // observer is told.
  center_.post(KyNLoginSuccess);
  EXPECT_EQ(told, 1);
  manager().removeTaskListObserver(token);
  auto list = manager().taskList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->state(), Batch::kStatePaused);
  EXPECT_EQ(list[1]->state(), Batch::kStatePaused);

  // Another account sees its own (none).
  openid_ = "OTHER";
  center_.post(KyNLoginSuccess);
  EXPECT_TRUE(manager().taskList().empty());
}

TEST_F(UploadTest, TaskIDJoinsAccountAlbumAndWholeSeconds) {
  auto b = Batch::initWithTasks({});
  b->setUid("U");
  b->setCreatedDate(platform::Date::fromTimeIntervalSince1970(1700000000.4));
  // No album id is set yet, so the middle part is empty. The .4 is not part of the id, which keeps
  // it in whole seconds.
  EXPECT_EQ(b->taskID(), "U1700000000");
  b->setLittleThingID("L");
  EXPECT_EQ(b->taskID(), "UL1700000000");
}

TEST_F(UploadTest, BuildingABatchHandsTheCoverTextsToEveryFile) {
  // The source is a static hook, so it is removed as soon as the batch is built. The checks below
  // then also show that the batch and its files hold the texts themselves.
  Batch::setCoverTextsSource([&](const KyPickedLittleThing& album) { return texts(album.uuid()); });
  auto b = batch("album-7", 2);
  Batch::setCoverTextsSource(nullptr);
  EXPECT_EQ(b->littleThingID(), "album-7");
  EXPECT_EQ(b->title(), "Album album-7");
  EXPECT_EQ(b->uid(), openid_);
  EXPECT_EQ(b->state(), Batch::kStateWaiting);
  EXPECT_EQ(b->coverTexts(), texts("album-7"));
  for (const auto& f : b->subtasks()) EXPECT_EQ(f->coverTexts(), texts("album-7"));
}

// --- Speed meter ---

TEST(KyByteSpeedMeasureTest, SpeedOverAClampedSpanOfSamplesAtMostTwentySecondsOld) {
  double now = 1000;
  // The meter takes its time from this variable, so the test moves the clock without sleeping.
  auto meter = KyByteSpeedMeasure::create(200, [&] { return platform::Date::fromTimeIntervalSince1970(now); });
  meter->calculateSpeed();
  EXPECT_FALSE(meter->humanReadableSpeed());  // inactive: no text
  meter->setActive(true);
  meter->updateSpeedWithDataReceivedLength(1000000, platform::Date::fromTimeIntervalSince1970(1000.5));
  now = 1001;
  meter->calculateSpeed();
  // The single sample holds 1000000 bytes, and divided by the least span of 10 that gives 100000.
  EXPECT_DOUBLE_EQ(meter->speed(), 100000);  // the span never counts as less than 10 seconds
  EXPECT_EQ(meter->humanReadableSpeed(), std::optional<std::string>(platform::formatByteCount(100000) + "/s"));

  // A total that does not grow adds nothing; a later growth adds only the difference.
  meter->updateSpeedWithDataReceivedLength(500, platform::Date::fromTimeIntervalSince1970(1001));
  // The drop to 500 did not lower the remembered total of 1000000, so this call adds 2000000
  // bytes. Over the least span that gives 200000.
  meter->updateSpeedWithDataReceivedLength(3000000, platform::Date::fromTimeIntervalSince1970(1030));
  now = 1030;
  meter->calculateSpeed();  // the first sample is 29.5 s old: gone
  EXPECT_DOUBLE_EQ(meter->speed(), 200000);
  meter->updateSpeedWithDataReceivedLength(4500000, platform::Date::fromTimeIntervalSince1970(1060));
  // The arrival order decides the difference (4600000 - 4500000), even though this sample's time
  // lies before the previous one's.
  meter->updateSpeedWithDataReceivedLength(4600000, platform::Date::fromTimeIntervalSince1970(1045));
  now = 1046;
  meter->calculateSpeed();  // samples at 1030, 1060, 1045: span 30 s clamped to 20
  // 3600000 bytes over 20 seconds make 180000.
  EXPECT_DOUBLE_EQ(meter->speed(), (2000000.0 + 1500000 + 100000) / 20);

  meter->setActive(false);
  // The reset runs as queued work, so the values are read only after it is through.
  meter->waitForQueuedWork();
  EXPECT_FALSE(meter->humanReadableSpeed());
  EXPECT_DOUBLE_EQ(meter->speed(), 0);
  // Negative speeds show as zero, and fractions are cut off: 1234.9 shows as 1234.
  EXPECT_EQ(KyByteSpeedMeasure::speedText(-5), platform::formatByteCount(0) + "/s");
  EXPECT_EQ(KyByteSpeedMeasure::speedText(1234.9), platform::formatByteCount(1234) + "/s");
}

TEST_F(UploadTest, ABatchShowsItsMeterAsSpeedOnTheMainThread) {
  double now = 1000;
  auto b = batch("a", 1);
  b->setClockForTesting([&] { return platform::Date::fromTimeIntervalSince1970(now); });
  manager().excuteUploadTask(b);
  ASSERT_TRUE(waitStarted(1));
  // The size is set by hand and feeds the meter; it need not match the 100 bytes on disk. The
  // clock stands still, so the least span of 10 applies and 2000000 bytes give 200000 per second.
  b->subtasks()[0]->setUploadedSizeForTesting(2000000);
  EXPECT_EQ(b->uploadedSize(), 2000000);
  b->measure().calculateSpeed();
  // The text is set on the main thread, so the run loop has to turn before it can be seen.
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return b->speed() == platform::formatByteCount(200000) + "/s"; }, 10)) << b->speed();
  running()[0]->succeed(std::string("C"));
  // When the batch finishes, the meter goes inactive and the speed text becomes empty again.
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return b->speed().empty(); }, 10));
  EXPECT_FALSE(b->measure().active());
}

}  // namespace
