/*
 * Tests an outline view against a small in-memory tree, through its public calls and through
 * synthetic Qt mouse and drag events. The tree is both data source and delegate: it answers the
 * view from its nodes and logs the calls, so a test acts on the view and then compares the rows
 * shown with that log. Items are raw pointers to nodes and null stands for the root, so replacing
 * nodes calls for a reload before the view is used again. Cells and row views come from counting
 * factories, which makes their reuse measurable.
 */
#include "platform/ui/OutlineView.h"

#include <gtest/gtest.h>

#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QUrl>
#include <memory>

#include "platform/ui/CollectionView.h"

namespace {

using platform::OutlineItem;
using platform::OutlineView;

// Children are held through unique_ptr, so a node keeps its address when its parent's list grows
// or is moved; child() hands that address out as the item.
struct Node {
  std::string name;
  std::vector<std::unique_ptr<Node>> children;
  bool expandable = false;
};

std::unique_ptr<Node> node(std::string name, std::vector<std::unique_ptr<Node>> children = {}) {
  auto n = std::make_unique<Node>();
  n->name = std::move(name);
  // Must be read before the move below, which empties `children`; in the other order parents would
  // be marked as leaves.
  n->expandable = !children.empty();
  n->children = std::move(children);
  return n;
}

class Cell : public platform::OutlineCellView {
 public:
  Cell() : label(new QLabel(this)) {}
  QLabel* label;
  // A reused cell starts blank, so text left from its former row cannot pass for the new row's
  // text.
  void prepareForReuse() override { label->clear(); }
};

// A tree that records which items were asked for their children, with one cell per column, and drops.
class Tree : public platform::OutlineViewDataSource, public platform::OutlineViewDelegate {
 public:
  Node root;
  // Names in call order, with "<root>" for the null item. The lazy-loading check depends on which
  // names are absent as much as on those present.
  std::vector<std::string> childrenAsked;
  std::vector<std::string> expanded, collapsed;
  int selectionChanges = 0;
  // Counts runs of the factory, not calls to makeView(), so handing out a reused cell leaves it
  // unchanged.
  int cellsMade = 0;
  int rowViewsMade = 0;
  // The answer validateDrop() gives for every position; kDragOperationNone turns the tree into one
  // that refuses drops.
  unsigned dropOperation = platform::kDragOperationCopy;
  struct Drop {
    std::string item;
    int childIndex;
    unsigned mask;
    QWidget* source;
  };
  std::vector<Drop> drops;

  // The null item maps to the root node, so top-level rows and nested rows go through the same
  // code in the data source methods.
  static Node& of(OutlineItem item, Node& root) { return item ? *static_cast<Node*>(item) : root; }
  static std::string nameOf(OutlineItem item) { return item ? static_cast<Node*>(item)->name : "<root>"; }

