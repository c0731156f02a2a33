#pragma once
// A tree of rows over a lazy data source (the sidebar, the metadata panel, the duplicate results). Items are opaque
// handles the data source owns; children are asked for only when their parent expands. Rows are numbered from the
// top of the flattened, expanded tree. Each row shows one cell view per column over an optional row view, made by
// identifier through registered factories and reused: only the visible rows have views. The disclosure triangle
// (a small widget above the row view) sits in the outline column, indented by level.
//
// Drops: the view proposes the item under the pointer (child index -1), or, in the top or bottom quarter of a
// row, the row's parent with the child index before or after it; below the last row, the root at its end. The data
// source validates with the drag's source widget and its operations (Ctrl held narrows them to Copy).
//
// Main thread only. Data source and delegate are borrowed and must outlive the view or be reset first; items must
// stay valid until the next reloadData() or the collapse of their parent.
#include <QAbstractScrollArea>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/DragAndDrop.h"
#include "platform/ui/EdgeAutoScroller.h"
#include "platform/ui/Responder.h"

namespace platform {

class OutlineView;
using OutlineItem = void*;  // null is the root

// Base of the cell views; cleared by prepareForReuse() when its row scrolls out or goes away.
class OutlineCellView : public QWidget {
 public:
  explicit OutlineCellView(QWidget* parent = nullptr) : QWidget(parent) {}
  const std::string& identifier() const { return identifier_; }
  virtual void prepareForReuse() {}

 private:
  friend class OutlineView;
  std::string identifier_;
};

// The view behind one whole row, under its cells (optional; see OutlineViewDataSource::rowViewForItem). By default
// it paints the palette's highlight while its row is selected; rows without one get that highlight from the view.
class OutlineRowView : public OutlineCellView {
 public:
  using OutlineCellView::OutlineCellView;
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool selected_ = false;
};

class OutlineViewDataSource {
 public:
  virtual ~OutlineViewDataSource() = default;
  virtual int numberOfChildren(OutlineView&, OutlineItem item) = 0;
  virtual OutlineItem child(OutlineView&, int index, OutlineItem item) = 0;
  virtual bool isItemExpandable(OutlineView&, OutlineItem item) = 0;
  // The cell of `item` in the column, usually `view.makeView(identifier)`; null leaves the cell empty.
  virtual OutlineCellView* viewForItem(OutlineView&, const std::string& columnIdentifier, OutlineItem item) = 0;
  // The row's view (`view.makeView(identifier)` of an OutlineRowView), or null for none.
  virtual OutlineRowView* rowViewForItem(OutlineView&, OutlineItem) { return nullptr; }
  // Drops (see the class comment); kDragOperationNone refuses.
  virtual unsigned validateDrop(OutlineView&, const DropInfo&, OutlineItem /*proposed*/, int /*childIndex*/) {
    return kDragOperationNone;
  }
  virtual bool acceptDrop(OutlineView&, const DropInfo&, OutlineItem, int /*childIndex*/) { return false; }
};

class OutlineViewDelegate {
 public:
  virtual ~OutlineViewDelegate() = default;
  virtual double heightOfRow(OutlineView&, OutlineItem, double defaultHeight) { return defaultHeight; }
  virtual bool shouldExpandItem(OutlineView&, OutlineItem) { return true; }
  virtual bool shouldSelectItem(OutlineView&, OutlineItem) { return true; }
  virtual void itemDidExpand(OutlineView&, OutlineItem) {}
  virtual void itemDidCollapse(OutlineView&, OutlineItem) {}
  virtual void selectionDidChange(OutlineView&) {}
  virtual void didDoubleClickRow(OutlineView&, int /*row*/) {}
  virtual void didRightClickRow(OutlineView&, int /*row*/, QPoint /*globalPos*/) {}
  // A row view was given to a row that became visible, or taken from one (row -1 when the row is gone). The rows
  // must not change inside these calls: queue an expansion on the main queue instead.
  virtual void didAddRowView(OutlineView&, OutlineRowView&, int /*row*/) {}
  virtual void didRemoveRowView(OutlineView&, OutlineRowView&, int /*row*/) {}
};

// A responder like the collection view.
class OutlineView : public QAbstractScrollArea, public Responder {
 public:
  using CellFactory = std::function<OutlineCellView*()>;
  struct Column {
    std::string identifier;
    int width = 0;  // 0: takes the width left over
  };

  explicit OutlineView(QWidget* parent = nullptr);
  OutlineView(const OutlineView&) = delete;
  OutlineView& operator=(const OutlineView&) = delete;
  ~OutlineView() override;
  QWidget* responderWidget() const override { return const_cast<OutlineView*>(this); }

