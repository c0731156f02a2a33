/*
 * Works out entry sizes from the strip's height and places the entries in one row. prepare() asks
 * the context for the item count and the provider for the selected index, then stores one frame
 * per entry; attributesForItem, attributesInRect and dropTarget answer from that list.
 * contentSize() computes the row's width by formula from the stored count, so it too needs a
 * finished prepare().
 */
#include "Lumarch/UserInterface/SlideShow/Edit/KySlideEditThumbnailLayout.h"

#include <algorithm>
#include <cmath>

using platform::IndexPath;
using platform::LayoutAttributes;
using platform::LayoutSize;

// For a height of 172 the selected entry is 100 high and 135 wide; the other entries are 83 high
// (100 / 1.2 = 83.3) and 112 wide. At 72 or less both sizes become 0 instead of negative.
KySlideEditThumbnailLayout::EntrySizes KySlideEditThumbnailLayout::entrySizesForStripHeight(double stripHeight) {
  const double selected = std::max(0.0, std::trunc(stripHeight - 72));
  const double normal = std::trunc(selected / 1.2);
  return {{std::trunc(normal * 1.35), normal}, {std::trunc(selected * 1.35), selected}};
}

void KySlideEditThumbnailLayout::prepare() {
  // Emptied before the early returns, so a pass without context or sections leaves no frames of an
  // earlier pass.
  attributeList_.clear();
  totalCount_ = 0;
  const auto* ctx = context();
  if (!ctx || ctx->numberOfSections() < 1) return;
  const int count = ctx->numberOfItemsInSection(0);
  totalCount_ = static_cast<std::uint64_t>(std::max(0, count));
  selectedIndex_ = selectedIndexProvider ? selectedIndexProvider() : 0;
  if (count <= 0) return;
  const double rowHeight = std::max(normalSize.height, selectedSize.height);
  attributeList_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // With margin 10, gap 8, widths 112 and 135 and entry 1 selected, the entries start at 10, 130
    // and 273.
    const bool selected = i == selectedIndex_;
    const LayoutSize size = selected ? selectedSize : normalSize;
    // Entries after the selected one sit one selected width (not one normal width) further right.
    const double x = i <= selectedIndex_
                         ? horizontalMargin + i * interItemSpacing + i * normalSize.width
                         : horizontalMargin + i * interItemSpacing + selectedSize.width + (i - 1) * normalSize.width;
    // Smaller entries move down by the difference in height: 17 for 83 in a row of 100.
    const double y = virticalMargin + (rowHeight - size.height);
    LayoutAttributes a;
    a.indexPath = {0, i};
    a.frame = {x, y, size.width, size.height};
    attributeList_.push_back(a);
  }
}

LayoutSize KySlideEditThumbnailLayout::contentSize() const {
  if (totalCount_ == 0) return {};
  const double n = static_cast<double>(totalCount_);
  // Counts one selected width and n - 1 normal ones. The three entries above need 20 + 224 + 135 +
  // 16 = 395, which is the last right edge, 385, plus the margin.
  return {2 * horizontalMargin + (n - 1) * normalSize.width + selectedSize.width + (n - 1) * interItemSpacing,
          std::max(normalSize.height, selectedSize.height) + 2 * virticalMargin};
}

std::vector<LayoutAttributes> KySlideEditThumbnailLayout::attributesInRect(const platform::LayoutRect&) const {
  return attributeList_;
}

std::optional<LayoutAttributes> KySlideEditThumbnailLayout::attributesForItem(IndexPath indexPath) const {
  if (indexPath.section != 0 || indexPath.item < 0 || indexPath.item >= static_cast<int>(attributeList_.size()))
    return std::nullopt;
  return attributeList_[static_cast<std::size_t>(indexPath.item)];
}

std::optional<LayoutAttributes> KySlideEditThumbnailLayout::attributesForSupplementary(const std::string&,
                                                                                         IndexPath) const {
  return std::nullopt;
}

std::optional<std::pair<IndexPath, platform::CollectionDropPosition>> KySlideEditThumbnailLayout::dropTarget(
    platform::LayoutPoint point, bool) const {
  if (attributeList_.empty()) return std::nullopt;
  // The entry whose horizontal extent (with half the gap on each side) holds the point; past the ends, the end one.
  for (const auto& a : attributeList_) {
    // The height of the point plays no part. If entry 0 ends at 122 and the gap is 8, points left
    // of 126 belong to it, also those before the row.
    if (point.x < a.frame.right() + interItemSpacing / 2)
      return std::make_pair(a.indexPath, platform::CollectionDropPosition::On);
  }
  return std::make_pair(attributeList_.back().indexPath, platform::CollectionDropPosition::On);
}
