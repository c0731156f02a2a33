// The editor's thumbnail strip: entry sizes and positions, drops, deletions and what the editor hears, headless;
// then the strip's cells on screen (selection border, hover mask, late thumbnails of reused cells).
#include <gtest/gtest.h>

#include <QApplication>
#include <QMimeData>
#include <QScrollBar>
#include <QWheelEvent>
#include <QScrollArea>

#include "Lumarch/Components/Cache/KyImageCache.h"
#include "Lumarch/UserInterface/Shared/testsupport/GridTestFixture.h"
#include "Lumarch/UserInterface/SlideShow/Edit/KyImageItemModelForSlideEdit.h"
#include "Lumarch/UserInterface/SlideShow/Edit/KySlideEditItemViewController.h"
#include "Lumarch/UserInterface/SlideShow/Edit/KySlideEditStripModel.h"
#include "Lumarch/UserInterface/SlideShow/Edit/KySlideEditThumbnailCollectionView.h"
#include "Lumarch/UserInterface/SlideShow/Edit/KySlideEditThumbnailLayout.h"
#include "Lumarch/UserInterface/Shared/WkHoverButton.h"
#include "platform/foundation/RunLoop.h"

namespace {

using Entries = KySlideEditStripModel::Entries;

// An empty layout context of one section.
class Context : public platform::CollectionLayoutContext {
 public:
  explicit Context(int n) : n_(n) {}
  int numberOfSections() const override { return 1; }
  int numberOfItemsInSection(int) const override { return n_; }
  // The expected content widths below come from margins, gaps and entries alone (312 and 198), not
  // from this width.
  double layoutWidth() const override { return 1000; }

 private:
  int n_;
};

// Writes down what the strip tells the editor.
class RecordingEditor : public KySlideEditThumbnailCollectionViewDelegate {
 public:
  void slideEditThumbnailCollectionViewDidSelectItems(KySlideEditThumbnailCollectionView*, const Entries& items,
                                                      platform::IndexPath index) override {
    selected.push_back(index.item);
    // A null stands in for an empty list, so selectedEntries stays in step with selected, one
    // element per message.
    selectedEntries.push_back(items.empty() ? nullptr : items.front());
  }
  void slideEditThumbnailCollectionViewUpdateItemCount(KySlideEditThumbnailCollectionView*,
                                                       std::uint64_t count) override {
    counts.push_back(count);
  }
  bool slideEditThumbnailCollectionViewShouldDeleteItemForIndex(KySlideEditThumbnailCollectionView*,
                                                                platform::IndexPath index, const Entries&) override {
    // Noted before the answer is given, so a refused deletion counts as asked too.
    asked.push_back(index.item);
    return allowDelete;
  }
  void slideEditThumbnailCollectionViewDataDidChanged(KySlideEditThumbnailCollectionView*,
                                                      const Entries& entries) override {
    // A copy, so it keeps the list as it was at the last message even when the model changes its
    // own afterwards.
    lastData = entries;
    ++changes;
  }
  std::vector<int> selected;
  Entries selectedEntries;
  std::vector<std::uint64_t> counts;
  std::vector<int> asked;
  bool allowDelete = true;
  Entries lastData;
  int changes = 0;
};

// A record with a name and no picture file behind it, enough for the tests of the list. Each call
// makes a new object, and the model finds entries by pointer, so two photos of the same name are
// still different entries.
std::shared_ptr<KyImageItemModel> photo(const std::string& name) {
  auto record = std::make_shared<KyImageItemModel>();
  record->setFileName(name);
  return record;
}

// [title, photos..., closing] and the photos' names, for readable expectations.
Entries strip(const std::vector<std::string>& names) {
  // Three names give five entries: the title page at 0, the photos at 1 to 3 and the closing page
  // at 4. The indexes in the tests below count this way.
  Entries e{KyImageItemModelForSlideEdit::headEntry()};
  for (const auto& n : names) e.push_back(photo(n));
  e.push_back(KyImageItemModelForSlideEdit::tailEntry());
  return e;
}

std::vector<std::string> names(const Entries& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) {
    // The type is asked first, so the fixed pages show up as head and tail whatever file name they
    // carry.
    const auto type = KyImageItemModelForSlideEdit::entryType(e.get());
    out.push_back(type == KySlideEditEntryHead ? "head" : type == KySlideEditEntryTail ? "tail" : e->fileName());
  }
  return out;
}

