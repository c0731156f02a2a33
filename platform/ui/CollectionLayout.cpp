/*
 * Computes where the items, headers and footers of a sectioned grid go, and answers geometric
 * questions from the result. prepare() walks the sections from top to bottom with a running y,
 * breaks each one's items into rows and stores the frames; placeSection() then lets a subclass
 * shift them. The rectangle, item and supplementary queries read those stored frames, so they find
 * nothing until prepare() has run with a context, and stay stale after a change until it runs
 * again. Drop targets and the gap bar are built on top of these queries.
 */
#include "platform/ui/CollectionLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform {

namespace {
// Rounding noise of the widths summed along a row must not push the last item that fits onto the next row.
constexpr double kFitTolerance = 1e-6;
constexpr double kGapIndicatorWidth = 4;
}  // namespace

std::optional<std::pair<IndexPath, CollectionDropPosition>> CollectionViewLayout::dropTarget(LayoutPoint point,
                                                                                             bool allowOn) const {
  // The items of the row under the point: a band one unit high across the whole content.
  const double far = std::numeric_limits<double>::max() / 4;
  // The band runs from -far to far. A quarter of the largest double keeps both the width and
  // right() finite; with infinities, right() would be NaN and every intersection test would fail.
  // A point in the spacing between rows or over a header meets no item and gives no target.
  std::vector<LayoutAttributes> row = attributesInRect({-far, point.y, 2 * far, 1});
  std::erase_if(row, [](const LayoutAttributes& a) { return !a.isItem(); });
  if (row.empty()) return std::nullopt;
  const LayoutAttributes* best = nullptr;
  double bestDistance = std::numeric_limits<double>::max();
  for (const LayoutAttributes& a : row) {
    double d = point.x < a.frame.x ? a.frame.x - point.x : (point.x >= a.frame.right() ? point.x - a.frame.right() : 0);
    // On equal distance the lower index path wins, since attributesInRect() promises no order.
    if (d < bestDistance || (d == bestDistance && best && a.indexPath < best->indexPath)) {
      best = &a;
      bestDistance = d;
    }
  }
  const LayoutRect& f = best->frame;
  // The outer quarters of an item are left for drops into the gaps. An item at x 20 with width 100
  // takes drops on it from 45 up to, but not including, 95.
  if (allowOn && point.x >= f.x + f.width / 4 && point.x < f.right() - f.width / 4) {
    return std::pair{best->indexPath, CollectionDropPosition::On};
  }
  IndexPath target = best->indexPath;
  // The right half means the gap after the item, written as "before the next one". After the last
  // item of a row this names the first item of the next row, and after the section's last item it
  // is the item count, which gapIndicator() accepts.
  if (point.x >= f.x + f.width / 2) ++target.item;
  return std::pair{target, CollectionDropPosition::Before};
}

std::optional<LayoutAttributes> CollectionViewLayout::gapIndicator(IndexPath indexPath) const {
  if (!context() || indexPath.section < 0 || indexPath.section >= context()->numberOfSections()) return std::nullopt;
  const int count = context()->numberOfItemsInSection(indexPath.section);
  if (count <= 0 || indexPath.item < 0 || indexPath.item > count) return std::nullopt;
  LayoutAttributes bar{indexPath, kCollectionElementKindInterItemGapIndicator, {}};
  if (indexPath.item < count) {
    auto item = attributesForItem(indexPath);
    if (!item) return std::nullopt;
    // The bar touches the item's left edge instead of sitting mid-gap: for an item at x 180 it
    // covers 176 to 180. For the first item of a row it lies in the left inset.
    bar.frame = {item->frame.x - kGapIndicatorWidth, item->frame.y, kGapIndicatorWidth, item->frame.height};
  } else {
    auto last = attributesForItem({indexPath.section, count - 1});
    if (!last) return std::nullopt;
    bar.frame = {last->frame.right(), last->frame.y, kGapIndicatorWidth, last->frame.height};
  }
  return bar;
}

CollectionViewFlowLayout::CollectionViewFlowLayout() = default;
CollectionViewFlowLayout::~CollectionViewFlowLayout() = default;

EdgeInsets CollectionViewFlowLayout::evaluatedSectionInset(int section) const {
  if (delegate_) {
    if (auto v = delegate_->insetForSection(section)) return *v;
  }
  return sectionInset;
}

