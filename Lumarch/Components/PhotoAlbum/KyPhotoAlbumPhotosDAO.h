#pragma once
// The photo rows of the album database (table "ky_photo_album_photos", one row per file path; layout in README.md).
// Class operations only. Each runs one transaction on the shared database queue and returns after it; the table
// and its grade index are created before the first operation on an open database. Every value is a bound
// parameter. Safe from any thread, but not from a block already running on the database queue (except the
// `db` form of insertPhotos, which is made for that).
//
// Failures (no database, a statement that fails) are logged; a query then answers as an empty store (empty list,
// 0) and a change is dropped.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KyImageItemModel;

namespace platform {
class SqliteDatabase;
}

class KyPhotoAlbumPhotosDAO {
 public:
  using ImageList = std::vector<std::shared_ptr<KyImageItemModel>>;

  KyPhotoAlbumPhotosDAO() = delete;

  static const char* tableName() { return "ky_photo_album_photos"; }

  // Creates the table and its grade index when missing. False when the database is not open or creating failed.
  static bool createTableIfNotExists();

  // The album's photos, in row order: for each row a file node of its path, with the record stored in the
  // key-value database under the row's node identifier when that record still describes the file at the path,
  // else a new record (not stored). The row's grade is not applied: the record keeps its own.
  static ImageList queryPhotoAlbumPhotosByAlbumName(const std::string& name);
  // Every row of that grade, whatever its album: a new record per row, showing the row's grade. Reading never
  // changes a file's stored grade: once grades live in the tag store, the record shows the file's stored grade.
  static ImageList queryPhotoAlbumPhotosByPhotoGrade(std::int64_t grade);
  // The sum of the file sizes of the rows of that grade (rows without a size add nothing); 0 when none.
  static std::int64_t queryPhotoAlbumPhotosDiskSizeByPhotoGrade(std::int64_t grade);
  static std::int64_t queryPhotoAlbumPhotosCountByPhotoGrade(std::int64_t grade);

  // Stores one row per record, in list order, replacing any row of the same path (in any album): album name, local
  // path, node identifier, grade and size as they are at the call. Records without a file path are skipped.
  static void insertPhotos(const ImageList& photos, const std::string& albumName);
  // The same on `db`, inside the caller's transaction on the database queue; opens no transaction of its own.
  static void insertPhotos(const ImageList& photos, const std::string& albumName, platform::SqliteDatabase& db);
  // Deletes the rows of the records' paths, whatever album they were stored under (`albumName` is not used).
  static void removePhotos(const ImageList& photos, const std::string& albumName);

  // How many graded rows (grade not 0) have a path containing `filePath` (case-sensitive); 0 for an empty text.
  static std::int64_t imageCountInImageFinderWithFilePath(const std::string& filePath);

 private:
  static bool prepare();
};
