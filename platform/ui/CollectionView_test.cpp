/*
 * Drives a real collection view, fed by a TestGrid that serves as data source and delegate, with
 * synthetic mouse, key, drag and scroll events, and compares what is shown and selected with what
 * the layout and the grid's records say. The tests share one order: build the grid, install it in
 * the view, size and show the view, then load, since what becomes visible depends on the
 * viewport's size. Selection and geometry are checked right after a call, while batch completions
 * and edge scrolling need the event loop and are waited for with a time limit. Two tests run a
 * table of cases, with a fresh grid and view per case where a case changes the data.
 */
#include "platform/ui/CollectionView.h"

#include <gtest/gtest.h>

#include <QDropEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

#include "platform/ui/DragAndDrop.h"
#include "platform/ui/testsupport/TestGrid.h"

namespace {

using platform::CollectionBatch;
using platform::CollectionDropPosition;
using platform::CollectionView;
using platform::IndexPath;
using platform::testing::TestGrid;
using platform::testing::TestItem;

class CollectionViewTest : public ::testing::Test {
 protected:
  // Each visible item shows the record of its index path and sits inside the viewport.
  static void expectVisibleItemsBound(const CollectionView& view, const TestGrid& grid) {
    // The assertions on section and item guard the indexing of the grid's records further down. A
    // failed ASSERT leaves only this helper, so the calling test carries on after it.
    for (auto* item : view.visibleItems()) {
      const IndexPath ip = item->indexPath();
      ASSERT_LT(ip.section, static_cast<int>(grid.sections.size()));
      ASSERT_LT(ip.item, static_cast<int>(grid.sections[ip.section].size()));
      // The downcast holds because the grid's item views are TestItems. A recycled view that was
      // not bound again would still carry the record of its former place and fail here.
      EXPECT_EQ(static_cast<TestItem*>(item)->record, grid.sections[ip.section][ip.item]);
      EXPECT_TRUE(item->isVisible());
      // Meeting the viewport is enough: a row cut by the top or bottom edge is legitimately shown.
      EXPECT_TRUE(item->geometry().intersects(view.viewport()->rect()));
    }
  }
  // The point is in viewport coordinates for the present scroll position, so take it anew after
  // scrolling. A click there reaches the item only while its centre is in view.
  static QPoint centreOf(const CollectionView& view, IndexPath ip) { return view.viewportRectForItem(ip).center(); }
};

// Scrolls through the whole content in steps smaller than the viewport and checks at each stop
// that the view's items match the layout's, then that few views were ever made.
TEST_F(CollectionViewTest, MakesViewsOnlyForWhatIsVisibleAndReusesThemOverTenThousandItems) {
  // The grid is declared before the view so that it is destroyed after it: the view only borrows
  // its data source and delegate.
  TestGrid grid({3000, 4000, 3000});
  CollectionView view;
  grid.install(view);
  view.resize(400, 300);
  view.show();
  view.reloadData();
  ASSERT_FALSE(view.visibleItems().empty());
  std::size_t mostVisible = 0;
  const int bottom = view.verticalScrollBar()->maximum();
  // Guards against a layout that comes out too short to prove reuse. With more than 50000 pixels
  // to scroll, the loop makes at least 365 stops.
  ASSERT_GT(bottom, 50000);
  // The bound lies one step past the maximum, so the last stop asks for a position beyond the end.
  // Taking the wanted set from visibleRect() compares with where the view really stopped, not with
  // the y asked for.
  for (int y = 0; y <= bottom + 137; y += 137) {
    view.scrollToPoint({0, static_cast<double>(y)});
    mostVisible = std::max(mostVisible, view.visibleItems().size());
    // What is shown is exactly what the layout puts in the visible rectangle.
    std::set<IndexPath> want;
    for (const auto& a : view.collectionViewLayout()->attributesInRect(view.visibleRect())) {
      // The layout also returns attributes for headers, which indexPathsForVisibleItems() does not
      // report.
      if (a.isItem()) want.insert(a.indexPath);
    }
    ASSERT_EQ(view.indexPathsForVisibleItems(), want) << "at y " << y;
    expectVisibleItemsBound(view, grid);
  }
  // Without pooling, itemsMade would grow towards ten thousand. The bound is the fullest screen
  // seen plus a margin of eight, so a screen of 20 items would permit 28 to be made.
  EXPECT_LE(static_cast<std::size_t>(grid.itemsMade), mostVisible + 8);
  EXPECT_LE(grid.headersMade, 2);
  // Shown and pooled views both come from the grid's factories, so holding more than were made
  // would mean that a view is counted twice, for instance in the pool and on screen at once.
  EXPECT_LE(view.viewCount(), grid.itemsMade + grid.headersMade);
  // The headers of sections 1 and 2 were shown on the way, each bound to its section.
  view.scrollToPoint({0, view.collectionViewLayout()
                             ->attributesForSupplementary(platform::kCollectionElementKindSectionHeader, {2, 0})
                             ->frame.y});
  // The lookup finds shown views only, which is why the header's own y was scrolled to first.
  auto* header = static_cast<platform::testing::TestHeader*>(
      view.supplementaryView(platform::kCollectionElementKindSectionHeader, {2, 0}));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->section, 2);
}

