#include "Lumarch/UserInterface/FindImages/KySearchDataManager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteDatabaseQueue.h"
#include "platform/sqlite/SqliteResultSet.h"
#include "platform/system/Calendar.h"

namespace fs = std::filesystem;

namespace {

using Nodes = std::vector<std::shared_ptr<KyFSImageItem>>;

std::shared_ptr<KyFSImageItem> node(const std::string& path, int y, int m, int d) {
  auto item = KyFSImageItem::createNewFileNodeWithURL(path);
  const platform::Calendar local;
  item->setCreatedTime(local.date(y, m, d, 10));
  return item;
}

struct Row {
  std::string path, name, type, createdate, year, month, day;
  bool operator==(const Row&) const = default;
};

std::vector<Row> rows(KySearchDataManager& index) {
  std::vector<Row> out;
  (void)index.dbqueue()->inDatabase([&](platform::SqliteDatabase& db) {
    auto set = db.executeQuery("select filePath, fileName, fileType, createdate, year, month, day from searchtable order by id");
    while (set && set->next()) {
      Row row;
      std::string* fields[] = {&row.path, &row.name, &row.type, &row.createdate, &row.year, &row.month, &row.day};
      for (int i = 0; i < 7; ++i) *fields[i] = set->stringForColumn(i).value_or("");
      out.push_back(row);
    }
  });
  return out;
}

class KySearchDataManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("searchdata-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  Nodes images() {
    std::lock_guard lock(mu_);
    return images_;
  }
  void setImages(Nodes nodes) {
    std::lock_guard lock(mu_);
    images_ = std::move(nodes);
  }

  fs::path dir_;
  std::mutex mu_;  // guards images_ (read by the pass queue)
  Nodes images_;
};

TEST_F(KySearchDataManagerTest, CorruptFileIsReplacedAndPassesRebuildTheTable) {
  const fs::path path = dir_ / "searchData.sqlite";
  {
    std::ofstream junk(path, std::ios::binary);
    junk << std::string(4096, 'x');  // not a database
  }
  const auto a = node("/photos/2019/a.JPG", 2019, 5, 1);
  const auto b = node("/photos/b.png", 2020, 12, 31);
  setImages({a, b, a});  // one file listed twice
  KySearchDataManager index(path, [this] { return images(); });
  ASSERT_TRUE(index.dbqueue());
  EXPECT_TRUE(rows(index).empty());

  index.start();
  index.waitUntilIdle();
  EXPECT_FALSE(index.started());
  const std::vector<Row> want{{"/photos/2019/a.JPG", "a.JPG", "JPG", "2019年5月1日", "2019", "5", "1"},
                              {"/photos/b.png", "b.png", "png", "2020年12月31日", "2020", "12", "31"}};
  EXPECT_EQ(rows(index), want);

  index.start();  // a second pass adds nothing
  index.waitUntilIdle();
  EXPECT_EQ(rows(index), want);

  setImages({b});  // a.JPG is gone
  platform::NotificationCenter::defaultCenter().post(Ky_FileSystemFinishLoadingNotification);
  index.waitUntilIdle();
  EXPECT_EQ(rows(index), std::vector<Row>{want[1]});
}

TEST_F(KySearchDataManagerTest, ReopensKeepTheRows) {
  const fs::path path = dir_ / "searchData.sqlite";
  setImages({node("/photos/c.gif", 2018, 1, 2)});
  {
    KySearchDataManager index(path, [this] { return images(); });
    index.start();
    index.waitUntilIdle();
  }
  KySearchDataManager again(path, [] { return Nodes{}; });
  ASSERT_EQ(rows(again).size(), 1u);
  EXPECT_EQ(rows(again)[0].createdate, "2018年1月2日");
}

TEST_F(KySearchDataManagerTest, CopiesThatKeptTheirDatesAreFoundByThem) {
  // Photos without EXIF, copied here today with their modification times kept (cp -p, a file manager).
  const platform::Calendar local;
  const struct {
    const char* name;
    int y, m, d;
  } photos[] = {{"a.jpg", 2019, 1, 1}, {"b.jpg", 2019, 6, 15}, {"c.png", 2019, 12, 31}, {"d.jpg", 2020, 3, 1}};
  Nodes nodes;
  for (const auto& p : photos) {
    const fs::path file = dir_ / p.name;
    std::ofstream(file) << "photo";
    const auto t = static_cast<time_t>(local.date(p.y, p.m, p.d, 12)->timeIntervalSince1970());
    const struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    nodes.push_back(KyFSImageItem::createNewFileNodeWithURL(file));
  }
  setImages(nodes);
  KySearchDataManager index(dir_ / "searchData.sqlite", [this] { return images(); });
  index.start();
  index.waitUntilIdle();
  std::vector<std::string> dates;
  for (const auto& row : rows(index)) dates.push_back(row.createdate);
  EXPECT_EQ(dates, (std::vector<std::string>{"2019年1月1日", "2019年6月15日", "2019年12月31日", "2020年3月1日"}));
}

}  // namespace
