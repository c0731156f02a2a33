/*
 * Joins the strip's model to a collection view that serves as its own data source, delegate and
 * model view. Clicks, drags, drops and the cells' delete button are handed to model_, and the
 * cells change in reloadEntries, moveEntry, deleteEntry and selectionChanged. Sizes run in a
 * circle: fitToScrollHost resizes the strip, a new height makes resizeEvent work out entry sizes,
 * and invalidateLayout installs a layout and fits the strip again, until the size no longer
 * changes. parameters_ keeps sizes and margins from one layout to the next.
 */
#include "Lumarch/UserInterface/SlideShow/Edit/KySlideEditThumbnailCollectionView.h"

#include <QEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

using platform::IndexPath;

KySlideEditThumbnailCollectionView::KySlideEditThumbnailCollectionView(QWidget* parent)
    : platform::CollectionView(parent) {
  setDataSource(this);
  setDelegate(this);
  setSelectable(true);
  setAllowsMultipleSelection(false);
  const unsigned every = platform::kDragOperationCopy | platform::kDragOperationLink | platform::kDragOperationMove;
  setDraggingSourceOperationMask(every, true);
  setDraggingSourceOperationMask(every, false);
  registerForDraggedTypes({"text/plain"});
  registerItem(KySlideEditItemViewController::kIdentifier, [] { return new KySlideEditItemViewController(); });
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  model_.setView(this, this);
  // No host is set yet and no entry sizes are worked out; this layout serves until resizeEvent
  // brings the first height.
  invalidateLayout();
}

KySlideEditThumbnailCollectionView::~KySlideEditThumbnailCollectionView() {
  // The host is usually on its way out too (it owns the strip); Qt drops the event filter with this object.
  model_.setView(nullptr, nullptr);
  // Members are destroyed after this body, so model_ must not keep a pointer it could still call
  // through.
  model_.setDelegate(nullptr);
}

void KySlideEditThumbnailCollectionView::setBackgroundColors(const QColor& color) {
  setBackgroundColor(color);
  // Colours just the host set at this moment, so setScrollHost has to come first. The viewport
  // fills itself with its palette's Window colour once autoFillBackground is on.
  if (host_) {
    QPalette pal = host_->viewport()->palette();
    pal.setColor(QPalette::Window, color);
    host_->viewport()->setPalette(pal);
    host_->viewport()->setAutoFillBackground(true);
  }
}

void KySlideEditThumbnailCollectionView::setScrollHost(QScrollArea* host) {
  if (host_ && host_->viewport()) host_->viewport()->removeEventFilter(this);
  host_ = host;
  if (host_) host_->viewport()->installEventFilter(this);
  fitToScrollHost();
}

void KySlideEditThumbnailCollectionView::setRowMargins(double horizontalMargin, double virticalMargin,
                                                       double interItemSpacing) {
  parameters_.horizontalMargin = horizontalMargin;
  parameters_.virticalMargin = virticalMargin;
  // From here on updateItemSize leaves the given margin alone instead of centring the row.
  centreRowVertically_ = false;
  parameters_.interItemSpacing = interItemSpacing;
  invalidateLayout();
}

// Builds a new layout from parameters_ rather than changing the installed one. The selected index
// is not copied but read through the provider in prepare(). The row's width may differ afterwards,
// hence the fit at the end.
void KySlideEditThumbnailCollectionView::invalidateLayout() {
  auto layout = std::make_unique<KySlideEditThumbnailLayout>();
  layout->horizontalMargin = parameters_.horizontalMargin;
  layout->virticalMargin = parameters_.virticalMargin;
  layout->interItemSpacing = parameters_.interItemSpacing;
  layout->normalSize = parameters_.normalSize;
  layout->selectedSize = parameters_.selectedSize;
  layout->selectedIndexProvider = [this] { return model_.selectedIndex(); };
  setCollectionViewLayout(std::move(layout));
  fitToScrollHost();
}

void KySlideEditThumbnailCollectionView::updateItemSize() {
  const auto sizes = KySlideEditThumbnailLayout::entrySizesForStripHeight(height());
  parameters_.normalSize = sizes.normalSize;
  parameters_.selectedSize = sizes.selectedSize;
  // A strip 172 high has a selected entry 100 high, which leaves a margin of 36 above and below.
  if (centreRowVertically_) parameters_.virticalMargin = std::max(0.0, (height() - sizes.selectedSize.height) / 2);
  invalidateLayout();
}

