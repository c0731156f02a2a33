/*
 * Shows a tree as a flat, scrolling list of rows and gives widgets only to the rows in sight.
 * rows_ holds the expanded tree depth first; expanding, collapsing and reloading splice it, adjust
 * or clear the selected row numbers, and then call rowsChanged(), which rebuilds rowTops_ and the
 * scroll range and ends in layoutCells(). That pass, which scrolling also triggers, moves widgets
 * between cells_, keyed by item, and the pools they are reused from. Two orders matter: a row's
 * widgets are recycled while the row is still in rows_, and rowTops_ must match rows_ before any
 * geometry is asked for.
 */
#include "platform/ui/OutlineView.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <utility>

namespace platform {

namespace {
// The offsets from the centre are fixed, so the triangle keeps its size whatever the row height or
// indentation; it points down when expanded and right when closed.
void paintTriangle(QPainter& p, const QRectF& f, bool expanded, const QColor& colour) {
  const QPointF c = f.center();
  QPainterPath path;
  if (expanded) {
    path.moveTo(c.x() - 4, c.y() - 2);
    path.lineTo(c.x() + 4, c.y() - 2);
    path.lineTo(c.x(), c.y() + 3);
  } else {
    path.moveTo(c.x() - 2, c.y() - 4);
    path.lineTo(c.x() + 3, c.y());
    path.lineTo(c.x() - 2, c.y() + 4);
  }
  path.closeSubpath();
  p.setRenderHint(QPainter::Antialiasing);
  p.fillPath(path, colour);
}
}  // namespace

// The triangle of an expandable row, above its row view. Clicks go on to the outline (it toggles the row).
class OutlineView::Disclosure final : public QWidget {
 public:
  explicit Disclosure(OutlineView& outline) : QWidget(outline.viewport()), outline_(outline) {}
  bool expanded = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // Read from the outline at each paint, so existing and pooled triangles pick up new images
    // without being told.
    const QPixmap& image = expanded ? outline_.disclosureOpen_ : outline_.disclosureClosed_;
    if (!image.isNull()) {
      // The size in logical pixels, so a high-density pixmap is centred by the room it takes on
      // screen rather than by its raw pixel count.
      const QSize size = image.deviceIndependentSize().toSize();
      p.drawPixmap(QRect(QPoint(0, 0), size).translated(rect().center() - QRect(QPoint(0, 0), size).center()), image);
    } else {
      paintTriangle(p, rect(), expanded, palette().color(QPalette::Text));
    }
  }

 private:
  OutlineView& outline_;
};

void OutlineRowView::setSelected(bool selected) {
  // layoutCells() calls this for every visible row on every scroll step; without the early return
  // each of them would repaint.
  if (selected_ == selected) return;
  selected_ = selected;
  update();
}

void OutlineRowView::paintEvent(QPaintEvent*) {
  // An unselected row paints nothing here, which leaves the outline's own background showing
  // through.
  if (selected_) QPainter(this).fillRect(rect(), palette().color(QPalette::Highlight));
}

OutlineView::OutlineView(QWidget* parent) : QAbstractScrollArea(parent) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::StrongFocus);
  verticalScrollBar()->setSingleStep(20);
  // rowTops_ has one entry more than there are rows, so it is never empty; rowAt() reads its last
  // entry even before the first reload.
  rowTops_ = {0};
}

OutlineView::~OutlineView() = default;

void OutlineView::setColumns(std::vector<Column> columns, int outlineColumn) {
  // The cell lists are as long as the old column list, and layoutCells() fills only rows without
  // cells, so the shown rows must give theirs up before the columns change.
  clearCells();
  // At least one column always remains. The clamp below needs that for its upper bound, and
  // layoutCells() needs it because it takes an empty cell list to mean a row not yet filled.
  columns_ = columns.empty() ? std::vector<Column>{Column{}} : std::move(columns);
  outlineColumn_ = std::clamp(outlineColumn, 0, static_cast<int>(columns_.size()) - 1);
  layoutCells();
}

