/*
 * Shows a scrolling collection of items and supplementary views, with widgets just for what meets
 * the viewport. The data source supplies counts and widgets, the layout supplies frames in content
 * coordinates, and layoutVisibleViews() joins the two after a reload, batch, resize or scroll.
 * Widgets pass between the visible maps and the pools, while counts_ holds the numbers that
 * layout, selection and batches work from until the next readCounts(). Mouse and keyboard changes
 * to the selection go through userChangeSelection(), which asks the delegate; the programmatic
 * setters do not. Incoming drags are settled in handleDrag(), which also places the gap indicator.
 */
#include "platform/ui/CollectionView.h"

#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QRubberBand>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/system/Log.h"

namespace platform {

namespace {

constexpr int kBatchAnimationMs = 200;

void logError(const std::string& text) { Log::shared().log(kLogFlagError, text, __FILE__, __func__, __LINE__); }

// Rounds the edges, not the size, so that frames sharing an edge in the layout still share it on
// screen. With x 10.4 and width 10.4 the right edge 20.8 becomes 21 and the width 11; a neighbour
// starting at 20.8 starts at 21 too.
QRect toQRect(const LayoutRect& r, double offsetY) {
  const int x = static_cast<int>(std::lround(r.x));
  const int y = static_cast<int>(std::lround(r.y - offsetY));
  return {x, y, static_cast<int>(std::lround(r.right())) - x, static_cast<int>(std::lround(r.bottom() - offsetY)) - y};
}

// The same string keys the factory, the pool and the view's reuseIdentifier_, so all three must be
// built here.
std::string supplementaryKey(const std::string& kind, const std::string& identifier) { return kind + "/" + identifier; }

}  // namespace

// The layout's window onto the view: the counts read at the last reload or batch, and the viewport's width.
class CollectionView::Context final : public CollectionLayoutContext {
 public:
  // Holds a reference and no copies, so the layout reads the counts and width as they are at the
  // moment it asks.
  explicit Context(const CollectionView& view) : view_(view) {}
  int numberOfSections() const override { return view_.numberOfSections(); }
  int numberOfItemsInSection(int section) const override { return view_.numberOfItemsInSection(section); }
  double layoutWidth() const override { return view_.viewport()->width(); }

 private:
  const CollectionView& view_;
};

CollectionReusableView::CollectionReusableView(QWidget* parent) : QWidget(parent) {}

void CollectionViewItem::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  update();
}

void CollectionViewItem::setDropTarget(bool on) {
  if (dropTarget_ == on) return;
  dropTarget_ = on;
  update();
}

// Selection wins over the drop target: a solid outline if selected, a dashed one if merely a
// target. The pen is 3 wide and centred on its path, hence the inset: in a widget 100 wide the
// path runs from 1 to 98, and the strokes cover 0 to 2 and 97 to 99.
void CollectionViewItem::paintEvent(QPaintEvent*) {
  if (!selected_ && !dropTarget_) return;
  QPainter p(this);
  QPen pen(palette().color(QPalette::Highlight), 3);
  if (!selected_) pen.setStyle(Qt::DashLine);
  p.setPen(pen);
  p.drawRect(rect().adjusted(1, 1, -2, -2));
}

// --- CollectionBatch ---

void CollectionBatch::insertSections(const std::set<int>& s) { insertedSections_.insert(s.begin(), s.end()); }
// Repeated calls merge into one set, so an index named twice counts once in the arithmetic of
// performBatchUpdates().
void CollectionBatch::deleteSections(const std::set<int>& s) { deletedSections_.insert(s.begin(), s.end()); }
void CollectionBatch::reloadSections(const std::set<int>& s) { reloadedSections_.insert(s.begin(), s.end()); }
void CollectionBatch::insertItems(const std::set<IndexPath>& p) { inserted_.insert(p.begin(), p.end()); }
void CollectionBatch::deleteItems(const std::set<IndexPath>& p) { deleted_.insert(p.begin(), p.end()); }
void CollectionBatch::reloadItems(const std::set<IndexPath>& p) { reloaded_.insert(p.begin(), p.end()); }
void CollectionBatch::moveItem(IndexPath from, IndexPath to) { moves_.emplace_back(from, to); }

// --- CollectionView ---

CollectionView::CollectionView(QWidget* parent)
    : QAbstractScrollArea(parent),
      context_(std::make_unique<Context>(*this)),
      autoScroll_(std::make_unique<EdgeAutoScroller>(*this, [this](QPoint p) { extendRubberBand(p); })) {
  // Content is as wide as the viewport as far as this class is concerned: contentPoint() and
  // toQRect() apply a vertical offset and no horizontal one.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::StrongFocus);
  verticalScrollBar()->setSingleStep(20);
  // Needs context_, which the initialiser list has built by now, because the layout is handed a
  // pointer to it.
  setCollectionViewLayout(std::make_unique<CollectionViewFlowLayout>());
}

CollectionView::~CollectionView() {
  // Dropped before the group stops, so that no batch completion is posted from a view that is
  // being destroyed.
  animationDone_ = {};
  if (animations_) animations_->stop();
  // The layout holds a plain pointer to context_; clearing it here makes the order in which the
  // two members are destroyed irrelevant.
  if (layout_) layout_->setContext(nullptr);
}

// A null layout is ignored, so the one in place stays. The old layout loses its context before the
// assignment destroys it. Widgets on screen are kept and moved to their new frames unless the new
// layout puts them out of view.
void CollectionView::setCollectionViewLayout(std::unique_ptr<CollectionViewLayout> layout) {
  if (!layout) return;
  if (layout_) layout_->setContext(nullptr);
  layout_ = std::move(layout);
  layout_->setContext(context_.get());
  prepareLayout();
  layoutVisibleViews();
}

// Registering an identifier again replaces its factory, but widgets already pooled under it are
// still handed out first.
void CollectionView::registerItem(const std::string& identifier, ItemFactory factory) {
  itemFactories_[identifier] = std::move(factory);
}

void CollectionView::registerSupplementaryView(const std::string& kind, const std::string& identifier,
                                               ViewFactory factory) {
  viewFactories_[supplementaryKey(kind, identifier)] = std::move(factory);
}

// Takes the view pooled last. Null means that the pool is unknown or empty and the caller has to
// make a new one. The view returned is in neither a pool nor a visible map until its caller stores
// it.
CollectionReusableView* CollectionView::dequeue(const std::string& poolKey) {
  auto it = pools_.find(poolKey);
  if (it == pools_.end() || it->second.empty()) return nullptr;
  CollectionReusableView* view = it->second.back();
  it->second.pop_back();
  return view;
}