double CollectionViewFlowLayout::evaluatedMinimumInteritemSpacing(int section) const {
  if (delegate_) {
    if (auto v = delegate_->minimumInteritemSpacing(section)) return *v;
  }
  return minimumInteritemSpacing;
}

double CollectionViewFlowLayout::evaluatedMinimumLineSpacing(int section) const {
  if (delegate_) {
    if (auto v = delegate_->minimumLineSpacing(section)) return *v;
  }
  return minimumLineSpacing;
}

LayoutSize CollectionViewFlowLayout::evaluatedItemSize(IndexPath indexPath) const {
  if (delegate_) {
    if (auto v = delegate_->itemSize(indexPath)) return *v;
  }
  return itemSize;
}

void CollectionViewFlowLayout::prepare() {
  sections_.clear();
  contentSize_ = {};
  if (!context()) return;
  const double width = std::max(0.0, context()->layoutWidth());
  const int sectionCount = std::max(0, context()->numberOfSections());
  sections_.resize(sectionCount);
  double y = 0;
  for (int s = 0; s < sectionCount; ++s) {
    Section& sec = sections_[s];
    const int n = std::max(0, context()->numberOfItemsInSection(s));
    const EdgeInsets inset = evaluatedSectionInset(s);
    const double spacing = evaluatedMinimumInteritemSpacing(s);
    const double lineSpacing = evaluatedMinimumLineSpacing(s);
    LayoutSize headerSize = headerReferenceSize;
    LayoutSize footerSize = footerReferenceSize;
    if (delegate_) {
      if (auto v = delegate_->headerSize(s)) headerSize = *v;
      if (auto v = delegate_->footerSize(s)) footerSize = *v;
    }
    sec.top = y;
    if (headerSize.height > 0) {
      sec.header = {0, y, width, headerSize.height};
      y += headerSize.height;
    }
    y += inset.top;
    const double available = std::max(0.0, width - inset.left - inset.right);
    // Frames are written by index below, so the vector needs its full size first.
    sec.items.resize(n);
    // Without a delegate every item has the layout's size: no per-item answers to collect.
    std::vector<LayoutSize> sizes(delegate_ ? n : 0);
    for (int i = 0; i < static_cast<int>(sizes.size()); ++i) sizes[i] = evaluatedItemSize({s, i});
    auto sizeOf = [&](int i) -> const LayoutSize& { return delegate_ ? sizes[i] : itemSize; };
    int i = 0;
    while (i < n) {
      Row row{i, 1, y, sizeOf(i).height};
      double used = sizeOf(i).width;
      // A row takes its first item unconditionally, so an item wider than the section still gets a
      // row and the loop moves on. With 420 available, spacing 10 and 100-wide items, the used
      // width grows 100, 210, 320; a fourth would need 430 and starts the next row.
      while (i + row.itemCount < n && used + spacing + sizeOf(i + row.itemCount).width <= available + kFitTolerance) {
        used += spacing + sizeOf(i + row.itemCount).width;
        row.height = std::max(row.height, sizeOf(i + row.itemCount).height);
        ++row.itemCount;
      }
      const bool lastRow = i + row.itemCount == n;
      double gap = spacing;
      double x = inset.left;
      if (row.itemCount == 1) {
        // The clamp keeps an item wider than the available width at the left inset instead of
        // moving it further left.
        x = inset.left + std::max(0.0, (available - used) / 2);
      } else if (!lastRow) {
        // Only full rows are stretched: three 100-wide items in 420 use 320, so each of the two
        // gaps becomes 10 + 100 / 2 = 60. The section's last row keeps the plain spacing, so a
        // short row is not torn apart.
        gap = spacing + (available - used) / (row.itemCount - 1);
      }
      for (int k = 0; k < row.itemCount; ++k) {
        const LayoutSize& size = sizeOf(i + k);
        sec.items[i + k] = {x, y + (row.height - size.height) / 2, size.width, size.height};
        x += size.width + gap;
      }
      sec.rows.push_back(row);
      y += row.height;
      i += row.itemCount;
      // Line spacing goes between rows only; after the last one the bottom inset follows directly.
      if (i < n) y += lineSpacing;
    }
    y += inset.bottom;
    if (footerSize.height > 0) {
      sec.footer = {0, y, width, footerSize.height};
      y += footerSize.height;
    }
    sec.bottom = y;
    placeSection(s, sec);
  }
  contentSize_ = {width, y};
}