void OutlineView::registerView(const std::string& identifier, CellFactory factory) {
  factories_[identifier] = std::move(factory);
}

// Takes the view pooled last, or asks the factory. A pooled view comes back hidden and at its old
// geometry; layoutCells() places and shows it once the data source hands it over.
OutlineCellView* OutlineView::makeView(const std::string& identifier) {
  auto& pool = pools_[identifier];
  if (!pool.empty()) {
    OutlineCellView* view = pool.back();
    pool.pop_back();
    return view;
  }
  auto f = factories_.find(identifier);
  if (f == factories_.end()) return nullptr;
  OutlineCellView* view = f->second();
  if (!view) return nullptr;
  // The viewport becomes the Qt parent and so deletes the view in the end, whether it is shown or
  // pooled at that time.
  view->setParent(viewport());
  // Names the pool that recycle() will return this view to.
  view->identifier_ = identifier;
  return view;
}

// Builds the rows below parent depth first, each item directly followed by its subtree. Only items
// in reExpand are descended into, so an empty set yields just the direct children.
std::vector<OutlineView::Row> OutlineView::childRows(OutlineItem parent, int level,
                                                     const std::set<OutlineItem>& reExpand) {
  std::vector<Row> out;
  if (!dataSource_) return out;
  const int n = dataSource_->numberOfChildren(*this, parent);
  for (int i = 0; i < n; ++i) {
    OutlineItem item = dataSource_->child(*this, i, parent);
    Row row{item, level, false};
    // Expandability is asked again because an item may have lost its children since it was
    // expanded. The delegate's shouldExpandItem() is not asked for these.
    const bool again = reExpand.count(item) && dataSource_->isItemExpandable(*this, item);
    row.expanded = again;
    out.push_back(row);
    if (again) {
      auto children = childRows(item, level + 1, reExpand);
      out.insert(out.end(), children.begin(), children.end());
    }
  }
  return out;
}

void OutlineView::reloadData() {
  // Remembered by handle and collected before rows_ is replaced; an item that does not come back
  // simply matches nothing in childRows().
  std::set<OutlineItem> expanded;
  for (const Row& r : rows_) {
    if (r.expanded) expanded.insert(r.item);
  }
  // Done while the old rows are still in place, so that didRemoveRowView() is told the row numbers
  // the views had.
  clearCells();
  const bool hadSelection = !selectedRows_.empty();
  selectedRows_.clear();
  // The target holds an item handle, which the reload may retire.
  dropTarget_.reset();
  rows_ = childRows(nullptr, 0, expanded);
  rowsChanged();
  if (hadSelection && delegate_) delegate_->selectionDidChange(*this);
}

// Does nothing for a hidden or collapsed item, since a later expansion asks for the children
// anyway. The item's own row keeps its cells; only the rows below it are remade.
void OutlineView::reloadItem(OutlineItem item) {
  const int r = rowForItem(item);
  if (r < 0 || !rows_[r].expanded) return;
  int end = r + 1;
  std::set<OutlineItem> expanded;
  // The descendants are the run of deeper rows right after r. With levels 0, 1, 2, 1, 0 and r = 0,
  // the loop stops at end = 4.
  while (end < numberOfRows() && rows_[end].level > rows_[r].level) {
    if (rows_[end].expanded) expanded.insert(rows_[end].item);
    recycleRow(end);
    ++end;
  }
  rows_.erase(rows_.begin() + r + 1, rows_.begin() + end);
  auto children = childRows(item, rows_[r].level + 1, expanded);
  rows_.insert(rows_.begin() + r + 1, children.begin(), children.end());
  selectedRows_.clear();
  rowsChanged();
}

OutlineItem OutlineView::itemAtRow(int row) const {
  return row >= 0 && row < numberOfRows() ? rows_[row].item : nullptr;
}

// A linear search that returns the first match. Widgets are keyed by item as well, so one handle
// must not stand in two rows at once.
int OutlineView::rowForItem(OutlineItem item) const {
  for (int r = 0; r < numberOfRows(); ++r) {
    if (rows_[r].item == item) return r;
  }
  return -1;
}