// Reuses a pooled item or has the factory make one; null if nothing is registered or the factory
// returns null. The static_cast relies on the pool under an item identifier holding nothing but
// items.
CollectionViewItem* CollectionView::makeItem(const std::string& identifier, IndexPath indexPath) {
  auto* item = static_cast<CollectionViewItem*>(dequeue(identifier));
  // A reused view shows another record now; moving it alone would keep the old picture on screen.
  if (item) item->update();
  if (!item) {
    auto f = itemFactories_.find(identifier);
    if (f == itemFactories_.end()) {
      logError("no item registered under the identifier " + identifier);
      return nullptr;
    }
    item = f->second();
    if (!item) return nullptr;
    // The viewport becomes the owner, and Qt hides a widget when it changes parent. That is why
    // layoutVisibleViews() has to call show() on new items.
    item->setParent(viewport());
    // Tells recycle() which pool the widget goes back to, so it is set once and stays with the
    // widget for good.
    item->reuseIdentifier_ = identifier;
  }
  item->indexPath_ = indexPath;
  return item;
}

// Works as makeItem() does, but with the kind as part of the key, so that a header and a footer
// registered under the same identifier do not share a pool.
CollectionReusableView* CollectionView::makeSupplementaryView(const std::string& kind, const std::string& identifier,
                                                              IndexPath indexPath) {
  const std::string key = supplementaryKey(kind, identifier);
  CollectionReusableView* view = dequeue(key);
  if (view) view->update();
  if (!view) {
    auto f = viewFactories_.find(key);
    if (f == viewFactories_.end()) {
      logError("no " + kind + " view registered under the identifier " + identifier);
      return nullptr;
    }
    view = f->second();
    if (!view) return nullptr;
    view->setParent(viewport());
    view->reuseIdentifier_ = key;
  }
  view->indexPath_ = indexPath;
  return view;
}

// An unknown section counts as empty. Callers can therefore check an index path with the item test
// alone, without testing the section first.
int CollectionView::numberOfItemsInSection(int section) const {
  if (section < 0 || section >= numberOfSections()) return 0;
  return counts_[section];
}

// Without a data source there are no sections, and negative answers count as 0. The rest of the
// class uses these stored numbers, so a change in the data source has no effect until a reload or
// a batch comes through here.
void CollectionView::readCounts() {
  counts_.clear();
  if (!dataSource_) return;
  const int sections = std::max(0, dataSource_->numberOfSections(*this));
  counts_.resize(sections);
  for (int s = 0; s < sections; ++s) counts_[s] = std::max(0, dataSource_->numberOfItemsInSection(*this, s));
}

void CollectionView::prepareLayout() {
  if (!layout_) return;
  layout_->prepare();
  // resizeEvent() compares this with the new width to tell whether the layout has to be prepared
  // again.
  laidOutWidth_ = viewport()->width();
  updateScrollRange();
}

void CollectionView::updateScrollRange() {
  const double contentHeight = layout_ ? layout_->contentSize().height : 0;
  const int h = viewport()->height();
  QScrollBar* bar = verticalScrollBar();
  bar->setPageStep(std::max(1, h));
  // Rounded up so that the last fraction of a pixel can be reached: content 1000.2 high in a
  // viewport of 300 gives a range of 0 to 701. If the range shrinks below the current value, Qt
  // moves the bar, which leads through scrollContentsBy() to a layout pass before this returns.
  bar->setRange(0, std::max(0, static_cast<int>(std::ceil(contentHeight)) - h));
}

// In content coordinates, as the layout expects, whereas widget geometry is relative to the
// viewport.
LayoutRect CollectionView::visibleRect() const {
  return {0, static_cast<double>(verticalScrollBar()->value()), static_cast<double>(viewport()->width()),
          static_cast<double>(viewport()->height())};
}

LayoutPoint CollectionView::contentPoint(QPoint p) const {
  return {static_cast<double>(p.x()), static_cast<double>(p.y() + verticalScrollBar()->value())};
}

// The view waits in its pool still shown: layoutVisibleViews() hides what it did not reuse, so a reload that
// hands the same widgets out again does not hide and show each of them.
void CollectionView::recycle(CollectionReusableView* view) {
  view->prepareForReuse();
  if (auto* item = dynamic_cast<CollectionViewItem*>(view)) {
    // Cleared here so that the next record shown in this widget does not inherit an outline.
    item->setSelected(false);
    item->setDropTarget(false);
  }
  // The caller must have taken the view out of its visible map already. A view in both places
  // could be handed out a second time, and the layout pass would hide it while it is in use.
  pools_[view->reuseIdentifier_].push_back(view);
}

// A batch animation cut short (by a reload or the next batch) still completes its batch: the items jump to their
// places and the batch's completion is posted as if it had run to the end.
void CollectionView::stopAnimations() {
  if (!animations_) return;
  // animations_ is cleared before the stop, so if stopping makes the group emit finished(), the
  // handler sees a different group and returns.
  QParallelAnimationGroup* group = std::exchange(animations_, nullptr);
  group->stop();
  group->deleteLater();
  // Taken out of the member before it is called, so that a completion is run once even if the call
  // leads back here.
  if (auto done = std::exchange(animationDone_, {})) done();
}

void CollectionView::clearVisibleViews() {
  stopAnimations();
  // The map is emptied before the delegate is called, so a delegate that asks for the visible
  // items finds none of those on their way out.
  auto items = std::move(visibleItems_);
  visibleItems_.clear();
  for (auto& [ip, item] : items) {
    if (delegate_) delegate_->didEndDisplayingItem(*this, *item, ip);
    recycle(item);
  }
  auto views = std::move(visibleSupplementary_);
  visibleSupplementary_.clear();
  for (auto& [key, view] : views) {
    if (delegate_) delegate_->didEndDisplayingSupplementaryView(*this, *view, key.first, key.second);
    recycle(view);
  }
}