TEST(KySlideEditThumbnailLayoutTest, EntrySizesFollowTheStripHeight) {
  struct Row {
    double height;
    platform::LayoutSize normal, selected;
  } rows[] = {
      {123, {56, 42}, {68, 51}},   // three photos on a 123-point strip
      {112, {44, 33}, {54, 40}},   // the strip of a 600-point window
      {72, {0, 0}, {0, 0}},        // no room at all
      {50, {0, 0}, {0, 0}},        // shorter than the margin: nothing, not negative
  };
  // In these rows the selected height is the strip height less 72, stopped at zero: 123 gives 51,
  // 112 gives 40, 72 gives 0, and 50 gives 0 where the plain difference would be -22.
  for (const auto& r : rows) {
    const auto s = KySlideEditThumbnailLayout::entrySizesForStripHeight(r.height);
    EXPECT_EQ(s.normalSize, r.normal) << r.height;
    EXPECT_EQ(s.selectedSize, r.selected) << r.height;
  }
}

TEST(KySlideEditThumbnailLayoutTest, EntriesAfterTheSelectedOneMoveRightAndAllShareTheirBottomEdge) {
  Context ctx(5);
  KySlideEditThumbnailLayout layout;
  layout.horizontalMargin = 10;
  layout.virticalMargin = 4;
  layout.interItemSpacing = 0;
  layout.normalSize = {56, 42};
  layout.selectedSize = {68, 51};
  // The layout asks for the selected index through this callback, so it has to be set before
  // prepare() places the entries.
  layout.selectedIndexProvider = [] { return 2; };
  layout.setContext(&ctx);
  layout.prepare();
  ASSERT_EQ(layout.attributeList().size(), 5u);
  // Each x is the one before plus that entry's width: 10, 10 + 56 = 66, 66 + 56 = 122, then 122 +
  // 68 = 190 after the wider selected entry, and 190 + 56 = 246.
  const double xs[] = {10, 66, 122, 190, 246};
  for (int i = 0; i < 5; ++i) {
    const auto f = layout.attributeList()[static_cast<std::size_t>(i)].frame;
    EXPECT_EQ(f.x, xs[i]) << i;
    // The margin of 4 plus the selected height of 51 puts every bottom edge at 55, so a normal
    // entry, 42 high, starts at y = 13 and the selected one at y = 4.
    EXPECT_EQ(f.bottom(), 4 + 51) << i;
    EXPECT_EQ(f.width, i == 2 ? 68 : 56) << i;
  }
  // 20 + 224 + 68 = 312 wide and 51 + 8 = 59 high: the margins count on both sides.
  EXPECT_EQ(layout.contentSize(), (platform::LayoutSize{2 * 10 + 4 * 56 + 68, 51 + 8}));
  // The rectangle ends at x = 1, before the first entry at x = 10, so it touches none of them.
  EXPECT_EQ(layout.attributesInRect({0, 0, 1, 1}).size(), 5u);  // all of them, whatever the rectangle

  // Without entries the margins do not count either: the size is zero, not 20 by 8. prepare() must
  // run again after the context is replaced, or the list would still hold the five earlier
  // entries.
  Context empty(0);
  layout.setContext(&empty);
  layout.prepare();
  EXPECT_EQ(layout.contentSize(), (platform::LayoutSize{0, 0}));
  EXPECT_TRUE(layout.attributeList().empty());
}