int OutlineView::levelForRow(int row) const { return row >= 0 && row < numberOfRows() ? rows_[row].level : -1; }

// The parent is the nearest earlier row with a smaller level. Null means either a top-level item
// or one that is not shown, so check rowForItem() where the difference matters.
OutlineItem OutlineView::parentForItem(OutlineItem item) const {
  const int r = rowForItem(item);
  if (r < 0) return nullptr;
  for (int p = r - 1; p >= 0; --p) {
    if (rows_[p].level < rows_[r].level) return rows_[p].item;
  }
  return nullptr;
}

bool OutlineView::isItemExpanded(OutlineItem item) const {
  const int r = rowForItem(item);
  return r >= 0 && rows_[r].expanded;
}

// For a row that is already open the first part is skipped, but expandChildren still opens its
// subtree. Refusal by the data source or the delegate ends the call, children included.
void OutlineView::expandItem(OutlineItem item, bool expandChildren) {
  const int r = rowForItem(item);
  if (r < 0 || !dataSource_) return;
  if (!rows_[r].expanded) {
    if (!dataSource_->isItemExpandable(*this, item)) return;
    if (delegate_ && !delegate_->shouldExpandItem(*this, item)) return;
    auto children = childRows(item, rows_[r].level + 1, {});
    rows_[r].expanded = true;
    rows_.insert(rows_.begin() + r + 1, children.begin(), children.end());
    // Selection is kept by row number, so rows below the insertion must shift. Expanding row 2
    // with three children turns a selected 5 into 8, while 2 stays.
    std::set<int> moved;
    for (int s : selectedRows_) moved.insert(s > r ? s + static_cast<int>(children.size()) : s);
    selectedRows_ = std::move(moved);
    rowsChanged();
    if (delegate_) delegate_->itemDidExpand(*this, item);
  }
  if (expandChildren) {
    // Collected as items before recursing, because each expansion inserts rows and would make
    // stored row numbers stale. Leaves return at the isItemExpandable() test.
    std::vector<OutlineItem> children;
    for (int c = r + 1; c < numberOfRows() && rows_[c].level > rows_[r].level; ++c) {
      if (rows_[c].level == rows_[r].level + 1) children.push_back(rows_[c].item);
    }
    for (OutlineItem c : children) expandItem(c, true);
  }
}

// The expansion state of the descendants goes with their rows: expanding the item again shows its
// children closed.
void OutlineView::collapseItem(OutlineItem item) {
  const int r = rowForItem(item);
  if (r < 0 || !rows_[r].expanded) return;
  int end = r + 1;
  while (end < numberOfRows() && rows_[end].level > rows_[r].level) recycleRow(end++);
  const int removed = end - r - 1;
  rows_.erase(rows_.begin() + r + 1, rows_.begin() + end);
  rows_[r].expanded = false;
  // Selected descendants are dropped and later rows move up. Collapsing row 1 with descendants 2
  // and 3 gives end = 4 and removed = 2, so a selected 3 is lost and a selected 5 becomes 3.
  std::set<int> kept;
  bool lost = false;
  for (int s : selectedRows_) {
    if (s > r && s < end) lost = true;
    else kept.insert(s >= end ? s - removed : s);
  }
  selectedRows_ = std::move(kept);
  rowsChanged();
  if (delegate_) delegate_->itemDidCollapse(*this, item);
  // Reported only when a selected row vanished; a mere change of row numbers is not announced.
  if (lost && delegate_) delegate_->selectionDidChange(*this);
}

// Must follow every change to rows_. It also runs on resizing, which changes the page step, the
// range and the column widths, and it asks the delegate for every row's height, visible or not.
void OutlineView::rowsChanged() {
  rowTops_.assign(rows_.size() + 1, 0);
  double y = 0;
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    rowTops_[r] = y;
    y += delegate_ ? delegate_->heightOfRow(*this, rows_[r].item, rowHeight_) : rowHeight_;
  }
  rowTops_.back() = y;
  const int h = viewport()->height();
  verticalScrollBar()->setPageStep(std::max(1, h));
  // A smaller range can clamp the value, and Qt then calls scrollContentsBy() and with it
  // layoutCells() at once, so rowTops_ has to be complete by now. The explicit call below covers
  // the case where the value stays.
  verticalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::ceil(y)) - h));
  layoutCells();
  viewport()->update();
}