  void install(OutlineView& view) {
    view.setDataSource(this);
    view.setDelegate(this);
    // The factories capture this tree, so it has to stay alive for as long as the view may ask for
    // new views.
    view.registerView("row", [this] {
      ++rowViewsMade;
      return new platform::OutlineRowView;
    });
    view.registerView("cell", [this] {
      ++cellsMade;
      return new Cell;
    });
  }
  int numberOfChildren(OutlineView&, OutlineItem item) override {
    childrenAsked.push_back(nameOf(item));
    return static_cast<int>(of(item, root).children.size());
  }
  OutlineItem child(OutlineView&, int index, OutlineItem item) override {
    // There is no range check: the index must be below the count that numberOfChildren() gives for
    // the same item.
    return of(item, root).children[index].get();
  }
  bool isItemExpandable(OutlineView&, OutlineItem item) override { return of(item, root).expandable; }
  platform::OutlineRowView* rowViewForItem(OutlineView& view, OutlineItem) override {
    return static_cast<platform::OutlineRowView*>(view.makeView("row"));
  }
  platform::OutlineCellView* viewForItem(OutlineView& view, const std::string& column, OutlineItem item) override {
    auto* cell = static_cast<Cell*>(view.makeView("cell"));
    // The text names both column and item, for example "size:n7", so a cell placed in the wrong
    // column or left over from another row fails a comparison.
    cell->label->setText(QString::fromStdString(column + ":" + nameOf(item)));
    return cell;
  }
  unsigned validateDrop(OutlineView&, const platform::DropInfo&, OutlineItem, int) override { return dropOperation; }
  bool acceptDrop(OutlineView&, const platform::DropInfo& info, OutlineItem item, int childIndex) override {
    drops.push_back({nameOf(item), childIndex, info.sourceOperationMask, info.source});
    return true;
  }
  void itemDidExpand(OutlineView&, OutlineItem item) override { expanded.push_back(nameOf(item)); }
  void itemDidCollapse(OutlineView&, OutlineItem item) override { collapsed.push_back(nameOf(item)); }
  void selectionDidChange(OutlineView&) override { ++selectionChanges; }
  std::vector<std::string> rowViewsAdded;
  void didAddRowView(OutlineView& view, platform::OutlineRowView&, int row) override {
    // The item is looked up through the view during the callback, so the view's rows must already
    // be in place when it reports a row view.
    rowViewsAdded.push_back(nameOf(view.itemAtRow(row)));
  }
};

class OutlineViewTest : public ::testing::Test {
 protected:
  // Builds from the leaves up because node() takes finished child lists. The result is A with A1
  // and A2, A2 with A2a, B as a leaf, and C with C1; with nothing expanded the view shows A, B, C.
  void SetUp() override {
    std::vector<std::unique_ptr<Node>> a2;
    a2.push_back(node("A2a"));
    std::vector<std::unique_ptr<Node>> a;
    a.push_back(node("A1"));
    a.push_back(node("A2", std::move(a2)));
    std::vector<std::unique_ptr<Node>> c;
    c.push_back(node("C1"));
    tree.root.children.push_back(node("A", std::move(a)));
    tree.root.children.push_back(node("B"));
    tree.root.children.push_back(node("C", std::move(c)));
    tree.install(view);
    view.resize(300, 300);
    view.show();
    view.reloadData();
  }
  std::vector<std::string> rowNames() const {
    std::vector<std::string> out;
    for (int r = 0; r < view.numberOfRows(); ++r) out.push_back(Tree::nameOf(view.itemAtRow(r)));
    return out;
  }
  // Finds only items that have a row now. A name under a collapsed parent gives null, which
  // elsewhere means the root, so parents must be expanded before their children are looked up.
  OutlineItem named(const std::string& name) const {
    for (int r = 0; r < view.numberOfRows(); ++r) {
      if (Tree::nameOf(view.itemAtRow(r)) == name) return view.itemAtRow(r);
    }
    return nullptr;
  }

