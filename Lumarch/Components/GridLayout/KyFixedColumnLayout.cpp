/*
 * Computes where headers and items go in grids of equal columns, and packs the lines of flow
 * layouts to the left. prepare() takes widths, item counts and header heights from the context and
 * delegate, turns them into section tops, and stores a frame for each item and a header for each
 * section that has items. The frame, size and scroll methods work from that state, so they need a
 * prepare() first. The two layouts plug in through paramsForSection(): one set of values for the
 * whole grid, or the delegate's answers per section.
 */
#include "Lumarch/Components/GridLayout/KyFixedColumnLayout.h"

#include <algorithm>
#include <cmath>

using platform::EdgeInsets;
using platform::IndexPath;
using platform::LayoutAttributes;
using platform::LayoutPoint;
using platform::LayoutRect;
using platform::LayoutSize;

namespace {

// A column count the arithmetic can use: the layouts treat "not set" (0 or less) as the default of 10.
std::int64_t usableColumns(std::int64_t c) { return c > 0 ? c : 10; }

}  // namespace

// --- KyColumnGridGeometry ---

std::int64_t KyColumnGridGeometry::contentViewWidth() const {
  double width = collectionWidth_;
  if (scrollbarWidth_ > 0 && containerWidth_ != collectionWidth_) width += 15;
  return static_cast<std::int64_t>(width);
}

// The columns share what is left after the side insets and the c - 1 gaps between them: 1000
// points without insets, 4 columns and gaps of 20 give (1000 - 60) / 4 = 235.
double KyColumnGridGeometry::itemWidth(double contentWidth, const SectionParams& p, std::int64_t columns) {
  const double c = static_cast<double>(usableColumns(columns));
  const double w = contentWidth - p.inset.left - p.inset.right;
  return (w - (c - 1) * p.xMargin) / c;
}

double KyColumnGridGeometry::rowCount(std::int64_t items, std::int64_t columns) {
  return std::ceil(static_cast<float>(items) / static_cast<float>(usableColumns(columns)));
}

// Looks up the prefix sum. An index past the end gets the last entry, which is the bottom of the
// last section; before prepare() the answer is 0.
double KyColumnGridGeometry::sectionTop(int section) const {
  if (section <= 0 || sectionTops_.empty()) return 0;
  return sectionTops_[std::min<std::size_t>(section, sectionTops_.size() - 1)];
}

double KyColumnGridGeometry::heightForSection(int section) const {
  if (section < 0 || section >= static_cast<int>(numberOfSections_.size())) return 0;
  const SectionParams p = paramsForSection(section);
  const double h = itemHeight(itemWidth(contentViewWidth(), p, p.column), p);
  return (h + p.yMargin) * rowCount(numberOfSections_[section], p.column) + p.inset.top;
}

// The steps build on each other: willPrepare() may set what paramsForSection() returns,
// heightForSection() needs the counts, and the item frames need the section tops. Moving one ahead
// of its source would mix in values that are empty or from the pass before.
void KyColumnGridGeometry::prepare(const KyGridLayoutContext& context) {
  numberOfSections_.clear();
  heightOfSectionHeaders_.clear();
  attributes_.clear();
  sectionTops_.clear();
  collectionWidth_ = context.layoutWidth();
  containerWidth_ = context.containerWidth();
  scrollbarWidth_ = context.systemScrollbarWidth();
  willPrepare();

  const int sections = context.numberOfSections();
  for (int s = 0; s < sections; ++s) {
    numberOfSections_.push_back(std::max(0, context.numberOfItemsInSection(s)));
    std::optional<LayoutSize> header = delegate_ ? delegate_->headerSize(s) : std::nullopt;
    heightOfSectionHeaders_.push_back(header ? header->height : 0);
  }
  // Section tops as prefix sums, so that a frame costs no walk over the sections before it.
  sectionTops_.push_back(0);
  for (int s = 0; s < sections; ++s) {
    // With headers of 40 and 30 and section heights of 216 and 6 the tops are 0, 256 and 292; the
    // last entry is also the content height.
    sectionTops_.push_back(sectionTops_.back() + heightOfSectionHeaders_[s] + heightForSection(s));
  }

  std::size_t total = 0;
  for (std::int64_t n : numberOfSections_) total += static_cast<std::size_t>(n) + 1;
  attributes_.reserve(total);
  for (int s = 0; s < sections; ++s) {
    for (std::int64_t i = 0; i < numberOfSections_[s]; ++i) {
      const IndexPath path{s, static_cast<int>(i)};
      attributes_.push_back(LayoutAttributes{path, {}, itemFrameAtIndexPath(path)});
      if (i == 0) {
        attributes_.push_back(LayoutAttributes{
            {s, 0},
            platform::kCollectionElementKindSectionHeader,
            supplyItemFrameAtIndexPath({s, 0}, platform::kCollectionElementKindSectionHeader)});
      }
    }
  }
}