// Both edges are rounded from the running total rather than the height on its own, so neighbouring
// rows meet without gaps. Rows of 20.5 have tops 0, 20.5 and 41, which gives heights of 21 and 20.
QRect OutlineView::rectOfRow(int row) const {
  if (row < 0 || row >= numberOfRows()) return {};
  const int top = static_cast<int>(std::lround(rowTops_[row])) - verticalScrollBar()->value();
  const int bottom = static_cast<int>(std::lround(rowTops_[row + 1])) - verticalScrollBar()->value();
  return {0, top, viewport()->width(), bottom - top};
}

int OutlineView::rowAt(QPoint p) const {
  const double y = p.y() + verticalScrollBar()->value();
  if (y < 0 || y >= rowTops_.back()) return -1;
  // Finds the first top beyond y; the row before it contains y. With tops 0, 20, 40, 60, y = 20
  // lands on 40 at index 2 and so gives row 1: a top edge belongs to its own row.
  auto it = std::upper_bound(rowTops_.begin(), rowTops_.end(), y);
  return static_cast<int>(it - rowTops_.begin()) - 1;
}

namespace {
// Each column's x and width across the view; zero-width columns share what the others leave.
std::vector<std::pair<int, int>> columnSpans(const std::vector<OutlineView::Column>& columns, int totalWidth) {
  int fixed = 0, flexible = 0;
  for (const auto& c : columns) {
    if (c.width > 0) fixed += c.width;
    else ++flexible;
  }
  // A 300 wide view with widths 100, 0, 0 gives each flexible column 100. When the fixed widths
  // already fill the view the share is 0, and a remainder from the division stays unused at the
  // right.
  const int share = flexible ? std::max(0, totalWidth - fixed) / flexible : 0;
  std::vector<std::pair<int, int>> spans;
  int x = 0;
  for (const auto& c : columns) {
    const int w = c.width > 0 ? c.width : share;
    spans.emplace_back(x, w);
    x += w;
  }
  return spans;
}
}  // namespace

// A square-off of one indentation step at the row's level: level 2 with a step of 16 starts 32
// into the column. Painting and click testing both use this frame, so an override moves them
// together.
QRect OutlineView::frameOfOutlineCellAtRow(int row) const {
  const QRect r = rectOfRow(row);
  if (r.isEmpty()) return {};
  const auto spans = columnSpans(columns_, viewport()->width());
  const int x = spans[outlineColumn_].first + static_cast<int>(rows_[row].level * indentation_);
  return {x, r.y(), static_cast<int>(indentation_), r.height()};
}

QRect OutlineView::frameOfCellAtColumn(int column, int row) const {
  const QRect r = rectOfRow(row);
  if (r.isEmpty() || column < 0 || column >= static_cast<int>(columns_.size())) return {};
  const auto spans = columnSpans(columns_, viewport()->width());
  int x = spans[column].first;
  int w = spans[column].second;
  if (column == outlineColumn_) {
    // One step more than the level leaves room for the triangle, so cells of expandable and plain
    // rows at the same level line up.
    const int indent = static_cast<int>((rows_[row].level + 1) * indentation_);
    x += indent;
    w -= indent;
  }
  return {x, r.y(), std::max(0, w), r.height()};
}

OutlineCellView* OutlineView::viewAtColumn(int column, int row) const {
  if (row < 0 || row >= numberOfRows()) return nullptr;
  auto it = cells_.find(rows_[row].item);
  if (it == cells_.end() || column < 0 || column >= static_cast<int>(it->second.cells.size())) return nullptr;
  return it->second.cells[column];
}

OutlineRowView* OutlineView::rowViewAtRow(int row) const {
  if (row < 0 || row >= numberOfRows()) return nullptr;
  auto it = cells_.find(rows_[row].item);
  return it == cells_.end() ? nullptr : it->second.rowView;
}

