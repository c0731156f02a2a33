#pragma once
// A named album of image records, kept in memory in insertion order (duplicates allowed). An album whose
// `canBeSyncToDatabase` is set (the default) mirrors its additions and removals into the album database's photo
// rows; the favourite album and the album of all images (KyCollectionPhotoAlbum, KyTotalPhotoAlbum) derive from it.
//
// Threads: safe from any thread. Changes of the list run synchronously on the album's serial queue
// ("KyPhotoAlbumQueue"); readers get a snapshot of the list. The database mirror runs after the list change, on the
// caller's thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/DispatchQueue.h"

class KyImageItemModel;

class KyPhotoAlbum {
 public:
  using ImageList = std::vector<std::shared_ptr<KyImageItemModel>>;
  static constexpr const char* kQueueLabel = "KyPhotoAlbumQueue";
  // The grades of image records (0: none).
  static constexpr std::int64_t kGradeGood = 1000;
  static constexpr std::int64_t kGradeMedium = 2000;
  static constexpr std::int64_t kGradePoor = 3000;

  // A new album with the name and a copy of `images` (an empty list when none). Each kind has its own, making
  // albums of that kind.
  static std::shared_ptr<KyPhotoAlbum> photoAlbumWithImages(const std::optional<ImageList>& images, std::string name);

  // Mirrored, with its own serial queue, no name and no images.
  KyPhotoAlbum();
  KyPhotoAlbum(const KyPhotoAlbum&) = delete;
  KyPhotoAlbum& operator=(const KyPhotoAlbum&) = delete;
  virtual ~KyPhotoAlbum();

  bool canBeSyncToDatabase() const { return canBeSyncToDatabase_.load(); }
  void setCanBeSyncToDatabase(bool sync) { canBeSyncToDatabase_.store(sync); }
  std::string name() const;
  void setName(std::string name);
  // A snapshot of the list.
  ImageList images() const;
  // Replaces the list (on the album's queue); not mirrored.
  void setImages(ImageList images);
  platform::DispatchQueue queue() const;
  void setQueue(platform::DispatchQueue queue);

  // Appends the records, then (when mirrored) stores their rows under the album's name. Null records are left out.
  void addImages(const ImageList& images);
  void addImage(const std::shared_ptr<KyImageItemModel>& image);
  // Removes every listed element equal to one of the records, then (when mirrored) deletes the records' rows. A
  // record's grade is left as it is.
  void removeImages(const ImageList& images);
  virtual void removeImage(const std::shared_ptr<KyImageItemModel>& image);

  // The records of the list whose grade is good, medium or poor, in list order.
  virtual ImageList goodImages() const;
  virtual ImageList normalImages() const;
  virtual ImageList badImages() const;

 protected:
  template <class Album>
  static std::shared_ptr<Album> makeAlbum(const std::optional<ImageList>& images, std::string name) {
    auto album = std::make_shared<Album>();
    album->setName(std::move(name));
    if (images) album->setImages(*images);
    return album;
  }
  ImageList imagesWithGrade(std::int64_t grade) const;

 private:
  // Runs `change` on the album's queue and waits for it.
  void changeList(const std::function<void(ImageList& list)>& change);

  std::atomic<bool> canBeSyncToDatabase_{true};
  mutable std::mutex mu_;  // guards the members below; never held across a database call
  std::string name_;
  ImageList images_;
  platform::DispatchQueue queue_;
};
