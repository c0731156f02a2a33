#include "platform/ui/KyCollectionView.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include "platform/ui/KyCollectionViewMoves.h"
#include "platform/ui/testsupport/TestGrid.h"

namespace {

using platform::IndexPath;

// Sections of 10, 0, 7 and 3 items, four to a row.
class MoveSource : public KyCollectionMoveSource {
 public:
  std::vector<int> counts = {10, 0, 7, 3};
  std::set<IndexPath> unselectable;
  bool hasDelegate = true;
  int numberOfSections() const override { return static_cast<int>(counts.size()); }
  int numberOfItemsInSection(int s) const override { return counts[s]; }
  bool isSelectable(IndexPath p) const override { return hasDelegate && !unselectable.count(p); }
};

TEST(KyCollectionViewMoves, ArrowKeysMoveByRowsAndAcrossSections) {
  using M = KyCollectionMove;
  const std::optional<IndexPath> none;
  struct Row {
    const char* name;
    M move;
    IndexPath from;
    std::optional<IndexPath> want;
    std::set<IndexPath> unselectable = {};
    bool hasDelegate = true;
  } rows[] = {
      {"up in the first row of the first section", M::Up, {0, 2}, none},
      {"up a row", M::Up, {0, 5}, IndexPath{0, 1}},
      {"up into the last item of the previous section", M::Up, {3, 2}, IndexPath{2, 6}},
      {"up onto an unselectable last item takes the one before", M::Up, {3, 0}, IndexPath{2, 5}, {{2, 6}}},
      {"up without a delegate lands on the second-to-last", M::Up, {3, 0}, IndexPath{2, 5}, {}, false},
      {"up into an empty section does nothing", M::Up, {2, 1}, none},
      {"down a row", M::Down, {0, 1}, IndexPath{0, 5}},
      {"down onto a short row lands on the last item", M::Down, {0, 6}, IndexPath{0, 9}},
      {"down from the last row to the next section", M::Down, {2, 5}, IndexPath{3, 0}},
      {"down in the last row of the last section", M::Down, {3, 1}, none},
      {"down into an empty section does nothing", M::Down, {0, 9}, none},
      {"down onto an unselectable item takes its left neighbour", M::Down, {0, 2}, IndexPath{0, 5}, {{0, 6}}},
      {"down onto an unselectable first column does nothing", M::Down, {0, 0}, none, {{0, 4}}},
      {"down onto an unselectable short-row end takes the one before", M::Down, {0, 7}, IndexPath{0, 8}, {{0, 9}}},
      {"left at the very first item", M::Previous, {0, 0}, none},
      {"left", M::Previous, {0, 3}, IndexPath{0, 2}},
      {"left into the previous section's last item", M::Previous, {3, 0}, IndexPath{2, 6}},
      {"left into an empty section does nothing", M::Previous, {2, 0}, none},
      {"right", M::Next, {0, 3}, IndexPath{0, 4}},
      {"right from a section's last item, unasked", M::Next, {2, 6}, IndexPath{3, 0}, {{3, 0}}},
      {"right at the last item of the last section", M::Next, {3, 2}, none},
      {"right before an unselectable last item", M::Next, {3, 1}, none, {{3, 2}}},
      {"right onto an unselectable item jumps to the next section", M::Next, {2, 3}, IndexPath{3, 0}, {{2, 4}}},
      {"right into an empty section does nothing", M::Next, {0, 9}, none},
      {"an anchor outside the data does nothing", M::Next, {5, 0}, none},
  };
  for (const Row& row : rows) {
    MoveSource source;
    source.unselectable = row.unselectable;
    source.hasDelegate = row.hasDelegate;
    EXPECT_EQ(KyCollectionMoveTarget(row.move, row.from, 4, source), row.want) << row.name;
  }
}

class KyGrid : public platform::testing::BasicTestGrid<KyCollectionViewDelegate> {
 public:
  using BasicTestGrid::BasicTestGrid;
  int copies = 0;
  std::set<int> videos;  // records that are videos
  bool canItemViewSelectedInIndexPath(IndexPath) override { return true; }
  void copySelectionIndexPathsItems() override { ++copies; }
  std::optional<std::string> itemFilePathForIndexPath(IndexPath ip) override {
    return "/photos/" + std::to_string(sections[ip.section][ip.item]);
  }
  std::optional<KyCollectionItemInfo> itemModelForIndexPath(IndexPath ip) override {
    const int r = sections[ip.section][ip.item];
    return KyCollectionItemInfo{videos.count(r) ? 2 : 1, "/photos/" + std::to_string(r)};
  }
  std::vector<QString> menuTitles;
  void showItemRightMenu(QMenu& m) override {
    menuTitles.clear();
    for (QAction* a : m.actions()) menuTitles.push_back(a->text());
  }
};

class Presenter : public KyQuickLookPresenter {
 public:
  std::vector<std::vector<IndexPath>> viewers;
  std::vector<std::vector<std::string>> panels;
  bool isImageFile(const std::string&) const override { return true; }
  void openViewer(KyCollectionView&, const std::vector<IndexPath>& items) override { viewers.push_back(items); }
  void showPanel(KyCollectionView& view) override {
    panels.emplace_back();
    for (int i = 0; i < view.numberOfPreviewItems(); ++i) panels.back().push_back(*view.previewItemAtIndex(i));
  }
};

class KyCollectionViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = KyCollectionView::services();
    s.imageRowCount = [] { return 4; };
    s.quickLook = &presenter;
    s.registerTheme = [this](std::function<void(bool)> block) {
      themeBlocks.push_back(std::move(block));
      return static_cast<int>(themeBlocks.size());
    };
    s.unregisterTheme = [this](int token) { unregistered.push_back(token); };
    grid.install(view);
    view.setAllowsMultipleSelection(true);
    view.resize(300, 300);  // four items a row
    view.show();
    view.reloadData();
  }
  void TearDown() override { KyCollectionView::services() = {}; }

  Presenter presenter;
  std::vector<std::function<void(bool)>> themeBlocks;
  std::vector<int> unregistered;
  KyGrid grid{{10, 0, 7, 3}};
  KyCollectionView view;
};