int OutlineView::rowForView(const QWidget* view) const {
  // Climbs from the widget towards the viewport, so a child deep inside a cell finds its row.
  // Pooled views are not in cells_ and end in -1.
  for (const QWidget* w = view; w && w != viewport(); w = w->parentWidget()) {
    for (const auto& [item, widgets] : cells_) {
      const bool mine = w == widgets.rowView ||
                        std::find(widgets.cells.begin(), widgets.cells.end(), w) != widgets.cells.end();
      if (mine) return rowForItem(item);
    }
  }
  return -1;
}

void OutlineView::setDisclosureImages(const QPixmap& closed, const QPixmap& open) {
  disclosureClosed_ = closed;
  disclosureOpen_ = open;
  viewport()->update();
}

// Disclosure triangles are not counted.
int OutlineView::cellViewCount() const {
  int n = 0;
  for (const auto& [item, widgets] : cells_) {
    for (auto* c : widgets.cells) n += c ? 1 : 0;
    n += widgets.rowView ? 1 : 0;
  }
  for (const auto& [id, pool] : pools_) n += static_cast<int>(pool.size());
  return n;
}

// The delegate hears first, while the row view still has its content; prepareForReuse() clears it
// afterwards. The row passed is -1 when the item is no longer in rows_.
void OutlineView::recycle(RowWidgets& widgets, OutlineItem item) {
  if (widgets.rowView && delegate_) delegate_->didRemoveRowView(*this, *widgets.rowView, rowForItem(item));
  std::vector<OutlineCellView*> views = widgets.cells;
  views.push_back(widgets.rowView);
  for (OutlineCellView* c : views) {
    if (!c) continue;
    c->hide();
    c->prepareForReuse();
    pools_[c->identifier_].push_back(c);
  }
  if (widgets.disclosure) {
    widgets.disclosure->hide();
    disclosurePool_.push_back(widgets.disclosure);
  }
  // Leaves the cell list empty, the state layoutCells() reads as not yet filled. Erasing the entry
  // from cells_ is left to the caller.
  widgets = {};
}

void OutlineView::recycleRow(int row) {
  auto it = cells_.find(rows_[row].item);
  if (it == cells_.end()) return;
  recycle(it->second, it->first);
  cells_.erase(it);
}

void OutlineView::clearCells() {
  for (auto& [item, widgets] : cells_) recycle(widgets, item);
  cells_.clear();
}

void OutlineView::applySelectionToRowViews() {
  for (auto& [item, widgets] : cells_) {
    if (widgets.rowView) widgets.rowView->setSelected(selectedRows_.count(rowForItem(item)) > 0);
  }
}

int OutlineView::firstVisibleRow() const {
  const double top = verticalScrollBar()->value();
  // The last entry, the total height, is left out of the search so that the result is a real row.
  // With no rows the range is empty and the result is 0, which callers check against
  // numberOfRows().
  auto it = std::upper_bound(rowTops_.begin(), rowTops_.end() - 1, top);
  return std::max(0, static_cast<int>(it - rowTops_.begin()) - 1);
}