// Does not check the item against the section's count: an index past the end gets the frame it
// would have if the rows went on.
LayoutRect KyColumnGridGeometry::itemFrameAtIndexPath(IndexPath indexPath) const {
  const int s = indexPath.section;
  if (s < 0 || s >= static_cast<int>(numberOfSections_.size())) return {};
  const SectionParams p = paramsForSection(s);
  const std::int64_t columns = usableColumns(p.column);
  const double w = itemWidth(contentViewWidth(), p, columns);
  const double h = itemHeight(w, p);
  const std::int64_t i = indexPath.item;
  // Item 11 in 10 columns: floor(1.1) = 1 and 11 % 10 = 1, so it takes the second column of the
  // second row.
  const double row = std::floor(static_cast<float>(i) / static_cast<float>(columns));
  const double y = sectionTop(s) + heightOfSectionHeaders_[s] + p.inset.top + (h + p.yMargin) * row;
  const double x = p.inset.left + (p.xMargin + w) * static_cast<double>(i % columns);
  return {x, y, w, h};
}

LayoutRect KyColumnGridGeometry::supplyItemFrameAtIndexPath(IndexPath indexPath, const std::string& kind) const {
  const int s = indexPath.section;
  if (s < 0 || s >= static_cast<int>(numberOfSections_.size())) return {};
  const double height = kind == platform::kCollectionElementKindSectionHeader ? heightOfSectionHeaders_[s] : 0;
  return {0, sectionTop(s), static_cast<double>(contentViewWidth()), height};
}

LayoutSize KyColumnGridGeometry::contentSize() const {
  return {static_cast<double>(contentViewWidth()), sectionTops_.empty() ? 0 : sectionTops_.back()};
}

std::vector<LayoutAttributes> KyColumnGridGeometry::attributesInRect(const LayoutRect& rect) const {
  std::vector<LayoutAttributes> result;
  for (const LayoutAttributes& a : attributes_) {
    if (a.frame.intersects(rect)) result.push_back(a);
  }
  return result;
}

std::optional<LayoutAttributes> KyColumnGridGeometry::attributesForItem(IndexPath indexPath) const {
  const int s = indexPath.section;
  if (s < 0 || s >= static_cast<int>(numberOfSections_.size())) return std::nullopt;
  if (indexPath.item < 0 || indexPath.item >= numberOfSections_[s]) return std::nullopt;
  return LayoutAttributes{indexPath, {}, itemFrameAtIndexPath(indexPath)};
}

// Answers for a section without items too, though prepare() stores no header for it. The item
// index is ignored and comes back as 0.
std::optional<LayoutAttributes> KyColumnGridGeometry::attributesForSupplementary(const std::string& kind,
                                                                                 IndexPath indexPath) const {
  const int s = indexPath.section;
  if (s < 0 || s >= static_cast<int>(numberOfSections_.size())) return std::nullopt;
  if (kind != platform::kCollectionElementKindSectionHeader) return std::nullopt;
  return LayoutAttributes{{s, 0}, kind, supplyItemFrameAtIndexPath({s, 0}, kind)};
}

// Adds the sections up anew for columnCount and leaves the layout unchanged; sectionTop() holds
// sums for the current columns and would not fit. With 25 items in section 0, 5 columns, pitch
// 225, headers 40.5 and 30 and top inset 6, item 6 of section 1 gets 40.5 + 1125 + 6 + 30 + 225 =
// 1426.5.
LayoutPoint KyColumnGridGeometry::scrollViewPositionForIndexPath(IndexPath indexPath, std::int64_t columnCount) const {
  const int s = indexPath.section;
  if (s < 0 || s >= static_cast<int>(numberOfSections_.size())) return {};
  const std::int64_t n = usableColumns(columnCount);
  const SectionParams p = paramsForSection(s);
  const double w = itemWidth(contentViewWidth(), p, n);
  const double pitch = itemHeight(w, p) + p.yMargin;
  double y = 0;
  for (int k = 0; k < s; ++k) {
    y += heightOfSectionHeaders_[k] + pitch * rowCount(numberOfSections_[k], n) + p.inset.top;
  }
  // Section 0 keeps its header above the item: only the header's fraction of a point is left over.
  if (s == 0) y -= std::trunc(heightOfSectionHeaders_[0]);
  y += heightOfSectionHeaders_[s];
  y += pitch * std::floor(static_cast<float>(indexPath.item) / static_cast<float>(n));
  return {0, y};
}