  // Declared before the view and so destroyed after it, since the view is given this object as
  // data source and delegate.
  Tree tree;
  OutlineView view;
};

TEST_F(OutlineViewTest, ExpandsLazilyCollapsesAndKeepsExpansionOverReload) {
  EXPECT_EQ(rowNames(), (std::vector<std::string>{"A", "B", "C"}));
  // The first load asks for the root's children alone; A and C are known to be expandable without
  // being asked for theirs.
  EXPECT_EQ(tree.childrenAsked, (std::vector<std::string>{"<root>"}));
  EXPECT_EQ(tree.rowViewsAdded, (std::vector<std::string>{"A", "B", "C"}));
  view.selectRowIndexes({2}, false);  // C
  // A1 and A2 are inserted above C, so the selected C moves from row 2 to row 4.
  view.expandItem(named("A"));
  EXPECT_EQ(rowNames(), (std::vector<std::string>{"A", "A1", "A2", "B", "C"}));
  EXPECT_EQ(tree.childrenAsked.back(), "A");
  EXPECT_EQ(view.levelForRow(2), 1);
  EXPECT_EQ(Tree::nameOf(view.itemAtRow(view.selectedRow())), "C");  // the selection moved with its row
  view.expandItem(named("A2"));
  EXPECT_EQ(rowNames(), (std::vector<std::string>{"A", "A1", "A2", "A2a", "B", "C"}));
  EXPECT_EQ(Tree::nameOf(view.parentForItem(named("A2a"))), "A2");
  // The nodes are untouched, so the reload gets the same item pointers back, and both A and A2
  // must still be open.
  view.reloadData();
  EXPECT_EQ(rowNames(), (std::vector<std::string>{"A", "A1", "A2", "A2a", "B", "C"}));
  view.selectRowIndexes({3}, false);  // A2a
  // Read after A2a is selected, so the difference checked below comes from the collapse alone.
  const int changes = tree.selectionChanges;
  view.collapseItem(named("A"));
  EXPECT_EQ(rowNames(), (std::vector<std::string>{"A", "B", "C"}));
  // The selected A2a disappears with its ancestor A; the selection becomes empty and does not pass
  // to A.
  EXPECT_EQ(view.selectedRow(), -1);
  EXPECT_EQ(tree.selectionChanges, changes + 1);
  // Each name appears once although the reload rebuilt the open rows: restoring expansion is not
  // reported as a new one. Likewise, collapsing A reports A only, not the open A2 inside it.
  EXPECT_EQ(tree.expanded, (std::vector<std::string>{"A", "A2"}));
  EXPECT_EQ(tree.collapsed, (std::vector<std::string>{"A"}));
  view.expandItem(named("B"));  // a leaf does not expand
  EXPECT_EQ(view.numberOfRows(), 3);

  // A click on the triangle toggles; a click on the row selects.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.frameOfOutlineCellAtRow(2).center());
  EXPECT_TRUE(view.isItemExpanded(named("C")));
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.rectOfRow(1).center());
  EXPECT_EQ(Tree::nameOf(view.itemAtRow(view.selectedRow())), "B");
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.frameOfOutlineCellAtRow(2).center());
  EXPECT_FALSE(view.isItemExpanded(named("C")));
  // The cells show their items, indented in the outline column.
  auto* cell = static_cast<Cell*>(view.viewAtColumn(0, 1));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->label->text(), QStringLiteral(":B"));
  EXPECT_EQ(cell->geometry().x(), 16);
  // Passes the label and not the cell, to check that a view nested inside a cell is traced back to
  // its row.
  EXPECT_EQ(view.rowForView(cell->label), 1);
  // The selected row's row view paints the highlight; the closed triangle of row 2 is drawn over its row view.
  EXPECT_TRUE(view.rowViewAtRow(1)->isSelected());
  EXPECT_FALSE(view.rowViewAtRow(0)->isSelected());
  const QImage shot = view.viewport()->grab().toImage();
  const QColor highlight = view.palette().color(QPalette::Highlight);
  // Sampled near the right edge, away from the label text, so the pixel shows the row's
  // background.
  EXPECT_EQ(shot.pixelColor(view.rectOfRow(1).right() - 3, view.rectOfRow(1).center().y()), highlight);
  EXPECT_NE(shot.pixelColor(view.rectOfRow(0).right() - 3, view.rectOfRow(0).center().y()), highlight);
  const QRect triangle = view.frameOfOutlineCellAtRow(2);
  const QColor text = view.palette().color(QPalette::Text);
  EXPECT_EQ(shot.pixelColor(triangle.center()), text);
  view.selectRowIndexes({2}, false);
  const QImage selectedShot = view.viewport()->grab().toImage();
  EXPECT_EQ(selectedShot.pixelColor(triangle.center()), text);  // still above the highlighted row view
  // One pixel inside the frame's corner is outside the drawn triangle, so the highlight must show
  // through there.
  EXPECT_EQ(selectedShot.pixelColor(triangle.left() + 1, triangle.top() + 1), highlight);
}

