/*
 * Keeps the strip's ordered entries and one selected index, and changes them for new data,
 * selections, drops and deletions. A change to the list is made in datas_ first and then told to
 * the delegate and the view, whichever are set, so both can read the new list. updateData tells
 * the view first, while a drop or a deletion tells the delegate first. Selections the editor
 * should hear of go through freshLayoutForSelectedIndex.
 */
#include "Lumarch/UserInterface/SlideShow/Edit/KySlideEditStripModel.h"

#include <algorithm>
#include <charconv>

void KySlideEditStripModel::updateData(const Entries& entries) {
  datas_ = entries;
  // Set directly and not through updateSelectedIndexTo, so the view gets no selectionChanged whose
  // old index would belong to the previous list.
  selectedIndex_ = 0;
  if (view_) view_->reloadEntries();
  if (delegate_) delegate_->slideEditThumbnailCollectionViewUpdateItemCount(strip_, datas_.size());
}

void KySlideEditStripModel::updateSelectedIndexTo(std::int64_t index) {
  const std::int64_t old = selectedIndex_;
  selectedIndex_ = index;
  if (view_) view_->selectionChanged(old, index);
}

void KySlideEditStripModel::freshLayoutForSelectedIndex(std::int64_t index) {
  updateSelectedIndexTo(index);
  if (index >= 0 && index < static_cast<std::int64_t>(datas_.size()) && delegate_) {
    delegate_->slideEditThumbnailCollectionViewDidSelectItems(strip_, {datas_[static_cast<std::size_t>(index)]},
                                                              {0, static_cast<int>(index)});
  }
}

bool KySlideEditStripModel::isNoResponseIndex(std::int64_t index) const {
  // The size is made signed before the subtraction, so an empty list gives -1 here and not a huge
  // unsigned number.
  return index == 0 || index == static_cast<std::int64_t>(datas_.size()) - 1;
}

std::optional<std::string> KySlideEditStripModel::pasteboardStringForDrag(const std::set<int>& indexes) const {
  if (indexes.size() != 1) return std::nullopt;
  const int index = *indexes.begin();
  if (index < 0 || index >= static_cast<int>(datas_.size()) || isNoResponseIndex(index)) return std::nullopt;
  return std::to_string(index);
}

bool KySlideEditStripModel::acceptDrop(const std::string& pasteboardString, std::int64_t target) {
  const auto n = static_cast<std::int64_t>(datas_.size());
  if (target < 0 || target > n || isNoResponseIndex(target)) return false;
  // Only a whole decimal naming a photo entry: a foreign or stale string must not move the fixed pages.
  std::int64_t source = -1;
  const char* begin = pasteboardString.data();
  const char* end = begin + pasteboardString.size();
  const auto parsed = std::from_chars(begin, end, source);
  if (pasteboardString.empty() || parsed.ec != std::errc() || parsed.ptr != end) return false;
  // With n = 5 the photos are 1 to 3; with two entries or fewer no source passes.
  if (source < 1 || source > n - 2) return false;

  // This copy of the pointer keeps the entry alive while it is out of the list.
  auto entry = datas_[static_cast<std::size_t>(source)];
  datas_.erase(datas_.begin() + source);
  // A drop past the last entry lands before the closing page, which stays last.
  const std::int64_t insertAt = std::min<std::int64_t>(target, static_cast<std::int64_t>(datas_.size()) - 1);
  // The target is applied after the removal: moving 2 to 3 in [head, A, B, C, tail] first leaves
  // [head, A, C, tail], then B goes in at 3, before the tail.
  datas_.insert(datas_.begin() + insertAt, std::move(entry));
  if (delegate_) delegate_->slideEditThumbnailCollectionViewDataDidChanged(strip_, datas_);
  if (view_) view_->moveEntry(static_cast<int>(source), static_cast<int>(insertAt));
  freshLayoutForSelectedIndex(insertAt);
  return true;
}

void KySlideEditStripModel::slideEditItemDelete(const std::shared_ptr<KyImageItemModel>& entry) {
  const auto it = std::find(datas_.begin(), datas_.end(), entry);
  if (!entry || it == datas_.end()) return;
  const int index = static_cast<int>(it - datas_.begin());
  if (delegate_ && !delegate_->slideEditThumbnailCollectionViewShouldDeleteItemForIndex(strip_, {0, index}, datas_))
    return;
  deleteItemForIndex(index);
}

void KySlideEditStripModel::deleteItemForIndex(std::int64_t index) {
  if (index < 0 || index >= static_cast<std::int64_t>(datas_.size()) || isNoResponseIndex(index)) return;
  datas_.erase(datas_.begin() + index);
  if (delegate_) delegate_->slideEditThumbnailCollectionViewDataDidChanged(strip_, datas_);
  if (view_) view_->deleteEntry(static_cast<int>(index));
  // The selected entry slid down one place, so its index follows it: deleting 1 while 3 is
  // selected gives 2.
  if (index < selectedIndex_) {
    freshLayoutForSelectedIndex(selectedIndex_ - 1);
  } else if (index == selectedIndex_) {
    if (selectedIndex_ == static_cast<std::int64_t>(datas_.size())) --selectedIndex_;
    freshLayoutForSelectedIndex(selectedIndex_);
  }
  if (delegate_) delegate_->slideEditThumbnailCollectionViewUpdateItemCount(strip_, datas_.size());
}