// The steps build on one another: each click starts from the selection and the anchor that the
// previous one left, so reordering them changes the expected sets.
TEST_F(CollectionViewTest, ClicksSelectThroughTheFilterAndObserversSeeEveryChange) {
  TestGrid grid({7, 7});
  grid.refused = {{0, 2}};
  CollectionView view;
  grid.install(view);
  // Needed for Ctrl and Shift clicks to extend the selection, and for a press on empty space to
  // start a rubber band.
  view.setAllowsMultipleSelection(true);
  view.resize(400, 300);
  view.show();
  view.reloadData();
  std::vector<std::set<IndexPath>> seen;
  const int token = view.addSelectionObserver([&](const std::set<IndexPath>& s) { seen.push_back(s); });
  QWidget* vp = view.viewport();

  QTest::mouseClick(vp, Qt::LeftButton, {}, centreOf(view, {0, 1}));
  EXPECT_EQ(view.selectionIndexPaths(), (std::set<IndexPath>{{0, 1}}));
  // Ctrl toggles a single item: this click adds {1, 3} and the next one, on the same item, takes
  // it out again without touching {0, 1}.
  QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier, centreOf(view, {1, 3}));
  EXPECT_EQ(view.selectionIndexPaths(), (std::set<IndexPath>{{0, 1}, {1, 3}}));
  QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier, centreOf(view, {1, 3}));
  EXPECT_EQ(view.selectionIndexPaths(), (std::set<IndexPath>{{0, 1}}));
  // A range from the anchor leaves out what the filter refuses.
  QTest::mouseClick(vp, Qt::LeftButton, {}, centreOf(view, {0, 0}));
  // The plain click before this put the anchor at {0, 0}. The range to {0, 4} proposes five items,
  // and the filter drops {0, 2}, which leaves four.
  QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, centreOf(view, {0, 4}));
  EXPECT_EQ(view.selectionIndexPaths(), (std::set<IndexPath>{{0, 0}, {0, 1}, {0, 3}, {0, 4}}));
  // The item views hold their own selected flag, so it is checked apart from the view's set.
  EXPECT_TRUE(view.itemAtIndexPath({0, 3})->isSelected());
  EXPECT_FALSE(view.itemAtIndexPath({0, 2})->isSelected());
  // A click on the refused item changes nothing; a click on a header clears the selection.
  const auto before = view.selectionIndexPaths();
  // The proposal is empty once filtered. The old selection must survive that, although a plain
  // click normally replaces it.
  QTest::mouseClick(vp, Qt::LeftButton, {}, centreOf(view, {0, 2}));
  EXPECT_EQ(view.selectionIndexPaths(), before);
  QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_TRUE(view.selectionIndexPaths().empty());
  // A rubber band from the header over the first two rows selects what it meets, less what the filter refuses.
  QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(5, 5));
  // The move is built by hand so that it reports the left button as held: a move has no button of
  // its own, hence NoButton first and LeftButton in the set of pressed ones.
  QMouseEvent drag(QEvent::MouseMove, QPointF(centreOf(view, {0, 1})), vp->mapToGlobal(QPointF(centreOf(view, {0, 1}))),
                   Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(vp, &drag);
  QTest::mouseRelease(vp, Qt::LeftButton, {}, centreOf(view, {0, 1}));
  EXPECT_EQ(view.selectionIndexPaths(), (std::set<IndexPath>{{0, 0}, {0, 1}}));
  QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(10, 10));
  // Select-all goes through the filter too.
  QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
  // Two sections of seven make 14 items, less the refused {0, 2}.
  EXPECT_EQ(view.selectionIndexPaths().size(), 13u);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), view.selectionIndexPaths());
  // The header click just before emptied the selection, so all thirteen items are newly selected
  // and appear in a single did-select call.
  EXPECT_EQ(grid.selected.back().size(), 13u);
  view.removeSelectionObserver(token);
  const std::size_t calls = seen.size();
  // The selection still holds thirteen items here, so this is a real change that a registered
  // observer would have been told about.
  view.deselectAll();
  EXPECT_EQ(seen.size(), calls);
}