TEST_F(OutlineViewTest, MakesCellsOnlyForVisibleRowsAndReusesThem) {
  view.setColumns({{"name", 100}, {"size", 0}});
  tree.root.children.clear();  // the old items go: reload at once
  for (int i = 0; i < 1000; ++i) tree.root.children.push_back(node("n" + std::to_string(i)));
  view.reloadData();
  ASSERT_EQ(view.numberOfRows(), 1000);
  // A step of 53 is no multiple of the 20 px row height used in the limits below, so rows are cut
  // at varying heights. At offset 53 the probe at y 5 reads content y 58, which is row 2.
  for (int y = 0; y <= view.verticalScrollBar()->maximum(); y += 53) {
    view.verticalScrollBar()->setValue(y);
    const int row = view.rowAt({5, 5});
    auto* size = static_cast<Cell*>(view.viewAtColumn(1, row));
    ASSERT_NE(size, nullptr) << "row " << row;
    EXPECT_EQ(size->label->text().toStdString(), "size:n" + std::to_string(row));
    EXPECT_EQ(size->geometry().x(), 100);
  }
  // At 20 px a row, 300 px holds 15 rows, and two more are allowed for rows cut at the edges: 17
  // rows, or 34 cells in two columns. Without reuse the scroll through 1000 rows would go far past
  // that.
  EXPECT_LE(tree.cellsMade, 2 * (300 / 20 + 2));
  // A drag resting at the bottom edge scrolls the rows.
  view.registerForDraggedTypes({"text/uri-list"});
  view.verticalScrollBar()->setValue(0);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/photos/a.jpg")});
  const QPoint edge(50, view.viewport()->height() - 2);
  QDragEnterEvent enter(edge, Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(view.viewport(), &enter);
  QDragMoveEvent move(edge, Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(view.viewport(), &move);
  // No more drag events are sent during the wait, so the scrolling has to continue by itself while
  // qWaitFor() runs the event loop.
  EXPECT_TRUE(QTest::qWaitFor([&] { return view.verticalScrollBar()->value() > 60; }, 5000));
  QDragLeaveEvent leave;
  QApplication::sendEvent(view.viewport(), &leave);
  EXPECT_LE(tree.rowViewsMade, 300 / 20 + 2);
  EXPECT_LE(view.cellViewCount(), tree.cellsMade + tree.rowViewsMade);
}

TEST_F(OutlineViewTest, DropsKnowTheirPlaceAndTheirSourceWidget) {
  view.expandItem(named("A"));  // rows A, A1, A2, B, C
  view.registerForDraggedTypes({"text/uri-list"});
  platform::CollectionView grid;  // a grid of ours that offers Move inside the program
  grid.setDraggingSourceOperationMask(platform::kDragOperationMove, true);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/photos/a.jpg")});
  const QRect a2 = view.rectOfRow(2);
  // One drop: where, with which keys and from which widget, then what acceptDrop() must receive.
  // Index -1 means onto the item itself, other values a place among its children. One pixel below
  // the top of A2 means before A2, which is index 1 in A because A1 is 0; below all rows means
  // index 3 in the root, after A, B and C.
  struct Row {
    const char* name;
    QPoint at;
    Qt::KeyboardModifiers mods;
    QWidget* source;
    std::string wantItem;
    int wantIndex;
    unsigned wantMask;
  } rows[] = {
      {"onto a row", a2.center(), {}, nullptr, "A2", -1, platform::kDragOperationCopy | platform::kDragOperationMove},
      {"above a row: its parent, before it", a2.topLeft() + QPoint(40, 1), {}, nullptr, "A", 1,
       platform::kDragOperationCopy | platform::kDragOperationMove},
      {"below the rows: the root's end", QPoint(40, 280), {}, nullptr, "<root>", 3,
       platform::kDragOperationCopy | platform::kDragOperationMove},
      {"from a grid of ours: its own mask", a2.center(), {}, &grid, "A2", -1, platform::kDragOperationMove},
      {"Ctrl narrows to Copy", a2.center(), Qt::ControlModifier, nullptr, "A2", -1, platform::kDragOperationCopy},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    tree.drops.clear();
    platform::setDragSourceForTesting(row.source);
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(row.at, offered, &data, Qt::LeftButton, row.mods);
    QApplication::sendEvent(view.viewport(), &enter);
    QDragMoveEvent move(row.at, offered, &data, Qt::LeftButton, row.mods);
    QApplication::sendEvent(view.viewport(), &move);
    ASSERT_TRUE(move.isAccepted());
    // Asserted because the next line dereferences the target.
    ASSERT_TRUE(view.dropTarget());
    EXPECT_EQ(Tree::nameOf(view.dropTarget()->first), row.wantItem);
    QDropEvent drop(row.at, offered, &data, Qt::LeftButton, row.mods);
    QApplication::sendEvent(view.viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_EQ(tree.drops.size(), 1u);
    EXPECT_EQ(tree.drops[0].item, row.wantItem);
    EXPECT_EQ(tree.drops[0].childIndex, row.wantIndex);
    EXPECT_EQ(tree.drops[0].mask, row.wantMask);
    EXPECT_EQ(tree.drops[0].source, row.source);
  }
  // The drops below must not count as coming from the grid, which offers only Move.
  platform::setDragSourceForTesting(nullptr);
  tree.dropOperation = platform::kDragOperationNone;
  tree.drops.clear();
  // Sent with no enter or move before it, so the drop has to be validated by itself; the empty log
  // shows that acceptDrop() was not reached.
  QDropEvent refused(a2.center(), Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(view.viewport(), &refused);
  EXPECT_FALSE(refused.isAccepted());
  EXPECT_TRUE(tree.drops.empty());
  // While refused, the pointer shows no-drop: no action on entering, the move not taken.
  QDragEnterEvent refusedEnter(a2.center(), Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(view.viewport(), &refusedEnter);
  EXPECT_EQ(refusedEnter.dropAction(), Qt::IgnoreAction);
  QDragMoveEvent refusedMove(a2.center(), Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(view.viewport(), &refusedMove);
  EXPECT_FALSE(refusedMove.isAccepted());
  // Other data is not offered to the data source at all.
  tree.dropOperation = platform::kDragOperationCopy;
  QMimeData text;
  text.setText("hello");
  QDropEvent other(a2.center(), Qt::CopyAction, &text, Qt::LeftButton, {});
  QApplication::sendEvent(view.viewport(), &other);
  EXPECT_FALSE(other.isAccepted());
  EXPECT_TRUE(tree.drops.empty());
}

}  // namespace
