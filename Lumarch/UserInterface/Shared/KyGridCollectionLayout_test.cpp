/*
 * Lays out two sections of five items at a width of 1100 and checks the x positions that left
 * packing gives. The context must be set before prepare, and the results are sorted by line before
 * neighbours are compared.
 */
#include "Lumarch/UserInterface/Shared/KyGridCollectionLayout.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class FixedContext : public platform::CollectionLayoutContext {
 public:
  int numberOfSections() const override { return 2; }
  int numberOfItemsInSection(int) const override { return 5; }
  double layoutWidth() const override { return 1100; }
};

TEST(KyCollectionFlowLayoutTest, LinesArePackedFromTheLeftInset) {
  FixedContext context;
  KyCollectionFlowLayout layout;
  layout.setContext(&context);
  layout.prepare();
  EXPECT_EQ(layout.getRowItemCount(1100), 3);  // floor(1100 / 340)
  auto attrs = layout.attributesInRect({0, 0, 1100, 100000});
  // Sorting makes attrs[i - 1] the left neighbour whenever both share a y.
  std::sort(attrs.begin(), attrs.end(), [](const auto& a, const auto& b) {
    return a.frame.y != b.frame.y ? a.frame.y < b.frame.y : a.frame.x < b.frame.x;
  });
  // Each line of items starts at inset 0 + spacing 20 and its items follow 320 + 20 apart; headers start at 20.
  for (std::size_t i = 0; i < attrs.size(); ++i) {
    const auto& a = attrs[i];
    // A change of y marks a new line, so no line length is assumed.
    const bool lineStart = i == 0 || attrs[i - 1].frame.y != a.frame.y;
    if (lineStart) {
      EXPECT_EQ(a.frame.x, 20) << i;
    } else {
      EXPECT_EQ(a.frame.x, attrs[i - 1].frame.x + attrs[i - 1].frame.width + 20) << i;
    }
  }
}

TEST(KyFavouriteFlowLayoutTest, ItemsAreHundredPointSquaresTwoPointsApart) {
  FixedContext context;
  KyFavouriteFlowLayout layout;
  layout.setContext(&context);
  layout.prepare();
  auto attrs = layout.attributesInRect({0, 0, 1100, 100000});
  // Stops the test here when the result is empty, before elements are read by index.
  ASSERT_FALSE(attrs.empty());
  std::sort(attrs.begin(), attrs.end(), [](const auto& a, const auto& b) {
    return a.frame.y != b.frame.y ? a.frame.y < b.frame.y : a.frame.x < b.frame.x;
  });
  EXPECT_EQ(attrs[0].frame.x, 2);
  EXPECT_EQ(attrs[0].frame.width, 100);
  // Inset 0 + 2, then 100 of width and 2 of spacing: 104.
  EXPECT_EQ(attrs[1].frame.x, 104);
}

}  // namespace
