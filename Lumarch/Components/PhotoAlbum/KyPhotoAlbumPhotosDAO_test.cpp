// The album database and the mirrored albums: rows written by album changes, the grade queries, album names, the
// records read back, and input that looks like SQL.
#include "Lumarch/Components/PhotoAlbum/KyPhotoAlbumPhotosDAO.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSItemUtitlity.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/KyMigrationManager.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"
#include "Lumarch/Components/PhotoAlbum/KyCollectionPhotoAlbum.h"
#include "Lumarch/Components/PhotoAlbum/KyPhotoAlbumDAO.h"
#include "Lumarch/Components/PhotoAlbum/KyPhotoAlbumManager.h"
#include "Lumarch/Components/PhotoAlbum/KySQLiteDatabaseManager.h"
#include "Lumarch/Components/PhotoAlbum/KyTotalPhotoAlbum.h"
#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteDatabaseQueue.h"
#include "platform/sqlite/SqliteResultSet.h"

namespace {

using kyfstest::fs::path;
using ImageList = KyPhotoAlbum::ImageList;

// One row of "ky_photo_album_photos" as stored.
struct Row {
  std::optional<std::string> album;
  std::string path;
  std::optional<std::string> node;
  std::int64_t grade = 0;
  std::optional<std::int64_t> size;
  bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << "{" << r.album.value_or("<null>") << ", " << r.path << ", " << r.node.value_or("<null>") << ", "
            << r.grade << ", " << (r.size ? std::to_string(*r.size) : "<null>") << "}";
}

class KyPhotoAlbumStoreTest : public kyfstest::KyFSTest {
 protected:
  void SetUp() override {
    KyFSTest::SetUp();
    KySQLiteDatabaseManager::sharedManager().reopenForTesting();
    ASSERT_NE(KySQLiteDatabaseManager::sharedManager().databaseQueue(), nullptr);
    KyPhotoAlbumManager::sharedManager().setCollectionPhotoAlbum(nullptr);
    KyPhotoAlbumManager::sharedManager().setTotalPhotoAlbum(nullptr);
  }
  void TearDown() override {
    KySQLiteDatabaseManager::sharedManager().closeForTesting();
    KyFSTest::TearDown();
  }

  // A record of a new file of `bytes` bytes with `grade`, stored in the key-value database like a page's.
  std::shared_ptr<KyImageItemModel> photo(const std::string& relative, std::int64_t grade = 0,
                                          const std::string& bytes = "jpeg") {
    auto record = KyImageItemModel::recordForNode(KyFSImageItem::createNewFileNodeWithURL(write(relative, bytes)));
    record->setGrade(grade);
    KyDatabaseManager::sharedDB().syncSetObject(record, record->getIdentifier().value());
    return record;
  }

  // Every photo row, read over a connection of the test's own; ordered by path.
  static std::vector<Row> rows() {
    std::vector<Row> out;
    auto db = platform::SqliteDatabase::open(KySQLiteDatabaseManager::sharedManager().databasePath());
    EXPECT_TRUE(db);
    if (!db) return out;
    auto rs = db->executeQuery("select * from ky_photo_album_photos order by photo_path");
    if (!rs) return out;
    while (rs->next()) {
      Row r{rs->stringForColumn("photo_album_name"), rs->stringForColumn("photo_path").value_or(""),
            rs->stringForColumn("photo_node_identifier"), rs->int64ForColumn("photo_grade"), std::nullopt};
      if (!rs->isNull("photo_file_size")) r.size = rs->int64ForColumn("photo_file_size");
      out.push_back(r);
    }
    return out;
  }

  static Row rowOf(const KyImageItemModel& record, const std::string& album) {
    return Row{album, record.filePath().string(), std::to_string(record.iNodeNumber()), record.grade(),
               record.size()};
  }

  static std::vector<std::string> pathsOf(const ImageList& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r->filePath().string());
    return out;
  }
  // For lists in the order SQLite returns rows, which no query here fixes.
  static std::vector<std::string> sortedPathsOf(const ImageList& records) {
    auto out = pathsOf(records);
    std::sort(out.begin(), out.end());
    return out;
  }
  static ImageList sortedByPath(ImageList records) {
    std::sort(records.begin(), records.end(),
              [](const auto& x, const auto& y) { return x->filePath() < y->filePath(); });
    return records;
  }
};

