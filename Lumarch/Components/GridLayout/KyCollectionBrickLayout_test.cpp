/*
 * Checks RowItem's scaling on its own and then whole layouts built from made-up item widths.
 * WidthsDelegate or a small local delegate supplies the widths and FakeGridContext the view's
 * width; prepare() must run before frames are read back through itemFrames or the query methods.
 * Scaled frames are floored to whole points, so their expected values can be compared exactly.
 */
#include "Lumarch/Components/GridLayout/KyCollectionBrickLayout.h"

#include <gtest/gtest.h>

#include "Lumarch/Components/GridLayout/testsupport/FakeGridContext.h"

using platform::IndexPath;
using platform::LayoutRect;

namespace {

// Item widths per section at the reference height, from a table.
class WidthsDelegate : public KyCollectionBrickLayoutDelegate {
 public:
  explicit WidthsDelegate(std::vector<std::vector<std::int64_t>> widths) : widths(std::move(widths)) {}
  std::int64_t sectionCount() const override { return static_cast<std::int64_t>(widths.size()); }
  std::int64_t itemsCountInSection(std::int64_t section) const override {
    // at() throws for a section outside the table, so a wrong index from the layout fails the test
    // instead of reading stray memory.
    return static_cast<std::int64_t>(widths.at(section).size());
  }
  // The row height is ignored: changing `height` alters the frames' height but leaves the widths
  // as listed.
  std::int64_t getItemWidth(std::int32_t item, std::int32_t, std::int64_t section) const override {
    return widths.at(section).at(item);
  }
  std::optional<std::int32_t> itemRowReferenceHeight() const override { return height; }
  std::optional<std::int32_t> itemSpacing() const override { return spacing; }
  std::optional<std::int32_t> rowSpacing() const override { return rowGap; }

