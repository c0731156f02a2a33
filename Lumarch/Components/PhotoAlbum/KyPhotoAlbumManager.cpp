/*
 * Creates the process's two albums on first read and routes single-image operations to them. The
 * class operations fetch an album through the shared manager, which holds mu_ only while it reads
 * or makes the pointer. The change itself then runs under the album's own queue and mutex, so work
 * on one album does not block access to the other.
 */
#include "Lumarch/Components/PhotoAlbum/KyPhotoAlbumManager.h"

#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/PhotoAlbum/KyCollectionPhotoAlbum.h"
#include "Lumarch/Components/PhotoAlbum/KyTotalPhotoAlbum.h"

KyPhotoAlbumManager& KyPhotoAlbumManager::sharedManager() {
  // The static is initialised once even when several threads arrive together, and the reference
  // stays valid during process exit.
  static KyPhotoAlbumManager* shared = new KyPhotoAlbumManager();  // never torn down
  return *shared;
}

std::shared_ptr<KyCollectionPhotoAlbum> KyPhotoAlbumManager::collectionPhotoAlbum() {
  std::lock_guard lock(mu_);
  // Test and creation share one lock, so simultaneous first readers get the same album.
  if (!collectionPhotoAlbum_)
    collectionPhotoAlbum_ =
        KyCollectionPhotoAlbum::photoAlbumWithImages(KyPhotoAlbum::ImageList{}, kCollectionAlbumName);
  return collectionPhotoAlbum_;
}

// Passing null clears the field, and the next read makes a new empty album. Holders of the former
// album keep it alive through their shared_ptr.
void KyPhotoAlbumManager::setCollectionPhotoAlbum(std::shared_ptr<KyCollectionPhotoAlbum> album) {
  std::lock_guard lock(mu_);
  collectionPhotoAlbum_ = std::move(album);
}

std::shared_ptr<KyTotalPhotoAlbum> KyPhotoAlbumManager::totalPhotoAlbum() {
  std::lock_guard lock(mu_);
  if (!totalPhotoAlbum_)
    totalPhotoAlbum_ = KyTotalPhotoAlbum::photoAlbumWithImages(KyPhotoAlbum::ImageList{}, kTotalAlbumName);
  return totalPhotoAlbum_;
}

void KyPhotoAlbumManager::setTotalPhotoAlbum(std::shared_ptr<KyTotalPhotoAlbum> album) {
  std::lock_guard lock(mu_);
  totalPhotoAlbum_ = std::move(album);
}

std::shared_ptr<KyCollectionPhotoAlbum> KyPhotoAlbumManager::sharedCollectionPhotoAlbum() {
  return sharedManager().collectionPhotoAlbum();
}

std::shared_ptr<KyTotalPhotoAlbum> KyPhotoAlbumManager::sharedTotalPhotoAlbum() {
  return sharedManager().totalPhotoAlbum();
}

void KyPhotoAlbumManager::addImageToTotalPhotoAlbum(const std::shared_ptr<KyFSImageItem>& node) {
  if (!node) return;
  // The record every page gets for a node: the stored one while it still describes this file (inodes are reused),
  // else a new one, stored.
  if (auto record = KyImageItemModel::recordForNode(node)) sharedTotalPhotoAlbum()->addImage(record);
}

void KyPhotoAlbumManager::addImageModelToFavouriteAlbum(const std::shared_ptr<KyImageItemModel>& model) {
  sharedCollectionPhotoAlbum()->addImage(model);
}

void KyPhotoAlbumManager::removeImageModelFromFavouriteAlbum(const std::shared_ptr<KyImageItemModel>& model) {
  sharedCollectionPhotoAlbum()->removeImage(model);
}

void KyPhotoAlbumManager::updateImageModelGrade(const std::shared_ptr<KyImageItemModel>& model) {
  // Adding ends in a replace keyed by path while mirroring is on: a row with grade 1000 whose
  // record now says 3000 becomes one row with 3000.
  sharedCollectionPhotoAlbum()->addImage(model);
}
