#pragma once
// Where the memories page puts its album tiles: one centred column of 800-point tiles, a column that fills a
// narrow view (105 points each side), or two columns on very wide views. Tiles are 0.55 as high as wide, rows 40
// points apart, the first row at the top, and the content ends 40 points below the last tile. Only section 0 is
// laid out. Main thread only, like the collection view that owns the layout.
#include <vector>

#include "platform/ui/CollectionLayout.h"

// The geometry alone, for any width and item count.
struct KyLittleThingTileGeometry {
  static constexpr double kTileWidth = 800;
  static constexpr double kAspect = 0.55;
  static constexpr double kGap = 40;
  static constexpr double kNarrowMargin = 105;
  static constexpr double kNarrowBelow = 1010;
  static constexpr double kTwoColumnsFrom = 1850;

  // Two columns: the width is at least 1850 and the count is not 1.
  static bool isTwoColumn(double width, int count) { return width >= kTwoColumnsFrom && count != 1; }
  static bool isOneColumnWithMinMargin(double width) { return width < kNarrowBelow; }
  static platform::LayoutRect itemFrame(double width, int count, int item);
  // Zero for no item; else the width and the last tile's bottom edge plus 40.
  static platform::LayoutSize contentSize(double width, int count);
};

class KyLittleThingCollectionLayout : public platform::CollectionViewLayout {
 public:
  void prepare() override;
  platform::LayoutSize contentSize() const override { return contentSize_; }
  // Every tile, whatever the rectangle: the list is short.
  std::vector<platform::LayoutAttributes> attributesInRect(const platform::LayoutRect& rect) const override;
  std::optional<platform::LayoutAttributes> attributesForItem(platform::IndexPath indexPath) const override;
  std::optional<platform::LayoutAttributes> attributesForSupplementary(const std::string&,
                                                                       platform::IndexPath) const override {
    return std::nullopt;
  }
  const std::vector<platform::LayoutAttributes>& attributesArray() const { return attributesArray_; }

 private:
  std::vector<platform::LayoutAttributes> attributesArray_;
  platform::LayoutSize contentSize_;
};
