#pragma once
// A vertically scrolling grid with sections, the view under every image grid. Items and supplementary views
// (section headers, footers, the gap indicator of drags) are widgets made by identifier through registered
// factories and reused: the view makes widgets only for what meets the visible rectangle, and a widget that
// scrolls out goes back to its identifier's pool (cleared by prepareForReuse() before it waits there).
// Geometry comes from a pluggable CollectionViewLayout (CollectionLayout.h), asked per section.
//
// The view asks its data source for counts and views, and its delegate for selection filters, drag data, drops,
// menus and display callbacks. Counts are read at reloadData() and at batch updates, nowhere else, so the data
// source must change only inside those.
//
// The view is a responder: commands sent along the chain from the views inside it reach it, then its page.
// Main thread only. Data source and delegate are borrowed: they must outlive the view or be reset first.
#include <QAbstractScrollArea>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/CollectionLayout.h"
#include "platform/ui/DragAndDrop.h"
#include "platform/ui/EdgeAutoScroller.h"
#include "platform/ui/Responder.h"

class QMenu;
class QMimeData;
class QParallelAnimationGroup;
class QRubberBand;

namespace platform {

class CollectionView;

// Base of every view the collection view makes (headers, footers, gap indicators, items).
class CollectionReusableView : public QWidget {
 public:
  explicit CollectionReusableView(QWidget* parent = nullptr);
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  // Where the view is shown; stale once it is back in its pool.
  IndexPath indexPath() const { return indexPath_; }
  // Called when the view goes back to its pool: drop the record it shows, so that nothing acts on it later.
  virtual void prepareForReuse() {}

 private:
  friend class CollectionView;
  std::string reuseIdentifier_;
  IndexPath indexPath_;
};

// Base of the item views (cells).
class CollectionViewItem : public CollectionReusableView {
 public:
  explicit CollectionViewItem(QWidget* parent = nullptr) : CollectionReusableView(parent) {}
  bool isSelected() const { return selected_; }
  // The view calls it when the item's selection changes and when the item is shown; redraws by default.
  virtual void setSelected(bool selected);
  // True while a drag hovers over the item and would drop onto it; redraws by default.
  bool isDropTarget() const { return dropTarget_; }
  virtual void setDropTarget(bool on);

 protected:
  // Draws a frame when selected or a drop target; subclasses that draw themselves replace it or call it last.
  void paintEvent(QPaintEvent* event) override;

