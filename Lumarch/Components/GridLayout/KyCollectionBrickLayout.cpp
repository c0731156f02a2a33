/*
 * Turns item widths into stored header and item frames, then answers queries by scanning that
 * list. prepare() makes one pass over the delegate's sections: items join an open row until one
 * would overrun the view, and RowItem::setRowOutSpacing then closes the row by rescaling and
 * repacking it. Closing changes frames already placed and the row's height, so frames are copied
 * out of the rows only once the section's rows are built. Queries reflect the last prepare(), so a
 * new width or new delegate data needs another call.
 */
#include "Lumarch/Components/GridLayout/KyCollectionBrickLayout.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "Lumarch/Common/KyLog.h"

using platform::IndexPath;
using platform::LayoutAttributes;
using platform::LayoutRect;

// --- RowItem ---

double RowItem::spacingCount() const {
  return static_cast<double>(spacing_) * static_cast<double>(itemsFrame_.size() + 1);
}

void RowItem::setRowOutSpacing(double outSpacing) {
  rowOutSpacing_ = outSpacing;
  // The factor that makes the items fill the row exactly: room for the items over the items' own widths. A row
  // without items has no width to scale (the denominator is 0), so it keeps its frames and height.
  const double itemsWidth = totalWidth_ - outSpacing - spacingCount();
  // Example: width 100, spacing 5, items of 30 and 40, 15 left free. The gaps take 15, itemsWidth
  // is 70 and the rate 85 / 70, so the items become 36 and 48 wide at x = 5 and 46.
  rowRate_ = itemsWidth > 0 ? (totalWidth_ - spacingCount()) / itemsWidth : 0;
  std::vector<LayoutRect> frames;
  frames.swap(itemsFrame_);
  double x = spacing_;
  for (LayoutRect f : frames) {
    if (rowRate_ != 0) {
      // Rounding down keeps the scaled items from passing the right margin; the lost fractions
      // stay as a few free points at the row's end.
      f.width = std::floor(f.width * rowRate_);
      f.height = std::floor(f.height * rowRate_);
      f.x = x;
      x += spacing_ + f.width;
    }
    // The layout gives all frames of a row one height, so the last frame's height serves for the
    // whole row.
    rowH_ = f.height;
    itemsFrame_.push_back(f);
  }
}

// --- KyCollectionBrickLayout ---

std::int32_t KyCollectionBrickLayout::itemRowReferenceHeight() const {
  std::optional<std::int32_t> v = delegate_ ? delegate_->itemRowReferenceHeight() : std::nullopt;
  // Only a missing answer falls back to the default; a delegate that answers 0 gets 0.
  return v.value_or(180);
}

std::int32_t KyCollectionBrickLayout::itemSpacing() const {
  std::optional<std::int32_t> v = delegate_ ? delegate_->itemSpacing() : std::nullopt;
  return v.value_or(5);
}

std::int32_t KyCollectionBrickLayout::rowSpacing() const {
  std::optional<std::int32_t> v = delegate_ ? delegate_->rowSpacing() : std::nullopt;
  return v.value_or(5);
}

std::int64_t KyCollectionBrickLayout::getSectionCount() const { return delegate_ ? delegate_->sectionCount() : 0; }

std::int64_t KyCollectionBrickLayout::getItemCountInSection(std::int64_t section) const {
  return delegate_ ? delegate_->itemsCountInSection(section) : 0;
}

std::int64_t KyCollectionBrickLayout::getItemWidth(std::int32_t item, std::int32_t rowHeight,
                                                   std::int64_t section) const {
  return delegate_ ? delegate_->getItemWidth(item, rowHeight, section) : 0;
}

void KyCollectionBrickLayout::prepare(const KyGridLayoutContext& context) {
  calculationLayoutInfo(context.layoutWidth());
}

