#include "Lumarch/Components/FileSystem/Operations/KyFileOperationSyncTask.h"

#include <gtest/gtest.h>

#include "Lumarch/Components/FileSystem/KyFileSystemItem.h"
#include "Lumarch/Components/FileSystem/Operations/testsupport/KyOperationsTestSupport.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"
#include "platform/system/DateFormatter.h"

namespace {

using namespace kyopstest;
using kytest::readFile;
using kytest::writeFile;

class KyFileOperationSyncTaskTest : public kyfstest::KyFSTest {
 protected:
  std::shared_ptr<SessionRecorder> recorder_ = std::make_shared<SessionRecorder>();
  std::shared_ptr<KyFileOperationSession> session_ = makeSession(recorder_);

  // A node for a new file, dated in the local zone.
  std::shared_ptr<KyFileSystemItem> item(const std::string& name, const std::string& bytes, const char* localDate,
                                         std::string title = {}) {
    auto node = std::make_shared<KyFileSystemItem>(write("src/" + name, bytes));
    node->setCreatedTime(platform::DateFormatter::parse(localDate, "yyyy-MM-dd HH:mm"));
    if (!title.empty()) node->setLocalizedTitle(title);
    return node;
  }
  void run(const std::shared_ptr<KyFileOperationTask>& task) {
    const auto before = recorder_->events().size();
    task->resume();
    ASSERT_TRUE(recorder_->waitForEvents(before + 2));
  }
};

struct SyncProgress : KyFileOperationSyncTaskDelegate {
  std::vector<std::string> reports;
  std::vector<std::size_t> errorsAtReport;
  void fileOperationSyncTask(KyFileOperationSyncTask& task, std::uint64_t done, std::uint64_t all) override {
    reports.push_back(std::to_string(done) + "/" + std::to_string(all));
    errorsAtReport.push_back(task.errors().size());
  }
};

TEST_F(KyFileOperationSyncTaskTest, SortsItemsIntoMonthFoldersAndCountsEveryItem) {
  const std::vector<std::shared_ptr<KyFileSystemItem>> items = {
      item("a.jpg", "march", "2024-03-31 23:30"),
      item("b.jpg", "april", "2024-04-01 00:10"),
      item("c.jpg", "april too", "2024-04-15 12:00", "海边.jpg"),  // copied under its shown name
      item("d.jpg", "sneaky", "2024-04-16 12:00", "../../escape.jpg"),  // a title that would leave the folder
  };
  const fs::path backup = root() / "backup";
  auto task = session_->fileSyncTaskWithSourcePath((root() / "src").string(), items, backup.string());
  EXPECT_EQ(task->totalFileCount(), 4u);
  EXPECT_EQ(task->totalFileSize(), 5u + 5 + 9 + 6);
  auto progress = std::make_shared<SyncProgress>();
  task->setDelegate(progress);
  run(task);

  EXPECT_EQ(progress->reports, (Names{"1/4", "2/4", "3/4", "4/4"}));
  EXPECT_EQ(namesIn(backup), (Names{"2024.03", "2024.04"}));
  EXPECT_EQ(readFile(backup / "2024.03/a.jpg"), "march");
  EXPECT_EQ(readFile(backup / "2024.04/b.jpg"), "april");
  EXPECT_EQ(readFile(backup / "2024.04/海边.jpg"), "april too");
  EXPECT_EQ(readFile(backup / "2024.04/d.jpg"), "sneaky");
  EXPECT_EQ(namesIn(root()), (Names{"backup", "src"}));
  EXPECT_TRUE(task->errors().empty());
  EXPECT_EQ(task->processedFileSize(), task->totalFileSize());

  // Again into the same place: every file is there already with its size, so nothing is copied and nothing fails;
  // a different file under a taken name fails that item and leaves the file there untouched.
  writeFile(backup / "2024.04/b.jpg", "another april");
  auto again = session_->fileSyncTaskWithSourcePath((root() / "src").string(), items, backup.string());
  auto progress2 = std::make_shared<SyncProgress>();
  again->setDelegate(progress2);
  run(again);
  EXPECT_EQ(progress2->reports, (Names{"1/4", "2/4", "3/4", "4/4"}));
  ASSERT_EQ(again->errors().size(), 1u);
  EXPECT_EQ(again->errors()[0].code, EEXIST);
  EXPECT_EQ(readFile(backup / "2024.03/a.jpg"), "march");
  EXPECT_EQ(readFile(backup / "2024.04/b.jpg"), "another april");
}

TEST_F(KyFileOperationSyncTaskTest, AMonthFolderThatIsAFileFailsEachOfItsItems) {
  const std::vector<std::shared_ptr<KyFileSystemItem>> items = {
      item("a.jpg", "a", "2023-12-01 10:00"),
      item("b.jpg", "b", "2023-12-02 10:00"),
      item("c.jpg", "c", "2024-01-02 10:00"),
  };
  write("backup/2023.12", "not a folder");
  auto task = session_->fileSyncTaskWithSourcePath("src", items, (root() / "backup").string());
  run(task);
  EXPECT_EQ(task->errors().size(), 2u);
  EXPECT_EQ(task->processedFileCount(), 3u);
  EXPECT_EQ(readFile(root() / "backup/2024.01/c.jpg"), "c");
  EXPECT_EQ(readFile(root() / "backup/2023.12"), "not a folder");
  EXPECT_EQ(KyFileOperationSyncTask::monthFolderName(*platform::DateFormatter::parse("2024-03", "yyyy-MM")),
            "2024.03");
}

}  // namespace
