#include "Lumarch/Components/FileSystem/Operations/KyFileOperationCompressTask.h"

#include <gtest/gtest.h>

#include "Lumarch/Components/FileSystem/Operations/KyFileOperationDeleteTask.h"
#include "Lumarch/Components/FileSystem/Operations/testsupport/KyOperationsTestSupport.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"
#include "platform/system/Trash.h"
#include "platform/system/testsupport/ReadOnlyFolder.h"
#include "platform/system/testsupport/ZipContents.h"

namespace {

using namespace kyopstest;
using kytest::readFile;
using platform::testing::readZip;

class KyFileOperationCompressTaskTest : public kyfstest::KyFSTest {
 protected:
  std::shared_ptr<SessionRecorder> recorder_ = std::make_shared<SessionRecorder>();
  std::shared_ptr<KyFileOperationSession> session_ = makeSession(recorder_);

  void run(const std::shared_ptr<KyFileOperationTask>& task) {
    const auto before = recorder_->events().size();
    task->resume();
    ASSERT_TRUE(recorder_->waitForEvents(before + 2));
  }
  std::vector<std::string> entryNames(const fs::path& archive) {
    std::vector<std::string> names;
    auto entries = readZip(archive);
    EXPECT_TRUE(entries);
    if (entries) {
      for (const auto& e : *entries) names.push_back(e.name);
    }
    return names;
  }
};

struct ZipProgress : KyFileOperationCompressTaskDelegate {
  std::vector<std::string> reports;
  std::vector<platform::Error> failures;
  int cancelAt = 0;
  void fileOperationCopyTask(KyFileOperationCompressTask& task, std::int64_t done, std::int64_t all) override {
    reports.push_back(std::to_string(done) + "/" + std::to_string(all));
    if (done == cancelAt) task.cancel();
  }
  void fileOperationCompressTaskDidFail(KyFileOperationCompressTask&, const platform::Error& e) override {
    failures.push_back(e);
  }
};

TEST_F(KyFileOperationCompressTaskTest, NamesRepeatsApartAndKeepsFoldersWhole) {
  write("a/x.jpg", "first x");
  write("b/x.jpg", "second x");
  write("c/x.jpg", "third x");
  write("d/x_1.jpg", "a real x_1");  // takes the name a repeat would get
  write("e/readme", "no extension");
  write("f/readme", "no extension again");
  write("album/inner/y.png", "y");
  write("album/z.jpg", "z");
  const fs::path archive = root() / "out/images.zip";
  mkdir("out");
  auto task = session_->fileCompressTaskWithSourceURLs(
      {root() / "a/x.jpg", root() / "b/x.jpg", root() / "d/x_1.jpg", root() / "c/x.jpg", root() / "e/readme",
       root() / "f/readme", root() / "album", root() / "missing.jpg"},
      archive);
  auto progress = std::make_shared<ZipProgress>();
  task->setDelegate(progress);
  run(task);

  EXPECT_EQ(progress->reports, (Names{"1/8", "2/8", "3/8", "4/8", "5/8", "6/8", "7/8", "8/8"}));
  EXPECT_TRUE(task->archiveWritten());
  EXPECT_EQ(entryNames(archive), (Names{"x.jpg", "x_1.jpg", "x_1_1.jpg", "x_2.jpg", "readme", "readme_1", "album/",
                                        "album/inner/", "album/inner/y.png", "album/z.jpg", "missing.jpg"}));
  auto entries = *readZip(archive);
  EXPECT_EQ(entries[1].content, "second x");
  EXPECT_EQ(entries[3].content, "third x");
  EXPECT_EQ(entries[10].content, "");  // unreadable: an empty entry, and an error
  ASSERT_EQ(task->errors().size(), 1u);
  EXPECT_EQ(task->errors()[0].code, ENOENT);
  EXPECT_TRUE(progress->failures.empty());
  EXPECT_EQ(namesIn(root() / "out"), Names{"images.zip"});
  EXPECT_EQ(KyFileOperationCompressTask::repeatedEntryName("IMG.HEIC", 3), "IMG_3.HEIC");
}

TEST_F(KyFileOperationCompressTaskTest, CancelOrFailureLeavesNoArchive) {
  std::vector<fs::path> sources;
  for (int i = 0; i < 5; ++i) sources.push_back(write("src/" + std::to_string(i) + ".jpg", std::string(1000, 'p')));
  write("older.zip", "an archive the user had");
  auto task = session_->fileCompressTaskWithSourceURLs(sources, root() / "older.zip");
  auto progress = std::make_shared<ZipProgress>();
  progress->cancelAt = 2;  // during the second of five
  task->setDelegate(progress);
  run(task);
  EXPECT_EQ(progress->reports, (Names{"1/5", "2/5"}));
  EXPECT_EQ(recorder_->events().back(), "cancelled ?");
  EXPECT_FALSE(task->archiveWritten());
  EXPECT_EQ(readFile(root() / "older.zip"), "an archive the user had");
  EXPECT_EQ(namesIn(root()), (Names{"older.zip", "src"}));

  // An archive that cannot be made: reported to the delegate, nothing written, the session still says finished.
  auto nowhere = session_->fileCompressTaskWithSourceURLs(sources, root() / "no/such/folder/a.zip");
  auto p2 = std::make_shared<ZipProgress>();
  nowhere->setDelegate(p2);
  run(nowhere);
  ASSERT_EQ(p2->failures.size(), 1u);
  EXPECT_EQ(p2->failures[0].code, ENOENT);
  EXPECT_TRUE(p2->reports.empty());
  EXPECT_EQ(recorder_->events().back(), "finished ?");
}

struct DeleteProgress : KyFileOperationDeleteTaskDelegate {
  std::vector<std::string> reports;
  void fileOperationDeleteTask(KyFileOperationDeleteTask&, std::int64_t done, std::int64_t all) override {
    reports.push_back(std::to_string(done) + "/" + std::to_string(all));
  }
};

TEST_F(KyFileOperationCompressTaskTest, DeleteTaskTrashesFilesButNeverOutOfAPhotosLibrary) {
  write("a.jpg", "a");
  write("sub/b.jpg", "b");
  write("My.photoslibrary/Masters/c.jpg", "c");
  auto task = std::make_shared<KyFileOperationDeleteTask>(
      std::vector<fs::path>{root() / "a.jpg", root() / "My.photoslibrary/Masters/c.jpg", root() / "gone.jpg",
                            root() / "sub/b.jpg"},
      session_);
  auto progress = std::make_shared<DeleteProgress>();
  task->setDelegate(progress);
  run(task);
  EXPECT_EQ(progress->reports, (Names{"1/4", "2/4", "3/4", "4/4"}));
  EXPECT_FALSE(fs::exists(root() / "a.jpg"));
  EXPECT_FALSE(fs::exists(root() / "sub/b.jpg"));
  EXPECT_EQ(readFile(root() / "My.photoslibrary/Masters/c.jpg"), "c");
  ASSERT_EQ(task->errors().size(), 2u);
  EXPECT_EQ(task->errors()[0].code, EPERM);
  EXPECT_EQ(task->errors()[1].code, ENOENT);
  std::vector<std::string> trashed;
  for (const auto& item : platform::Trash().items()) trashed.push_back(item.originalPath.filename().string());
  std::sort(trashed.begin(), trashed.end());
  EXPECT_EQ(trashed, (Names{"a.jpg", "b.jpg"}));
}

}  // namespace