 private:
  bool selected_ = false;
  bool dropTarget_ = false;
};

enum class CollectionScrollPosition { None, Top, CenteredVertically, Bottom, NearestEdge };

class CollectionViewDataSource {
 public:
  virtual ~CollectionViewDataSource() = default;
  virtual int numberOfSections(CollectionView&) { return 1; }
  virtual int numberOfItemsInSection(CollectionView&, int section) = 0;
  // The item view for the index path, usually `view.makeItem(identifier, indexPath)`. Null leaves a hole.
  virtual CollectionViewItem* itemForIndexPath(CollectionView& view, IndexPath indexPath) = 0;
  // A header, footer or gap indicator (`view.makeSupplementaryView(...)`), or null for none.
  virtual CollectionReusableView* supplementaryView(CollectionView&, const std::string& /*kind*/, IndexPath) {
    return nullptr;
  }
};

// Every answer is optional; the defaults are what an absent delegate gives.
class CollectionViewDelegate {
 public:
  virtual ~CollectionViewDelegate() = default;
  virtual void willDisplayItem(CollectionView&, CollectionViewItem&, IndexPath) {}
  virtual void didEndDisplayingItem(CollectionView&, CollectionViewItem&, IndexPath) {}
  virtual void willDisplaySupplementaryView(CollectionView&, CollectionReusableView&, const std::string&, IndexPath) {}
  virtual void didEndDisplayingSupplementaryView(CollectionView&, CollectionReusableView&, const std::string&,
                                                 IndexPath) {}
  // Filters of what a user's click, key or select-all would select or deselect.
  virtual std::set<IndexPath> shouldSelectItems(CollectionView&, std::set<IndexPath> proposed) { return proposed; }
  virtual std::set<IndexPath> shouldDeselectItems(CollectionView&, std::set<IndexPath> proposed) { return proposed; }
  virtual void didSelectItems(CollectionView&, const std::set<IndexPath>&) {}
  virtual void didDeselectItems(CollectionView&, const std::set<IndexPath>&) {}
  virtual void didDoubleClickItem(CollectionView&, IndexPath) {}
  // Drags: whether these items may be dragged, what each writes (nothing: left out), and how the drag ended.
  virtual bool canDragItems(CollectionView&, const std::set<IndexPath>&) { return false; }
  virtual std::optional<PasteboardItem> pasteboardItem(CollectionView&, IndexPath) { return std::nullopt; }
  virtual void draggingSessionEnded(CollectionView&, unsigned /*operation*/) {}
  // A drag over the view left it without a drop.
  virtual void draggingExited(CollectionView&) {}
  // Drops: the operation for the proposed place (which the delegate may change), kDragOperationNone to refuse;
  // then whether the drop was taken.
  virtual unsigned validateDrop(CollectionView&, const DropInfo&, IndexPath& /*proposed*/,
                                CollectionDropPosition& /*position*/) {
    return kDragOperationNone;
  }
  virtual bool acceptDrop(CollectionView&, const DropInfo&, IndexPath, CollectionDropPosition) { return false; }
  // The context menu of a right press on an item (after the press selected it); null for none. The delegate
  // keeps ownership; the view only shows it.
  virtual QMenu* menuForItem(CollectionView&, IndexPath) { return nullptr; }
};

// Records one batch of changes. Deletions, reloads and move sources name index paths before the batch; insertions
// and move destinations name them after it.
class CollectionBatch {
 public:
  void insertSections(const std::set<int>& sections);
  void deleteSections(const std::set<int>& sections);
  void reloadSections(const std::set<int>& sections);
  void insertItems(const std::set<IndexPath>& indexPaths);
  void deleteItems(const std::set<IndexPath>& indexPaths);
  void reloadItems(const std::set<IndexPath>& indexPaths);
  void moveItem(IndexPath from, IndexPath to);

 private:
  friend class CollectionView;
  std::set<int> insertedSections_, deletedSections_, reloadedSections_;
  std::set<IndexPath> inserted_, deleted_, reloaded_;
  std::vector<std::pair<IndexPath, IndexPath>> moves_;
};

class CollectionView : public QAbstractScrollArea, public Responder {
 public:
  using ItemFactory = std::function<CollectionViewItem*()>;
  using ViewFactory = std::function<CollectionReusableView*()>;

  explicit CollectionView(QWidget* parent = nullptr);
  CollectionView(const CollectionView&) = delete;
  CollectionView& operator=(const CollectionView&) = delete;
  ~CollectionView() override;
  QWidget* responderWidget() const override { return const_cast<CollectionView*>(this); }

  // --- set-up ---
  void setDataSource(CollectionViewDataSource* dataSource) { dataSource_ = dataSource; }
  CollectionViewDataSource* dataSource() const { return dataSource_; }
  void setDelegate(CollectionViewDelegate* delegate) { delegate_ = delegate; }
  CollectionViewDelegate* delegate() const { return delegate_; }
  // Takes the layout; the next pass (at once when data was loaded) lays out with it.
  void setCollectionViewLayout(std::unique_ptr<CollectionViewLayout> layout);
  CollectionViewLayout* collectionViewLayout() const { return layout_.get(); }
  void registerItem(const std::string& identifier, ItemFactory factory);
  void registerSupplementaryView(const std::string& kind, const std::string& identifier, ViewFactory factory);