// Each case changes the grid's records and records the same change in the batch, then checks where
// the selection went, what completion reported and whether the shown items settled in their
// places.
TEST_F(CollectionViewTest, BatchUpdatesMoveSelectionWithItemsAndReloadWhenCountsDoNotAddUp) {
  // `selectedBefore` uses index paths from before the batch and `selectedAfter` those from after
  // it. `finished` is the value expected by the completion, false where the view has to fall back
  // to a reload.
  struct Row {
    const char* name;
    std::set<IndexPath> selectedBefore;
    std::function<void(TestGrid&, CollectionBatch&)> update;
    std::set<IndexPath> selectedAfter;
    bool finished;
  } rows[] = {
      {"insert before the selection", {{0, 2}},
       [](TestGrid& g, CollectionBatch& b) {
         // One item enters ahead of the selected {0, 2}, which therefore becomes {0, 3}.
         g.sections[0].insert(g.sections[0].begin(), 100);
         b.insertItems({{0, 0}});
       },
       {{0, 3}}, true},
      {"delete a selected item and one before another", {{0, 3}, {1, 1}},
       [](TestGrid& g, CollectionBatch& b) {
         // Both deletions are named by their places before the batch. The selected {0, 3}
         // disappears with its item, and {1, 1} moves up to {1, 0} because the item ahead of it is
         // gone.
         g.sections[0].erase(g.sections[0].begin() + 3);
         g.sections[1].erase(g.sections[1].begin());
         b.deleteItems({{0, 3}, {1, 0}});
       },
       {{1, 0}}, true},
      {"move across sections", {{0, 0}},
       [](TestGrid& g, CollectionBatch& b) {
         const int r = g.sections[0].front();
         g.sections[0].erase(g.sections[0].begin());
         // The record goes in at index 2 of the other section, the place the move names as its
         // destination. The counts go from 6 and 6 to 5 and 7, which the one recorded move must
         // account for.
         g.sections[1].insert(g.sections[1].begin() + 2, r);
         b.moveItem({0, 0}, {1, 2});
       },
       {{1, 2}}, true},
      {"move within a section beside an insertion", {{0, 1}, {0, 4}},
       [](TestGrid& g, CollectionBatch& b) {
         auto& s = g.sections[0];  // a b c d e f -> b c d a e f, then x before b
         const int a = s.front();
         s.erase(s.begin());
         s.insert(s.begin() + 3, a);
         s.insert(s.begin(), 300);
         // The destination is a's place once the whole batch is done: the insertion of x pushes it
         // from 3 to 4. The final order is x b c d a e f, so the selected b goes 1, 0, 1 and stays
         // at {0, 1}, while e ends at {0, 5}.
         b.moveItem({0, 0}, {0, 4});
         b.insertItems({{0, 0}});
       },
       {{0, 1}, {0, 5}}, true},
      {"insert a section", {{0, 1}},
       [](TestGrid& g, CollectionBatch& b) {
         // A section ahead of the selection shifts only the section number: {0, 1} becomes {1, 1}.
         g.sections.insert(g.sections.begin(), std::vector<int>{200, 201, 202});
         b.insertSections({0});
       },
       {{1, 1}}, true},
      {"delete a section", {{1, 4}, {0, 0}},
       [](TestGrid& g, CollectionBatch& b) {
         // {0, 0} goes with its section, and {1, 4} becomes {0, 4} as the second section moves up.
         g.sections.erase(g.sections.begin());
         b.deleteSections({0});
       },
       {{0, 4}}, true},
      {"reload an item: new content, same place and selection", {{0, 1}},
       [](TestGrid& g, CollectionBatch& b) {
         // The count stays the same, so only the record check on the visible items can tell
         // whether the item was really bound again.
         g.sections[0][1] = 500;
         b.reloadItems({{0, 1}});
       },
       {{0, 1}}, true},
      {"counts that do not add up", {{0, 1}},
       [](TestGrid& g, CollectionBatch&) { g.sections[0].pop_back(); },
       {}, false},
      {"an index out of range", {{0, 1}},
       [](TestGrid&, CollectionBatch& b) { b.deleteItems({{0, 99}}); },
       {}, false},
  };
  // The last two cases fall back to a reload: one drops a record without recording it, leaving 5
  // where the batch implies 6, and the other deletes item 99 of a section of 6. A reload empties
  // the selection, hence their empty expected sets.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TestGrid grid({6, 6});
    CollectionView view;
    grid.install(view);
    view.setAllowsMultipleSelection(true);
    view.resize(400, 400);
    view.show();
    view.reloadData();
    view.setSelectionIndexPaths(row.selectedBefore);
    int calls = 0;
    // Starts as the opposite of the expected value, so a completion that never ran cannot pass for
    // a correct one.
    bool finished = !row.finished;
    view.performBatchUpdates([&](CollectionBatch& b) { row.update(grid, b); },
                             [&](bool f) {
                               ++calls;
                               finished = f;
                             });
    EXPECT_EQ(calls, 0);  // never inside the call
    // The selection has moved by the time the call returns, before the slides are over.
    EXPECT_EQ(view.selectionIndexPaths(), row.selectedAfter);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 5000));
    // Lets the event loop run a little longer, so that a second completion would show up in the
    // count.
    QTest::qWait(10);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(finished, row.finished);
    expectVisibleItemsBound(view, grid);
    for (auto* item : view.visibleItems()) {
      // Once the batch has completed, the slides must have left the items exactly where the layout
      // puts them.
      EXPECT_EQ(item->geometry(), view.viewportRectForItem(item->indexPath()));
      EXPECT_EQ(item->isSelected(), row.selectedAfter.count(item->indexPath()) > 0);
    }
  }
}

