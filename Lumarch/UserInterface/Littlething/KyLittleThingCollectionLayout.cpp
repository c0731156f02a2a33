#include "Lumarch/UserInterface/Littlething/KyLittleThingCollectionLayout.h"

using platform::LayoutRect;
using platform::LayoutSize;

LayoutRect KyLittleThingTileGeometry::itemFrame(double width, int count, int item) {
  double x = 0;
  double w = kTileWidth;
  int row = item;
  if (isTwoColumn(width, count)) {
    // Two 800-point columns 40 points apart, centred: the left column meets the narrow rule's 105 at 1850.
    x = (width - (2 * kTileWidth + kGap)) / 2 + (item % 2 == 1 ? kTileWidth + kGap : 0);
    row = item / 2;
  } else if (isOneColumnWithMinMargin(width)) {
    w = width - 2 * kNarrowMargin;
    x = kNarrowMargin;
  } else {
    x = (width - kTileWidth) / 2;
  }
  const double h = kAspect * w;
  return {x, row * (h + kGap), w, h};
}

LayoutSize KyLittleThingTileGeometry::contentSize(double width, int count) {
  if (count <= 0) return {};
  return {width, itemFrame(width, count, count - 1).bottom() + kGap};
}

void KyLittleThingCollectionLayout::prepare() {
  attributesArray_.clear();
  attributesArray_.reserve(10);
  const auto* c = context();
  const int count = c && c->numberOfSections() > 0 ? c->numberOfItemsInSection(0) : 0;
  const double width = c ? c->layoutWidth() : 0;
  for (int i = 0; i < count; ++i) {
    platform::LayoutAttributes a;
    a.indexPath = {0, i};
    a.frame = KyLittleThingTileGeometry::itemFrame(width, count, i);
    attributesArray_.push_back(std::move(a));
  }
  contentSize_ = KyLittleThingTileGeometry::contentSize(width, count);
}

std::vector<platform::LayoutAttributes> KyLittleThingCollectionLayout::attributesInRect(const LayoutRect&) const {
  return attributesArray_;
}

std::optional<platform::LayoutAttributes> KyLittleThingCollectionLayout::attributesForItem(
    platform::IndexPath indexPath) const {
  if (indexPath.section != 0 || indexPath.item < 0 || indexPath.item >= static_cast<int>(attributesArray_.size()))
    return std::nullopt;
  return attributesArray_[static_cast<std::size_t>(indexPath.item)];
}