  // A reused or new item view; null (and a log line) when no factory is registered for the identifier.
  CollectionViewItem* makeItem(const std::string& identifier, IndexPath indexPath);
  CollectionReusableView* makeSupplementaryView(const std::string& kind, const std::string& identifier,
                                                IndexPath indexPath);

  // --- data ---
  int numberOfSections() const { return static_cast<int>(counts_.size()); }
  int numberOfItemsInSection(int section) const;
  // Reads the counts again, drops every view into its pool, lays out and shows what is visible. Empties the
  // selection (its index paths no longer mean anything).
  virtual void reloadData();
  void reloadSections(const std::set<int>& sections);
  void reloadItems(const std::set<IndexPath>& indexPaths);
  // Runs `updates` (which changes the data source and records the changes in the batch), checks the new counts
  // against the recorded changes, moves the selection with its items and, when `animated`, slides the visible
  // items to their new places. Counts that do not add up make it reload everything and log; it never aborts.
  // `completion` runs once, later on the main thread (never inside this call): true when the batch was applied
  // as recorded, false when it fell back to a reload.
  void performBatchUpdates(const std::function<void(CollectionBatch&)>& updates,
                           std::function<void(bool finished)> completion = {}, bool animated = true);

  // --- geometry and visible views ---
  // Content coordinates of the visible part.
  LayoutRect visibleRect() const;
  std::optional<IndexPath> indexPathForItemAt(QPoint viewportPoint) const;
  QRect viewportRectForItem(IndexPath indexPath) const;  // empty when the layout has no such item
  CollectionViewItem* itemAtIndexPath(IndexPath indexPath) const;  // visible items only
  CollectionReusableView* supplementaryView(const std::string& kind, IndexPath indexPath) const;
  std::set<IndexPath> indexPathsForVisibleItems() const;
  std::vector<CollectionViewItem*> visibleItems() const;
  // Every view the view holds: shown and pooled (reuse keeps this bounded by what fits on screen).
  int viewCount() const;
  void scrollToItem(IndexPath indexPath, CollectionScrollPosition position);
  void scrollToPoint(LayoutPoint contentPoint);

  // --- selection ---
  void setSelectable(bool on) { selectable_ = on; }
  bool isSelectable() const { return selectable_; }
  void setAllowsMultipleSelection(bool on) { allowsMultipleSelection_ = on; }
  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  void setAllowsEmptySelection(bool on) { allowsEmptySelection_ = on; }
  const std::set<IndexPath>& selectionIndexPaths() const { return selection_; }
  // Programmatic changes: no delegate filter, no did-select callbacks; observers are told.
  void setSelectionIndexPaths(const std::set<IndexPath>& indexPaths);
  void selectItems(const std::set<IndexPath>& indexPaths, CollectionScrollPosition position);
  void deselectItems(const std::set<IndexPath>& indexPaths);
  void deselectAll();
  // Selects every item as a user would: through the delegate's filter, with did-select.
  void selectAll();
  // Observers of `selectionIndexPaths`: called after every change, whatever made it. An observer may remove
  // itself or another while being called. Returns a token for removeSelectionObserver().
  int addSelectionObserver(std::function<void(const std::set<IndexPath>&)> observer);
  void removeSelectionObserver(int token);

  // --- drag and drop ---
  // Operations offered to drops inside this program (`local`) and elsewhere. Default: Copy for both.
  void setDraggingSourceOperationMask(unsigned mask, bool local);
  unsigned draggingSourceOperationMask(bool local) const { return local ? localDragMask_ : otherDragMask_; }
  // Drops of these MIME types are offered to the delegate; none registered: the view takes no drops.
  void registerForDraggedTypes(const std::vector<std::string>& mimeTypes);
  // What a drag of these items carries and shows (also used by the view's own drag start).
  QMimeData* dragMimeData(const std::set<IndexPath>& indexPaths);
  QPixmap dragSnapshot(const std::set<IndexPath>& indexPaths, IndexPath under) const;