TEST_F(KyPhotoAlbumStoreTest, FavouriteAlbumChangesAreMirroredAsRows) {
  const auto favourites = KyPhotoAlbumManager::sharedCollectionPhotoAlbum();
  ASSERT_EQ(favourites->name(), "collectionAlbumName");
  const auto a = photo("a.jpg", 1000, "aaaa");
  const auto b = photo("sub/b.jpg", 2000, "bb");
  const auto c = photo("c.jpg");

  favourites->addImages({a, b});
  KyPhotoAlbumManager::addImageModelToFavouriteAlbum(c);
  favourites->addImage(nullptr);
  EXPECT_EQ(pathsOf(favourites->images()), pathsOf({a, b, c}));
  EXPECT_EQ(rows(), (std::vector<Row>{rowOf(*a, "collectionAlbumName"), rowOf(*c, "collectionAlbumName"),
                                      rowOf(*b, "collectionAlbumName")}));
  EXPECT_EQ(rows()[0].size, 4);

  KyPhotoAlbumManager::removeImageModelFromFavouriteAlbum(a);
  EXPECT_EQ(pathsOf(favourites->images()), pathsOf({b, c}));
  EXPECT_EQ(rows(), (std::vector<Row>{rowOf(*c, "collectionAlbumName"), rowOf(*b, "collectionAlbumName")}));
  // The database file lies where the program keeps its data.
  EXPECT_EQ(KySQLiteDatabaseManager::sharedManager().databasePath(),
            (path(home_.home()) / ".local/share/com.orvane.halcyra/photo_album_02.db").string());

  // The album of all images keeps its list in memory only.
  const auto all = KyPhotoAlbumManager::sharedTotalPhotoAlbum();
  all->addImage(a);
  KyPhotoAlbumManager::addImageToTotalPhotoAlbum(KyFSImageItem::createNewFileNodeWithURL(a->filePath()));
  EXPECT_EQ(all->images().size(), 2u);
  EXPECT_EQ(all->images()[1]->getIdentifier(), a->getIdentifier());
  EXPECT_EQ(rows().size(), 2u);
}

// A path is in at most one album: storing it again replaces its row whatever the album, and removing deletes it
// whatever album the remover is.
TEST_F(KyPhotoAlbumStoreTest, RowsAreKeyedByPathAcrossAlbums) {
  const auto a = photo("a.jpg", 1000);
  KyPhotoAlbumPhotosDAO::insertPhotos({a}, "first");
  a->setGrade(3000);
  a->setSize(12345);
  KyPhotoAlbumPhotosDAO::insertPhotos({a}, "second");
  EXPECT_EQ(rows(), std::vector<Row>{rowOf(*a, "second")});
  EXPECT_EQ(rows()[0].grade, 3000);

  const auto other = KyPhotoAlbum::photoAlbumWithImages(std::nullopt, "third");
  other->removeImage(a);
  EXPECT_TRUE(rows().empty());
}