void CollectionViewFlowLayout::placeSection(int, Section&) const {}

std::vector<LayoutAttributes> CollectionViewFlowLayout::attributesInRect(const LayoutRect& rect) const {
  std::vector<LayoutAttributes> out;
  if (rect.isEmpty()) return out;
  // Finds the first section whose bottom lies below the rectangle's top. This relies on the
  // bottoms growing from section to section, as the running y in prepare() gives them for
  // non-negative sizes and insets. A bottom equal to rect.y is skipped, in line with intersects(),
  // where touching edges do not count.
  auto sec = std::upper_bound(sections_.begin(), sections_.end(), rect.y,
                              [](double y, const Section& s) { return y < s.bottom; });
  for (; sec != sections_.end() && sec->top < rect.bottom(); ++sec) {
    const int s = static_cast<int>(sec - sections_.begin());
    if (sec->header.intersects(rect)) out.push_back({{s, 0}, kCollectionElementKindSectionHeader, sec->header});
    auto row = std::upper_bound(sec->rows.begin(), sec->rows.end(), rect.y,
                                [](double y, const Row& r) { return y < r.top + r.height; });
    for (; row != sec->rows.end() && row->top < rect.bottom(); ++row) {
      for (int i = row->firstItem; i < row->firstItem + row->itemCount; ++i) {
        // The row search is only a vertical filter: an item may be shorter than its row or lie
        // beside the rectangle, so each frame is tested itself.
        if (sec->items[i].intersects(rect)) out.push_back({{s, i}, {}, sec->items[i]});
      }
    }
    if (sec->footer.intersects(rect)) out.push_back({{s, 0}, kCollectionElementKindSectionFooter, sec->footer});
  }
  return out;
}

std::optional<LayoutAttributes> CollectionViewFlowLayout::attributesForItem(IndexPath ip) const {
  if (ip.section < 0 || ip.section >= static_cast<int>(sections_.size())) return std::nullopt;
  const Section& sec = sections_[ip.section];
  if (ip.item < 0 || ip.item >= static_cast<int>(sec.items.size())) return std::nullopt;
  return LayoutAttributes{ip, {}, sec.items[ip.item]};
}

std::optional<LayoutAttributes> CollectionViewFlowLayout::attributesForSupplementary(const std::string& kind,
                                                                                     IndexPath ip) const {
  if (kind == kCollectionElementKindInterItemGapIndicator) return gapIndicator(ip);
  if (ip.section < 0 || ip.section >= static_cast<int>(sections_.size())) return std::nullopt;
  const Section& sec = sections_[ip.section];
  const LayoutRect* frame = kind == kCollectionElementKindSectionHeader   ? &sec.header
                            : kind == kCollectionElementKindSectionFooter ? &sec.footer
                                                                          : nullptr;
  if (!frame || frame->isEmpty()) return std::nullopt;
  // The item number passed in is ignored; the answer always carries item 0.
  return LayoutAttributes{{ip.section, 0}, kind, *frame};
}

void CollectionViewLeftAlignedLayout::placeSection(int section, Section& placed) const {
  if (!context()) return;
  const EdgeInsets inset = evaluatedSectionInset(section);
  const double spacing = evaluatedMinimumInteritemSpacing(section);
  const double width = context()->layoutWidth() - inset.left - inset.right;
  for (std::size_t k = 0; k < placed.items.size(); ++k) {
    LayoutRect& frame = placed.items[k];
    if (k == 0) {
      frame.x = inset.left;
      continue;
    }
    const LayoutRect& previous = placed.items[k - 1];
    const LayoutRect stretched{inset.left, frame.y, width, frame.height};
    // The frame's y still comes from the flow, so an item of the same row overlaps its predecessor
    // vertically and follows it, while one in a later row does not and goes back to the inset.
    // Rows that merely touch, with line spacing 0, stay separate because touching is not
    // intersecting. The predecessor has already been moved, so the order of this loop matters.
    frame.x = stretched.intersects(previous) ? previous.right() + spacing : inset.left;
  }
}

}  // namespace platform
