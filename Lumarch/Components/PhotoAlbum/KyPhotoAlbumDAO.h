#pragma once
// The album names of the album database (table "ky_photo_album", one row per name). Class operations only, with the
// rules of KyPhotoAlbumPhotosDAO: one transaction each on the shared database queue, bound parameters, the table
// created before the first operation, failures logged and answered as an empty store.
#include <memory>
#include <string>
#include <vector>

class KyPhotoAlbum;

class KyPhotoAlbumDAO {
 public:
  KyPhotoAlbumDAO() = delete;

  static const char* tableName() { return "ky_photo_album"; }

  static bool createTableIfNotExists();
  // Every album name, in row order.
  static std::vector<std::string> queryAllPhotoAlbum();
  // A new album (KyPhotoAlbum) with that name and the photos stored under it.
  static std::shared_ptr<KyPhotoAlbum> queryPhotoAlbumByName(const std::string& name);
  // In one transaction: adds the album's name unless it is there already, then stores the album's photos.
  static void insertNewAlbum(const KyPhotoAlbum& album);

 private:
  static bool prepare();
};