  std::vector<std::vector<std::int64_t>> widths;
  // Fields left unset make the layout use its own defaults, as the header and default tests rely
  // on.
  std::optional<std::int32_t> height, spacing, rowGap;
};

// Returns the section's frames in item order, because the layout stores its rows from top to
// bottom and each row from left to right.
std::vector<LayoutRect> itemFrames(const KyCollectionBrickLayout& layout, int section) {
  std::vector<LayoutRect> frames;
  for (const auto& a : layout.layoutInfoArray()) {
    if (a.isItem() && a.indexPath.section == section) frames.push_back(a.frame);
  }
  return frames;
}

TEST(RowItemTest, ClosingScalesAndPacksTheFrames) {
  struct Row {
    const char* name;
    double outSpacing;
    double expectRate;
    std::vector<double> expectWidths;
    double expectHeight;
  };
  // Two items of 100 and 200 at height 100 in a 320-wide row with spacing 5: gaps and margins 15.
  const Row rows[] = {
      {"stretched by the room left", 5, (320.0 - 15) / 300, {101, 203}, 101},
      {"squeezed by the overrun", -95, (320.0 - 15) / 400, {76, 152}, 76},
  };
  // Stretching: 305 / 300 turns 100 and 200 into 101.67 and 203.33, floored to 101 and 203.
  // Squeezing: 305 / 400 = 0.7625 gives 76.25 and 152.5, floored to 76 and 152.
  for (const Row& row : rows) {
    RowItem item(320, 5);
    item.itemsFrame().push_back({5, 10, 100, 100});
    // Unscaled position: 5 + 100 + 5 = 110. Closing the row moves it to 111 or 86.
    item.itemsFrame().push_back({110, 10, 200, 100});
    EXPECT_EQ(item.spacingCount(), 15) << row.name;
    item.setRowOutSpacing(row.outSpacing);
    EXPECT_DOUBLE_EQ(item.rowRate(), row.expectRate) << row.name;
    ASSERT_EQ(item.itemsFrame().size(), 2u);
    EXPECT_EQ(item.itemsFrame()[0].width, row.expectWidths[0]) << row.name;
    EXPECT_EQ(item.itemsFrame()[1].width, row.expectWidths[1]) << row.name;
    EXPECT_EQ(item.itemsFrame()[0].x, 5) << row.name;
    EXPECT_EQ(item.itemsFrame()[1].x, 5 + row.expectWidths[0] + 5) << row.name;
    // Closing a row repacks x only; y keeps the value it was given.
    EXPECT_EQ(item.itemsFrame()[1].y, 10) << row.name;
    EXPECT_EQ(item.rowH(), row.expectHeight) << row.name;
  }
}

TEST(KyCollectionBrickLayoutTest, WithoutADelegateThereIsNothing) {
  KyCollectionBrickLayout layout;
  FakeGridContext context({}, 640);
  layout.prepare(context);
  // The width is recorded even when there are no sections to lay out.
  EXPECT_EQ(layout.contentSize(), (platform::LayoutSize{640, 0}));
  EXPECT_TRUE(layout.attributesInRect({0, 0, 640, 1000}).empty());
}

TEST(KyCollectionBrickLayoutTest, DefaultsAreRowsOf180WithGapsOf5) {
  // Overrides just the pure virtual methods, so the three optional answers stay empty.
  struct Minimal : KyCollectionBrickLayoutDelegate {
    std::int64_t sectionCount() const override { return 1; }
    std::int64_t itemsCountInSection(std::int64_t) const override { return 2; }
    std::int64_t getItemWidth(std::int32_t, std::int32_t rowHeight, std::int64_t) const override {
      EXPECT_EQ(rowHeight, 180);
      return 100;
    }
  } delegate;
  KyCollectionBrickLayout layout(&delegate);
  FakeGridContext context({}, 1000);
  layout.prepare(context);
  // One open row at height 180, unscaled, from x = 5, below the 47-point header.
  EXPECT_EQ(itemFrames(layout, 0), (std::vector<LayoutRect>{{5, 47, 100, 180}, {110, 47, 100, 180}}));
  // The gap of 5 is also added below the last row.
  EXPECT_EQ(layout.rowTotalHeight(), 47 + 180 + 5);
}

TEST(KyCollectionBrickLayoutTest, RowsBreakStretchAndSqueezeAsTheRoomAllows) {
  // View 420, spacing 10, height 100, row gap 4.
  struct Row {
    const char* name;
    std::vector<std::int64_t> widths;
    std::vector<LayoutRect> expect;
    double expectHeight;  // total content height
  };
  // In the squeezed case 380 / 390 turns 100, 150 and 140 into 97, 146 and 136, packed at 10, 117
  // and 273. In the stretched case 1.56 gives 156 and 234, which end at 410 and leave the margin
  // of 10; the 250 item stays unscaled because nothing closes its row.
  const Row rows[] = {
      {"all fit in one open row",
       {100, 150},
       {{10, 47, 100, 100}, {120, 47, 150, 100}},
       47 + 104},
      // Third item: x = 280, end 430 > 420; room 140, available 130 > floor(0.6 × 140) = 84: squeezed in, and the
      // row is scaled by (420 - 40) / (420 + 10 - 40).
      {"an overrunning item squeezes in",
       {100, 150, 140},
       {{10, 47, 97, 97}, {117, 47, 146, 97}, {273, 47, 136, 97}},
       47 + 97 + 4},
      // Third item: x = 280, end 540; available 130 ≤ floor(0.6 × 250) = 150: it starts the next row, and the first
      // row is stretched by its free 140: (420 - 30) / (420 - 140 - 30) = 1.56.
      {"a wide item starts the next row and the row before stretches",
       {100, 150, 250},
       {{10, 47, 156, 156}, {176, 47, 234, 156}, {10, 47 + 156 + 4, 250, 100}},
       47 + 156 + 4 + 100 + 4},
  };
  for (const Row& row : rows) {
    WidthsDelegate delegate({row.widths});
    delegate.height = 100;
    delegate.spacing = 10;
    delegate.rowGap = 4;
    KyCollectionBrickLayout layout(&delegate);
    FakeGridContext context({}, 420);
    layout.prepare(context);
    EXPECT_EQ(itemFrames(layout, 0), row.expect) << row.name;
    EXPECT_DOUBLE_EQ(layout.rowTotalHeight(), row.expectHeight) << row.name;
  }
}

TEST(KyCollectionBrickLayoutTest, HeadersSpanTheWidthAboveEachSectionWithItems) {
  // Section 1 is empty: it adds neither header nor height, yet section 2 keeps its index.
  WidthsDelegate delegate({{100}, {}, {100, 100}});
  KyCollectionBrickLayout layout(&delegate);
  FakeGridContext context({}, 600);
  layout.prepare(context);
  std::vector<std::pair<int, LayoutRect>> headers;
  for (const auto& a : layout.layoutInfoArray()) {
    if (!a.isItem()) headers.emplace_back(a.indexPath.section, a.frame);
  }
  // Height of section 0, and so the top of section 2: header, one default row and its gap, 232 in
  // all.
  const double second = 47 + 180 + 5;
  EXPECT_EQ(headers, (std::vector<std::pair<int, LayoutRect>>{{0, {0, 0, 600, 47}}, {2, {0, second, 600, 47}}}));
  EXPECT_EQ(itemFrames(layout, 2).front().y, second + 47);
  EXPECT_EQ(layout.contentSize().height, 2 * (47 + 180 + 5));
  EXPECT_TRUE(layout.attributesForSupplementary(platform::kCollectionElementKindSectionHeader, {2, 0}));
  // Found by path among headers and items; the second item follows one item of 100 and two gaps.
  EXPECT_EQ(layout.attributesForItem({2, 1})->frame.x, 5 + 100 + 5);
}

TEST(KyCollectionBrickLayoutTest, AnItemWiderThanTheViewIsScaledIntoARowOfItsOwn) {
  // The wide item overruns by 2020 - 420 = 1600, so its rate is 400 / 2000 = 0.2: it becomes 400
  // wide and 20 high, from x = 10 to 410.
  WidthsDelegate delegate({{2000, 100}});
  delegate.height = 100;
  delegate.spacing = 10;
  KyCollectionBrickLayout layout(&delegate);
  FakeGridContext context({}, 420);
  layout.prepare(context);
  auto frames = itemFrames(layout, 0);
  // Stops the test here on a wrong count, since the lines below index both frames.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_LE(frames[0].right(), 420 - 10);  // fits the row
  EXPECT_EQ(frames[0].x, 10);
  EXPECT_GT(frames[1].y, frames[0].bottom());  // the next item starts a new row
  // The last row is never closed, so its item keeps the table's width.
  EXPECT_EQ(frames[1].width, 100);
}

}  // namespace