// Shows what meets the visible rectangle, as the layout places it, and pools the rest. Only this rectangle is
// asked for: nothing is made or prefetched beyond the screen.
void CollectionView::layoutVisibleViews() {
  if (!layout_ || !dataSource_) return;
  // While a slide runs, the animation owns the geometry of the items already shown, and the loop
  // below leaves them alone. The group's finished handler runs another pass that puts them exactly
  // where the layout wants them.
  const bool animating = animations_ && animations_->state() == QAbstractAnimation::Running;
  const LayoutRect rect = visibleRect();
  const double offsetY = rect.y;
  // With a viewport of no width or height nothing is wanted, and everything shown goes to the
  // pools.
  std::vector<LayoutAttributes> attrs = rect.isEmpty() ? std::vector<LayoutAttributes>{} : layout_->attributesInRect(rect);

  std::set<IndexPath> wantedItems;
  std::set<std::pair<std::string, IndexPath>> wantedViews;
  for (const LayoutAttributes& a : attrs) {
    if (a.isItem()) {
      wantedItems.insert(a.indexPath);
    } else if (a.elementKind != kCollectionElementKindInterItemGapIndicator) {
      wantedViews.insert({a.elementKind, a.indexPath});
    }
  }
  // Leaving views go to their pools first, so that the arriving ones can reuse them.
  for (auto it = visibleItems_.begin(); it != visibleItems_.end();) {
    if (wantedItems.count(it->first)) {
      ++it;
      continue;
    }
    CollectionViewItem* item = it->second;
    const IndexPath ip = it->first;
    // Erased before the delegate call and recycle(), which keeps the iterator valid and the widget
    // in one place at a time.
    it = visibleItems_.erase(it);
    if (delegate_) delegate_->didEndDisplayingItem(*this, *item, ip);
    recycle(item);
  }
  for (auto it = visibleSupplementary_.begin(); it != visibleSupplementary_.end();) {
    if (wantedViews.count(it->first)) {
      ++it;
      continue;
    }
    CollectionReusableView* view = it->second;
    const auto key = it->first;
    it = visibleSupplementary_.erase(it);
    if (delegate_) delegate_->didEndDisplayingSupplementaryView(*this, *view, key.first, key.second);
    recycle(view);
  }
  for (const LayoutAttributes& a : attrs) {
    const QRect frame = toQRect(a.frame, offsetY);
    if (a.isItem()) {
      auto it = visibleItems_.find(a.indexPath);
      if (it != visibleItems_.end()) {
        if (!animating) it->second->setGeometry(frame);
        continue;
      }
      CollectionViewItem* item = dataSource_->itemForIndexPath(*this, a.indexPath);
      // Without a widget the place stays blank. Since nothing is stored for it, the data source is
      // asked again on the next pass.
      if (!item) continue;
      // Set here too, so the path is right even if the data source did not get the item from
      // makeItem().
      item->indexPath_ = a.indexPath;
      item->setSelected(selection_.count(a.indexPath) > 0);
      // Geometry, selection and the delegate's willDisplayItem() come before show(), so a new item
      // does not appear at an old place or in an old state. A reused item may still be shown from
      // its last use, hence the test.
      item->setGeometry(frame);
      visibleItems_[a.indexPath] = item;
      if (delegate_) delegate_->willDisplayItem(*this, *item, a.indexPath);
      if (item->isHidden()) item->show();
    } else if (a.elementKind != kCollectionElementKindInterItemGapIndicator) {
      const auto key = std::make_pair(a.elementKind, a.indexPath);
      auto it = visibleSupplementary_.find(key);
      if (it != visibleSupplementary_.end()) {
        it->second->setGeometry(frame);
        continue;
      }
      CollectionReusableView* view = dataSource_->supplementaryView(*this, a.elementKind, a.indexPath);
      if (!view) continue;
      view->indexPath_ = a.indexPath;
      view->setGeometry(frame);
      visibleSupplementary_[key] = view;
      if (delegate_) delegate_->willDisplaySupplementaryView(*this, *view, a.elementKind, a.indexPath);
      if (view->isHidden()) view->show();
    }
  }
  // Runs last, when the pools hold just what this pass did not take back.
  for (auto& [key, pool] : pools_) {
    for (CollectionReusableView* view : pool) {
      if (!view->isHidden()) view->hide();
    }
  }
  // Remembered for paintEvent(), which gives updates back to children made while the viewport's
  // were off.
  if (!viewport()->updatesEnabled()) childUpdatesToResync_ = true;
}

// Starts afresh: unlike a batch, it drops the selection, the anchor and a press in progress, since
// old index paths may name other records now. The views are pooled before the counts change, and
// the observers are told last, when counts, layout and widgets agree again.
void CollectionView::reloadData() {
  clearVisibleViews();
  hideGapIndicator();
  readCounts();
  const bool hadSelection = !selection_.empty();
  selection_.clear();
  anchor_.reset();
  pressed_.reset();
  prepareLayout();
  layoutVisibleViews();
  viewport()->update();
  if (hadSelection) notifySelectionObservers();
}

// Sections must keep their number, but the number of items inside a reloaded one may change,
// because the batch check skips its item count.
void CollectionView::reloadSections(const std::set<int>& sections) {
  performBatchUpdates([&](CollectionBatch& b) { b.reloadSections(sections); }, {}, false);
}

// Item counts must be unchanged. If the data source has gained or lost items as well, the batch
// does not add up and ends in a full reload, which clears the selection.
void CollectionView::reloadItems(const std::set<IndexPath>& indexPaths) {
  performBatchUpdates([&](CollectionBatch& b) { b.reloadItems(indexPaths); }, {}, false);
}

