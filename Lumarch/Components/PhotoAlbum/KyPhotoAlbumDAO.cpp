/*
 * Stores and lists album names, and leaves the photos of an album to KyPhotoAlbumPhotosDAO.
 * Queries and inserts call prepare() first, outside any transaction, and then do their work in
 * callbacks that fill local variables. Records are never built here, only names and finished
 * albums.
 */
#include "Lumarch/Components/PhotoAlbum/KyPhotoAlbumDAO.h"

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/PhotoAlbum/KyPhotoAlbum.h"
#include "Lumarch/Components/PhotoAlbum/KyPhotoAlbumPhotosDAO.h"
#include "Lumarch/Components/PhotoAlbum/KySQLiteDatabaseManager_p.h"
#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteResultSet.h"

namespace {

constexpr const char* kCreateTable = "create table if not exists ky_photo_album (photo_album_name string primary key)";
constexpr const char* kSelectAll = "select * from ky_photo_album";
constexpr const char* kSelectByName = "select * from ky_photo_album where photo_album_name=?";
constexpr const char* kInsertName = "insert into ky_photo_album (photo_album_name) values(?)";

// Shared by the first-use gate and createTableIfNotExists; "if not exists" makes repeated runs
// harmless.
bool createTable(platform::SqliteDatabase& db, platform::Error* error) {
  return db.executeUpdate(kCreateTable, {}, error);
}

}  // namespace

bool KyPhotoAlbumDAO::prepare() {
  return KySQLiteDatabaseManager::sharedManager().ensureTable(tableName(), createTable);
}

bool KyPhotoAlbumDAO::createTableIfNotExists() {
  bool created = false;
  const bool committed = kyalbum::inAlbumTransaction("create the album table", [&](platform::SqliteDatabase& db) {
    platform::Error error;
    created = createTable(db, &error);
    if (!created) KyLogError("Album table not created: %s", error.description().c_str());
  });
  // Both are needed: the statement can succeed and still be lost when the transaction does not
  // commit.
  return committed && created;
}

std::vector<std::string> KyPhotoAlbumDAO::queryAllPhotoAlbum() {
  std::vector<std::string> names;
  if (!prepare()) return names;
  kyalbum::inAlbumTransaction("list the albums", [&](platform::SqliteDatabase& db) {
    kyalbum::forEachRow(db, kSelectAll, {}, [&](const platform::SqliteResultSet& rs) {
      if (auto name = rs.stringForColumn("photo_album_name")) names.push_back(std::move(*name));
    });
  });
  return names;
}

std::shared_ptr<KyPhotoAlbum> KyPhotoAlbumDAO::queryPhotoAlbumByName(const std::string& name) {
  prepare();  // the album's photos come from the photo table; this only keeps first use uniform
  // The name is not looked up in the album table, so an unknown one gives an album with that name
  // and no images. The loaded photos enter through setImages, which does not write them back.
  return KyPhotoAlbum::photoAlbumWithImages(KyPhotoAlbumPhotosDAO::queryPhotoAlbumPhotosByAlbumName(name), name);
}

void KyPhotoAlbumDAO::insertNewAlbum(const KyPhotoAlbum& album) {
  // Copied first, so the transaction works on one fixed name and list even if the album changes
  // meanwhile.
  const std::string name = album.name();
  const auto images = album.images();
  // Before the transaction: the first-use gate waits for the database queue. The photo table is made inside it
  // by the photo rows' own form for an open transaction.
  if (!prepare()) return;
  kyalbum::inAlbumTransaction("store an album", [&](platform::SqliteDatabase& db) {
    bool known = false;
    // A single row is enough to mark the name as known; inserting it again would violate the
    // primary key.
    kyalbum::forEachRow(db, kSelectByName, {name}, [&](const platform::SqliteResultSet&) { known = true; });
    platform::Error error;
    if (!known && !db.executeUpdate(kInsertName, {name}, &error))
      KyLogError("Album name not stored: %s", error.description().c_str());
    // Runs for a known name too: storing an album again replaces the row of each photo path with
    // its current values.
    KyPhotoAlbumPhotosDAO::insertPhotos(images, name, db);
  });
}
