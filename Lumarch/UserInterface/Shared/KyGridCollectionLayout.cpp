/*
 * Sets the fixed measures of two flow layouts and packs their lines to the left. Each query takes
 * the base layout's attributes for the rectangle, sorts them into reading order and lets
 * KyLeftPackLines move them in place, so the sort has to come first.
 */
#include "Lumarch/UserInterface/Shared/KyGridCollectionLayout.h"

#include <algorithm>
#include <cmath>

#include "Lumarch/Common/KySetting.h"

using platform::LayoutAttributes;

namespace {

// The base layout answers in no promised order; packing walks lines top-down and left to right.
void sortForPacking(std::vector<LayoutAttributes>& attrs) {
  // The y values are compared exactly, and elements with the same origin keep the base layout's
  // order because the sort is stable.
  std::stable_sort(attrs.begin(), attrs.end(), [](const LayoutAttributes& a, const LayoutAttributes& b) {
    if (a.frame.y != b.frame.y) return a.frame.y < b.frame.y;
    return a.frame.x < b.frame.x;
  });
}

}  // namespace

int KyGridCollectionLayout::systemScrollbarWidth() const { return KySetting::sharedInstance().systemScrollbarWidth(); }

KyCollectionFlowLayout::KyCollectionFlowLayout() {
  itemSize = {320, 340};
  minimumInteritemSpacing = 20;
  minimumLineSpacing = 14;
  headerReferenceSize = {60, 54};
  footerReferenceSize = {60, 28};
}

long KyCollectionFlowLayout::getRowItemCount(double width) const {
  // For example, 1100 / (320 + 20) is 3.23 and gives 3; a width under 340 gives 0.
  return static_cast<long>(std::floor(width / (itemSize.width + 20)));
}

std::vector<LayoutAttributes> KyCollectionFlowLayout::attributesInRect(const platform::LayoutRect& rect) const {
  std::vector<LayoutAttributes> attrs = platform::CollectionViewFlowLayout::attributesInRect(rect);
  sortForPacking(attrs);
  KyLeftPackLines(
      attrs, [this](int s) { return getSectionLeftSpacing(s); }, minimumInteritemSpacing,
      [this](int s) { return getItemSpacing(s); });
  return attrs;
}

KyFavouriteFlowLayout::KyFavouriteFlowLayout() {
  itemSize = {100, 100};
  minimumInteritemSpacing = 2;
  minimumLineSpacing = 0;
}

std::vector<LayoutAttributes> KyFavouriteFlowLayout::attributesInRect(const platform::LayoutRect& rect) const {
  std::vector<LayoutAttributes> attrs = platform::CollectionViewFlowLayout::attributesInRect(rect);
  sortForPacking(attrs);
  // Each section is packed with the layout's own spacing of 2, whereas KyCollectionFlowLayout
  // evaluates the spacing per section.
  KyLeftPackLines(
      attrs, [this](int s) { return getSectionLeftSpacing(s); }, minimumInteritemSpacing,
      [this](int) { return minimumInteritemSpacing; });
  return attrs;
}