TEST(KySlideEditThumbnailLayoutTest, SpacingCountsOncePerGap) {
  Context ctx(4);
  KySlideEditThumbnailLayout layout;
  layout.horizontalMargin = 5;
  layout.virticalMargin = 0;
  layout.interItemSpacing = 6;
  layout.normalSize = {40, 30};
  layout.selectedSize = {50, 36};
  layout.selectedIndexProvider = [] { return 0; };
  layout.setContext(&ctx);
  layout.prepare();
  // 61: margin, one gap and the selected first entry.
  EXPECT_EQ(layout.attributeList()[1].frame.x, 5 + 6 + 50);
  // 5 + 18 + 50 + 80 = 153, with one gap before each of the entries 1, 2 and 3.
  EXPECT_EQ(layout.attributeList()[3].frame.x, 5 + 3 * 6 + 50 + 2 * 40);
  // The height difference, 36 - 30, since the vertical margin is zero here.
  EXPECT_EQ(layout.attributeList()[1].frame.y, 6);  // shorter entries sit lower
  // Four entries have three gaps, none at the outer edges: 10 + 120 + 50 + 18 = 198.
  EXPECT_EQ(layout.contentSize().width, 2 * 5 + 3 * 40 + 50 + 3 * 6);
}

class KySlideEditStripModelTest : public ::testing::Test {
 protected:
  // Only the delegate is set. The model has no view in these tests, so its view calls are skipped
  // and the delegate gets a null strip.
  void SetUp() override { model_.setDelegate(&editor_); }
  KySlideEditStripModel model_;
  RecordingEditor editor_;
};

TEST_F(KySlideEditStripModelTest, NewEntriesSelectTheTitlePageQuietlyAndReportTheirCount) {
  model_.updateData(strip({"A", "B", "C"}));
  EXPECT_EQ(model_.selectedIndex(), 0);
  // Index 0 is selected by the update itself, yet only the count reaches the editor.
  EXPECT_TRUE(editor_.selected.empty());
  EXPECT_EQ(editor_.counts, std::vector<std::uint64_t>{5});
  // Index 2 is the second photo, B, because the title page takes index 0.
  model_.freshLayoutForSelectedIndex(2);
  EXPECT_EQ(editor_.selected, std::vector<int>{2});
  EXPECT_EQ(editor_.selectedEntries.back()->fileName(), "B");
  model_.freshLayoutForSelectedIndex(9);  // outside: selected, but the editor hears nothing
  EXPECT_EQ(editor_.selected.size(), 1u);
}

TEST_F(KySlideEditStripModelTest, OnlyASinglePhotoCanBeDragged) {
  model_.updateData(strip({"A", "B", "C"}));
  EXPECT_EQ(model_.pasteboardStringForDrag({2}), "2");
  // Of the five entries, 0 and 4 are the fixed ends, and 7 further down lies outside the list; all
  // three give no text, just as two indexes or none do.
  EXPECT_FALSE(model_.pasteboardStringForDrag({0}));
  EXPECT_FALSE(model_.pasteboardStringForDrag({4}));
  EXPECT_FALSE(model_.pasteboardStringForDrag({1, 2}));
  EXPECT_FALSE(model_.pasteboardStringForDrag({}));
  EXPECT_FALSE(model_.pasteboardStringForDrag({7}));
}

TEST_F(KySlideEditStripModelTest, DropsMovePhotosAndRefuseWhatWouldMoveTheFixedPages) {
  struct Row {
    const char* name;
    std::string text;
    int target;
    bool accepted;
    std::vector<std::string> after;
    int selected;
  } rows[] = {
      {"second photo onto the fourth entry", "2", 3, true, {"head", "A", "C", "B", "tail"}, 3},
      {"last photo to the front", "3", 1, true, {"head", "C", "A", "B", "tail"}, 1},
      {"past the end lands before the closing page", "1", 5, true, {"head", "B", "C", "A", "tail"}, 3},
      {"onto the title page", "2", 0, false, {"head", "A", "B", "C", "tail"}, 0},
      {"onto the closing page", "2", 4, false, {"head", "A", "B", "C", "tail"}, 0},
      {"the title page's index", "0", 2, false, {"head", "A", "B", "C", "tail"}, 0},
      {"the closing page's index", "4", 2, false, {"head", "A", "B", "C", "tail"}, 0},
      {"a foreign text", "B", 2, false, {"head", "A", "B", "C", "tail"}, 0},
      {"a number with a tail", "2x", 2, false, {"head", "A", "B", "C", "tail"}, 0},
      {"an empty text", "", 2, false, {"head", "A", "B", "C", "tail"}, 0},
      {"a negative index", "-1", 2, false, {"head", "A", "B", "C", "tail"}, 0},
  };
  for (const auto& r : rows) {
    // A new recorder for each row, so the messages counted below belong to that row alone.
    RecordingEditor editor;
    // Must come before updateData: the model still points at the previous row's editor, which no
    // longer exists, and updateData would call it.
    model_.setDelegate(&editor);
    // This also puts the selection back to 0, which is why the refused rows expect 0.
    model_.updateData(strip({"A", "B", "C"}));
    // Text "1" onto 5 passes because the target may equal the entry count; A is taken out, and
    // min(5, 3) puts it at 3. Among the refused texts, "-1" parses whole and fails the range
    // check, "2x" stops parsing before its end, and "B" does not parse at all.
    EXPECT_EQ(model_.acceptDrop(r.text, r.target), r.accepted) << r.name;
    EXPECT_EQ(names(model_.datas()), r.after) << r.name;
    EXPECT_EQ(model_.selectedIndex(), r.selected) << r.name;
    // A refused drop must not even announce a change, since the editor would take the list as
    // edited.
    EXPECT_EQ(editor.changes, r.accepted ? 1 : 0) << r.name;
    if (r.accepted) {
      EXPECT_EQ(names(editor.lastData), r.after) << r.name;
      EXPECT_EQ(editor.selected, std::vector<int>{r.selected}) << r.name;  // the moved photo shows in the editor
    }
  }
}