TEST_F(CollectionViewTest, ScrollsAnItemToTheAskedPosition) {
  TestGrid grid({3000});
  CollectionView view;
  grid.install(view);
  view.resize(400, 300);
  view.show();
  view.reloadData();
  // Item 700 of 3000 is far from both ends of the content, so top, centre and bottom can all be
  // reached without running into the scroll limits.
  const IndexPath target{0, 700};
  const int h = view.viewport()->height();
  struct Row {
    const char* name;
    platform::CollectionScrollPosition position;
    // Judges the item's rectangle in viewport coordinates. QRect::bottom() is the last row inside,
    // so flush with the lower edge means h - 1. Centring may be off by one pixel through integer
    // rounding.
    std::function<bool(QRect)> where;
  } rows[] = {
      {"top", platform::CollectionScrollPosition::Top, [](QRect r) { return r.top() == 0; }},
      {"centred", platform::CollectionScrollPosition::CenteredVertically,
       [h](QRect r) { return std::abs(r.center().y() - h / 2) <= 1; }},
      {"bottom", platform::CollectionScrollPosition::Bottom, [h](QRect r) { return r.bottom() == h - 1; }},
  };
  for (const Row& row : rows) {
    // Returns to the top so that a case does not start with the target already where the previous
    // one put it.
    view.scrollToPoint({0, 0});
    view.scrollToItem(target, row.position);
    const QRect r = view.viewportRectForItem(target);
    EXPECT_TRUE(row.where(r)) << row.name << ": item at " << r.top() << ".." << r.bottom();
    // The scroll must make the item's view within the call, without waiting for the event loop.
    ASSERT_NE(view.itemAtIndexPath(target), nullptr) << row.name;
  }
  // Nearest edge: an item in full view leaves the content where it is; one further down comes in at the bottom.
  const int before = view.verticalScrollBar()->value();
  // The bottom case, which ran last, left the target fully in view, so nothing may move.
  view.scrollToItem(target, platform::CollectionScrollPosition::NearestEdge);
  EXPECT_EQ(view.verticalScrollBar()->value(), before);
  view.scrollToItem({0, 900}, platform::CollectionScrollPosition::NearestEdge);
  EXPECT_EQ(view.viewportRectForItem({0, 900}).bottom(), h - 1);
}

