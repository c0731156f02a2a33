/*
 * Passes a cell's left clicks and its cover choice on to a borrowed delegate, and clears the
 * delete-menu flag on binding and on reuse. The record and the index path are held by the base
 * class.
 */
#include "Lumarch/UserInterface/Upload/UI/KyImageUploadItemViewController.h"

#include "Lumarch/Components/FileSystem/KyImageItemModel.h"

KyImageUploadItemViewController::KyImageUploadItemViewController(QWidget* parent) : KyImageItemViewController(parent) {
  setObjectName(kKyImageUploadItemViewControllerIdentifier);
}

void KyImageUploadItemViewController::bindUploadModel(const std::shared_ptr<KyImageItemModel>& model,
                                                      platform::IndexPath indexPath, bool needShowTagButton) {
  setIndexPath(indexPath);
  hiddenDeleteMenu_ = false;
  setNeedShowTagButton(needShowTagButton);
  setModel(model, indexPath);
}

// Does nothing while no record is bound or no delegate is set.
void KyImageUploadItemViewController::setCoverImageForLittlething() {
  if (auto model = imageModel(); model && uploadDelegate_) uploadDelegate_->changeCoverImage(model);
}

// A click from another view, or before an index path is set, is dropped.
void KyImageUploadItemViewController::onClick(KyImageItemView& view) {
  if (&view != itemView()) return;
  if (uploadDelegate_ && indexPathOfItem()) uploadDelegate_->collectionViewItemMouseLeftClickedAtIndexPath(*this, *indexPathOfItem());
}

void KyImageUploadItemViewController::prepareForReuse() {
  hiddenDeleteMenu_ = false;
  KyImageItemViewController::prepareForReuse();
}