// Gives the visible rows their widgets and sends those of rows that scrolled out back to their pools.
void OutlineView::layoutCells() {
  if (!dataSource_) return;
  const double bottom = verticalScrollBar()->value() + viewport()->height();
  const int first = firstVisibleRow();
  std::set<OutlineItem> visible;
  for (int r = first; r < numberOfRows() && rowTops_[r] < bottom; ++r) visible.insert(rows_[r].item);
  // Rows that went out of sight give up their widgets before new rows ask for any, so the views
  // just freed can be reused in the same pass.
  for (auto it = cells_.begin(); it != cells_.end();) {
    if (visible.count(it->first)) {
      ++it;
      continue;
    }
    recycle(it->second, it->first);
    it = cells_.erase(it);
  }
  for (int r = first; r < numberOfRows() && rowTops_[r] < bottom; ++r) {
    RowWidgets& w = cells_[rows_[r].item];
    // Only a row without cells asks the data source for views; rows that stay visible are just
    // placed again.
    const bool fresh = w.cells.empty();
    if (fresh) {
      w.rowView = dataSource_->rowViewForItem(*this, rows_[r].item);
      w.cells.resize(columns_.size(), nullptr);
      for (std::size_t c = 0; c < columns_.size(); ++c) {
        w.cells[c] = dataSource_->viewForItem(*this, columns_[c].identifier, rows_[r].item);
      }
    }
    // Asked on every pass, fresh or not, so a row gains or loses its triangle when its
    // expandability changes.
    const bool expandable = dataSource_->isItemExpandable(*this, rows_[r].item);
    if (expandable && !w.disclosure) {
      if (!disclosurePool_.empty()) {
        w.disclosure = disclosurePool_.back();
        disclosurePool_.pop_back();
      } else {
        w.disclosure = new Disclosure(*this);
      }
    } else if (!expandable && w.disclosure) {
      w.disclosure->hide();
      disclosurePool_.push_back(std::exchange(w.disclosure, nullptr));
    }
    if (w.rowView) {
      w.rowView->setGeometry(rectOfRow(r));
      // Set on every pass, because a reused row view may still carry the selection of its previous
      // row.
      w.rowView->setSelected(selectedRows_.count(r) > 0);
      if (fresh) {
        // Stacking is row view at the bottom, cells over it, and the triangle raised last.
        w.rowView->lower();
        w.rowView->show();
        if (delegate_) delegate_->didAddRowView(*this, *w.rowView, r);
      }
    }
    for (std::size_t c = 0; c < w.cells.size(); ++c) {
      if (!w.cells[c]) continue;
      w.cells[c]->setGeometry(frameOfCellAtColumn(static_cast<int>(c), r));
      if (fresh) {
        w.cells[c]->raise();
        w.cells[c]->show();
      }
    }
    if (w.disclosure) {
      auto* d = static_cast<Disclosure*>(w.disclosure);
      if (d->expanded != rows_[r].expanded) {
        d->expanded = rows_[r].expanded;
        d->update();
      }
      d->setGeometry(frameOfOutlineCellAtRow(r));
      d->raise();
      d->show();
    }
  }
}

// Scrolls by the least amount. A row from 80 to 100 in a view 60 high at position 0 moves the
// position to 40; a row above the view is brought to the top edge instead.
void OutlineView::scrollRowToVisible(int row) {
  if (row < 0 || row >= numberOfRows()) return;
  const int top = verticalScrollBar()->value();
  const int h = viewport()->height();
  if (rowTops_[row] < top) verticalScrollBar()->setValue(static_cast<int>(rowTops_[row]));
  else if (rowTops_[row + 1] > top + h) verticalScrollBar()->setValue(static_cast<int>(std::ceil(rowTops_[row + 1])) - h);
  layoutCells();
}

void OutlineView::selectRowIndexes(const std::set<int>& rows, bool extend) {
  std::set<int> next = extend ? selectedRows_ : std::set<int>{};
  for (int r : rows) {
    if (r < 0 || r >= numberOfRows()) continue;
    if (delegate_ && !delegate_->shouldSelectItem(*this, rows_[r].item)) continue;
    // With single selection each accepted row replaces the one before, even when extending. The
    // set is ordered, so asking for 2 and 5 leaves 5 if the delegate allows both.
    if (!allowsMultipleSelection_) next.clear();
    next.insert(r);
  }
  // An unchanged selection causes no repaint and no selectionDidChange().
  if (next == selectedRows_) return;
  selectedRows_ = std::move(next);
  applySelectionToRowViews();
  viewport()->update();
  if (delegate_) delegate_->selectionDidChange(*this);
}

void OutlineView::deselectAll() {
  if (selectedRows_.empty()) return;
  selectedRows_.clear();
  applySelectionToRowViews();
  viewport()->update();
  if (delegate_) delegate_->selectionDidChange(*this);
}

void OutlineView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  rowsChanged();
}