TEST_F(KySlideEditStripModelTest, DeletingKeepsASensibleSelection) {
  struct Row {
    const char* name;
    int selectedBefore;
    int deleted;
    std::vector<std::string> after;
    int selectedAfter;
    std::vector<int> told;  // selections the editor hears
  } rows[] = {
      {"the selected photo: the next one takes its place", 2, 2, {"head", "A", "C", "tail"}, 2, {2}},
      {"the last photo, selected: the closing page", 3, 3, {"head", "A", "B", "tail"}, 3, {3}},
      {"a photo before the selected one", 3, 1, {"head", "B", "C", "tail"}, 2, {2}},
      {"a photo after the selected one", 1, 3, {"head", "A", "B", "tail"}, 1, {}},
      {"the title page is never deleted", 1, 0, {"head", "A", "B", "C", "tail"}, 1, {}},
      {"the closing page is never deleted", 1, 4, {"head", "A", "B", "C", "tail"}, 1, {}},
      {"an index outside the list", 1, 9, {"head", "A", "B", "C", "tail"}, 1, {}},
  };
  for (const auto& r : rows) {
    // The setup runs without a delegate, so its own count and selection messages cannot mix with
    // those of the deletion.
    model_.setDelegate(nullptr);
    model_.updateData(strip({"A", "B", "C"}));
    model_.freshLayoutForSelectedIndex(r.selectedBefore);
    RecordingEditor editor;
    model_.setDelegate(&editor);
    // Deleting 3 while it is selected leaves four entries, so index 3 is now the closing page and
    // is selected again. Deleting 1 while 3 is selected moves the selection to 2, still on C.
    // Deleting 3 while 1 is selected touches no selection, so nothing is told.
    model_.deleteItemForIndex(r.deleted);
    EXPECT_EQ(names(model_.datas()), r.after) << r.name;
    EXPECT_EQ(model_.selectedIndex(), r.selectedAfter) << r.name;
    EXPECT_EQ(editor.selected, r.told) << r.name;
    // Taken from the expected list: five entries shrink to four only when the row's deletion goes
    // through.
    const bool deleted = r.after.size() == 4;
    EXPECT_EQ(editor.changes, deleted ? 1 : 0) << r.name;
    // The new count is reported exactly once for a deletion and not at all for an ignored index.
    EXPECT_EQ(editor.counts, deleted ? std::vector<std::uint64_t>{4} : std::vector<std::uint64_t>{}) << r.name;
  }
}

