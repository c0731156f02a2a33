/*
 * Keeps an album's records in memory and passes additions and removals on to the photo table. Each
 * change of the list goes through changeList, which runs it on the album's queue with the mutex
 * held. The database call follows on the caller's thread, once the mutex is free again. Readers
 * copy under the same mutex and need not enter the queue.
 */
#include "Lumarch/Components/PhotoAlbum/KyPhotoAlbum.h"

#include <algorithm>

#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/PhotoAlbum/KyPhotoAlbumPhotosDAO.h"

namespace {

KyPhotoAlbum::ImageList withoutNulls(const KyPhotoAlbum::ImageList& images) {
  KyPhotoAlbum::ImageList out;
  out.reserve(images.size());
  for (const auto& image : images)
    if (image) out.push_back(image);
  return out;
}

}  // namespace

std::shared_ptr<KyPhotoAlbum> KyPhotoAlbum::photoAlbumWithImages(const std::optional<ImageList>& images,
                                                                 std::string name) {
  return makeAlbum<KyPhotoAlbum>(images, std::move(name));
}

KyPhotoAlbum::KyPhotoAlbum() : queue_(platform::DispatchQueue::serial(kQueueLabel)) {}

KyPhotoAlbum::~KyPhotoAlbum() = default;

std::string KyPhotoAlbum::name() const {
  std::lock_guard lock(mu_);
  return name_;
}

void KyPhotoAlbum::setName(std::string name) {
  std::lock_guard lock(mu_);
  name_ = std::move(name);
}

KyPhotoAlbum::ImageList KyPhotoAlbum::images() const {
  std::lock_guard lock(mu_);
  return images_;
}

void KyPhotoAlbum::setImages(ImageList images) {
  changeList([&](ImageList& list) { list = std::move(images); });
}

platform::DispatchQueue KyPhotoAlbum::queue() const {
  std::lock_guard lock(mu_);
  return queue_;
}

void KyPhotoAlbum::setQueue(platform::DispatchQueue queue) {
  std::lock_guard lock(mu_);
  queue_ = std::move(queue);
}

void KyPhotoAlbum::changeList(const std::function<void(ImageList& list)>& change) {
  // Fetched before apply runs, because queue() takes mu_ itself and the mutex is not recursive.
  const auto q = queue();
  const auto apply = [&] {
    std::lock_guard lock(mu_);
    change(images_);
  };
  // A null queue (set by a caller) would drop the change: make it here instead.
  if (q) {
    // Waits for the serial queue, so code already running on that queue must not change the list:
    // it would wait for itself.
    q.sync(apply);
  } else {
    apply();
  }
}

void KyPhotoAlbum::addImages(const ImageList& images) {
  const auto added = withoutNulls(images);
  // With nothing but nulls there is no list change and no database transaction.
  if (added.empty()) return;
  changeList([&](ImageList& list) { list.insert(list.end(), added.begin(), added.end()); });
  if (canBeSyncToDatabase()) KyPhotoAlbumPhotosDAO::insertPhotos(added, name());
}

void KyPhotoAlbum::addImage(const std::shared_ptr<KyImageItemModel>& image) {
  if (image) addImages({image});
}

void KyPhotoAlbum::removeImages(const ImageList& images) {
  const auto removed = withoutNulls(images);
  if (removed.empty()) return;
  changeList([&](ImageList& list) {
    // Every equal element goes: removing A from A, B, A leaves B. Null elements are dropped too,
    // tested first because the comparison is called on the element.
    std::erase_if(list, [&](const std::shared_ptr<KyImageItemModel>& element) {
      return !element || std::any_of(removed.begin(), removed.end(), [&](const auto& r) {
        return element->isEqualToRecord(*r);
      });
    });
  });
  // The photo table has one row per path, and the deletion goes by path alone.
  if (canBeSyncToDatabase()) KyPhotoAlbumPhotosDAO::removePhotos(removed, name());
}

void KyPhotoAlbum::removeImage(const std::shared_ptr<KyImageItemModel>& image) {
  if (image) removeImages({image});
}

KyPhotoAlbum::ImageList KyPhotoAlbum::imagesWithGrade(std::int64_t grade) const {
  ImageList out;
  // Walks a snapshot, so grades are read without holding mu_ and a change made meanwhile is not
  // seen.
  for (const auto& image : images())
    if (image->grade() == grade) out.push_back(image);
  return out;
}

KyPhotoAlbum::ImageList KyPhotoAlbum::goodImages() const { return imagesWithGrade(kGradeGood); }
KyPhotoAlbum::ImageList KyPhotoAlbum::normalImages() const { return imagesWithGrade(kGradeMedium); }
KyPhotoAlbum::ImageList KyPhotoAlbum::badImages() const { return imagesWithGrade(kGradePoor); }