TEST_F(CollectionViewTest, ADragOrRubberBandAtTheBottomEdgeScrollsUntilItLeaves) {
  TestGrid grid({500});
  CollectionView view;
  grid.install(view);
  view.setAllowsMultipleSelection(true);
  view.registerForDraggedTypes({"text/uri-list"});
  view.resize(400, 300);
  view.show();
  view.reloadData();
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/photos/a.jpg")});
  // Three pixels above the viewport's height, within the strip that sets off edge scrolling.
  const QPoint edge(100, view.viewport()->height() - 3);
  // An enter precedes the move, as in a real drag. The view considers the drag because
  // text/uri-list was registered above.
  QDragEnterEvent enter(edge, Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(view.viewport(), &enter);
  QDragMoveEvent move(edge, Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(view.viewport(), &move);
  // No further event is sent after the single move, so the scrolling has to keep itself going.
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.verticalScrollBar()->value() > 40; }, 5000));
  QDragLeaveEvent leave;
  QApplication::sendEvent(view.viewport(), &leave);
  const int stopped = view.verticalScrollBar()->value();
  // Time enough for a scroller still running to move the content and fail the next check.
  QTest::qWait(100);
  EXPECT_EQ(view.verticalScrollBar()->value(), stopped);

  // A rubber band held at the bottom edge keeps growing over the rows that scroll in.
  view.scrollToPoint({0, 0});
  view.deselectAll();
  QWidget* vp = view.viewport();
  // With the content back at its top, this point lies outside the items, so the press starts a
  // rubber band and does not select an item.
  QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(2, 2));
  QMouseEvent drag(QEvent::MouseMove, QPointF(edge), vp->mapToGlobal(QPointF(edge)), Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(vp, &drag);
  const std::size_t first = view.selectionIndexPaths().size();
  // The pointer stays still, so more than 14 further items can join only through rows scrolling
  // under it. The band's origin is held in content coordinates and therefore travels with the
  // content.
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.selectionIndexPaths().size() > first + 14; }, 5000));
  QTest::mouseRelease(vp, Qt::LeftButton, {}, edge);
}

// Cuts batches short in three ways, by another batch, by a scroll and by a reload. Being cut short
// is no failure: the changes were applied as recorded, so completion still gets true.
TEST_F(CollectionViewTest, ABatchCutShortStillCompletesOnce) {
  TestGrid grid({60, 6});
  CollectionView view;
  grid.install(view);
  view.resize(400, 400);
  view.show();
  view.reloadData();
  std::vector<std::string> done;
  auto insertFront = [&](CollectionBatch& b) {
    grid.sections[0].insert(grid.sections[0].begin(), 100);
    b.insertItems({{0, 0}});
  };
  // The question mark in the text stands for a completion that reported false, so a single
  // comparison covers order, number and value.
  view.performBatchUpdates(insertFront, [&](bool f) { done.push_back(f ? "first" : "first?"); });
  view.performBatchUpdates(insertFront, [&](bool f) { done.push_back(f ? "second" : "second?"); });
  view.verticalScrollBar()->setValue(60);  // a scroll ends the second batch's slides
  // Checked without waiting: the scroll must put the items straight into their final places, not
  // leave them sliding.
  for (auto* item : view.visibleItems()) {
    EXPECT_EQ(item->geometry(), view.viewportRectForItem(item->indexPath()));
  }
  view.performBatchUpdates(insertFront, [&](bool f) { done.push_back(f ? "third" : "third?"); });
  view.reloadData();  // cuts the third one short
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.size() >= 3; }, 5000));
  // Leaves room for a late duplicate from a slide that was stopped but still posted its
  // completion.
  QTest::qWait(300);
  EXPECT_EQ(done, (std::vector<std::string>{"first", "second", "third"}));
  // Sixty items and three insertions at the front.
  EXPECT_EQ(view.numberOfItemsInSection(0), 63);
}