// Applies changes while keeping the selection and the widgets of surviving items. The data source
// must hold the new state by the time updates returns, because the counts are read again right
// after it. Deleted, reloaded and moved-from indexes refer to the state before the batch; inserted
// and moved-to indexes refer to the state after it.
void CollectionView::performBatchUpdates(const std::function<void(CollectionBatch&)>& updates,
                                         std::function<void(bool)> completion, bool animated) {
  auto finish = [this, completion = std::move(completion)](bool finished) {
    // Posted through the event loop, so the completion does not run inside this call. With this as
    // the timer's context, it is dropped if the view is destroyed first.
    if (completion) QTimer::singleShot(0, this, [completion, finished] { completion(finished); });
  };
  // Must come before a new animationDone_ is stored, or the earlier batch would lose its
  // completion. Widgets caught in mid-slide stay there, and the next slide starts from that point.
  stopAnimations();
  // Copied before updates runs, since readCounts() overwrites counts_. During the callback the
  // view still reports the old numbers.
  const std::vector<int> oldCounts = counts_;
  CollectionBatch batch;
  if (updates) updates(batch);
  readCounts();
  const std::vector<int>& newCounts = counts_;
  const int oldSections = static_cast<int>(oldCounts.size());
  const int newSections = static_cast<int>(newCounts.size());

  // Check the batch against the counts before and after; say what does not add up.
  std::string fault;
  // The sets are sorted, so testing the first and last index covers those between.
  auto inRange = [](const std::set<int>& s, int n) { return s.empty() || (*s.begin() >= 0 && *s.rbegin() < n); };
  if (!inRange(batch.deletedSections_, oldSections) || !inRange(batch.reloadedSections_, oldSections) ||
      !inRange(batch.insertedSections_, newSections)) {
    fault = "a section index is out of range";
  } else if (newSections != oldSections - static_cast<int>(batch.deletedSections_.size()) +
                                static_cast<int>(batch.insertedSections_.size())) {
    fault = "section count " + std::to_string(newSections) + " after the batch, expected " +
            std::to_string(oldSections - static_cast<int>(batch.deletedSections_.size()) +
                           static_cast<int>(batch.insertedSections_.size()));
  }
  // Surviving sections, old index to new index, in order.
  std::vector<int> sectionMap(oldSections, -1);
  if (fault.empty()) {
    // n walks the new sections and skips the inserted ones. With 4 old sections, 1 deleted and a
    // new one inserted at 0, the map becomes 0 to 1, 1 to -1, 2 to 2 and 3 to 3.
    int n = 0;
    for (int s = 0; s < oldSections; ++s) {
      if (batch.deletedSections_.count(s)) continue;
      while (batch.insertedSections_.count(n)) ++n;
      sectionMap[s] = n++;
    }
  }
  // Items of a deleted section are refused as well: they go with the section and must not be named
  // one by one.
  auto validOld = [&](IndexPath p) {
    return p.section >= 0 && p.section < oldSections && p.item >= 0 && p.item < oldCounts[p.section] &&
           sectionMap[p.section] >= 0;
  };
  // The counterpart for new paths: items in an inserted section come with it and are not listed
  // separately.
  auto validNew = [&](IndexPath p) {
    return p.section >= 0 && p.section < newSections && p.item >= 0 && p.item < newCounts[p.section] &&
           !batch.insertedSections_.count(p.section);
  };
  // Items leaving each old section and arriving in each new one, for the count check below. A move
  // adds to both.
  std::vector<int> outOf(oldSections, 0), into(newSections, 0);
  if (fault.empty()) {
    for (const IndexPath& p : batch.deleted_) {
      if (!validOld(p)) fault = "a deleted item is out of range";
      else ++outOf[p.section];
    }
    for (const IndexPath& p : batch.reloaded_) {
      if (!validOld(p)) fault = "a reloaded item is out of range";
    }
    for (const IndexPath& p : batch.inserted_) {
      if (!validNew(p)) fault = "an inserted item is out of range";
      else ++into[p.section];
    }
    for (const auto& [from, to] : batch.moves_) {
      // An item both deleted and moved would be counted out twice, so the combination is refused.
      if (!validOld(from) || !validNew(to) || batch.deleted_.count(from)) {
        fault = "a moved item is out of range";
      } else {
        ++outOf[from.section];
        ++into[to.section];
      }
    }
  }
  if (fault.empty()) {
    for (int s = 0; s < oldSections && fault.empty(); ++s) {
      const int t = sectionMap[s];
      // Deleted sections have no count to compare, and reloaded ones may come back with any.
      if (t < 0 || batch.reloadedSections_.count(s)) continue;
      // For example, 10 items with 2 deleted, 1 moved out and 4 inserted or moved in must give 10
      // - 3 + 4 = 11.
      const int expected = oldCounts[s] - outOf[s] + into[t];
      if (newCounts[t] != expected) {
        fault = "section " + std::to_string(t) + " has " + std::to_string(newCounts[t]) + " items after the batch, " +
                "expected " + std::to_string(expected);
      }
    }
  }
  // Falls back to a state that is right whatever the batch said. The selection is lost, and the
  // completion gets false.
  if (!fault.empty()) {
    logError("collection batch update does not add up (" + fault + "); reloading everything");
    reloadData();
    finish(false);
    return;
  }

  // Where a surviving old item lands: moves go where they say; the others keep their order among the new items
  // that were neither inserted nor moved in. Items of reloaded sections are made again. Answered per item from
  // the batch's own lists, so a batch costs what it changes, not what the grid holds.
  std::map<IndexPath, IndexPath> moveTargets;
  std::map<int, std::vector<int>> removedIn, blockedIn;  // per old section: gone items; per new section: taken slots
  for (const auto& [from, to] : batch.moves_) {
    moveTargets[from] = to;
    removedIn[from.section].push_back(from.item);
    blockedIn[to.section].push_back(to.item);
  }
  for (const IndexPath& p : batch.deleted_) removedIn[p.section].push_back(p.item);
  for (const IndexPath& p : batch.inserted_) blockedIn[p.section].push_back(p.item);
  for (auto* lists : {&removedIn, &blockedIn}) {
    // Sorted for the binary search and for the early stop in landing().
    for (auto& [section, items] : *lists) std::sort(items.begin(), items.end());
  }
  // Maps an old index path to its new one, or to nothing if the item is gone or its section is
  // made again. The moves are looked up before the other tests, so an item moved out of a reloaded
  // section keeps its identity.
  auto landing = [&](IndexPath from) -> std::optional<IndexPath> {
    if (from.section < 0 || from.section >= oldSections || from.item < 0 || from.item >= oldCounts[from.section]) {
      return std::nullopt;
    }
    if (auto m = moveTargets.find(from); m != moveTargets.end()) return m->second;
    const int t = sectionMap[from.section];
    if (t < 0 || batch.reloadedSections_.count(from.section) || batch.deleted_.count(from)) return std::nullopt;
    int rank = from.item;  // its place among the section's survivors
    if (auto r = removedIn.find(from.section); r != removedIn.end()) {
      // Subtracts the items that left from before this one. Take a section of 6 with item 1
      // deleted and items inserted at 0 and 3: old item 3 has one gone before it, so its rank is
      // 2.
      rank -= static_cast<int>(std::lower_bound(r->second.begin(), r->second.end(), from.item) - r->second.begin());
    }
    int j = rank;  // the rank-th free slot of the new section
    if (auto b = blockedIn.find(t); b != blockedIn.end()) {
      // Each taken slot at or before j pushes the item one further, and the ascending order makes
      // one walk enough. In the same example j starts at 2, slot 0 makes it 3, slot 3 makes it 4,
      // and the item lands at 4.
      for (int taken : b->second) {
        if (taken <= j) ++j;
        else break;
      }
    }
    return IndexPath{t, j};
  };

  // The selection follows its items; reloaded items keep their place and selection.
  std::set<IndexPath> newSelection;
  for (const IndexPath& p : selection_) {
    if (auto to = landing(p)) newSelection.insert(*to);
  }
  const bool selectionChanged = newSelection != selection_;
  selection_ = std::move(newSelection);
  // If the anchor's item is gone the anchor is empty, and the next Shift click acts as a plain
  // click.
  if (anchor_) anchor_ = landing(*anchor_);
  // A press still held refers to an old path; without it, the coming move or release starts no
  // drag and changes no selection.
  pressed_.reset();

  // Visible items keep their widgets under their new index paths; the others (deleted, reloaded) are pooled.
  std::map<IndexPath, QRect> oldGeometry;
  auto oldItems = std::move(visibleItems_);
  visibleItems_.clear();
  for (auto& [ip, item] : oldItems) {
    const auto to = landing(ip);
    // A reloaded item has a landing place, which keeps its selection, but its widget is given up
    // so that the data source is asked for it again.
    if (!to || batch.reloaded_.count(ip)) {
      if (delegate_) delegate_->didEndDisplayingItem(*this, *item, ip);
      recycle(item);
      continue;
    }
    item->indexPath_ = *to;
    item->setSelected(selection_.count(*to) > 0);
    // Noted before prepareLayout(), which can move the scroll bar and so set off a layout pass
    // that changes the widgets' geometry.
    oldGeometry[*to] = item->geometry();
    visibleItems_[*to] = item;
  }
  // Headers and footers are cheap: make them again for the new sections.
  auto oldViews = std::move(visibleSupplementary_);
  visibleSupplementary_.clear();
  for (auto& [key, view] : oldViews) {
    if (delegate_) delegate_->didEndDisplayingSupplementaryView(*this, *view, key.first, key.second);
    recycle(view);
  }
  // The widgets must be filed under their new paths by now, since a layout pass set off by the new
  // scroll range looks them up by those paths.
  prepareLayout();

  // Items that stay on screen slide from where they were; the others appear in place.
  bool started = false;
  // A hidden view skips the slides and completes at once.
  if (animated && isVisible()) {
    auto* group = new QParallelAnimationGroup(this);
    const double offsetY = verticalScrollBar()->value();
    for (auto& [ip, item] : visibleItems_) {
      auto attrs = layout_->attributesForItem(ip);
      if (!attrs) continue;
      const QRect to = toQRect(attrs->frame, offsetY);
      const QRect from = oldGeometry[ip];
      if (from == to) continue;
      // With the group as its parent, the animation joins the group and is deleted with it.
      auto* anim = new QPropertyAnimation(item, "geometry", group);
      anim->setDuration(kBatchAnimationMs);
      anim->setStartValue(from);
      anim->setEndValue(to);
      anim->setEasingCurve(QEasingCurve::OutCubic);
    }
    if (group->animationCount() > 0) {
      animations_ = group;
      // Kept in a member so that stopAnimations() can complete the batch if the slide does not
      // reach its end.
      animationDone_ = [finish] { finish(true); };
      QObject::connect(group, &QAbstractAnimation::finished, this, [this, group] {
        // A group that stopAnimations() has replaced or dropped must not finish a later batch.
        if (animations_ != group) return;
        // Cleared before the layout pass, so that the pass counts as not animating and sets the
        // final geometry. The group is deleted later because this runs inside its own signal.
        animations_ = nullptr;
        group->deleteLater();
        layoutVisibleViews();
        if (auto done = std::exchange(animationDone_, {})) done();
      });
      // Runs before start(), while the group is not yet running, so arriving items are made and
      // kept ones take their final frames; start() then puts the sliding ones back at their start
      // values.
      layoutVisibleViews();
      group->start();
      started = true;
    } else {
      delete group;
    }
  }
  if (!started) {
    layoutVisibleViews();
    finish(true);
  }
  viewport()->update();
  // Last, so that observers see the view in its new state, with new counts, paths and widgets.
  if (selectionChanged) notifySelectionObservers();
}

