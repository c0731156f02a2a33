#pragma once
// The thumbnail strip along the bottom of the slide-show editor: every page of the slide show in play order (title
// page, photos, closing page) as one row, the selected page larger. The user selects a page, drags photos into a
// new order and deletes photos with the button that shows on hover; every change goes to the editor (the
// slide delegate). What the strip does lives in KySlideEditStripModel; this view binds it to its cells.
//
// The strip sits inside the editor's horizontally scrolling thumbnail scroll view (its scroll host): it takes the
// host's height and the row's width, so all entries are laid out and the host scrolls. Entry sizes follow the
// strip's height. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include <QPointer>

#include "Lumarch/UserInterface/SlideShow/Edit/KySlideEditItemViewController.h"
#include "Lumarch/UserInterface/SlideShow/Edit/KySlideEditStripModel.h"
#include "Lumarch/UserInterface/SlideShow/Edit/KySlideEditThumbnailLayout.h"
#include "platform/ui/CollectionView.h"

class QScrollArea;

class KySlideEditThumbnailCollectionView : public platform::CollectionView,
                                           public platform::CollectionViewDataSource,
                                           public platform::CollectionViewDelegate,
                                           public KySlideEditItemDelegate,
                                           public KySlideEditStripModel::View {
 public:
  using Entries = KySlideEditStripModel::Entries;

  explicit KySlideEditThumbnailCollectionView(QWidget* parent = nullptr);
  ~KySlideEditThumbnailCollectionView() override;

  // --- Called by the editor ---
  void updateData(const Entries& entries) { model_.updateData(entries); }
  void scrollToItemsAtIndex(std::int64_t index);
  void freshLayoutForSelectedIndex(std::int64_t index) { model_.freshLayoutForSelectedIndex(index); }
  void deleteItemForIndex(platform::IndexPath indexPath) { model_.deleteItemForIndex(indexPath.item); }
  // Held without ownership: the editor resets it before it goes.
  void setSlideDelegate(KySlideEditThumbnailCollectionViewDelegate* delegate) { model_.setDelegate(delegate); }
  void setBackgroundColors(const QColor& color);
  const Entries& editedData() const { return model_.datas(); }
  std::int64_t selectedIndex() const { return model_.selectedIndex(); }
  KySlideEditStripModel& model() { return model_; }

  // The scroll view the strip lies in (borrowed; it owns the strip).
  void setScrollHost(QScrollArea* host);
  // Margins around the row and the gap between entries; the row is laid out again. Until this is called the row
  // is centred vertically in the strip.
  void setRowMargins(double horizontalMargin, double virticalMargin, double interItemSpacing);
  const KySlideEditThumbnailLayout& layoutParameters() const { return parameters_; }
  // Entry sizes for the current height; the row is laid out again.
  void updateItemSize();
  // The strip's size: the host's visible height, the row's width (at least the host's visible width).
  void fitToScrollHost();

  // --- Data source and delegate ---
  int numberOfItemsInSection(platform::CollectionView&, int section) override;
  platform::CollectionViewItem* itemForIndexPath(platform::CollectionView& view, platform::IndexPath indexPath) override;
  void didSelectItems(platform::CollectionView&, const std::set<platform::IndexPath>& indexPaths) override;
  void didDeselectItems(platform::CollectionView&, const std::set<platform::IndexPath>& indexPaths) override;
  bool canDragItems(platform::CollectionView&, const std::set<platform::IndexPath>& indexPaths) override;
  std::optional<platform::PasteboardItem> pasteboardItem(platform::CollectionView&, platform::IndexPath) override;
  unsigned validateDrop(platform::CollectionView&, const platform::DropInfo& info, platform::IndexPath& proposed,
                        platform::CollectionDropPosition& position) override;
  bool acceptDrop(platform::CollectionView&, const platform::DropInfo& info, platform::IndexPath indexPath,
                  platform::CollectionDropPosition position) override;

  // --- Cells ---
  void slideEditItemDelete(KySlideEditItemViewController* item) override;

  // --- The model's view ---
  void reloadEntries() override;
  void moveEntry(int from, int to) override;
  void deleteEntry(int index) override;
  void selectionChanged(std::int64_t oldIndex, std::int64_t newIndex) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // The row scrolls sideways: an up-and-down wheel moves it too.
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void invalidateLayout();

  KySlideEditStripModel model_;
  KySlideEditThumbnailLayout parameters_;  // copied into each installed layout
  QPointer<QScrollArea> host_;
  int sizedForHeight_ = -1;
  bool centreRowVertically_ = true;
};