// The deltas are not needed: layoutCells() places everything anew from the scroll bar's value.
void OutlineView::scrollContentsBy(int, int) {
  layoutCells();
  viewport()->update();
}

void OutlineView::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.fillRect(viewport()->rect(), viewport()->palette().color(QPalette::Base));
  for (int r = firstVisibleRow(); r < numberOfRows(); ++r) {
    const QRect rect = rectOfRow(r);
    if (rect.top() > viewport()->height()) break;
    // Only for rows without a row view, since a row view paints its own highlight.
    if (selectedRows_.count(r) && !rowViewAtRow(r)) p.fillRect(rect, palette().color(QPalette::Highlight));
    // A negative child index means a drop onto the row, which gets a frame. A drop between rows
    // draws nothing here.
    if (dropTarget_ && dropTarget_->second < 0 && dropTarget_->first == rows_[r].item) {
      p.setPen(QPen(palette().color(QPalette::Highlight), 2));
      p.setBrush(Qt::NoBrush);
      // The inset keeps the two pixel wide outline within the row.
      p.drawRect(rect.adjusted(1, 1, -2, -2));
    }
  }
}

void OutlineView::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  const QPoint pos = event->position().toPoint();
  const int row = rowAt(pos);
  if (event->button() == Qt::RightButton) {
    if (row < 0) return;
    // The row is selected before the delegate is told, so a context menu can work from the
    // selection.
    selectRowIndexes({row}, false);
    if (delegate_) delegate_->didRightClickRow(*this, row, event->globalPosition().toPoint());
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  if (row < 0) {
    if (allowsEmptySelection_) deselectAll();
    return;
  }
  // Tested before any selection, so a click on the triangle toggles the row without selecting it.
  // Alt opens the whole subtree.
  if (dataSource_ && dataSource_->isItemExpandable(*this, rows_[row].item) &&
      frameOfOutlineCellAtRow(row).contains(pos)) {
    if (rows_[row].expanded) collapseItem(rows_[row].item);
    else expandItem(rows_[row].item, event->modifiers() & Qt::AltModifier);
    return;
  }
  if ((event->modifiers() & Qt::ControlModifier) && allowsMultipleSelection_) {
    // Removing a row is done here because selectRowIndexes() with extend only adds. The last
    // selected row stays when an empty selection is not allowed.
    std::set<int> next = selectedRows_;
    if (next.count(row)) {
      if (next.size() > 1 || allowsEmptySelection_) {
        next.erase(row);
        selectedRows_ = next;
        applySelectionToRowViews();
        viewport()->update();
        if (delegate_) delegate_->selectionDidChange(*this);
      }
    } else {
      selectRowIndexes({row}, true);
    }
    return;
  }
  selectRowIndexes({row}, false);
}

void OutlineView::mouseDoubleClickEvent(QMouseEvent* event) {
  const int row = rowAt(event->position().toPoint());
  if (event->button() == Qt::LeftButton && row >= 0 && delegate_) delegate_->didDoubleClickRow(*this, row);
}

void OutlineView::keyPressEvent(QKeyEvent* event) {
  // The topmost selected row, or -1 for none. With -1, Down computes row 0 and selects the first
  // row, while Up, Left and Right do nothing.
  const int row = selectedRow();
  switch (event->key()) {
    case Qt::Key_Up:
      if (row > 0) {
        selectRowIndexes({row - 1}, false);
        scrollRowToVisible(row - 1);
      }
      return;
    case Qt::Key_Down:
      if (row + 1 < numberOfRows()) {
        selectRowIndexes({row + 1}, false);
        scrollRowToVisible(row + 1);
      }
      return;
    case Qt::Key_Left:
      if (row >= 0) collapseItem(rows_[row].item);
      return;
    case Qt::Key_Right:
      if (row >= 0) expandItem(rows_[row].item);
      return;
    default:
      QAbstractScrollArea::keyPressEvent(event);
  }
}