void KySlideEditThumbnailCollectionView::fitToScrollHost() {
  if (!host_) return;
  const QSize visible = host_->viewport()->size();
  const auto* layout = collectionViewLayout();
  const double rowWidth = layout ? layout->contentSize().width : 0;
  // Rounded up so that a fraction of a point does not cut the row: a row 640.5 wide in a viewport
  // 500 wide makes the strip 641 wide, a row 300 wide makes it 500.
  const QSize wanted(std::max(visible.width(), static_cast<int>(std::ceil(rowWidth))), visible.height());
  // resize() can lead through resizeEvent back to this method, so an unchanged size must end the
  // round here.
  if (size() != wanted) resize(wanted);
}

void KySlideEditThumbnailCollectionView::resizeEvent(QResizeEvent* event) {
  platform::CollectionView::resizeEvent(event);
  // Only a new height changes the entry sizes (a wider row does not).
  if (parentWidget() && height() != sizedForHeight_) {
    // Noted before updateItemSize, which can resize the strip and enter this method again; the
    // nested call then finds the height known and stops. Without a parent nothing is noted, so the
    // first resize inside the host still counts.
    sizedForHeight_ = height();
    updateItemSize();
  }
}

void KySlideEditThumbnailCollectionView::wheelEvent(QWheelEvent* event) {
  if (!host_) {
    platform::CollectionView::wheelEvent(event);
    return;
  }
  const QPoint pixels = event->pixelDelta();
  const QPoint angle = event->angleDelta();
  // The larger of the two directions, in points (a wheel notch of 120 eighths of a degree moves 40 points).
  int delta = !pixels.isNull() ? (std::abs(pixels.x()) >= std::abs(pixels.y()) ? pixels.x() : pixels.y())
                               : (std::abs(angle.x()) >= std::abs(angle.y()) ? angle.x() : angle.y()) / 3;
  QScrollBar* bar = host_->horizontalScrollBar();
  // A positive delta lowers the bar's value: from 100, a delta of 40 goes to 60.
  bar->setValue(std::clamp(bar->value() - delta, bar->minimum(), bar->maximum()));
  // An accepted wheel event does not travel on to the parent widget, so the host does not scroll a
  // second time.
  event->accept();
}

bool KySlideEditThumbnailCollectionView::eventFilter(QObject* watched, QEvent* event) {
  // The host does not size the strip itself, so a new viewport size has to be noticed here.
  if (host_ && watched == host_->viewport() && event->type() == QEvent::Resize) fitToScrollHost();
  return platform::CollectionView::eventFilter(watched, event);
}

void KySlideEditThumbnailCollectionView::scrollToItemsAtIndex(std::int64_t index) {
  if (!host_) return;
  const auto* layout = collectionViewLayout();
  const auto a = layout ? layout->attributesForItem({0, static_cast<int>(index)}) : std::nullopt;
  if (!a) return;
  // The entry's right edge at the right edge of what the host shows.
  QScrollBar* bar = host_->horizontalScrollBar();
  // An entry ending at 900 in a viewport 600 wide gives 300. One ending at 400 gives -200, which
  // the clamp turns into the bar's minimum.
  const int value = static_cast<int>(std::ceil(a->frame.right())) - host_->viewport()->width();
  bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
}

int KySlideEditThumbnailCollectionView::numberOfItemsInSection(platform::CollectionView&, int section) {
  return section == 0 ? static_cast<int>(model_.count()) : 0;
}

platform::CollectionViewItem* KySlideEditThumbnailCollectionView::itemForIndexPath(platform::CollectionView& view,
                                                                                   IndexPath indexPath) {
  // The cast relies on the constructor's registration, which makes this cell type for the
  // identifier.
  auto* cell = static_cast<KySlideEditItemViewController*>(view.makeItem(KySlideEditItemViewController::kIdentifier,
                                                                          indexPath));
  if (!cell) return nullptr;
  cell->setDelegate(this);
  if (indexPath.item >= 0 && indexPath.item < static_cast<int>(model_.count()))
    cell->setItemModel(model_.datas()[static_cast<std::size_t>(indexPath.item)]);
  // The look follows the model's index, the same one the layout reads for the larger frame, so
  // highlight and size fall on the same entry.
  cell->setSelected(indexPath.item == model_.selectedIndex());
  return cell;
}