// Asks the layout, not the widgets, so it also finds an item for which the data source gave no
// widget. The 1 by 1 query can touch a neighbour's frame, so the exact point is tested as well.
std::optional<IndexPath> CollectionView::indexPathForItemAt(QPoint viewportPoint) const {
  if (!layout_) return std::nullopt;
  const LayoutPoint p = contentPoint(viewportPoint);
  for (const LayoutAttributes& a : layout_->attributesInRect({p.x, p.y, 1, 1})) {
    if (a.isItem() && a.frame.contains(p)) return a.indexPath;
  }
  return std::nullopt;
}

// Works for items out of view too; one scrolled off the top gives a negative y.
QRect CollectionView::viewportRectForItem(IndexPath indexPath) const {
  if (!layout_) return {};
  auto a = layout_->attributesForItem(indexPath);
  if (!a) return {};
  return toQRect(a->frame, verticalScrollBar()->value());
}

CollectionViewItem* CollectionView::itemAtIndexPath(IndexPath indexPath) const {
  auto it = visibleItems_.find(indexPath);
  return it == visibleItems_.end() ? nullptr : it->second;
}

// There is a single gap indicator, so for that kind the index path is ignored.
CollectionReusableView* CollectionView::supplementaryView(const std::string& kind, IndexPath indexPath) const {
  if (kind == kCollectionElementKindInterItemGapIndicator) return gapIndicator_;
  auto it = visibleSupplementary_.find({kind, indexPath});
  return it == visibleSupplementary_.end() ? nullptr : it->second;
}

std::set<IndexPath> CollectionView::indexPathsForVisibleItems() const {
  std::set<IndexPath> out;
  for (const auto& [ip, item] : visibleItems_) out.insert(ip);
  return out;
}

std::vector<CollectionViewItem*> CollectionView::visibleItems() const {
  std::vector<CollectionViewItem*> out;
  for (const auto& [ip, item] : visibleItems_) out.push_back(item);
  return out;
}

// Pooled widgets count as well as shown ones, so the number tells how many were made and kept, not
// how many can be seen.
int CollectionView::viewCount() const {
  int n = static_cast<int>(visibleItems_.size() + visibleSupplementary_.size()) + (gapIndicator_ ? 1 : 0);
  for (const auto& [key, pool] : pools_) n += static_cast<int>(pool.size());
  return n;
}

void CollectionView::scrollToItem(IndexPath indexPath, CollectionScrollPosition position) {
  if (!layout_ || position == CollectionScrollPosition::None) return;
  auto a = layout_->attributesForItem(indexPath);
  if (!a) return;
  const double h = viewport()->height();
  const double top = verticalScrollBar()->value();
  double y = top;
  switch (position) {
    case CollectionScrollPosition::None:
      return;
    case CollectionScrollPosition::Top:
      y = a->frame.y;
      break;
    case CollectionScrollPosition::CenteredVertically:
      y = a->frame.y + a->frame.height / 2 - h / 2;
      break;
    case CollectionScrollPosition::Bottom:
      y = a->frame.bottom() - h;
      break;
    // Scrolls by the least amount. With the viewport showing 100 to 400, an item from 350 to 450
    // gives y = 450 - 300 = 150, and an item fully in view leaves y as it was.
    case CollectionScrollPosition::NearestEdge:
      if (a->frame.y < top) y = a->frame.y;
      else if (a->frame.bottom() > top + h) y = a->frame.bottom() - h;
      break;
  }
  scrollToPoint({0, y});
}

void CollectionView::scrollToPoint(LayoutPoint contentPoint) {
  // The bar clamps the value to its range, so callers may pass a point above the top or past the
  // end.
  verticalScrollBar()->setValue(static_cast<int>(std::lround(contentPoint.y)));
  // Needed because a bar already at that value sends no scroll, and the visible views would not be
  // laid out.
  layoutVisibleViews();
}

// --- selection ---

void CollectionView::applySelectionToVisibleItems() {
  for (auto& [ip, item] : visibleItems_) item->setSelected(selection_.count(ip) > 0);
}

void CollectionView::notifySelectionObservers() {
  // A copy: an observer may add or remove observers while it is called.
  const auto observers = selectionObservers_;
  for (const auto& [token, observer] : observers) {
    // Skips an observer that an earlier one removed during this round; one added during the round
    // waits for the next change.
    const bool stillThere = std::any_of(selectionObservers_.begin(), selectionObservers_.end(),
                                        [t = token](const auto& o) { return o.first == t; });
    if (stillThere) observer(selection_);
  }
}

int CollectionView::addSelectionObserver(std::function<void(const std::set<IndexPath>&)> observer) {
  const int token = nextObserverToken_++;
  selectionObservers_.emplace_back(token, std::move(observer));
  return token;
}