TEST_F(KyCollectionViewTest, ArrowsMoveTheRecordedAnchorAndTheSelection) {
  ASSERT_EQ(view.getItemCount(), 4);
  // No anchor yet: the arrows are used up and change nothing.
  view.setSelectionIndexPaths({{0, 1}});
  const int scroll = view.verticalScrollBar()->value();
  QTest::keyClick(&view, Qt::Key_Down);
  EXPECT_EQ(view.selectionIndexPaths(), (std::set<IndexPath>{{0, 1}}));
  EXPECT_EQ(view.verticalScrollBar()->value(), scroll);
  view.addIndexPathsIntoSelectionArray({{0, 1}});
  QTest::keyClick(&view, Qt::Key_Down);
  EXPECT_EQ(view.selectionIndexPaths(), (std::set<IndexPath>{{0, 5}}));
  QTest::keyClick(&view, Qt::Key_Down);
  QTest::keyClick(&view, Qt::Key_Down);  // onto the empty section: stays
  EXPECT_EQ(view.lastSelectedIndexPath(), (IndexPath{0, 9}));
  QTest::keyClick(&view, Qt::Key_Right);
  EXPECT_EQ(view.lastSelectedIndexPath(), (IndexPath{0, 9}));
  view.setSelectedIndexPath({2, 6});
  QTest::keyClick(&view, Qt::Key_Right);
  EXPECT_EQ(view.selectedIndexPaths(), (std::vector<IndexPath>{{3, 0}}));
  EXPECT_EQ(view.selectionIndexPaths(), (std::set<IndexPath>{{3, 0}}));
  // The move scrolled the item into view.
  EXPECT_NE(view.itemAtIndexPath({3, 0}), nullptr);
  view.reloadData();
  EXPECT_TRUE(view.selectedIndexPaths().empty());
  EXPECT_FALSE(view.lastSelectedIndexPath());
}