TEST_F(KyPhotoAlbumStoreTest, GradeSumsAndCounts) {
  struct Photo {
    const char* name;
    std::int64_t grade;
    std::optional<std::int64_t> size;
  } photos[] = {
      {"good-1.jpg", 1000, 3'000'000'000},  // a total above 2^31 must come back whole
      {"good-2.jpg", 1000, 2'000'000'000},
      {"good-unsized.jpg", 1000, std::nullopt},
      {"medium.jpg", 2000, 10},
      {"none.jpg", 0, 7},
  };
  ImageList records;
  for (const auto& p : photos) {
    auto r = photo(std::string("graded/") + p.name, p.grade);
    r->setSize(p.size);
    records.push_back(r);
  }
  KyPhotoAlbumPhotosDAO::insertPhotos(records, "collectionAlbumName");

  struct Expect {
    std::int64_t grade;
    std::int64_t count;
    std::int64_t size;
  } expects[] = {{1000, 3, 5'000'000'000}, {2000, 1, 10}, {3000, 0, 0}, {0, 1, 7}, {42, 0, 0}};
  for (const auto& e : expects) {
    SCOPED_TRACE(e.grade);
    EXPECT_EQ(KyPhotoAlbumPhotosDAO::queryPhotoAlbumPhotosCountByPhotoGrade(e.grade), e.count);
    EXPECT_EQ(KyPhotoAlbumPhotosDAO::queryPhotoAlbumPhotosDiskSizeByPhotoGrade(e.grade), e.size);
  }

  // Graded rows under a path: a case-sensitive substring; the ungraded row never counts.
  struct Finder {
    std::string text;
    std::int64_t count;
  } finders[] = {
      {root().string(), 4}, {"graded/good", 3}, {"GRADED", 0}, {"none.jpg", 0}, {"medium", 1}, {"", 0},
  };
  for (const auto& f : finders) {
    EXPECT_EQ(KyPhotoAlbumPhotosDAO::imageCountInImageFinderWithFilePath(f.text), f.count) << f.text;
  }
}

// The favourite album's grade lists come from every album's rows. Reading them must not change any file's grade:
// once grades live in the tag store, the list's records show each file's stored grade and the store is untouched.
TEST_F(KyPhotoAlbumStoreTest, GradeListsReadAllAlbumsWithoutRewritingGrades) {
  const auto favourites = KyPhotoAlbumManager::sharedCollectionPhotoAlbum();
  const auto a = photo("a.jpg", 1000);
  const auto b = photo("b.jpg", 1000);
  const auto c = photo("c.jpg", 3000);
  favourites->addImages({a, c});
  KyPhotoAlbumPhotosDAO::insertPhotos({b}, "elsewhere");

  // Before the tag migration the records carry the rows' grades.
  EXPECT_EQ(sortedPathsOf(favourites->goodImages()), pathsOf({a, b}));
  EXPECT_EQ(pathsOf(favourites->badImages()), pathsOf({c}));
  EXPECT_TRUE(favourites->normalImages().empty());
  for (const auto& r : favourites->goodImages()) EXPECT_EQ(r->grade(), 1000);

  // After it: a's file was regraded medium elsewhere since its row was written. Reading the good list leaves that.
  KyMigrationManager::setFileTagMigrated(true);
  KyFSItemUtitlity::setFileTag(2, a->iNodeNumber());
  KyFSItemUtitlity::setFileTag(1, b->iNodeNumber());
  const auto good = sortedByPath(favourites->goodImages());
  ASSERT_EQ(pathsOf(good), pathsOf({a, b}));
  EXPECT_EQ(KyFSItemUtitlity::getFileTagWithINode(a->iNodeNumber()), 2);
  EXPECT_EQ(good[0]->grade(), 2000);
  EXPECT_EQ(good[1]->grade(), 1000);
  // A file the migration never tagged keeps its record's grade.
  const auto bad = favourites->badImages();
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_EQ(bad[0]->grade(), 3000);
  EXPECT_NE(KyFSItemUtitlity::storedFileTagWithINode(c->iNodeNumber()), std::optional<std::int32_t>(0));
}

// Taking a photo out of the favourites is not a verdict on it: the record, and the file's stored grade, stay.
TEST_F(KyPhotoAlbumStoreTest, RemovingFromFavouritesKeepsTheGrade) {
  for (const bool migrated : {false, true}) {
    SCOPED_TRACE(migrated ? "grades in the tag store" : "grades in the records");
    KyMigrationManager::setFileTagMigrated(migrated);
    const auto record = photo(migrated ? "after.jpg" : "before.jpg", 3000);
    KyPhotoAlbumManager::addImageModelToFavouriteAlbum(record);
    KyPhotoAlbumManager::removeImageModelFromFavouriteAlbum(record);
    EXPECT_EQ(record->grade(), 3000);
    if (migrated) {
      EXPECT_EQ(KyFSItemUtitlity::getFileTagWithINode(record->iNodeNumber()), 4);
    }
    EXPECT_TRUE(KyPhotoAlbumManager::sharedCollectionPhotoAlbum()->images().empty());
    EXPECT_TRUE(rows().empty());
  }
}

// An album read back: the stored record of each file (with a fresh node) when it still describes the file, else a
// new record; the row's grade is not applied.
TEST_F(KyPhotoAlbumStoreTest, AlbumRowsReadBackAsRecords) {
  const auto kept = photo("kept.jpg", 2000);
  kept->setWidth(640);
  KyDatabaseManager::sharedDB().syncSetObject(kept, kept->getIdentifier().value());
  const auto stale = photo("stale.jpg", 1000, "12345");
  const auto gone = photo("gone.jpg", 1000);
  KyPhotoAlbumPhotosDAO::insertPhotos({kept, stale, gone}, "album");

  // kept: regraded since (the record's own grade wins); stale: its inode now holds another file's record;
  // gone: the file was deleted.
  kept->setGrade(3000);
  KyDatabaseManager::sharedDB().syncSetObject(kept, kept->getIdentifier().value());
  auto other = std::make_shared<KyImageItemModel>(stale->fileNode());
  other->setSize(99);
  other->setWidth(320);
  KyDatabaseManager::sharedDB().syncSetObject(other, stale->getIdentifier().value());
  kyfstest::fs::remove(gone->filePath());

  const auto records = sortedByPath(KyPhotoAlbumPhotosDAO::queryPhotoAlbumPhotosByAlbumName("album"));
  ASSERT_EQ(pathsOf(records), pathsOf({gone, kept, stale}));
  EXPECT_EQ(records[1]->width(), 640);
  EXPECT_EQ(records[1]->grade(), 3000);
  ASSERT_NE(records[1]->fileNode(), nullptr);
  EXPECT_EQ(records[1]->fileNode()->fullPath(), kept->filePath());
  EXPECT_EQ(records[2]->width(), 0);
  EXPECT_EQ(records[2]->iNodeNumber(), stale->iNodeNumber());
  EXPECT_EQ(records[0]->iNodeNumber(), 0u);
  EXPECT_TRUE(KyPhotoAlbumPhotosDAO::queryPhotoAlbumPhotosByAlbumName("nobody").empty());
}

TEST_F(KyPhotoAlbumStoreTest, AlbumNamesAreStoredOnce) {
  const auto a = photo("a.jpg", 1000);
  const auto b = photo("b.jpg");
  KyPhotoAlbumDAO::insertNewAlbum(*KyPhotoAlbum::photoAlbumWithImages(ImageList{a}, "holiday"));
  KyPhotoAlbumDAO::insertNewAlbum(*KyPhotoAlbum::photoAlbumWithImages(ImageList{}, "empty"));
  KyPhotoAlbumDAO::insertNewAlbum(*KyPhotoAlbum::photoAlbumWithImages(ImageList{b}, "holiday"));
  auto names = KyPhotoAlbumDAO::queryAllPhotoAlbum();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"empty", "holiday"}));

  const auto holiday = KyPhotoAlbumDAO::queryPhotoAlbumByName("holiday");
  ASSERT_NE(holiday, nullptr);
  EXPECT_EQ(holiday->name(), "holiday");
  EXPECT_EQ(sortedPathsOf(holiday->images()), pathsOf({a, b}));
  EXPECT_TRUE(holiday->canBeSyncToDatabase());
}

// Names and paths are values, never SQL: quotes and statements in them are stored and found as the text they are.
TEST_F(KyPhotoAlbumStoreTest, SqlInNamesAndPathsIsStoredAsText) {
  const std::string names[] = {
      "x'); drop table ky_photo_album_photos; --", "O'Brien's", "\"quoted\"", "a; delete from ky_photo_album",
      "' or '1'='1",
  };
  int n = 0;
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const auto p = photo("it's; drop table x " + std::to_string(n++) + ".jpg", 1000);
    KyPhotoAlbumDAO::insertNewAlbum(*KyPhotoAlbum::photoAlbumWithImages(ImageList{p}, name));
    const auto back = KyPhotoAlbumPhotosDAO::queryPhotoAlbumPhotosByAlbumName(name);
    ASSERT_EQ(pathsOf(back), pathsOf({p}));
  }
  EXPECT_EQ(KyPhotoAlbumDAO::queryAllPhotoAlbum().size(), std::size(names));
  EXPECT_EQ(rows().size(), std::size(names));
  EXPECT_EQ(KyPhotoAlbumPhotosDAO::queryPhotoAlbumPhotosCountByPhotoGrade(1000), 5);
  EXPECT_EQ(KyPhotoAlbumPhotosDAO::imageCountInImageFinderWithFilePath("it's; drop"), 5);
  EXPECT_TRUE(KyPhotoAlbumPhotosDAO::queryPhotoAlbumPhotosByAlbumName("' or '1'='1' --").empty());
}

// Without a database the albums still work in memory and the queries answer as an empty store.
TEST_F(KyPhotoAlbumStoreTest, NoDatabaseBehavesAsAnEmptyStore) {
  KySQLiteDatabaseManager::sharedManager().closeForTesting();
  const auto a = photo("a.jpg", 1000);
  const auto favourites = KyPhotoAlbumManager::sharedCollectionPhotoAlbum();
  favourites->addImage(a);
  EXPECT_EQ(favourites->images().size(), 1u);
  EXPECT_TRUE(favourites->goodImages().empty());
  EXPECT_EQ(KyPhotoAlbumPhotosDAO::queryPhotoAlbumPhotosCountByPhotoGrade(1000), 0);
  EXPECT_EQ(KyPhotoAlbumPhotosDAO::queryPhotoAlbumPhotosDiskSizeByPhotoGrade(1000), 0);
  EXPECT_TRUE(KyPhotoAlbumDAO::queryAllPhotoAlbum().empty());
  KyPhotoAlbumDAO::insertNewAlbum(*favourites);
  favourites->removeImage(a);
  EXPECT_TRUE(favourites->images().empty());
}

}  // namespace
