/*
 * Checks the flow and left-aligned layouts against hand-computed frames, and rectangle queries
 * against a brute-force filter over all elements. A fake context supplies section counts and a
 * width, and configure() installs it with common metrics and runs prepare(), so a test sets its
 * delegate before that call and prepares again after changing a metric. The sizes are whole
 * numbers that doubles hold exactly, which allows comparing frames with EXPECT_EQ.
 */
#include "platform/ui/CollectionLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using platform::CollectionDropPosition;
using platform::CollectionViewFlowLayout;
using platform::CollectionViewLeftAlignedLayout;
using platform::EdgeInsets;
using platform::IndexPath;
using platform::LayoutAttributes;
using platform::LayoutRect;
using platform::LayoutSize;

class FakeContext : public platform::CollectionLayoutContext {
 public:
  FakeContext(std::vector<int> counts, double width) : counts_(std::move(counts)), width_(width) {}
  int numberOfSections() const override { return static_cast<int>(counts_.size()); }
  int numberOfItemsInSection(int s) const override { return counts_[s]; }
  double layoutWidth() const override { return width_; }

 private:
  std::vector<int> counts_;
  double width_;
};

// Three sections of 7, 0 and 5 items, 100-point items, 460 points wide with 20-point side insets: three items fit
// a row (320 of 420 points).
CollectionViewFlowLayout& configure(CollectionViewFlowLayout& layout, const FakeContext& context) {
  // The layout keeps only this pointer, so each test declares its context before the layout and
  // thereby destroys it later.
  layout.setContext(&context);
  layout.itemSize = {100, 100};
  layout.sectionInset = {10, 20, 10, 20};
  layout.minimumInteritemSpacing = 10;
  layout.minimumLineSpacing = 5;
  // Only the height of the reference size counts; the header's width is taken from the context,
  // hence 0 here and 460 in the expected frame.
  layout.headerReferenceSize = {0, 40};
  layout.prepare();
  return layout;
}

TEST(CollectionFlowLayout, PlacesRowsHeadersAndSectionsAsTheFlowDoes) {
  FakeContext context({7, 0, 5}, 460);
  CollectionViewFlowLayout layout;
  configure(layout, context);
  struct Row {
    const char* name;
    IndexPath ip;
    LayoutRect frame;
  } rows[] = {
      // Full rows share the free 100 points between their two gaps: 60-point gaps.
      {"first item at the left inset", {0, 0}, {20, 50, 100, 100}},
      {"middle item spread", {0, 1}, {180, 50, 100, 100}},
      {"last of a full row at the right inset", {0, 2}, {340, 50, 100, 100}},
      {"second row below the line spacing", {0, 3}, {20, 155, 100, 100}},
      {"lone item of the last row centred", {0, 6}, {180, 260, 100, 100}},
      // Section 1 is empty: header 40 and insets 20 only. Section 2 starts at 370 + 60.
      {"a short last row keeps the minimum spacing", {2, 4}, {130, 585, 100, 100}},
      {"a full row above it", {2, 2}, {340, 480, 100, 100}},
  };
  for (const Row& row : rows) {
    auto a = layout.attributesForItem(row.ip);
    ASSERT_TRUE(a) << row.name;
    EXPECT_EQ(a->frame, row.frame) << row.name;
  }
  // Section 0 ends at 370: header 40, inset 10, three rows of 100 with two line spacings of 5,
  // inset 10. An empty section still has its header.
  EXPECT_EQ(layout.attributesForSupplementary(platform::kCollectionElementKindSectionHeader, {1, 0})->frame,
            (LayoutRect{0, 370, 460, 40}));
  EXPECT_FALSE(layout.attributesForSupplementary(platform::kCollectionElementKindSectionFooter, {0, 0}));
  EXPECT_FALSE(layout.attributesForItem({1, 0}));
  EXPECT_FALSE(layout.attributesForItem({3, 0}));
  EXPECT_EQ(layout.contentSize(), (LayoutSize{460, 695}));
}

TEST(CollectionFlowLayout, RectQueriesReturnExactlyTheElementsThatMeetTheRect) {
  std::vector<int> counts = {0, 37, 1, 250, 12};
  FakeContext context(counts, 700);
  CollectionViewFlowLayout layout;
  configure(layout, context);
  layout.footerReferenceSize = {0, 28};
  // configure() has already placed everything without footers, and the new footer size has no
  // effect on stored frames until the next prepare().
  layout.prepare();
  // Every element, collected from a rectangle over the whole content.
  const auto all = layout.attributesInRect({0, 0, 700, layout.contentSize().height});
  // The reference list comes from the function under test, so its item count is checked first: 0 +
  // 37 + 1 + 250 + 12 = 300.
  ASSERT_EQ(std::count_if(all.begin(), all.end(), [](const LayoutAttributes& a) { return a.isItem(); }), 300);
  // A fixed seed makes every run query the same rectangles.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> y(-100, layout.contentSize().height + 100);
  for (int k = 0; k < 200; ++k) {
    // The start may lie up to 100 points outside the content at either end. The height can come
    // out negative, down to about -19, which makes the rectangle empty; both lists must then be
    // empty too.
    const LayoutRect rect{0, y(rng), 700, 1 + y(rng) / 5};
    auto got = layout.attributesInRect(rect);
    // The kind is part of the key because a section's header, footer and first item all share the
    // index path {section, 0}. Sorting removes the order, which the layout does not promise.
    std::vector<std::pair<IndexPath, std::string>> want, have;
    for (const auto& a : all) {
      if (a.frame.intersects(rect)) want.emplace_back(a.indexPath, a.elementKind);
    }
    for (const auto& a : got) have.emplace_back(a.indexPath, a.elementKind);
    std::sort(want.begin(), want.end());
    std::sort(have.begin(), have.end());
    ASSERT_EQ(have, want) << "rect at y " << rect.y << " height " << rect.height;
  }
}

