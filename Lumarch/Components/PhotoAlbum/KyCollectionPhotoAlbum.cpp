/*
 * Answers the three grade lists from the photo table, where the base class filters its in-memory
 * list. A photo added to this album therefore shows in them only through its row, not through the
 * list in memory.
 */
#include "Lumarch/Components/PhotoAlbum/KyCollectionPhotoAlbum.h"

#include "Lumarch/Components/PhotoAlbum/KyPhotoAlbumPhotosDAO.h"

std::shared_ptr<KyCollectionPhotoAlbum> KyCollectionPhotoAlbum::photoAlbumWithImages(
    const std::optional<ImageList>& images, std::string name) {
  return makeAlbum<KyCollectionPhotoAlbum>(images, std::move(name));
}

KyPhotoAlbum::ImageList KyCollectionPhotoAlbum::goodImages() const {
  // Each call builds new records, so their pointers never match those in images().
  return KyPhotoAlbumPhotosDAO::queryPhotoAlbumPhotosByPhotoGrade(kGradeGood);
}

KyPhotoAlbum::ImageList KyCollectionPhotoAlbum::normalImages() const {
  return KyPhotoAlbumPhotosDAO::queryPhotoAlbumPhotosByPhotoGrade(kGradeMedium);
}

KyPhotoAlbum::ImageList KyCollectionPhotoAlbum::badImages() const {
  return KyPhotoAlbumPhotosDAO::queryPhotoAlbumPhotosByPhotoGrade(kGradePoor);
}

std::int64_t KyCollectionPhotoAlbum::diskUsageByImageInImageGrade(std::int64_t) const { return 0; }
std::int64_t KyCollectionPhotoAlbum::imageCountInImageGrade(std::int64_t) const { return 0; }
std::int64_t KyCollectionPhotoAlbum::imageCountInTheSameFileWithFilePath(const std::string&) const { return 0; }