void CollectionView::removeSelectionObserver(int token) {
  std::erase_if(selectionObservers_, [token](const auto& o) { return o.first == token; });
}

// The programmatic way in: paths that do not exist are dropped, and the delegate is neither asked
// nor told. It does not consult selectable_ or the rules on multiple and empty selection. An
// unchanged selection notifies nobody.
void CollectionView::setSelectionIndexPaths(const std::set<IndexPath>& indexPaths) {
  std::set<IndexPath> valid;
  for (const IndexPath& p : indexPaths) {
    if (p.item >= 0 && p.item < numberOfItemsInSection(p.section)) valid.insert(p);
  }
  if (valid == selection_) return;
  selection_ = std::move(valid);
  applySelectionToVisibleItems();
  notifySelectionObservers();
}

// Adds to the selection, then scrolls to the lowest of the given paths.
void CollectionView::selectItems(const std::set<IndexPath>& indexPaths, CollectionScrollPosition position) {
  std::set<IndexPath> next = selection_;
  next.insert(indexPaths.begin(), indexPaths.end());
  setSelectionIndexPaths(next);
  if (!indexPaths.empty()) scrollToItem(*indexPaths.begin(), position);
}

void CollectionView::deselectItems(const std::set<IndexPath>& indexPaths) {
  std::set<IndexPath> next = selection_;
  for (const IndexPath& p : indexPaths) next.erase(p);
  setSelectionIndexPaths(next);
}

void CollectionView::deselectAll() { setSelectionIndexPaths({}); }

void CollectionView::selectAll() {
  if (!selectable_ || !allowsMultipleSelection_) return;
  std::set<IndexPath> all;
  for (int s = 0; s < numberOfSections(); ++s) {
    for (int i = 0; i < counts_[s]; ++i) all.insert({s, i});
  }
  // Goes the user's way, so the delegate can refuse items.
  userChangeSelection(all, {});
}

// The path for changes made by the user. Callers pass selection_ itself as remove, so both
// difference sets are worked out before selection_ changes, and remove is not read after that.
void CollectionView::userChangeSelection(const std::set<IndexPath>& add, const std::set<IndexPath>& remove) {
  if (!selectable_) return;
  std::set<IndexPath> toRemove;
  for (const IndexPath& p : remove) {
    // A path in both sets stays selected, which lets a caller say "just these" by removing the
    // whole selection. With items 1 and 2 selected, add {2} and remove {1, 2} takes out item 1
    // alone.
    if (selection_.count(p) && !add.count(p)) toRemove.insert(p);
  }
  std::set<IndexPath> toAdd;
  for (const IndexPath& p : add) {
    if (!selection_.count(p) && p.item >= 0 && p.item < numberOfItemsInSection(p.section)) toAdd.insert(p);
  }
  if (delegate_ && !toRemove.empty()) toRemove = delegate_->shouldDeselectItems(*this, toRemove);
  if (delegate_ && !toAdd.empty()) {
    toAdd = delegate_->shouldSelectItems(*this, toAdd);
    // A click on an item that may not be selected leaves the selection as it was.
    if (toAdd.empty() && std::none_of(add.begin(), add.end(), [&](const IndexPath& p) { return selection_.count(p); })) {
      return;
    }
  }
  // When an empty selection is not allowed, a change that would remove the last items and add none
  // keeps them all.
  if (!allowsEmptySelection_ && toAdd.empty() && toRemove.size() == selection_.size()) toRemove.clear();
  if (toAdd.empty() && toRemove.empty()) return;
  for (const IndexPath& p : toRemove) selection_.erase(p);
  selection_.insert(toAdd.begin(), toAdd.end());
  applySelectionToVisibleItems();
  // The order is fixed: widgets first, then observers, the didUserChangeSelection() hook, and the
  // delegate's deselect before its select.
  notifySelectionObservers();
  didUserChangeSelection(toAdd, toRemove);
  if (delegate_ && !toRemove.empty()) delegate_->didDeselectItems(*this, toRemove);
  if (delegate_ && !toAdd.empty()) delegate_->didSelectItems(*this, toAdd);
}

// --- events ---

void CollectionView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // Frames depend on the width. A change of height alone moves just the scroll range, which spares
  // preparing the whole layout.
  if (viewport()->width() != laidOutWidth_) {
    prepareLayout();
  } else {
    updateScrollRange();
  }
  layoutVisibleViews();
}

void CollectionView::scrollContentsBy(int, int) {
  // The slides aim at places on screen; a scroll ends them where the layout puts the items now.
  stopAnimations();
  // The base class is not called and the children are not shifted by Qt; this pass gives them new
  // positions from the bar's value.
  layoutVisibleViews();
}

void CollectionView::setBackgroundColor(const QColor& color) {
  QPalette pal = viewport()->palette();
  pal.setColor(QPalette::Base, color);
  viewport()->setPalette(pal);
  viewport()->update();
}

void CollectionView::paintEvent(QPaintEvent*) {
  // Views made while the viewport's updates were off took that state from it. When the viewport paints again its
  // updates are back on, but Qt does not always hand that back to children made meanwhile (seen in the slide-show
  // editor, whose style panel showed one cover of five): they would never paint. Give it back here.
  if (std::exchange(childUpdatesToResync_, false)) {
    for (QObject* child : viewport()->children()) {
      auto* w = qobject_cast<QWidget*>(child);
      // WA_ForceUpdatesDisabled marks a widget whose own updates were switched off on purpose, and
      // such a widget is left alone.
      if (w && !w->isWindow() && !w->updatesEnabled() && !w->testAttribute(Qt::WA_ForceUpdatesDisabled)) {
        w->setUpdatesEnabled(true);
      }
    }
  }
  // QAbstractScrollArea passes the viewport's paint events here, so the painter must open on the
  // viewport. Items are child widgets and paint themselves on top.
  QPainter p(viewport());
  p.fillRect(viewport()->rect(), viewport()->palette().color(QPalette::Base));
}