// A click makes the clicked item the arrows' anchor, so the keys go on from what the user chose.
TEST_F(KyCollectionViewTest, ArrowsGoOnFromTheClickedItem) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  const QRect item = view.itemAtIndexPath({0, 2})->geometry();
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
  ASSERT_EQ(view.selectionIndexPaths(), (std::set<IndexPath>{{0, 2}}));
  QTest::keyClick(&view, Qt::Key_Right);
  EXPECT_EQ(view.selectionIndexPaths(), (std::set<IndexPath>{{0, 3}}));
  QTest::keyClick(&view, Qt::Key_Down);
  EXPECT_EQ(view.selectionIndexPaths(), (std::set<IndexPath>{{0, 7}}));
}

TEST_F(KyCollectionViewTest, CommandKeysSelectAllCopyAndPreview) {
  QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(view.selectionIndexPaths().size(), 20u);
  EXPECT_EQ(view.selectedIndexPaths().size(), 20u);
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(grid.copies, 1);
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);  // not Command alone
  EXPECT_EQ(grid.copies, 1);
  // Images only: the viewer in quick-look mode with all of them.
  view.setSelectionIndexPaths({{0, 0}, {0, 1}});
  QTest::keyClick(&view, Qt::Key_Space);
  ASSERT_EQ(presenter.viewers.size(), 1u);
  EXPECT_EQ(presenter.viewers[0], (std::vector<IndexPath>{{0, 0}, {0, 1}}));
  // A video among them: the Quick Look panel over the files.
  grid.videos = {1};
  QTest::keyClick(&view, Qt::Key_Space);
  ASSERT_EQ(presenter.panels.size(), 1u);
  EXPECT_EQ(presenter.panels[0], (std::vector<std::string>{"/photos/0", "/photos/1"}));
  // With the view's key handling off, space does nothing of ours.
  view.setKeyEventEnabled(false);
  QTest::keyClick(&view, Qt::Key_Space);
  EXPECT_EQ(presenter.panels.size() + presenter.viewers.size(), 2u);
}

TEST_F(KyCollectionViewTest, TheItemMenuCountsTheSelection) {
  auto* copy = grid.menu.addAction("copy");
  copy->setData(1022);
  auto* compress = grid.menu.addAction("compress");
  compress->setData(1112);
  view.setSelectionIndexPaths({{0, 0}, {0, 1}, {0, 2}});
  ASSERT_NE(view.showMenuForItem({0, 1}, QPoint(10, 10)), nullptr);
  // No control character reaches the shown titles (Qt would draw it as a box).
  EXPECT_EQ(grid.menuTitles,
            (std::vector<QString>{"Open", QStringLiteral("复制 3 项"), QStringLiteral("压缩 3 项")}));
  grid.menu.hide();
}

TEST_F(KyCollectionViewTest, FollowsTheThemeWhileItLives) {
  struct Themed : KyCollectionView {
    std::vector<bool> seen;
    Themed() { seen.push_back(false); }  // the constructor's own call reaches the base only
    void themeChanged(bool dark) override { seen.push_back(dark); }
  };
  const std::size_t before = themeBlocks.size();
  {
    Themed themed;
    ASSERT_EQ(themeBlocks.size(), before + 1);
    themeBlocks.back()(true);
    EXPECT_EQ(themed.seen, (std::vector<bool>{false, true}));
  }
  EXPECT_EQ(unregistered, (std::vector<int>{static_cast<int>(before + 1)}));
  themeBlocks.back()(false);  // after the view is gone: nothing happens
  KyCollectionView fromFile(nullptr, true);
  EXPECT_EQ(themeBlocks.size(), before + 1);
}

}  // namespace
