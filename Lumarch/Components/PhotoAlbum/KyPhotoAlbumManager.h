#pragma once
// The holder of the two albums that exist at run time: the favourite album (KyCollectionPhotoAlbum, mirrored into
// the album database) and the album of all images (KyTotalPhotoAlbum). One per process; each album is made on its
// first read. Safe from any thread.
//
// The class operations act on the shared manager's albums (the instance reads keep the names of the album fields).
#include <memory>
#include <mutex>

class KyCollectionPhotoAlbum;
class KyFSImageItem;
class KyImageItemModel;
class KyTotalPhotoAlbum;

class KyPhotoAlbumManager {
 public:
  static constexpr const char* kCollectionAlbumName = "collectionAlbumName";
  static constexpr const char* kTotalAlbumName = "totalPhotoAlbum";

  static KyPhotoAlbumManager& sharedManager();

  KyPhotoAlbumManager() = default;
  KyPhotoAlbumManager(const KyPhotoAlbumManager&) = delete;
  KyPhotoAlbumManager& operator=(const KyPhotoAlbumManager&) = delete;

  // The album, made (empty, with its name) on first read.
  std::shared_ptr<KyCollectionPhotoAlbum> collectionPhotoAlbum();
  void setCollectionPhotoAlbum(std::shared_ptr<KyCollectionPhotoAlbum> album);
  std::shared_ptr<KyTotalPhotoAlbum> totalPhotoAlbum();
  void setTotalPhotoAlbum(std::shared_ptr<KyTotalPhotoAlbum> album);

  // The shared manager's albums.
  static std::shared_ptr<KyCollectionPhotoAlbum> sharedCollectionPhotoAlbum();
  static std::shared_ptr<KyTotalPhotoAlbum> sharedTotalPhotoAlbum();

  // Adds the image record of a loaded file node to the album of all images: the record stored under the node's
  // inode with the node attached, or a new record (stored in the key-value database). A node passed twice is
  // listed twice. Null is ignored.
  static void addImageToTotalPhotoAlbum(const std::shared_ptr<KyFSImageItem>& node);
  // addImage / removeImage on the favourite album.
  static void addImageModelToFavouriteAlbum(const std::shared_ptr<KyImageItemModel>& model);
  static void removeImageModelFromFavouriteAlbum(const std::shared_ptr<KyImageItemModel>& model);
  // Re-adds the record to the favourite album, so its row takes the record's current grade (the record is listed
  // in memory once more).
  static void updateImageModelGrade(const std::shared_ptr<KyImageItemModel>& model);

 private:
  std::mutex mu_;  // guards the two albums
  std::shared_ptr<KyCollectionPhotoAlbum> collectionPhotoAlbum_;
  std::shared_ptr<KyTotalPhotoAlbum> totalPhotoAlbum_;
};