void KyCollectionBrickLayout::calculationLayoutInfo(double viewWidth) {
  KyLogDebug("%s start", __func__);
  rowTotalHeight_ = 0;
  viewWidth_ = viewWidth;
  const std::int64_t sections = getSectionCount();
  const std::int32_t H = itemRowReferenceHeight();
  const double s = itemSpacing();
  const double r = rowSpacing();
  KyLogDebug("sectionCount:%ld    rowH:%d", static_cast<long>(sections), H);
  std::vector<LayoutAttributes> result;
  std::size_t itemCount = 0;

  for (std::int64_t section = 0; section < sections; ++section) {
    const std::int64_t n = getItemCountInSection(section);
    std::vector<std::unique_ptr<RowItem>> rows;
    RowItem* row = nullptr;
    double y = 0;
    double x = 0;
    double p = 0;
    // Rows are held by pointer so that `row` stays valid when the vector grows.
    auto newRow = [&](double top) {
      rows.push_back(std::make_unique<RowItem>(viewWidth_, static_cast<std::int32_t>(s)));
      row = rows.back().get();
      row->setRowY(top);
      row->setRowH(H);
    };
    for (std::int64_t i = 0; i < n; ++i) {
      if (!row) {
        // The header's height is not yet in rowTotalHeight_; it is added after this loop, so the
        // first row has to skip it here.
        y = rowTotalHeight_ + kHeaderHeight;
        newRow(y);
      }
      const double w = static_cast<double>(getItemWidth(static_cast<std::int32_t>(i), H, section));
      // x is the item's left edge and p the previous item's width, both unscaled. A row's first
      // item lands at s.
      x = x + p + s;
      const double end = x + w + s;
      // `end` includes the right margin; an item that ends exactly at the view's width still fits,
      // and the row stays open.
      if (end > viewWidth_) {
        const double room = viewWidth_ - x;
        const double available = room - s;
        // An item may be squeezed in when more than 60% of its width is available: for w = 200 the
        // limit is 120, so 121 squeezes and 120 starts a new row.
        if (available > std::floor(0.6 * w)) {
          // Squeezed in: the row is scaled down to fit and ends with this item.
          row->itemsFrame().push_back({x, y, w, static_cast<double>(H)});
          row->setRowOutSpacing(viewWidth_ - end);
        } else {
          // After a squeezed item, x lies beyond the view's edge and room is negative, so a row
          // already closed is not scaled twice.
          if (room > 0) row->setRowOutSpacing(room);
          // Must follow the closing above, which may have changed rowH().
          y = y + row->rowH() + r;
          newRow(y);
          x = s;
          row->itemsFrame().push_back({s, y, w, static_cast<double>(H)});
          // An item wider than a whole row is scaled down to fit the row it stands in alone.
          if (s + w + s > viewWidth_ && viewWidth_ > 2 * s) row->setRowOutSpacing(viewWidth_ - (s + w + s));
        }
      } else {
        row->itemsFrame().push_back({x, y, w, static_cast<double>(H)});
      }
      p = w;
    }
    KyLogDebug("start section:%d layout rowitems count:%lu", static_cast<int>(section),
               static_cast<unsigned long>(rows.size()));
    if (n > 0) {
      // rowTotalHeight_ is still the section's top here, which is why the header is placed before
      // any row height is added.
      result.push_back(LayoutAttributes{{static_cast<int>(section), 0},
                                        platform::kCollectionElementKindSectionHeader,
                                        {0, rowTotalHeight_, viewWidth_, kHeaderHeight}});
      rowTotalHeight_ += kHeaderHeight;
    }
    // k counts the items of earlier rows, so numbering runs on through the section: rows of 2 and
    // 3 items give 0, 1 and then 2, 3, 4.
    int k = 0;
    for (const auto& item : rows) {
      rowTotalHeight_ += item->rowH() + r;
      int j = 0;
      for (const LayoutRect& f : item->itemsFrame()) {
        result.push_back(LayoutAttributes{{static_cast<int>(section), k + j}, {}, f});
        ++j;
      }
      k += j;
      itemCount += static_cast<std::size_t>(j);
    }
  }
  KyLogDebug("start copy layout info");
  layoutInfoArray_ = std::move(result);
  KyLogDebug("%s end,  layoutCount:%d", __func__, static_cast<int>(itemCount));
}

std::vector<LayoutAttributes> KyCollectionBrickLayout::attributesInRect(const LayoutRect& rect) const {
  std::vector<LayoutAttributes> result;
  // A starting capacity, not a limit on the result.
  result.reserve(30);
  for (const LayoutAttributes& a : layoutInfoArray_) {
    if (a.frame.intersects(rect)) result.push_back(a);
  }
  return result;
}

std::optional<LayoutAttributes> KyCollectionBrickLayout::attributesForItem(IndexPath indexPath) const {
  for (const LayoutAttributes& a : layoutInfoArray_) {
    // A section's header is stored with the same path as its item 0, so the path alone would find
    // the header first.
    if (a.isItem() && a.indexPath == indexPath) return a;
  }
  return std::nullopt;
}

std::optional<LayoutAttributes> KyCollectionBrickLayout::attributesForSupplementary(const std::string& kind,
                                                                                    IndexPath indexPath) const {
  for (const LayoutAttributes& a : layoutInfoArray_) {
    // Only the section is compared; the item part of the path is ignored.
    if (a.elementKind == kind && a.indexPath.section == indexPath.section) return a;
  }
  return std::nullopt;
}