// Settles what a press means at once, except on an item that is already selected: that waits until
// mouseMoveEvent() or mouseReleaseEvent() shows whether it was a drag or a click.
void CollectionView::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  const auto ip = indexPathForItemAt(event->position().toPoint());
  pressPos_ = event->position().toPoint();
  pressed_ = ip;
  deferredClickSelect_ = false;
  if (event->button() == Qt::RightButton) {
    if (ip) showMenuForItem(*ip, event->globalPosition().toPoint());
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  const bool toggle = event->modifiers() & Qt::ControlModifier;
  const bool range = event->modifiers() & Qt::ShiftModifier;
  if (!ip) {
    if (!toggle && !range && allowsEmptySelection_) userChangeSelection({}, selection_);
    if (allowsMultipleSelection_ && selectable_) {
      // Kept in content coordinates, so the band's corner stays with the content when the view
      // scrolls under the pointer.
      rubberOrigin_ = contentPoint(pressPos_);
      // Taken after the clearing above. A plain drag starts from what is left, while one with Ctrl
      // or Shift adds to the present selection.
      rubberBase_ = selection_;
    }
    return;
  }
  if (toggle && allowsMultipleSelection_) {
    if (selection_.count(*ip)) userChangeSelection({}, {*ip});
    else userChangeSelection({*ip}, {});
    anchor_ = *ip;
  } else if (range && allowsMultipleSelection_ && anchor_) {
    // Covers everything between anchor and click in path order. From {0, 3} to {1, 2}, with 5
    // items in section 0, it holds {0, 3}, {0, 4}, {1, 0}, {1, 1} and {1, 2}. The anchor does not
    // move, so a further Shift click spans from the same item.
    std::set<IndexPath> span;
    IndexPath a = std::min(*anchor_, *ip), b = std::max(*anchor_, *ip);
    for (int s = a.section; s <= b.section; ++s) {
      const int first = s == a.section ? a.item : 0;
      const int last = s == b.section ? b.item : numberOfItemsInSection(s) - 1;
      for (int i = first; i <= last; ++i) span.insert({s, i});
    }
    userChangeSelection(span, selection_);
  } else if (selection_.count(*ip)) {
    deferredClickSelect_ = true;  // may start a drag of the whole selection
    anchor_ = *ip;
  } else {
    userChangeSelection({*ip}, selection_);
    anchor_ = *ip;
  }
}

// Called for mouse moves and by the auto-scroller, whose scrolling changes the band while the
// pointer rests. Does nothing unless a press on empty space has set the origin.
void CollectionView::extendRubberBand(QPoint viewportPoint) {
  if (!rubberOrigin_ || !layout_) return;
  const LayoutPoint now = contentPoint(viewportPoint);
  const LayoutRect band{std::min(now.x, rubberOrigin_->x), std::min(now.y, rubberOrigin_->y),
                        std::max(1.0, std::abs(now.x - rubberOrigin_->x)),
                        std::max(1.0, std::abs(now.y - rubberOrigin_->y))};
  // Built from the base on each step, not from the last result, so items are let go again when the
  // band shrinks.
  std::set<IndexPath> wanted = rubberBase_;
  for (const LayoutAttributes& a : layout_->attributesInRect(band)) {
    if (a.isItem()) wanted.insert(a.indexPath);
  }
  std::set<IndexPath> leaving;
  for (const IndexPath& p : selection_) {
    if (!wanted.count(p)) leaving.insert(p);
  }
  userChangeSelection(wanted, leaving);
  if (!rubberBand_) rubberBand_ = new QRubberBand(QRubberBand::Rectangle, viewport());
  rubberBand_->setGeometry(toQRect(band, verticalScrollBar()->value()));
  rubberBand_->show();
}

void CollectionView::mouseMoveEvent(QMouseEvent* event) {
  if ((event->buttons() & Qt::LeftButton) && rubberOrigin_ && layout_) {
    extendRubberBand(event->position().toPoint());
    autoScroll_->pointerAt(event->position().toPoint());
    return;
  }
  if (!(event->buttons() & Qt::LeftButton) || !pressed_) return;
  // Below the platform's drag distance the movement still counts as part of a click.
  if ((event->position().toPoint() - pressPos_).manhattanLength() < QApplication::startDragDistance()) return;
  const IndexPath under = *pressed_;
  // Cleared before startDrag(), which blocks until the drag ends; a release arriving afterwards
  // must not reduce the selection to one item.
  pressed_.reset();
  deferredClickSelect_ = false;
  startDrag(under);
}

void CollectionView::mouseReleaseEvent(QMouseEvent*) {
  autoScroll_->stop();
  rubberOrigin_.reset();
  rubberBase_.clear();
  if (rubberBand_) rubberBand_->hide();
  // The press was on a selected item and no drag followed, so that item alone stays: with 1, 2 and
  // 3 selected, a click on 2 leaves 2.
  if (deferredClickSelect_ && pressed_) userChangeSelection({*pressed_}, selection_);
  deferredClickSelect_ = false;
  pressed_.reset();
}

void CollectionView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (auto ip = indexPathForItemAt(event->position().toPoint()); ip && delegate_) {
    delegate_->didDoubleClickItem(*this, *ip);
  }
}

void CollectionView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::SelectAll) && allowsMultipleSelection_) {
    selectAll();
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

// An item outside the selection replaces it, while one inside leaves it whole, so the menu can act
// on all selected items. Returns null for a path that does not exist or when the delegate gives no
// menu.
QMenu* CollectionView::showMenuForItem(IndexPath indexPath, QPoint globalPos) {
  if (indexPath.item < 0 || indexPath.item >= numberOfItemsInSection(indexPath.section)) return nullptr;
  if (!selection_.count(indexPath)) userChangeSelection({indexPath}, selection_);
  QMenu* menu = delegate_ ? delegate_->menuForItem(*this, indexPath) : nullptr;
  if (!menu) return nullptr;
  willShowItemMenu(*menu);
  // popup() returns at once, so the caller gets a menu that is still open.
  menu->popup(globalPos);
  return menu;
}

void CollectionView::willShowItemMenu(QMenu&) {}

// --- drag and drop ---

void CollectionView::setDraggingSourceOperationMask(unsigned mask, bool local) {
  (local ? localDragMask_ : otherDragMask_) = mask;
}

// An empty list turns drops off again. The types also decide in handleDrag() whether a drag is
// considered at all.
void CollectionView::registerForDraggedTypes(const std::vector<std::string>& mimeTypes) {
  draggedTypes_ = mimeTypes;
  setAcceptDrops(!draggedTypes_.empty());
  viewport()->setAcceptDrops(!draggedTypes_.empty());
}

QMimeData* CollectionView::dragMimeData(const std::set<IndexPath>& indexPaths) {
  if (!delegate_) return nullptr;
  std::vector<PasteboardItem> items;
  for (const IndexPath& p : indexPaths) {
    // Items for which the delegate gives nothing are left out of the drag.
    if (auto item = delegate_->pasteboardItem(*this, p)) items.push_back(std::move(*item));
  }
  return makeDragMimeData(items);
}

QPixmap CollectionView::dragSnapshot(const std::set<IndexPath>& indexPaths, IndexPath under) const {
  CollectionViewItem* item = itemAtIndexPath(under);
  // The item under the pointer may have no widget now; then the first dragged one stands in, and
  // failing that a plain square of 48 by 48.
  if (!item && !indexPaths.empty()) item = itemAtIndexPath(*indexPaths.begin());
  QPixmap pixmap = item ? item->grab() : QPixmap(48, 48);
  if (!item) pixmap.fill(palette().color(QPalette::Mid));
  if (indexPaths.size() > 1) {
    // A badge with the number of dragged items in the top right corner.
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QString text = QString::number(indexPaths.size());
    QFont font = p.font();
    font.setBold(true);
    p.setFont(font);
    // Widens with the number but stays at least 20, the badge's height: text 8 wide gives 20, text
    // 16 wide gives 26.
    const int w = std::max(20, p.fontMetrics().horizontalAdvance(text) + 10);
    const QRect badge(pixmap.width() - w - 2, 2, w, 20);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 50, 50));
    p.drawRoundedRect(badge, 10, 10);
    p.setPen(Qt::white);
    p.drawText(badge, Qt::AlignCenter, text);
  }
  return pixmap;
}

