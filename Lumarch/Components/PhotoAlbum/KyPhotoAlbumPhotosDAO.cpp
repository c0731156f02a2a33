#include "Lumarch/Components/PhotoAlbum/KyPhotoAlbumPhotosDAO.h"

#include <optional>
#include <utility>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/KyMigrationManager.h"
#include "Lumarch/Components/FileSystem/LumarchPath.h"
#include "Lumarch/Components/PhotoAlbum/KySQLiteDatabaseManager_p.h"
#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteResultSet.h"

namespace {

constexpr const char* kCreateTable =
    "create table if not exists ky_photo_album_photos (photo_album_name string, photo_path string primary key, "
    "photo_node_identifier string, photo_grade int, photo_file_size int)";
constexpr const char* kCreateGradeIndex =
    "create index if not exists photo_grade_index on ky_photo_album_photos(photo_grade)";
constexpr const char* kReplacePhoto =
    "replace into ky_photo_album_photos (photo_album_name ,photo_path, photo_node_identifier, photo_grade, "
    "photo_file_size) values(?, ?, ?, ?, ?)";
constexpr const char* kDeletePhoto = "delete from ky_photo_album_photos where photo_path=?";
constexpr const char* kSelectByAlbum = "select * from ky_photo_album_photos where photo_album_name=?";
constexpr const char* kSelectByGrade = "select * from ky_photo_album_photos where photo_grade=?";
constexpr const char* kSumSizeByGrade =
    "select sum(photo_file_size) as total_size from ky_photo_album_photos where photo_grade=?";
constexpr const char* kCountByGrade =
    "select count(*) as total_count from ky_photo_album_photos where photo_grade=?";
constexpr const char* kSelectAll = "select * from ky_photo_album_photos ";

// One row's values, taken from the record at the call (taking them reads the key-value store and resolves the
// path, so it happens before the database queue is entered).
struct PhotoRow {
  std::string path;
  std::optional<std::string> nodeIdentifier;
  std::int64_t grade = 0;
  std::optional<std::int64_t> fileSize;
};

std::vector<PhotoRow> rowsOf(const KyPhotoAlbumPhotosDAO::ImageList& photos) {
  std::vector<PhotoRow> rows;
  rows.reserve(photos.size());
  for (const auto& record : photos) {
    if (!record) continue;
    PhotoRow row;
    row.path = LumarchPath::localPath(record->filePath().native());
    // A row without a path would share its key with every other path-less record: there is nothing to keep.
    if (row.path.empty()) continue;
    if (const auto node = record->fileNode()) row.nodeIdentifier = node->iNodeIdentifier();
    row.grade = record->grade();
    row.fileSize = record->size();
    rows.push_back(std::move(row));
  }
  return rows;
}

void writeRows(const std::vector<PhotoRow>& rows, const std::string& albumName, platform::SqliteDatabase& db) {
  for (const auto& row : rows) {
    platform::Error error;
    if (!db.executeUpdate(kReplacePhoto, {albumName, row.path, row.nodeIdentifier, row.grade, row.fileSize}, &error))
      KyLogError("Album photo not stored (%s): %s", row.path.c_str(), error.description().c_str());
  }
}

bool createTable(platform::SqliteDatabase& db, platform::Error* error) {
  return db.executeUpdate(kCreateTable, {}, error) && db.executeUpdate(kCreateGradeIndex, {}, error);
}

}  // namespace

bool KyPhotoAlbumPhotosDAO::prepare() {
  return KySQLiteDatabaseManager::sharedManager().ensureTable(tableName(), createTable);
}

bool KyPhotoAlbumPhotosDAO::createTableIfNotExists() {
  bool created = false;
  const bool committed = kyalbum::inAlbumTransaction("create the photo table", [&](platform::SqliteDatabase& db) {
    platform::Error error;
    created = createTable(db, &error);
    if (!created) KyLogError("Album photo table not created: %s", error.description().c_str());
  });
  return committed && created;
}

KyPhotoAlbumPhotosDAO::ImageList KyPhotoAlbumPhotosDAO::queryPhotoAlbumPhotosByAlbumName(const std::string& name) {
  std::vector<std::pair<std::string, std::optional<std::string>>> rows;  // path, node identifier
  if (prepare()) {
    kyalbum::inAlbumTransaction("read an album", [&](platform::SqliteDatabase& db) {
      kyalbum::forEachRow(db, kSelectByAlbum, {name}, [&](const platform::SqliteResultSet& rs) {
        rows.emplace_back(rs.stringForColumn("photo_path").value_or(""), rs.stringForColumn("photo_node_identifier"));
      });
    });
  }
  // Nodes and records are made after the transaction: they read the files and the key-value store.
  ImageList records;
  records.reserve(rows.size());
  for (const auto& [path, identifier] : rows) {
    const auto node = KyFSImageItem::createNewFileNodeWithURL(path);
    std::shared_ptr<KyImageItemModel> record;
    if (identifier && !identifier->empty()) {
      // Inodes are reused: a record stored under the row's identifier counts only while it describes this file.
      auto stored = KyImageItemModel::storedRecordForKey(*identifier);
      if (stored && KyImageItemModel::isStoredRecordCurrent(*stored, *node)) {
        stored->setFileNode(node);
        record = std::move(stored);
      }
    }
    if (!record) record = std::make_shared<KyImageItemModel>(node);
    records.push_back(std::move(record));
  }
  return records;
}

