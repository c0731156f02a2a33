/*
 * Checks the column layouts and the left packing of lines against positions worked out by hand.
 * The frame tests give a layout a fake delegate and context, call prepare() and then compare
 * frames, heights and stored attributes. Delegate, columns, margins and scale are set before
 * prepare(), because the section tops and attributes it stores are built from them. Where a rule
 * has several cases, a table of rows names each case in the failure message.
 */
#include "Lumarch/Components/GridLayout/KyFixedColumnLayout.h"

#include <gtest/gtest.h>

#include <map>

#include "Lumarch/Components/GridLayout/testsupport/FakeGridContext.h"

using platform::EdgeInsets;
using platform::IndexPath;
using platform::LayoutRect;

namespace {

TEST(KyFixedColumnLayoutTest, SetColumnStoresZeroAsTenAndInvalidatesOnlyOnChange) {
  KyFixedColumnLayout layout;
  int invalidations = 0;
  layout.setInvalidationHandler([&] { ++invalidations; });
  struct Row {
    const char* name;
    std::int64_t set;
    std::int64_t expectColumn;
    int expectInvalidations;
  };
  // The rows run in order on one layout, so each starts from the column the row before it left.
  // Zero again differs from the stored 10 and so invalidates, although the stored value stays 10.
  const Row rows[] = {
      {"first value", 4, 4, 1},
      {"same value again", 4, 4, 1},
      {"zero gives ten", 0, 10, 2},
      {"zero again still invalidates", 0, 10, 3},
      {"ten after zero does nothing", 10, 10, 3},
  };
  for (const Row& row : rows) {
    layout.setColumn(row.set);
    EXPECT_EQ(layout.column(), row.expectColumn) << row.name;
    EXPECT_EQ(invalidations, row.expectInvalidations) << row.name;
  }
}

TEST(KyFixedColumnLayoutTest, ItemFramesFillTheWidthInEqualColumns) {
  struct Row {
    const char* name;
    std::int64_t columns;
    double width;
    double xMargin;
    EdgeInsets inset;
    double hwScale;
    double hwDiff;
    std::vector<std::pair<int, LayoutRect>> expect;  // item → frame (section 0, header 0)
  };
  // First case: w = (1000 - 3 * 20) / 4 = 235, columns step by 255 and rows by 235 + 5 = 240.
  // Second case: w = (500 - 20 - 30 - 10) / 2 = 220, h = 0.5 * 220 + 24 = 134, and rows step by
  // 139.
  const Row rows[] = {
      {"four columns of 1000",
       4, 1000, 20, {}, 1, 0,
       {{0, {0, 0, 235, 235}}, {1, {255, 0, 235, 235}}, {2, {510, 0, 235, 235}}, {3, {765, 0, 235, 235}},
        {4, {0, 240, 235, 235}}}},
      {"insets and caption room",
       2, 500, 10, {8, 20, 0, 30}, 0.5, 24,
       {{0, {20, 8, 220, 134}}, {1, {250, 8, 220, 134}}, {2, {20, 8 + 139, 220, 134}}}},
      {"one column",
       1, 300, 20, {}, 1, 0,
       {{0, {0, 0, 300, 300}}, {1, {0, 305, 300, 300}}}},
  };
  for (const Row& row : rows) {
    KyFixedColumnLayout layout;
    FakeGridDelegate delegate;
    // The inset has to come from the delegate, since prepare() overwrites one set on the layout.
    delegate.inset = row.inset;
    layout.setDelegate(&delegate);
    layout.setColumn(row.columns);
    layout.setXMargin(row.xMargin);
    layout.setHWScale(row.hwScale);
    layout.setHWdiff(row.hwDiff);
    FakeGridContext context({10}, row.width);
    layout.prepare(context);
    for (const auto& [item, frame] : row.expect) {
      EXPECT_EQ(layout.itemFrameAtIndexPath({0, item}), frame) << row.name << " item " << item;
      ASSERT_TRUE(layout.attributesForItem({0, item})) << row.name;
      EXPECT_EQ(layout.attributesForItem({0, item})->frame, frame) << row.name << " item " << item;
    }
  }
}

TEST(KyFixedColumnLayoutTest, SectionsStackHeaderTopInsetAndRows) {
  // 11 items in 10 columns make 2 rows; a section without items adds its header and top inset but gets no header
  // attributes of its own.
  KyFixedColumnLayout layout;
  FakeGridDelegate delegate;
  delegate.inset = EdgeInsets{6, 0, 50, 0};  // the bottom inset is not used
  delegate.headers = {{0, 40}, {1, 30}, {2, 25.5}};
  layout.setDelegate(&delegate);
  layout.setColumn(10);
  layout.setHWScale(1);
  FakeGridContext context({11, 0, 3}, 1180);  // w = (1180 - 9 * 20) / 10 = 100
  layout.prepare(context);

  const double pitch = 100 + 5;
  EXPECT_EQ(layout.heightForSection(0), 2 * pitch + 6);
  EXPECT_EQ(layout.heightForSection(1), 6);
  EXPECT_EQ(layout.supplyItemFrameAtIndexPath({0, 0}, platform::kCollectionElementKindSectionHeader),
            (LayoutRect{0, 0, 1180, 40}));
  // 40 + 6 + 210 = 256 for section 1, then 256 + 30 + 6 = 292 for section 2: the section without
  // items still moves the next one down by 36.
  const double top1 = 40 + 6 + 2 * pitch;
  EXPECT_EQ(layout.supplyItemFrameAtIndexPath({1, 0}, platform::kCollectionElementKindSectionHeader).y, top1);
  const double top2 = top1 + 30 + 6;
  EXPECT_EQ(layout.supplyItemFrameAtIndexPath({2, 0}, platform::kCollectionElementKindSectionHeader).y, top2);
  EXPECT_EQ(layout.supplyItemFrameAtIndexPath({2, 0}, platform::kCollectionElementKindSectionFooter).height, 0);
  // Item 10 is the eleventh, so it opens the second row at x 0 and y 40 + 6 + 105 = 151.
  EXPECT_EQ(layout.itemFrameAtIndexPath({0, 10}), (LayoutRect{0, 40 + 6 + pitch, 100, 100}));
  EXPECT_EQ(layout.itemFrameAtIndexPath({2, 2}).y, top2 + 25.5 + 6);
  // 292 + 25.5 + 6 + 105 = 428.5: the gap below the last row counts towards the height, and the
  // header's half point is kept.
  EXPECT_EQ(layout.contentSize().height, top2 + 25.5 + 6 + pitch);

  std::map<std::string, int> headers;
  for (const auto& a : layout.attributes()) {
    if (!a.isItem()) headers[std::to_string(a.indexPath.section)]++;
  }
  EXPECT_EQ(headers, (std::map<std::string, int>{{"0", 1}, {"2", 1}}));
  // Each section's header follows its first item in the stored order.
  EXPECT_TRUE(layout.attributes()[0].isItem());
  EXPECT_FALSE(layout.attributes()[1].isItem());
  EXPECT_EQ(layout.attributes().size(), 11u + 3u + 2u);
}

TEST(KyFixedColumnLayoutTest, RowCountsAreSinglePrecision) {
  // 16,777,217 items in one column: in single precision the count rounds to 16,777,216 rows, which the grid's
  // height has always used; double precision would give one more row.
  KyFixedColumnLayout layout;
  layout.setColumn(1);
  layout.setHWScale(1);
  layout.setYMargin(0);
  FakeGridContext context({0}, 10);
  layout.prepare(context);
  EXPECT_EQ(layout.heightForSection(0), 0);
  // Preparing a section that large would store every frame; the row count is what the heights and frames use.
  struct Probe : KyFixedColumnLayout {
    // rowCount() is protected, so a derived type passes it on to the test.
    static double rows(std::int64_t n, std::int64_t c) { return rowCount(n, c); }
  };
  // Above 2 to the power 24 a float can no longer hold every whole number, and 16,777,217 is the
  // first one lost.
  EXPECT_EQ(Probe::rows(16777217, 1), 16777216.0);
  EXPECT_EQ(Probe::rows(11, 10), 2.0);
  EXPECT_EQ(Probe::rows(10, 10), 1.0);
  EXPECT_EQ(Probe::rows(0, 10), 0.0);
}

TEST(KyFixedColumnLayoutTest, ContentWidthAddsTheScrollBarAllowance) {
  struct Row {
    const char* name;
    double collectionWidth;
    double containerWidth;
    int scrollbarWidth;
    std::int64_t expect;
  };
  // The allowance is a fixed 15, not the scroll bar's own width: 768 gives 783 with bars of 32.
  // Equal widths or a bar width of 0 add nothing. The cut to whole points comes after the
  // addition: 785.7 + 15 = 800.7 gives 800.
  const Row rows[] = {
      {"as wide as its container", 800, 800, 10, 800},
      {"narrower than its container", 785, 800, 10, 800},
      {"legacy scroll bars always shown", 768, 800, 32, 783},
      {"no scroll-bar width", 785, 800, 0, 785},
      {"fractions are truncated", 785.7, 800, 10, 800},
  };
  for (const Row& row : rows) {
    KyFixedColumnLayout layout;
    layout.setColumn(4);
    layout.setHWScale(1);
    FakeGridContext context({1}, row.collectionWidth);
    context.container = row.containerWidth;
    context.scrollbar = row.scrollbarWidth;
    layout.prepare(context);
    EXPECT_EQ(layout.contentViewWidth(), row.expect) << row.name;
    EXPECT_EQ(layout.contentSize().width, row.expect) << row.name;
  }
}

TEST(KyFixedColumnLayoutTest, ScrollPositionKeepsTheItemInViewForANewColumnCount) {
  KyFixedColumnLayout layout;
  FakeGridDelegate delegate;
  delegate.headers = {{0, 40.5}, {1, 30}};
  delegate.inset = EdgeInsets{6, 0, 0, 0};
  layout.setDelegate(&delegate);
  layout.setColumn(10);
  layout.setHWScale(1);
  FakeGridContext context({25, 7}, 1180);
  // Prepared for 10 columns; the cases with 5 columns are answered from the same stored counts
  // without a new prepare().
  layout.prepare(context);
  // With 5 columns: w = (1180 - 4 * 20) / 5 = 220, pitch 225.
  struct Row {
    const char* name;
    IndexPath path;
    std::int64_t columns;
    double expectY;
  };
  // Item 12 in 5 columns is in row floor(2.4) = 2. Above section 1, 25 items fill 5 rows of 225 at
  // 5 columns but 3 rows of 105 at 10. In section 0 the whole 40 points of the 40.5 header are
  // taken off, which leaves 0.5.
  const Row rows[] = {
      {"first item keeps its header's fraction", {0, 0}, 5, 0.5},
      {"third row of section 0", {0, 12}, 5, 0.5 + 2 * 225},
      {"second section below five rows", {1, 6}, 5, 40.5 + 5 * 225 + 6 + 30 + 225},
      {"current column count", {1, 0}, 10, 40.5 + 3 * 105 + 6 + 30},
  };
  for (const Row& row : rows) {
    EXPECT_DOUBLE_EQ(layout.scrollViewPositionForIndexPath(row.path, row.columns).y, row.expectY) << row.name;
    EXPECT_EQ(layout.scrollViewPositionForIndexPath(row.path, row.columns).x, 0) << row.name;
  }
}

TEST(KyFixedColumnLayoutTest, RectQueriesReturnWhatMeetsTheRectangle) {
  KyFixedColumnLayout layout;
  FakeGridDelegate delegate;
  delegate.headers = {{0, 40}};
  layout.setDelegate(&delegate);
  layout.setColumn(4);
  layout.setHWScale(1);
  FakeGridContext context({12}, 1000);
  layout.prepare(context);
  // Rows at 40, 280, 520 (pitch 240). A band inside the second row meets its four items only.
  auto hits = layout.attributesInRect({0, 300, 1000, 10});
  // Items are 235 high, so the second row covers 280 to 515, and the band from 300 to 310 meets
  // neither its neighbours nor the header.
  ASSERT_EQ(hits.size(), 4u);
  for (const auto& a : hits) EXPECT_EQ(a.indexPath.item / 4, 1);
  EXPECT_EQ(layout.attributesInRect({0, 0, 1000, 10}).size(), 1u);  // the header alone
  // Items run from 0 to 11 and the only section is 0, so this index and the next are each one past
  // the end.
  EXPECT_FALSE(layout.attributesForItem({0, 12}));
  EXPECT_FALSE(layout.attributesForItem({1, 0}));
  EXPECT_TRUE(layout.attributesForSupplementary(platform::kCollectionElementKindSectionHeader, {0, 3}));
}

TEST(KyFixedSectionColumnLayoutTest, EachSectionUsesItsOwnAnswersOrTheDefaults) {
  KyFixedSectionColumnLayout layout;
  FakeGridDelegate delegate;
  delegate.headers = {{0, 20}, {1, 20}};
  // Section 0 has no entries besides its header, so the defaults are tested beside section 1's own
  // values.
  delegate.columns = {{1, 3}};
  delegate.xMargins = {{1, 12.9}};
  delegate.yMargins = {{1, 7.8}};
  delegate.hwDiffs = {{1, 30}};
  delegate.sectionInsets = {{1, EdgeInsets{4, 10, 0, 10}}};
  layout.setDelegate(&delegate);
  layout.setHWScale(1);
  FakeGridContext context({12, 4}, 1090);
  layout.prepare(context);

  // Section 0: defaults, 10 columns, x margin 10, y margin 5: w = (1090 - 90) / 10 = 100.
  EXPECT_EQ(layout.itemFrameAtIndexPath({0, 11}), (LayoutRect{110, 20 + 105, 100, 100}));
  // Section 1: 3 columns, x margin 12, y margin 7, insets 10/10, top 4: w = (1070 - 24) / 3.
  const double w = (1070.0 - 24) / 3;
  // Twelve items in 10 columns make two rows of 105 under the header of 20, so section 1 starts at
  // 230.
  const double top1 = 20 + 2 * 105;
  EXPECT_EQ(layout.xMarginInSection(1), 12);
  EXPECT_EQ(layout.yMarginInSection(1), 7);
  // Item 3 is the first of the second row in 3 columns, one pitch down: the width w, the height
  // difference 30 and the row gap 7.
  EXPECT_DOUBLE_EQ(layout.itemFrameAtIndexPath({1, 3}).y, top1 + 20 + 4 + (w + 30 + 7));
  EXPECT_DOUBLE_EQ(layout.itemFrameAtIndexPath({1, 2}).x, 10 + 2 * (12 + w));
  EXPECT_DOUBLE_EQ(layout.contentSize().height, top1 + 20 + 4 + 2 * (w + 30 + 7));
}

TEST(KyLeftPackLinesTest, PacksEachLineFromItsSectionsLeftSpacing) {
  using platform::LayoutAttributes;
  // The y values 0, 60, 200 and 260 make four lines, and only the two items at 60 share one. The x
  // values given here are all replaced.
  std::vector<LayoutAttributes> attrs = {
      {{0, 0}, platform::kCollectionElementKindSectionHeader, {0, 0, 300, 54}},
      {{0, 0}, {}, {37, 60, 100, 100}},
      {{0, 1}, {}, {180, 60, 100, 100}},
      {{1, 0}, platform::kCollectionElementKindSectionHeader, {0, 200, 300, 54}},
      {{1, 0}, {}, {70, 260, 100, 100}},
  };
  KyLeftPackLines(
      attrs, [](int section) { return section == 0 ? 4.0 : 9.0; }, 2, [](int) { return 2.0; });
  EXPECT_EQ(attrs[0].frame.x, 6);    // the first line starts at section 0's spacing + 2, header or not
  EXPECT_EQ(attrs[1].frame.x, 4 + 2);  // a new line of items: section 0's spacing + 2
  // Second on its line: start 6, width 100 and item gap 2 give 108.
  EXPECT_EQ(attrs[2].frame.x, 6 + 100 + 2);
  EXPECT_EQ(attrs[3].frame.x, 20);   // a header that starts a line
  EXPECT_EQ(attrs[4].frame.x, 9 + 2);
  EXPECT_EQ(attrs[4].frame.y, 260);  // y, width and height kept
  // An empty list has no first line to start from and must come back as it was.
  std::vector<LayoutAttributes> none;
  KyLeftPackLines(none, [](int) { return 0.0; }, 2, [](int) { return 2.0; });
  EXPECT_TRUE(none.empty());
}

}  // namespace
