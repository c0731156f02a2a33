#pragma once
// The favourite album ("collectionAlbumName"): mirrored into the album database. It starts empty in memory in every
// run; its grade lists are read from the database on every call and hold the rows of that grade of every album.
// Removing a photo leaves the photo's grade alone: leaving an album is not a verdict on the picture.
// Threads as KyPhotoAlbum; the grade lists wait for the database queue.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Lumarch/Components/PhotoAlbum/KyPhotoAlbum.h"

class KyCollectionPhotoAlbum : public KyPhotoAlbum {
 public:
  static std::shared_ptr<KyCollectionPhotoAlbum> photoAlbumWithImages(const std::optional<ImageList>& images,
                                                                      std::string name);

  ImageList goodImages() const override;
  ImageList normalImages() const override;
  ImageList badImages() const override;

  // Not kept for this album: always 0.
  std::int64_t diskUsageByImageInImageGrade(std::int64_t grade) const;
  std::int64_t imageCountInImageGrade(std::int64_t grade) const;
  std::int64_t imageCountInTheSameFileWithFilePath(const std::string& filePath) const;
};