void OutlineView::registerForDraggedTypes(const std::vector<std::string>& mimeTypes) {
  draggedTypes_ = mimeTypes;
  setAcceptDrops(!draggedTypes_.empty());
  // The drag events of a scroll area arrive through its viewport, so that has to accept drops too.
  // An empty type list switches drops off again.
  viewport()->setAcceptDrops(!draggedTypes_.empty());
}

// Shared by hovering and dropping: works out the proposed parent and index and has the data source
// validate them. Hovering records the result in dropTarget_; a drop validates afresh and returns
// what acceptDrop() says.
bool OutlineView::handleDrag(QDropEvent* event, bool drop) {
  bool typed = false;
  for (const std::string& type : draggedTypes_) typed |= event->mimeData()->hasFormat(QString::fromStdString(type));
  // Cleared first, so each refusal below also removes the frame of the previous position.
  dropTarget_.reset();
  if (!typed || !dataSource_) {
    viewport()->update();
    return false;
  }
  const QPoint pos = event->position().toPoint();
  const DropInfo info =
      dropInfoFromEvent(*event, {static_cast<double>(pos.x()), static_cast<double>(pos.y() + verticalScrollBar()->value())});
  const int row = rowAt(pos);
  OutlineItem proposed = nullptr;
  int childIndex = -1;
  if (row < 0) {
    childIndex = dataSource_->numberOfChildren(*this, nullptr);
  } else {
    const QRect rect = rectOfRow(row);
    const int y = pos.y() - rect.top();
    // In a row 20 high, y below 5 means before it, 15 and more means after it, and the rest means
    // onto it. An expanded row has no after zone, because its first child comes next on screen.
    const bool upper = y < rect.height() / 4;
    const bool lower = y >= rect.height() - rect.height() / 4 && !rows_[row].expanded;
    if (upper || lower) {
      proposed = parentForItem(rows_[row].item);
      int index = 0;  // the row's place among its siblings
      // Walks up to the parent, counting rows of the same level and passing over their
      // descendants. With levels 0, 1, 2, 1 the last row has index 1, so its upper zone proposes 1
      // and its lower zone 2.
      for (int r = row - 1; r >= 0 && rows_[r].level >= rows_[row].level; --r) {
        if (rows_[r].level == rows_[row].level) ++index;
      }
      childIndex = upper ? index : index + 1;
    } else {
      proposed = rows_[row].item;
    }
  }
  const unsigned op =
      settleDropOperation(dataSource_->validateDrop(*this, info, proposed, childIndex), info.sourceOperationMask);
  if (op == kDragOperationNone) {
    viewport()->update();
    return false;
  }
  event->setDropAction(dropActionForOperation(op));
  if (drop) {
    viewport()->update();
    return dataSource_->acceptDrop(*this, info, proposed, childIndex);
  }
  dropTarget_ = std::make_pair(proposed, childIndex);
  viewport()->update();
  return true;
}

void OutlineView::dragEnterEvent(QDragEnterEvent* event) {
  // Checked apart from handleDrag(), whose false does not tell an unknown type from a position
  // that was refused.
  bool typed = false;
  for (const std::string& type : draggedTypes_) typed |= event->mimeData()->hasFormat(QString::fromStdString(type));
  const bool taken = handleDrag(event, false);
  // Kept to receive moves (the next row may take it), but without an action the pointer shows no-drop meanwhile.
  if (typed && !taken) event->setDropAction(Qt::IgnoreAction);
  if (typed) event->accept();
  else event->ignore();
}

void OutlineView::dragMoveEvent(QDragMoveEvent* event) {
  autoScroll_.pointerAt(event->position().toPoint());
  if (handleDrag(event, false)) event->accept();
  else event->ignore();
}

void OutlineView::dragLeaveEvent(QDragLeaveEvent*) {
  // Leaving and dropping both end the scrolling that dragMoveEvent() feeds with pointer positions.
  autoScroll_.stop();
  dropTarget_.reset();
  viewport()->update();
}

void OutlineView::dropEvent(QDropEvent* event) {
  autoScroll_.stop();
  const bool taken = handleDrag(event, true);
  dropTarget_.reset();
  if (taken) event->accept();
  else event->ignore();
}

}  // namespace platform