TEST_F(KySlideEditStripModelTest, TheDeleteButtonAsksTheEditorFirst) {
  const auto entries = strip({"A", "B", "C"});
  model_.updateData(entries);
  editor_.allowDelete = false;
  // Found by pointer, so the test must pass the very object it gave to updateData; entries[2] is
  // B.
  model_.slideEditItemDelete(entries[2]);
  EXPECT_EQ(editor_.asked, std::vector<int>{2});
  EXPECT_EQ(model_.count(), 5u);  // refused for now
  // The direct call does not ask again, so allowDelete, still false here, has no say.
  model_.deleteItemForIndex(2);   // the editor confirmed later
  EXPECT_EQ(names(model_.datas()), (std::vector<std::string>{"head", "A", "C", "tail"}));
  editor_.allowDelete = true;
  // The test's own vector still holds all five entries, so entries[1] is A, which is also still at
  // index 1 in the model.
  model_.slideEditItemDelete(entries[1]);
  EXPECT_EQ(names(model_.datas()), (std::vector<std::string>{"head", "C", "tail"}));
  model_.slideEditItemDelete(photo("stranger"));  // not in the strip
  // One question was refused and one agreed to; the stranger and the direct deletion asked
  // nothing.
  EXPECT_EQ(editor_.asked.size(), 2u);
}

// --- On screen ---

bool near(QColor got, QColor want, int tolerance = 30) {
  // Each channel may differ by up to the tolerance, the limit included; alpha is not compared.
  return std::abs(got.red() - want.red()) <= tolerance && std::abs(got.green() - want.green()) <= tolerance &&
         std::abs(got.blue() - want.blue()) <= tolerance;
}

class KySlideEditStripViewTest : public GridTestFixture {
 protected:
  // Thumbnails arrive while the main run loop turns, so a test has to keep it running until the
  // picture is there. The result tells whether the condition was met and should be asserted.
  static bool spin(const std::function<bool()>& condition) { return platform::RunLoop::main().runUntil(condition, 20); }
  std::shared_ptr<KyImageItemModel> record(const std::string& name, QColor colour) {
    // Unlike photo(), this writes a real picture of one colour, so the cell has something to load
    // and its pixels can be checked.
    return std::make_shared<KyImageItemModel>(std::make_shared<KyFSImageItem>(writePicture(name, colour)));
  }
};