void CollectionView::startDrag(IndexPath under) {
  if (!delegate_) return;
  std::set<IndexPath> dragged = selection_;
  // An item that did not end up selected, because the delegate refused it for instance, is dragged
  // alone and the selection stays behind.
  if (!dragged.count(under)) dragged = {under};
  if (!delegate_->canDragItems(*this, dragged)) return;
  QMimeData* data = dragMimeData(dragged);
  if (!data) return;
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  const QPixmap snapshot = dragSnapshot(dragged, under);
  drag->setPixmap(snapshot);
  const QRect frame = viewportRectForItem(under);
  // Holds the picture at the point where the item was pressed. If the layout has no frame for the
  // item, the picture is centred on the pointer.
  drag->setHotSpot(frame.isEmpty() ? QPoint(snapshot.width() / 2, snapshot.height() / 2) : pressPos_ - frame.topLeft());
  // Blocks in a nested event loop until the drop or a cancel, so the delegate hears of the end
  // after the whole drag. exec() takes one set of actions, so the masks for local and other
  // targets are joined.
  const Qt::DropAction done = drag->exec(dragOperationsToQt(localDragMask_ | otherDragMask_), Qt::CopyAction);
  delegate_->draggingSessionEnded(*this, dragOperationsFromQt(done));
}

// The path is remembered even when its item has no widget; the outline is moved just on widgets
// that are shown.
void CollectionView::setDropTargetItem(std::optional<IndexPath> indexPath) {
  if (dropTargetItem_ == indexPath) return;
  if (dropTargetItem_) {
    if (CollectionViewItem* item = itemAtIndexPath(*dropTargetItem_)) item->setDropTarget(false);
  }
  dropTargetItem_ = indexPath;
  if (dropTargetItem_) {
    if (CollectionViewItem* item = itemAtIndexPath(*dropTargetItem_)) item->setDropTarget(true);
  }
}

// Clears both kinds of drop mark, the outlined item and the gap view. The member is emptied before
// the delegate is called, and the view is hidden here because no layout pass need follow to do it.
void CollectionView::hideGapIndicator() {
  setDropTargetItem(std::nullopt);
  if (!gapIndicator_) return;
  CollectionReusableView* view = gapIndicator_;
  gapIndicator_ = nullptr;
  view->hide();
  if (delegate_) {
    delegate_->didEndDisplayingSupplementaryView(*this, *view, kCollectionElementKindInterItemGapIndicator,
                                                 view->indexPath());
  }
  recycle(view);
}

// Shared by enter, move and drop. Returns whether the drag is accepted at this point, and takes
// the marks away when it is not. A drop asks the delegate to validate again before accepting.
bool CollectionView::handleDrag(QDropEvent* event, bool drop) {
  const QPoint pos = event->position().toPoint();
  bool typed = false;
  for (const std::string& type : draggedTypes_) {
    if (event->mimeData()->hasFormat(QString::fromStdString(type))) typed = true;
  }
  if (!typed || !delegate_ || !layout_) {
    hideGapIndicator();
    return false;
  }
  const DropInfo info = dropInfoFromEvent(*event, contentPoint(pos));
  auto target = layout_->dropTarget(info.location, true);
  // Away from any target the drop goes to the end of the last section: with 2 sections and 5 items
  // in the last, before {1, 5}. Without sections it is {0, 0}.
  IndexPath ip = target ? target->first : IndexPath{numberOfSections() > 0 ? numberOfSections() - 1 : 0, 0};
  CollectionDropPosition position = target ? target->second : CollectionDropPosition::Before;
  if (!target && numberOfSections() > 0) ip.item = numberOfItemsInSection(ip.section);
  const unsigned op = settleDropOperation(delegate_->validateDrop(*this, info, ip, position), info.sourceOperationMask);
  if (op == kDragOperationNone) {
    hideGapIndicator();
    return false;
  }
  if (drop) {
    // The marks go first, so that a delegate which reloads or runs a batch in acceptDrop() finds
    // none left on old paths.
    hideGapIndicator();
    const bool taken = delegate_->acceptDrop(*this, info, ip, position);
    if (taken) event->setDropAction(dropActionForOperation(op));
    return taken;
  }
  event->setDropAction(dropActionForOperation(op));
  // The gap indicator between items while the drop would land before one.
  if (position == CollectionDropPosition::Before && dataSource_) {
    setDropTargetItem(std::nullopt);
    // While the pointer stays over the same gap the view is kept, not recycled and requested again
    // for each move.
    if (!gapIndicator_ || gapIndicator_->indexPath() != ip) {
      hideGapIndicator();
      // Without a bar from the layout or a view from the data source no mark is shown, but the
      // drop is still accepted.
      if (auto bar = layout_->gapIndicator(ip)) {
        if (CollectionReusableView* view =
                dataSource_->supplementaryView(*this, kCollectionElementKindInterItemGapIndicator, ip)) {
          view->indexPath_ = ip;
          view->setGeometry(toQRect(bar->frame, verticalScrollBar()->value()));
          gapIndicator_ = view;
          if (delegate_) delegate_->willDisplaySupplementaryView(*this, *view, kCollectionElementKindInterItemGapIndicator, ip);
          view->show();
          // Items are siblings under the same viewport, and those made later would otherwise cover
          // the bar.
          view->raise();
        }
      }
    }
  } else {
    hideGapIndicator();
    setDropTargetItem(ip);
  }
  return true;
}

void CollectionView::dragEnterEvent(QDragEnterEvent* event) {
  if (handleDrag(event, false)) event->accept();
  else {
    // Keep receiving moves: a refused spot may sit next to an accepted one.
    bool typed = false;
    for (const std::string& type : draggedTypes_) typed |= event->mimeData()->hasFormat(QString::fromStdString(type));
    if (typed) event->accept();
    else event->ignore();
  }
}

void CollectionView::dragMoveEvent(QDragMoveEvent* event) {
  // Comes before the check, so the view scrolls near an edge even where a drop is refused.
  autoScroll_->pointerAt(event->position().toPoint());
  if (handleDrag(event, false)) event->accept();
  else event->ignore();
}

// Scrolling and marks must end here, since a drag that leaves sends no drop event to do it.
void CollectionView::dragLeaveEvent(QDragLeaveEvent*) {
  autoScroll_->stop();
  hideGapIndicator();
  if (delegate_) delegate_->draggingExited(*this);
}

void CollectionView::dropEvent(QDropEvent* event) {
  autoScroll_->stop();
  if (handleDrag(event, true)) event->accept();
  else event->ignore();
}

}  // namespace platform