void KySlideEditThumbnailCollectionView::didSelectItems(platform::CollectionView&,
                                                        const std::set<IndexPath>& indexPaths) {
  // An emptied selection is ignored, so the strip keeps its current page.
  if (indexPaths.empty()) return;
  model_.freshLayoutForSelectedIndex(indexPaths.begin()->item);
}

void KySlideEditThumbnailCollectionView::didDeselectItems(platform::CollectionView&,
                                                          const std::set<IndexPath>& indexPaths) {
  // Only the given entries lose their look; the strip keeps its selected entry.
  for (const auto& ip : indexPaths)
    if (auto* item = itemAtIndexPath(ip)) item->setSelected(false);
  // Puts the selection back on the model's entry, so a click that deselects it has no lasting
  // effect. An index outside the entries leaves nothing to put back.
  if (model_.selectedIndex() >= 0 && model_.selectedIndex() < static_cast<std::int64_t>(model_.count()))
    setSelectionIndexPaths({{0, static_cast<int>(model_.selectedIndex())}});
}

// Entries can be dragged when the model has a text for them. pasteboardItem asks for that text
// again entry by entry, and acceptDrop gives the dropped text back to the model.
bool KySlideEditThumbnailCollectionView::canDragItems(platform::CollectionView&,
                                                      const std::set<IndexPath>& indexPaths) {
  std::set<int> indexes;
  for (const auto& ip : indexPaths) indexes.insert(ip.item);
  return model_.pasteboardStringForDrag(indexes).has_value();
}

std::optional<platform::PasteboardItem> KySlideEditThumbnailCollectionView::pasteboardItem(platform::CollectionView&,
                                                                                            IndexPath indexPath) {
  auto text = model_.pasteboardStringForDrag({indexPath.item});
  if (!text) return std::nullopt;
  return platform::PasteboardItem::string(*text);
}

unsigned KySlideEditThumbnailCollectionView::validateDrop(platform::CollectionView&, const platform::DropInfo& info,
                                                          IndexPath&, platform::CollectionDropPosition&) {
  return (info.sourceOperationMask & platform::kDragOperationMove) ? platform::kDragOperationMove
                                                                   : platform::kDragOperationNone;
}

bool KySlideEditThumbnailCollectionView::acceptDrop(platform::CollectionView&, const platform::DropInfo& info,
                                                    IndexPath indexPath, platform::CollectionDropPosition) {
  const auto strings = info.strings();
  if (strings.empty()) return false;
  return model_.acceptDrop(strings.front(), indexPath.item);
}

void KySlideEditThumbnailCollectionView::slideEditItemDelete(KySlideEditItemViewController* item) {
  if (!item) return;
  const auto entry = item->itemModel();
  model_.slideEditItemDelete(entry);
}

void KySlideEditThumbnailCollectionView::reloadEntries() {
  // Reloaded before the new layout is installed, since prepare() asks for the number of items; the
  // selection follows once the entries are in place.
  reloadData();
  invalidateLayout();
  if (model_.count() > 0) setSelectionIndexPaths({{0, static_cast<int>(model_.selectedIndex())}});
}

// A move leaves the row as wide as it was, so the strip needs no new size here. deleteEntry
// shortens the row and therefore lays it out and fits it again.
void KySlideEditThumbnailCollectionView::moveEntry(int from, int to) {
  performBatchUpdates([from, to](platform::CollectionBatch& batch) { batch.moveItem({0, from}, {0, to}); });
}

void KySlideEditThumbnailCollectionView::deleteEntry(int index) {
  performBatchUpdates([index](platform::CollectionBatch& batch) { batch.deleteItems({{0, index}}); });
  invalidateLayout();
}

void KySlideEditThumbnailCollectionView::selectionChanged(std::int64_t, std::int64_t newIndex) {
  // An index outside the entries, such as -1, clears the selection.
  if (newIndex >= 0 && newIndex < static_cast<std::int64_t>(model_.count())) {
    setSelectionIndexPaths({{0, static_cast<int>(newIndex)}});
  } else {
    setSelectionIndexPaths({});
  }
  // The installed layout read the index in its last prepare(), so the larger frame moves to the
  // new entry with a new layout.
  invalidateLayout();
}