TEST(CollectionFlowLayout, SectionAnswersOfTheDelegateWin) {
  struct Delegate : platform::CollectionFlowLayoutDelegate {
    std::optional<LayoutSize> itemSize(IndexPath ip) const override {
      if (ip.section == 1) return LayoutSize{200, 50};
      return std::nullopt;
    }
    std::optional<EdgeInsets> insetForSection(int s) const override {
      if (s == 1) return EdgeInsets{0, 0, 0, 0};
      return std::nullopt;
    }
    // The width of 10 is ignored, as headers span the content; only the height is used.
    std::optional<LayoutSize> headerSize(int s) const override { return LayoutSize{10, s == 0 ? 8.0 : 46.0}; }
  } delegate;
  FakeContext context({1, 2}, 400);
  CollectionViewFlowLayout layout;
  layout.setDelegate(&delegate);
  configure(layout, context);
  EXPECT_EQ(layout.attributesForSupplementary(platform::kCollectionElementKindSectionHeader, {0, 0})->frame.height, 8);
  // Section 1: no insets, two 200-point items side by side (one 10-point gap is too much: 410 > 400).
  auto a = layout.attributesForItem({1, 1});
  EXPECT_EQ(a->frame.width, 200);
  // The items land in separate rows: 50 for the item's height plus the line spacing of 5, which
  // this delegate leaves to the layout.
  EXPECT_EQ(layout.attributesForItem({1, 0})->frame.y + 55, a->frame.y);
  EXPECT_EQ(layout.evaluatedSectionInset(0).left, 20);
}

TEST(CollectionLeftAlignedLayout, PacksRowsAgainstTheLeftInset) {
  struct Widths : platform::CollectionFlowLayoutDelegate {
    std::optional<LayoutSize> itemSize(IndexPath ip) const override {
      static const double w[] = {80, 120, 60, 300, 70};
      return LayoutSize{w[ip.item], 40};
    }
  } delegate;
  FakeContext context({5}, 400);
  CollectionViewLeftAlignedLayout layout;
  layout.setDelegate(&delegate);
  configure(layout, context);
  // Available 360: 80+120+60 in the first row (with gaps 280), 300 alone (the flow centres it), then 70.
  const double xs[] = {20, 110, 240, 20, 20};
  // Each x in the first row is the previous right edge plus 10: 20 + 80 + 10 = 110, then 110 + 120
  // + 10 = 240. The flow alone would put the 300-wide item at 50 and the last one at 165, so their
  // 20 shows that single-item rows are packed as well.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(layout.attributesForItem({0, i})->frame.x, xs[i]) << "item " << i;
  const auto inRect = layout.attributesInRect({0, 0, 400, 1000});
  for (const auto& a : inRect) {
    if (a.isItem()) EXPECT_EQ(a.frame.x, xs[a.indexPath.item]);
    else EXPECT_EQ(a.frame.x, 0);  // the header stays where the flow put it
  }
}

TEST(CollectionLayout, DropTargetsAndGapIndicator) {
  FakeContext context({7, 0, 5}, 460);
  CollectionViewFlowLayout layout;
  configure(layout, context);
  struct Row {
    const char* name;
    platform::LayoutPoint point;
    bool allowOn;
    std::optional<std::pair<IndexPath, CollectionDropPosition>> want;
  } rows[] = {
      {"middle of an item", {70, 100}, true, std::pair{IndexPath{0, 0}, CollectionDropPosition::On}},
      {"left edge of an item", {185, 100}, true, std::pair{IndexPath{0, 1}, CollectionDropPosition::Before}},
      {"right half without on-drops", {260, 100}, false, std::pair{IndexPath{0, 2}, CollectionDropPosition::Before}},
      {"gap after the row's last item", {450, 100}, true, std::pair{IndexPath{0, 3}, CollectionDropPosition::Before}},
      {"header band", {70, 20}, true, std::nullopt},
  };
  // The first row's items start at x 20, 180 and 340. Point 185 is in the left quarter of the
  // second item (below 205), so it drops before it even with on-drops allowed; 260 is past that
  // item's centre at 230 and moves on to item 2; 450 lies 10 beyond the last item and yields item
  // 3, although that one sits in the next row.
  for (const Row& row : rows) {
    EXPECT_EQ(layout.dropTarget(row.point, row.allowOn), row.want) << row.name;
  }
  // Index 5 is one past the section's last item, so the bar stands at the right edge of item 4:
  // 130 + 100 = 230.
  auto bar = layout.attributesForSupplementary(platform::kCollectionElementKindInterItemGapIndicator, {2, 5});
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->frame.x, 230);  // after the last item of section 2
  // An empty section has no item to put the bar beside, so even index 0 gives nothing.
  EXPECT_FALSE(layout.gapIndicator({1, 0}));
}

}  // namespace
