/*
 * Forwards each request made on a grid item to its page, together with the grid's selection. The
 * selection is read at the moment of the call and not stored, and without a delegate a request
 * does nothing.
 */
#include "Lumarch/UserInterface/Shared/KyImageCollectionViewItem.h"

#include "Lumarch/UserInterface/Shared/KyImageItemViewController.h"

platform::CollectionView* KyImageCollectionViewItem::collectionView() const {
  // A view set by hand wins over the one found among the item's ancestors.
  return explicitView_ ? explicitView_ : KyCollectionViewOfCell(this);
}

KyImageCollectionViewItemDelegate::Paths KyImageCollectionViewItem::selection() const {
  platform::CollectionView* view = collectionView();
  // Outside a grid the page is still called, with an empty set.
  return view ? view->selectionIndexPaths() : KyImageCollectionViewItemDelegate::Paths{};
}

void KyImageCollectionViewItem::displayItem() {
  if (delegate_) delegate_->displayItem(*this, selection());
}

void KyImageCollectionViewItem::selectItem(bool selected) {
  if (delegate_) delegate_->selectItem(*this, selection(), selected);
}

void KyImageCollectionViewItem::trashItem() {
  if (delegate_) delegate_->trashItem(*this, selection());
}

void KyImageCollectionViewItem::recoverItem() {
  if (delegate_) delegate_->recoverItem(*this, selection());
}

void KyImageCollectionViewItem::deleteItem() {
  if (delegate_) delegate_->deleteItem(*this, selection());
}

void KyImageCollectionViewItem::moveItem(const std::string& targetPath) {
  if (delegate_) delegate_->moveItem(*this, selection(), targetPath);
}

void KyImageCollectionViewItem::copyPasteboard() {
  // No date is passed here; copyPasteboardWithDate fills the same argument.
  if (delegate_) delegate_->copyPasteboard(*this, selection(), std::nullopt);
}

void KyImageCollectionViewItem::copyPasteboardWithDate(platform::Date date) {
  if (delegate_) delegate_->copyPasteboard(*this, selection(), date);
}

void KyImageCollectionViewItem::updateGrade(std::int64_t grade) {
  if (delegate_) delegate_->updateItem(*this, selection(), grade);
}

void KyImageCollectionViewItem::cleanAllItem() {
  // Asking first keeps a page without deletes from having to collect paths.
  if (!delegate_ || !delegate_->answersDeleteItem()) return;
  delegate_->deleteItem(*this, delegate_->cleanAllWithCollectionViewItem(*this));
}
