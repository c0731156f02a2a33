#pragma once
// What the editor's thumbnail strip does with its entries, without widgets: the entry list (title page, photos,
// closing page), the selected entry, which entries may be dragged and dropped on, what a drop and a deletion do to
// the list and the selection, and what the editor is told. The strip widget (KySlideEditThumbnailCollectionView)
// binds it to its cells; tests drive it directly.
//
// Invariant: the first entry is the title page and the last the closing page; neither is ever dragged, dropped
// on or deleted, so a strip of N entries always holds N - 2 photos between them.
// Main thread only. The editor (delegate) and the view are borrowed: they must outlive the model or be reset.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/CollectionLayout.h"

class KyImageItemModel;
class KySlideEditThumbnailCollectionView;

// The editor, as the strip tells it about selections, counts, deletions and changes of the list.
class KySlideEditThumbnailCollectionViewDelegate {
 public:
  using Entries = std::vector<std::shared_ptr<KyImageItemModel>>;
  virtual ~KySlideEditThumbnailCollectionViewDelegate() = default;
  // `items` holds the selected entry.
  virtual void slideEditThumbnailCollectionViewDidSelectItems(KySlideEditThumbnailCollectionView* strip,
                                                              const Entries& items, platform::IndexPath index) = 0;
  virtual void slideEditThumbnailCollectionViewUpdateItemCount(KySlideEditThumbnailCollectionView* strip,
                                                               std::uint64_t count) = 0;
  // NO keeps the entry for now; the editor may delete it later through deleteItemForIndex().
  virtual bool slideEditThumbnailCollectionViewShouldDeleteItemForIndex(KySlideEditThumbnailCollectionView* strip,
                                                                        platform::IndexPath index,
                                                                        const Entries& imageList) = 0;
  virtual void slideEditThumbnailCollectionViewDataDidChanged(KySlideEditThumbnailCollectionView* strip,
                                                              const Entries& entries) = 0;
};

class KySlideEditStripModel {
 public:
  using Entries = KySlideEditThumbnailCollectionViewDelegate::Entries;

  // What the model asks of the widgets showing it.
  class View {
   public:
    virtual ~View() = default;
    virtual void reloadEntries() = 0;
    virtual void moveEntry(int from, int to) = 0;
    virtual void deleteEntry(int index) = 0;
    // The selection moved from `oldIndex` to `newIndex` (the same index when it is selected again); the
    // selected entry grows, so the row is laid out again.
    virtual void selectionChanged(std::int64_t oldIndex, std::int64_t newIndex) = 0;
  };

  void setDelegate(KySlideEditThumbnailCollectionViewDelegate* delegate) { delegate_ = delegate; }
  KySlideEditThumbnailCollectionViewDelegate* delegate() const { return delegate_; }
  // The view and the strip handed to the delegate (both may be null in tests).
  void setView(View* view, KySlideEditThumbnailCollectionView* strip) {
    view_ = view;
    strip_ = strip;
  }

  const Entries& datas() const { return datas_; }
  std::int64_t selectedIndex() const { return selectedIndex_; }
  std::size_t count() const { return datas_.size(); }

  // Replaces the entries; the first is selected (no selection message); the delegate hears the new count.
  void updateData(const Entries& entries);
  // Selects entry `index`, lays the row out again, and (for an index within the entries) tells the delegate.
  void freshLayoutForSelectedIndex(std::int64_t index);
  // The title page (index 0) and the closing page (the last index) never move and never take a drop.
  bool isNoResponseIndex(std::int64_t index) const;

  // The text a drag of these entries writes (the entry's index in decimal); nothing, and no drag, unless it is
  // exactly one entry that may move.
  std::optional<std::string> pasteboardStringForDrag(const std::set<int>& indexes) const;
  // A drop of the dragged text onto entry `target`: the photo the text names moves there (at most before the
  // closing page), the delegate hears the new list and the moved entry is selected. False, and nothing changed,
  // for a fixed target or a text that does not name a photo entry.
  bool acceptDrop(const std::string& pasteboardString, std::int64_t target);

  // A cell's delete button: asks the delegate, then deletes the entry when it agrees. Nothing for an entry the
  // strip does not hold.
  void slideEditItemDelete(const std::shared_ptr<KyImageItemModel>& entry);
  // Deletes photo entry `index` (ignored for an index outside the list or a fixed one), tells the delegate, keeps
  // a sensible selection (the entry that took the deleted one's place, or the one before it) and reports the new
  // count.
  void deleteItemForIndex(std::int64_t index);

 private:
  void updateSelectedIndexTo(std::int64_t index);

  Entries datas_;
  std::int64_t selectedIndex_ = 0;
  KySlideEditThumbnailCollectionViewDelegate* delegate_ = nullptr;
  View* view_ = nullptr;
  KySlideEditThumbnailCollectionView* strip_ = nullptr;
};
