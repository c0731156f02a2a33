#pragma once
// The layout of the editor's thumbnail strip: one row, entries side by side from the left margin, the selected
// entry drawn larger, all entries sharing their bottom edge. Free of Qt so that sizes and positions are tested
// headless. The strip installs a fresh copy whenever sizes or the selection change (the collection view prepares
// a layout it is given at once). Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/ui/CollectionLayout.h"

class KySlideEditThumbnailLayout : public platform::CollectionViewLayout {
 public:
  // The strip's selected entry, read at every layout pass.
  using SelectedIndexProvider = std::function<std::int64_t()>;

  // Entry sizes for a strip `stripHeight` points high: the selected entry 72 points less than the strip (whole
  // points), an unselected one 1.2 times smaller, both 1.35 times as wide as high (whole points).
  struct EntrySizes {
    platform::LayoutSize normalSize;
    platform::LayoutSize selectedSize;
  };
  static EntrySizes entrySizesForStripHeight(double stripHeight);

  double horizontalMargin = 10;
  double virticalMargin = 8;
  double interItemSpacing = 8;
  platform::LayoutSize normalSize;
  platform::LayoutSize selectedSize;
  SelectedIndexProvider selectedIndexProvider;

  // The state of the last pass.
  std::int64_t selectedIndex() const { return selectedIndex_; }
  std::uint64_t totalCount() const { return totalCount_; }
  const std::vector<platform::LayoutAttributes>& attributeList() const { return attributeList_; }

  void prepare() override;
  platform::LayoutSize contentSize() const override;
  // Every entry's attributes, whatever the rectangle: the strip is short and shows them all.
  std::vector<platform::LayoutAttributes> attributesInRect(const platform::LayoutRect& rect) const override;
  std::optional<platform::LayoutAttributes> attributesForItem(platform::IndexPath indexPath) const override;
  std::optional<platform::LayoutAttributes> attributesForSupplementary(const std::string& kind,
                                                                       platform::IndexPath indexPath) const override;
  // A drop lands on the entry under the point, or on the nearest one of the row.
  std::optional<std::pair<platform::IndexPath, platform::CollectionDropPosition>> dropTarget(
      platform::LayoutPoint point, bool allowOn) const override;

 private:
  std::int64_t selectedIndex_ = 0;
  std::uint64_t totalCount_ = 0;
  std::vector<platform::LayoutAttributes> attributeList_;
};