TEST_F(KySlideEditStripViewTest, TheSelectedEntryIsLargerAndFramedInBlue) {
  QWidget host;
  host.resize(600, 123);
  auto* scroll = new QScrollArea(&host);
  scroll->setGeometry(0, 0, 600, 123);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(false);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* view = new KySlideEditThumbnailCollectionView();
  // The scroll area takes ownership of the view, so the view lives until host is destroyed.
  scroll->setWidget(view);
  view->setScrollHost(scroll);
  view->setRowMargins(10, 0, 0);
  view->setBackgroundColors(QColor(26, 26, 27));
  RecordingEditor editor;
  view->setSlideDelegate(&editor);
  host.show();
  view->updateData({KyImageItemModelForSlideEdit::headEntry(), record("red.png", Qt::red),
                    record("green.png", Qt::green), record("white.png", Qt::white),
                    KyImageItemModelForSlideEdit::tailEntry()});
  // With widget resizing off, the scroll area does not stretch its widget, so this height is not
  // its doing.
  ASSERT_EQ(view->height(), 123);
  EXPECT_EQ(view->layoutParameters().selectedSize, (platform::LayoutSize{68, 51}));
  view->freshLayoutForSelectedIndex(2);
  EXPECT_EQ(editor.selected, std::vector<int>{2});
  // The cell may not exist yet on the first check, so it is looked up anew each time and tested
  // for null before its picture.
  ASSERT_TRUE(spin([&] {
    auto* cell = static_cast<KySlideEditItemViewController*>(view->itemAtIndexPath({0, 2}));
    return cell && !cell->coverImage().isNull();
  }));
  auto* cell = static_cast<KySlideEditItemViewController*>(view->itemAtIndexPath({0, 2}));
  // The margin of 10 and two normal entries of 56 come before it: 10 + 56 + 56 = 122. The vertical
  // margin is zero, so it starts at the top.
  EXPECT_EQ(cell->geometry(), QRect(122, 0, 68, 51));
  const QImage grab = cell->grab().toImage();
  const QColor blue(0, 150, 255);
  // The points lie on the left edge at mid-height, on the top edge at mid-width, and in the
  // centre, where the photo must show and not the frame.
  EXPECT_TRUE(near(grab.pixelColor(0, 25), blue)) << grab.pixelColor(0, 25).name().toStdString();
  EXPECT_TRUE(near(grab.pixelColor(34, 0), blue));
  EXPECT_TRUE(near(grab.pixelColor(34, 25), QColor(Qt::green)));  // the photo fills the rest
  auto* other = static_cast<KySlideEditItemViewController*>(view->itemAtIndexPath({0, 1}));
  ASSERT_TRUE(spin([&] { return !other->coverImage().isNull(); }));
  const QImage plain = other->grab().toImage();
  // Entry 1 is not selected, so it has the normal size for a strip of 123.
  EXPECT_EQ(other->size(), QSize(56, 42));
  EXPECT_TRUE(near(plain.pixelColor(0, 20), QColor(Qt::red)));  // no border
  // A long strip scrolls sideways, also with an up-and-down wheel, and brings the closing page in on request.
  std::vector<std::shared_ptr<KyImageItemModel>> many{KyImageItemModelForSlideEdit::headEntry()};
  // Twenty photos and two fixed pages make 22 entries, so the closing page is index 21. Even at 56
  // each they need 1232 points, about twice the 600 of the scroll area.
  for (int i = 0; i < 20; ++i) many.push_back(record("p" + std::to_string(i) + ".png", Qt::gray));
  many.push_back(KyImageItemModelForSlideEdit::tailEntry());
  view->updateData(many);
  EXPECT_GT(view->width(), 600);
  QScrollBar* bar = scroll->horizontalScrollBar();
  EXPECT_EQ(bar->value(), 0);
  // One notch of an ordinary wheel turned down: the angle is purely vertical, so movement of the
  // horizontal bar can only come from the strip turning it sideways.
  QWheelEvent wheel(QPointF(50, 50), view->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  // sendEvent returns after the event is handled, so the bar can be read at once.
  QApplication::sendEvent(view->viewport(), &wheel);
  EXPECT_EQ(bar->value(), 40);
  view->scrollToItemsAtIndex(21);
  EXPECT_EQ(bar->value(), bar->maximum() - 10);  // its right edge at the right, the margin beyond
  // editor is declared after host and so is destroyed before it, while the view goes with host;
  // the view must let go of the editor first.
  view->setSlideDelegate(nullptr);
}

TEST_F(KySlideEditStripViewTest, DraggedPhotosMoveByTheirIndexAndFixedPagesStay) {
  KySlideEditThumbnailCollectionView view;
  RecordingEditor editor;
  view.setSlideDelegate(&editor);
  // These entries have no pictures, as only order and selection matter here.
  view.updateData(strip({"A", "B", "C"}));
  EXPECT_TRUE(view.canDragItems(view, {{0, 2}}));
  EXPECT_FALSE(view.canDragItems(view, {{0, 0}}));
  EXPECT_FALSE(view.canDragItems(view, {{0, 4}}));
  const auto written = view.pasteboardItem(view, {0, 2});
  ASSERT_TRUE(written);
  EXPECT_EQ(written->value, "2");
  // info.data below is a plain pointer to this object, so data has to live through the last use of
  // info.
  std::unique_ptr<QMimeData> data(platform::makeDragMimeData({*written}));
  platform::DropInfo info;
  info.data = data.get();
  // Both operations are offered, so the answer below shows the strip choosing to move.
  info.sourceOperationMask = platform::kDragOperationMove | platform::kDragOperationCopy;
  platform::IndexPath target{0, 3};
  auto position = platform::CollectionDropPosition::On;
  EXPECT_EQ(view.validateDrop(view, info, target, position), platform::kDragOperationMove);
  EXPECT_EQ(target, (platform::IndexPath{0, 3}));  // the proposed place stays
  // Tried before the accepted drop on purpose of order: had the refusal changed the list, the
  // names expected after the next drop would not match.
  EXPECT_FALSE(view.acceptDrop(view, info, {0, 4}, position));
  EXPECT_TRUE(view.acceptDrop(view, info, {0, 3}, position));
  // B leaves index 2 and goes in at 3, between C and the closing page.
  EXPECT_EQ(names(view.editedData()), (std::vector<std::string>{"head", "A", "C", "B", "tail"}));
  EXPECT_EQ(view.selectedIndex(), 3);
  // The collection view's own selection has to follow the model's selected index to the moved
  // entry.
  EXPECT_EQ(view.selectionIndexPaths(), (std::set<platform::IndexPath>{{0, 3}}));
  // The editor is destroyed before the view, so it is detached here.
  view.setSlideDelegate(nullptr);
}

TEST_F(KySlideEditStripViewTest, HoverShowsTheMaskAndDeleteButtonForPhotosOnly) {
  KySlideEditItemViewController cell;
  cell.resize(68, 51);
  cell.setItemModel(KyImageItemModelForSlideEdit::headEntry());
  cell.mouseEntered();
  // isVisibleTo asks whether the mask would show if the cell did, so the cell itself never has to
  // be on screen.
  EXPECT_FALSE(cell.maskView()->isVisibleTo(&cell));
  EXPECT_FALSE(cell.couldShowDeleteButton());
  // The same cell now gets a photo, so a state left from the title page would show up here.
  cell.setItemModel(record("blue.png", Qt::blue));
  cell.mouseEntered();
  EXPECT_TRUE(cell.maskView()->isVisibleTo(&cell));
  EXPECT_TRUE(cell.deleteButton()->isVisibleTo(&cell));
  // The 13-point button sits in the top right corner, from x = 55 to the cell's width of 68.
  EXPECT_EQ(cell.deleteButton()->geometry(), QRect(68 - 13, 0, 13, 13));
  cell.mouseExited();
  EXPECT_FALSE(cell.maskView()->isVisibleTo(&cell));
  EXPECT_FALSE(cell.deleteButton()->isVisibleTo(&cell));
}

TEST_F(KySlideEditStripViewTest, AReusedCellNeverShowsTheEarlierEntrysLatePicture) {
  KySlideEditItemViewController cell;
  auto first = record("first.png", Qt::red);
  auto second = record("second.png", Qt::green);
  // The cell only ever holds the second entry; the first lends its URL to the late picture.
  cell.setItemModel(second);
  QImage late(10, 10, QImage::Format_RGB32);
  late.fill(Qt::red);
  // Delivers a picture as a finished load would, with the URL it was made for; that URL does not
  // match the entry the cell holds.
  cell.setClipsImage(late, first->fileNode()->fileURL());
  EXPECT_TRUE(cell.coverImage().isNull());  // dropped: the cell shows another entry by now
  ASSERT_TRUE(spin([&] { return !cell.coverImage().isNull(); }));
  // The cell's own picture still arrives after the dropped one, and green rules out the red of the
  // first entry.
  EXPECT_TRUE(near(cell.coverImage().pixelColor(5, 5), QColor(Qt::green)));
}

TEST_F(KySlideEditStripViewTest, ThumbnailsCoverTheirBoxAndComeBackFromTheCache) {
  auto node = std::make_shared<KyFSImageItem>(writePicture("wide.png", Qt::yellow));
  // The key carries the node's iNodeNumber(), so entries with different numbers do not share a
  // thumbnail.
  EXPECT_EQ(KySlideEditItemViewController::imageItemKey(*node), "littleThingAlbumEdit_" +
                                                                   std::to_string(node->iNodeNumber()));
  const QImage made = KySlideEditItemViewController::thumbnailForNode(node, 2);
  ASSERT_FALSE(made.isNull());
  // The box is 120 by 80 points; at scale 2 that is 240 by 160 pixels, and the image keeps the
  // scale so that its size in points stays 120 by 80.
  EXPECT_EQ(made.size(), QSize(240, 160));
  EXPECT_EQ(made.deviceIndependentSize(), QSizeF(120, 80));
  // Waits for pending writes, so the lookup that follows does not run alongside one.
  KyImageCache::sharedImageCache().waitForDiskWritesForTesting();
  EXPECT_TRUE(KyImageCache::sharedImageCache()
                  .imageFromCacheForFileItem(node, KySlideEditItemViewController::imageItemKey(*node))
                  .get());
  // Nothing was written under this name; a file that cannot be read gives a null image, which the
  // caller has to check for.
  auto missing = std::make_shared<KyFSImageItem>(dir_ / "gone.png");
  EXPECT_TRUE(KySlideEditItemViewController::thumbnailForNode(missing, 1).isNull());
}

}  // namespace