TEST_F(CollectionViewTest, DragsCarryFileUrlsOrStringsAndASnapshotWithACount) {
  TestGrid grid({7});
  CollectionView view;
  grid.install(view);
  view.resize(400, 300);
  view.show();
  view.reloadData();
  // The caller owns the returned data, here and for makeDragMimeData() below.
  std::unique_ptr<QMimeData> data(view.dragMimeData({{0, 0}, {0, 2}}));
  ASSERT_TRUE(data);
  EXPECT_TRUE(data->hasFormat("text/uri-list"));
  EXPECT_EQ(data->urls(), (QList<QUrl>{QUrl("file:///photos/img0.jpg"), QUrl("file:///photos/img2.jpg")}));
  // Items without a file are carried as text, one per line, and must not add URLs that a receiver
  // would take for files.
  std::unique_ptr<QMimeData> text(platform::makeDragMimeData(
      {platform::PasteboardItem::string("3"), platform::PasteboardItem::string("person 4")}));
  EXPECT_EQ(text->text(), QStringLiteral("3\nperson 4"));
  EXPECT_FALSE(text->hasUrls());
  EXPECT_EQ(platform::makeDragMimeData({}), nullptr);
  // Paths are bytes: a name that is not UTF-8, a Chinese name, a space and a per-cent sign come back unchanged.
  const std::vector<std::string> names = {"/photos/\xff\xfe-\xe9t\xe9.jpg", "/照片/春节 100%.jpg"};
  std::vector<platform::PasteboardItem> files;
  for (const auto& n : names) files.push_back(platform::PasteboardItem::fileUrl(n));
  std::unique_ptr<QMimeData> bytes(platform::makeDragMimeData(files));
  ASSERT_TRUE(bytes);
  // As another program receives them: the uri-list text alone.
  QMimeData received;
  // Copies only the encoded bytes, so the paths must come back from the percent-encoding alone.
  // The literal per-cent sign matters because it would otherwise read as the start of an escape.
  received.setData("text/uri-list", bytes->data("text/uri-list"));
  platform::DropInfo drop;
  drop.data = &received;
  EXPECT_EQ(drop.filePaths(), names);

  // The snapshot is the item under the pointer; several items get a red count badge in the top right corner.
  const QImage one = view.dragSnapshot({{0, 1}}, {0, 1}).toImage();
  const QImage two = view.dragSnapshot({{0, 1}, {0, 2}}, {0, 1}).toImage();
  ASSERT_EQ(one.size(), view.itemAtIndexPath({0, 1})->size());
  // A point well inside the corner where the badge goes. The single-item snapshot must show plain
  // cell colour there, which proves that the red in the other one comes from the badge.
  const QPoint badge(one.width() - 8, 12);
  EXPECT_EQ(one.pixelColor(badge), platform::testing::kCellColour);
  // Bounds instead of an exact colour leave the shade of red open.
  EXPECT_GT(two.pixelColor(badge).red(), 200);
  EXPECT_LT(two.pixelColor(badge).green(), 100);
}