KyPhotoAlbumPhotosDAO::ImageList KyPhotoAlbumPhotosDAO::queryPhotoAlbumPhotosByPhotoGrade(std::int64_t grade) {
  std::vector<std::pair<std::string, std::int64_t>> rows;  // path, grade
  if (prepare()) {
    kyalbum::inAlbumTransaction("read a grade list", [&](platform::SqliteDatabase& db) {
      kyalbum::forEachRow(db, kSelectByGrade, {grade}, [&](const platform::SqliteResultSet& rs) {
        rows.emplace_back(rs.stringForColumn("photo_path").value_or(""), rs.int64ForColumn("photo_grade"));
      });
    });
  }
  ImageList records;
  records.reserve(rows.size());
  const bool gradesInTagStore = KyMigrationManager::fileTagMigrated();
  for (const auto& [path, rowGrade] : rows) {
    auto record = std::make_shared<KyImageItemModel>(KyFSImageItem::createNewFileNodeWithURL(path));
    // Once grades live in the tag store, setGrade() would write the row's grade over the file's own: reading a list
    // must not change any file, and the record then shows the file's stored grade anyway. Before that (and for a
    // record without an inode) the grade is the new record's own field and shows the row's grade.
    if (!gradesInTagStore || record->iNodeNumber() == 0) record->setGrade(rowGrade);
    records.push_back(std::move(record));
  }
  return records;
}

std::int64_t KyPhotoAlbumPhotosDAO::queryPhotoAlbumPhotosDiskSizeByPhotoGrade(std::int64_t grade) {
  std::int64_t total = 0;
  if (prepare()) {
    kyalbum::inAlbumTransaction("sum a grade's sizes", [&](platform::SqliteDatabase& db) {
      kyalbum::forEachRow(db, kSumSizeByGrade, {grade},
                          [&](const platform::SqliteResultSet& rs) { total = rs.int64ForColumn("total_size"); });
    });
  }
  return total;
}

std::int64_t KyPhotoAlbumPhotosDAO::queryPhotoAlbumPhotosCountByPhotoGrade(std::int64_t grade) {
  std::int64_t count = 0;
  if (prepare()) {
    kyalbum::inAlbumTransaction("count a grade", [&](platform::SqliteDatabase& db) {
      kyalbum::forEachRow(db, kCountByGrade, {grade},
                          [&](const platform::SqliteResultSet& rs) { count = rs.int64ForColumn("total_count"); });
    });
  }
  return count;
}

void KyPhotoAlbumPhotosDAO::insertPhotos(const ImageList& photos, const std::string& albumName) {
  const auto rows = rowsOf(photos);
  if (!prepare()) return;
  kyalbum::inAlbumTransaction("store album photos",
                              [&](platform::SqliteDatabase& db) { writeRows(rows, albumName, db); });
}

void KyPhotoAlbumPhotosDAO::insertPhotos(const ImageList& photos, const std::string& albumName,
                                         platform::SqliteDatabase& db) {
  // Already on the queue, so the first-use gate (which waits for the queue) is out of reach; the statements are
  // idempotent and run in the caller's transaction.
  platform::Error error;
  if (!createTable(db, &error)) {
    KyLogError("Album photo table not created: %s", error.description().c_str());
    return;
  }
  writeRows(rowsOf(photos), albumName, db);
}

void KyPhotoAlbumPhotosDAO::removePhotos(const ImageList& photos, const std::string& /*albumName*/) {
  const auto rows = rowsOf(photos);
  if (!prepare()) return;
  kyalbum::inAlbumTransaction("remove album photos", [&](platform::SqliteDatabase& db) {
    for (const auto& row : rows) {
      platform::Error error;
      if (!db.executeUpdate(kDeletePhoto, {row.path}, &error))
        KyLogError("Album photo not removed (%s): %s", row.path.c_str(), error.description().c_str());
    }
  });
}

std::int64_t KyPhotoAlbumPhotosDAO::imageCountInImageFinderWithFilePath(const std::string& filePath) {
  std::int64_t count = 0;
  if (filePath.empty() || !prepare()) return 0;
  kyalbum::inAlbumTransaction("count graded photos under a path", [&](platform::SqliteDatabase& db) {
    kyalbum::forEachRow(db, kSelectAll, {}, [&](const platform::SqliteResultSet& rs) {
      const auto path = rs.stringForColumn("photo_path");
      if (rs.int64ForColumn("photo_grade") != 0 && path && path->find(filePath) != std::string::npos) ++count;
    });
  });
  return count;
}