  // --- menus ---
  // Selects the item as a right press does (unless it is selected already) and shows its menu at the global
  // position. Returns the menu shown, or null.
  QMenu* showMenuForItem(IndexPath indexPath, QPoint globalPos);

  // The colour behind the items (the palette's base colour until set).
  void setBackgroundColor(const QColor& color);

 protected:
  // Chance for a subclass to adjust a menu right before it appears.
  virtual void willShowItemMenu(QMenu& menu);
  // A user's selection through the delegate filters: `add` joins the selection (after `remove` left it).
  void userChangeSelection(const std::set<IndexPath>& add, const std::set<IndexPath>& remove);
  // Told after a user's change went through (before the delegate's did-select and did-deselect calls), with what
  // actually joined and left the selection.
  virtual void didUserChangeSelection(const std::set<IndexPath>& /*added*/, const std::set<IndexPath>& /*removed*/) {}

  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  class Context;
  struct Visible;
  void readCounts();
  void stopAnimations();
  void prepareLayout();
  void updateScrollRange();
  void layoutVisibleViews();
  void recycle(CollectionReusableView* view);
  void clearVisibleViews();
  void applySelectionToVisibleItems();
  void notifySelectionObservers();
  void startDrag(IndexPath under);
  bool handleDrag(QDropEvent* event, bool drop);
  void hideGapIndicator();
  void setDropTargetItem(std::optional<IndexPath> indexPath);
  void extendRubberBand(QPoint viewportPoint);
  CollectionReusableView* dequeue(const std::string& poolKey);
  LayoutPoint contentPoint(QPoint viewportPoint) const;

  CollectionViewDataSource* dataSource_ = nullptr;
  CollectionViewDelegate* delegate_ = nullptr;
  std::unique_ptr<CollectionViewLayout> layout_;
  std::unique_ptr<Context> context_;
  std::map<std::string, ItemFactory> itemFactories_;
  std::map<std::string, ViewFactory> viewFactories_;       // key: kind + "/" + identifier
  std::map<std::string, std::vector<CollectionReusableView*>> pools_;  // same keys; items by identifier
  std::vector<int> counts_;                                 // items per section, read at reload and batch
  std::map<IndexPath, CollectionViewItem*> visibleItems_;
  std::map<std::pair<std::string, IndexPath>, CollectionReusableView*> visibleSupplementary_;
  CollectionReusableView* gapIndicator_ = nullptr;
  std::optional<IndexPath> dropTargetItem_;  // the item a hovering drag would drop onto
  std::set<IndexPath> selection_;
  std::vector<std::pair<int, std::function<void(const std::set<IndexPath>&)>>> selectionObservers_;
  int nextObserverToken_ = 1;
  bool selectable_ = true;
  bool allowsMultipleSelection_ = false;
  bool allowsEmptySelection_ = true;
  unsigned localDragMask_ = kDragOperationCopy;
  unsigned otherDragMask_ = kDragOperationCopy;
  std::vector<std::string> draggedTypes_;
  std::optional<IndexPath> pressed_;       // item under the last left press
  std::optional<IndexPath> anchor_;        // shift-click ranges start here
  bool childUpdatesToResync_ = false;      // views were made while the viewport's updates were off
  bool deferredClickSelect_ = false;       // a press on a selected item selects it alone on release, not on drag
  QPoint pressPos_;
  // A press on empty space with multiple selection starts a rubber band: the items it meets join what was
  // selected before (kept when Ctrl or Shift was held).
  std::optional<LayoutPoint> rubberOrigin_;
  std::set<IndexPath> rubberBase_;
  QRubberBand* rubberBand_ = nullptr;  // child of the viewport, made on first use
  std::unique_ptr<EdgeAutoScroller> autoScroll_;  // while a drag or a rubber band rests near an edge
  QParallelAnimationGroup* animations_ = nullptr;  // the running batch animation, child of the view
  std::function<void()> animationDone_;            // posts the running batch's completion
  double laidOutWidth_ = -1;
};

}  // namespace platform