TEST_F(CollectionViewTest, DropsLandAtAnIndexPathWithTheSourcesOperations) {
  TestGrid grid({7, 7});
  CollectionView view;
  grid.install(view);
  view.registerForDraggedTypes({"text/uri-list"});
  view.resize(400, 300);
  view.show();
  view.reloadData();
  // Never shown or loaded: only its operation mask matters, looked up when it is named as the
  // drag's source.
  CollectionView source;  // another grid of ours offering Move inside the program
  source.setDraggingSourceOperationMask(platform::kDragOperationMove | platform::kDragOperationCopy, true);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/photos/a.jpg")});
  const QRect target = view.viewportRectForItem({1, 2});
  // A null `source` means the drag comes from another program. `wantMask` is what the delegate
  // should be told the source permits, after the modifier keys have narrowed it.
  struct Row {
    const char* name;
    QPoint at;
    Qt::KeyboardModifiers mods;
    QWidget* source;
    IndexPath wantAt;
    CollectionDropPosition wantPosition;
    unsigned wantMask;
  } rows[] = {
      {"onto an item from another program", target.center(), {}, nullptr, {1, 2}, CollectionDropPosition::On,
       platform::kDragOperationCopy | platform::kDragOperationMove},
      {"before an item, from a grid of ours", target.topLeft() + QPoint(3, 10), {}, &source, {1, 2},
       CollectionDropPosition::Before, platform::kDragOperationCopy | platform::kDragOperationMove},
      {"Ctrl narrows to Copy", target.center(), Qt::ControlModifier, &source, {1, 2}, CollectionDropPosition::On,
       platform::kDragOperationCopy},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    grid.drops.clear();
    // This setting is global to the program and not tied to the view, so each case sets it before
    // its first event.
    platform::setDragSourceForTesting(row.source);
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(row.at, offered, &data, Qt::LeftButton, row.mods);
    QApplication::sendEvent(view.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(row.at, offered, &data, Qt::LeftButton, row.mods);
    QApplication::sendEvent(view.viewport(), &move);
    EXPECT_TRUE(move.isAccepted());
    // The gap indicator shows while the drop would land between items, the target's frame while it lands on one.
    EXPECT_EQ(view.supplementaryView(platform::kCollectionElementKindInterItemGapIndicator, {}) != nullptr,
              row.wantPosition == CollectionDropPosition::Before);
    // The two hints exclude each other: a place On the item marks the item, a place Before it
    // shows the gap indicator, which is looked up under the default index path wherever it stands.
    EXPECT_EQ(view.itemAtIndexPath({1, 2})->isDropTarget(), row.wantPosition == CollectionDropPosition::On);
    QDropEvent drop(row.at, offered, &data, Qt::LeftButton, row.mods);
    QApplication::sendEvent(view.viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // One drop must reach the delegate once; the enter and the move only ask for validation.
    ASSERT_EQ(grid.drops.size(), 1u);
    EXPECT_EQ(grid.drops[0].at, row.wantAt);
    EXPECT_EQ(grid.drops[0].position, row.wantPosition);
    EXPECT_EQ(grid.drops[0].mask, row.wantMask);
    EXPECT_EQ(grid.drops[0].source, row.source);
    EXPECT_EQ(grid.drops[0].files, (std::vector<std::string>{"/photos/a.jpg"}));
    EXPECT_EQ(view.supplementaryView(platform::kCollectionElementKindInterItemGapIndicator, {}), nullptr);
    // Both hints must be gone after the drop, or the next case would start with the marks of this
    // one.
    EXPECT_FALSE(view.itemAtIndexPath({1, 2})->isDropTarget());
  }
  // The global setting would otherwise keep pointing at `source`, which dies with this test.
  platform::setDragSourceForTesting(nullptr);
  // A refusing delegate: the drop is not taken.
  grid.dropOperation = platform::kDragOperationNone;
  grid.drops.clear();
  // Sent with no enter or move ahead of it, so the refusal has to come from the drop's own
  // validation and not from a remembered answer.
  QDropEvent drop(target.center(), Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(view.viewport(), &drop);
  EXPECT_FALSE(drop.isAccepted());
  EXPECT_TRUE(grid.drops.empty());
}

TEST_F(CollectionViewTest, RightPressSelectsTheItemThenOpensItsMenu) {
  TestGrid grid({7, 7});
  CollectionView view;
  grid.install(view);
  view.setAllowsMultipleSelection(true);
  view.resize(400, 300);
  view.show();
  view.reloadData();
  // Two selected items are needed to tell a press that keeps the selection from one that reduces
  // it to the pressed item.
  view.setSelectionIndexPaths({{0, 0}, {0, 1}});
  // On an item of the selection the selection stays; elsewhere the item alone becomes it.
  QTest::mousePress(view.viewport(), Qt::RightButton, {}, centreOf(view, {0, 1}));
  EXPECT_EQ(view.selectionIndexPaths(), (std::set<IndexPath>{{0, 0}, {0, 1}}));
  // Closes the menu of the first press, so that its being visible later is due to the second.
  grid.menu.hide();
  QTest::mousePress(view.viewport(), Qt::RightButton, {}, centreOf(view, {1, 2}));
  EXPECT_EQ(view.selectionIndexPaths(), (std::set<IndexPath>{{1, 2}}));
  // A press inside the selection still asks for a menu; what differs is only whether the selection
  // changes first.
  EXPECT_EQ(grid.menuRequests, (std::vector<IndexPath>{{0, 1}, {1, 2}}));
  EXPECT_TRUE(grid.menu.isVisible());
  grid.menu.hide();
  // A right press outside the items opens nothing.
  QTest::mousePress(view.viewport(), Qt::RightButton, {}, QPoint(10, 10));
  EXPECT_EQ(grid.menuRequests.size(), 2u);
}

TEST_F(CollectionViewTest, PaintsHeadersAndTheSelectionFrame) {
  TestGrid grid({7, 7});
  CollectionView view;
  grid.install(view);
  view.resize(400, 300);
  view.show();
  view.reloadData();
  view.setSelectionIndexPaths({{0, 1}});
  // Grabbing renders the viewport with its child widgets, so the picture includes the item views
  // and headers as they paint themselves.
  const QImage shot = view.viewport()->grab().toImage();
  EXPECT_EQ(shot.pixelColor(200, 15), platform::testing::kHeaderColour);
  const QRect selected = view.viewportRectForItem({0, 1});
  const QRect plain = view.viewportRectForItem({0, 2});
  const QColor highlight = view.palette().color(QPalette::Highlight);
  // One pixel in from the left edge falls on the frame. The same spot on an unselected item must
  // differ, and a point six pixels in must show the bare cell.
  EXPECT_EQ(shot.pixelColor(selected.left() + 1, selected.center().y()), highlight);
  EXPECT_NE(shot.pixelColor(plain.left() + 1, plain.center().y()), highlight);
  EXPECT_EQ(shot.pixelColor(plain.left() + 6, plain.top() + 6), platform::testing::kCellColour);
}

TEST_F(CollectionViewTest, ItemsMadeWhileTheViewportsUpdatesWereOffPaintOnceTheyAreBack) {
  TestGrid grid({7});
  CollectionView view;
  grid.install(view);
  view.resize(400, 300);
  view.show();
  // Items made while the viewport's updates are off take that state. The viewport then gets its updates back
  // without handing them on to those children, as the program's slide-show editor showed happen.
  view.viewport()->setUpdatesEnabled(false);
  view.reloadData();
  // Without any item, the loops below would pass without having checked anything.
  ASSERT_FALSE(view.visibleItems().empty());
  for (auto* item : view.visibleItems()) EXPECT_FALSE(item->updatesEnabled());
  // setUpdatesEnabled(true) would pass the state on to the children and hide the case under test.
  // Clearing the explicit request and the effective state directly re-enables the viewport alone.
  view.viewport()->setAttribute(Qt::WA_ForceUpdatesDisabled, false);
  view.viewport()->setAttribute(Qt::WA_UpdatesDisabled, false);
  // The viewport's next paint gives the items theirs back, and they draw.
  view.viewport()->grab();
  for (auto* item : view.visibleItems()) EXPECT_TRUE(item->updatesEnabled());
  const QRect cell = view.viewportRectForItem({0, 2});
  EXPECT_EQ(view.viewport()->grab().toImage().pixelColor(cell.left() + 6, cell.top() + 6),
            platform::testing::kCellColour);
}

}  // namespace