// --- KyFixedColumnLayout ---

KyFixedColumnLayout::KyFixedColumnLayout() = default;

void KyFixedColumnLayout::setColumn(std::int64_t column) {
  // Compared before 0 is turned into 10: setting 0 while 10 is stored goes on and invalidates. On
  // a new layout, which holds 0, setting 0 returns here, and usableColumns() still lays it out as
  // 10.
  if (column == column_) return;
  column_ = column == 0 ? 10 : column;
  invalidateLayout();
}

// Runs before any section is measured. Without a delegate or an answer the inset becomes zero,
// replacing what setEdgeInset() stored.
void KyFixedColumnLayout::willPrepare() {
  std::optional<EdgeInsets> inset = delegate_ ? delegate_->insetForSection(0) : std::nullopt;
  edgeInset_ = inset.value_or(EdgeInsets{});
}

KyColumnGridGeometry::SectionParams KyFixedColumnLayout::paramsForSection(int) const {
  return SectionParams{column_, xMargin_, yMargin_, hwDiff_, edgeInset_};
}

// --- KyFixedSectionColumnLayout ---

std::int64_t KyFixedSectionColumnLayout::columnInSection(int section) const {
  // An answer of 0 is still an answer and is returned as it is; usableColumns() makes it 10 when
  // frames are computed.
  std::optional<int> c = delegate_ ? delegate_->columnInSection(section) : std::nullopt;
  return c ? *c : 10;
}

std::int64_t KyFixedSectionColumnLayout::xMarginInSection(int section) const {
  std::optional<double> v = delegate_ ? delegate_->minimumInteritemSpacing(section) : std::nullopt;
  return v ? static_cast<std::int64_t>(*v) : 10;
}

std::int64_t KyFixedSectionColumnLayout::yMarginInSection(int section) const {
  std::optional<double> v = delegate_ ? delegate_->minimumLineSpacing(section) : std::nullopt;
  return v ? static_cast<std::int64_t>(*v) : 5;
}

double KyFixedSectionColumnLayout::hwDiffInSection(int section) const {
  std::optional<double> v = delegate_ ? delegate_->hwDiffInSection(section) : std::nullopt;
  return v.value_or(0);
}

EdgeInsets KyFixedSectionColumnLayout::sectionEdgeInsets(int section) const {
  std::optional<EdgeInsets> v = delegate_ ? delegate_->insetForSection(section) : std::nullopt;
  return v.value_or(EdgeInsets{});
}

// Asks the delegate again for each frame and stores nothing. Its answers must stay the same
// between prepare() and later queries, or new frames no longer fit the stored section tops.
KyColumnGridGeometry::SectionParams KyFixedSectionColumnLayout::paramsForSection(int section) const {
  return SectionParams{columnInSection(section), static_cast<double>(xMarginInSection(section)),
                       static_cast<double>(yMarginInSection(section)), hwDiffInSection(section),
                       sectionEdgeInsets(section)};
}

// --- left packing of the flow layouts ---

void KyLeftPackLines(std::vector<LayoutAttributes>& attributes,
                     const std::function<double(int section)>& sectionLeftSpacing, double lineStartSpacing,
                     const std::function<double(int section)>& itemSpacing) {
  if (attributes.empty()) return;
  double lineY = attributes.front().frame.y;
  double x = sectionLeftSpacing(0) + lineStartSpacing;
  for (LayoutAttributes& a : attributes) {
    // Lines are told apart by an exact change of y between neighbours, so the attributes must come
    // in line order with equal y within a line.
    if (a.frame.y != lineY) {
      lineY = a.frame.y;
      x = a.isItem() ? sectionLeftSpacing(a.indexPath.section) + lineStartSpacing : 20;
    }
    // Only x changes. A header's width counts as well, so whatever follows it on the same line
    // starts to its right.
    a.frame.x = x;
    x += a.frame.width + itemSpacing(a.indexPath.section);
  }
}