  void setDataSource(OutlineViewDataSource* dataSource) { dataSource_ = dataSource; }
  void setDelegate(OutlineViewDelegate* delegate) { delegate_ = delegate; }
  // One column with the empty identifier until set. The outline column carries the triangle and the indentation.
  void setColumns(std::vector<Column> columns, int outlineColumn = 0);
  const std::vector<Column>& columns() const { return columns_; }
  void registerView(const std::string& identifier, CellFactory factory);
  // A reused or new cell view; null when nothing is registered under the identifier.
  OutlineCellView* makeView(const std::string& identifier);

  // Row height and indentation take effect at the next reload, expansion or resize.
  void setRowHeight(double height) { rowHeight_ = height; }
  double rowHeight() const { return rowHeight_; }
  void setIndentationPerLevel(double points) { indentation_ = points; }
  double indentationPerLevel() const { return indentation_; }

  // Asks the root's children again; items that were expanded and come back are expanded again. Keeps no
  // selection.
  void reloadData();
  // Asks the item's children again (keeping their expansion where they come back).
  void reloadItem(OutlineItem item);

  int numberOfRows() const { return static_cast<int>(rows_.size()); }
  OutlineItem itemAtRow(int row) const;  // null outside the rows
  int rowForItem(OutlineItem item) const;  // -1 when not shown
  int levelForRow(int row) const;
  OutlineItem parentForItem(OutlineItem item) const;
  bool isItemExpanded(OutlineItem item) const;
  void expandItem(OutlineItem item, bool expandChildren = false);
  void collapseItem(OutlineItem item);

  // Rows in viewport coordinates; the two frames below may be overridden to move the triangle or the cell.
  int rowAt(QPoint viewportPoint) const;  // -1 when no row is there
  QRect rectOfRow(int row) const;
  virtual QRect frameOfOutlineCellAtRow(int row) const;
  virtual QRect frameOfCellAtColumn(int column, int row) const;
  OutlineCellView* viewAtColumn(int column, int row) const;  // visible rows only; never makes one
  OutlineRowView* rowViewAtRow(int row) const;               // the same for row views
  // The row of a cell or row view, or of any widget inside one; -1 when it is in none.
  int rowForView(const QWidget* view) const;
  // Pictures of the disclosure triangle, closed and open (empty: a drawn triangle).
  void setDisclosureImages(const QPixmap& closed, const QPixmap& open);
  int cellViewCount() const;  // shown and pooled
  void scrollRowToVisible(int row);

  void setAllowsMultipleSelection(bool on) { allowsMultipleSelection_ = on; }
  void setAllowsEmptySelection(bool on) { allowsEmptySelection_ = on; }
  int selectedRow() const { return selectedRows_.empty() ? -1 : *selectedRows_.begin(); }
  const std::set<int>& selectedRowIndexes() const { return selectedRows_; }
  void selectRowIndexes(const std::set<int>& rows, bool extend);
  void deselectAll();

  void registerForDraggedTypes(const std::vector<std::string>& mimeTypes);
  // The item and child index of the last validated drag position, while a drag hovers.
  std::optional<std::pair<OutlineItem, int>> dropTarget() const { return dropTarget_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  struct Row {
    OutlineItem item = nullptr;
    int level = 0;
    bool expanded = false;
  };
  // The widgets of one visible row: a cell a column, the row view and the disclosure triangle (each may be null).
  struct RowWidgets {
    std::vector<OutlineCellView*> cells;
    OutlineRowView* rowView = nullptr;
    QWidget* disclosure = nullptr;
  };
  class Disclosure;
  std::vector<Row> childRows(OutlineItem parent, int level, const std::set<OutlineItem>& reExpand);
  void recycle(RowWidgets& widgets, OutlineItem item);
  void applySelectionToRowViews();
  void rowsChanged();
  void layoutCells();
  void recycleRow(int row);
  void clearCells();
  bool handleDrag(QDropEvent* event, bool drop);
  int firstVisibleRow() const;

  OutlineViewDataSource* dataSource_ = nullptr;
  OutlineViewDelegate* delegate_ = nullptr;
  std::vector<Column> columns_{Column{}};
  int outlineColumn_ = 0;
  std::map<std::string, CellFactory> factories_;
  std::map<std::string, std::vector<OutlineCellView*>> pools_;
  std::vector<Row> rows_;
  std::vector<double> rowTops_;  // content y of each row's top, then the total height
  std::map<OutlineItem, RowWidgets> cells_;  // the visible rows' widgets
  std::vector<QWidget*> disclosurePool_;
  QPixmap disclosureClosed_, disclosureOpen_;
  std::set<int> selectedRows_;
  double rowHeight_ = 20;
  double indentation_ = 16;
  bool allowsMultipleSelection_ = false;
  bool allowsEmptySelection_ = true;
  std::vector<std::string> draggedTypes_;
  std::optional<std::pair<OutlineItem, int>> dropTarget_;
  EdgeAutoScroller autoScroll_{*this};  // while a drag rests near the top or bottom edge
};

}  // namespace platform
