#pragma once
// The grids' layouts of equal columns that fill the page's width: the number of columns is the page's items-per-row
// setting, so a larger number gives smaller thumbnails.
//
// KyFixedColumnLayout uses one column count, height/width ratio and margins for the whole grid (the main grid, the
// videos page, the trash page and most other grids). KyFixedSectionColumnLayout asks them per section of the page's
// KyGridLayoutDelegate (the people pages). Every section is its header, then the top inset, then its rows, each row
// followed by the row gap; the bottom inset is not used. Row counts are computed in single precision.
//
// Main thread only. prepare() rebuilds everything from the context; nothing is kept between passes.
#include <cstdint>
#include <vector>

#include "Lumarch/Components/GridLayout/KyGridGeometry.h"

// Shared machinery of the two column layouts: per-section parameters, stored counts and header heights.
class KyColumnGridGeometry : public KyGridGeometry {
 public:
  // The delegate is borrowed: it must outlive the layout or be reset first. Null: every answer is the default.
  void setDelegate(const KyGridLayoutDelegate* delegate) { delegate_ = delegate; }
  const KyGridLayoutDelegate* delegate() const { return delegate_; }

  // Item height ÷ item width; 0 until the owner sets it.
  double HWScale() const { return hwScale_; }
  void setHWScale(double v) { hwScale_ = v; }

  // The width the grid lays out in: the collection view's width b, or b + 15 when the scroll bars take room
  // (system scroll-bar width above 0 and the container's width a differing from b); whole points.
  std::int64_t contentViewWidth() const;

  void prepare(const KyGridLayoutContext& context) override;
  platform::LayoutSize contentSize() const override;
  std::vector<platform::LayoutAttributes> attributesInRect(const platform::LayoutRect& rect) const override;
  std::optional<platform::LayoutAttributes> attributesForItem(platform::IndexPath indexPath) const override;
  std::optional<platform::LayoutAttributes> attributesForSupplementary(const std::string& kind,
                                                                      platform::IndexPath indexPath) const override;

  // Frames computed from the stored counts (valid after prepare()).
  platform::LayoutRect itemFrameAtIndexPath(platform::IndexPath indexPath) const;
  // The header's frame for the section-header kind; any other kind gets height 0.
  platform::LayoutRect supplyItemFrameAtIndexPath(platform::IndexPath indexPath, const std::string& kind) const;
  // The section's rows and its top inset, without its header.
  double heightForSection(int section) const;
  // Where to scroll the clip view so that the item stays in view once the grid shows `columnCount` columns: the
  // top of the item's row, with the headers of the sections above it and, for section 0, its header kept above.
  platform::LayoutPoint scrollViewPositionForIndexPath(platform::IndexPath indexPath, std::int64_t columnCount) const;

  // What prepare() read, per section.
  const std::vector<std::int64_t>& numberOfSections() const { return numberOfSections_; }
  const std::vector<double>& heightOfSectionHeaders() const { return heightOfSectionHeaders_; }
  const std::vector<platform::LayoutAttributes>& attributes() const { return attributes_; }

 protected:
  struct SectionParams {
    std::int64_t column = 10;
    double xMargin = 0;
    double yMargin = 0;
    double hwDiff = 0;
    platform::EdgeInsets inset;
  };
  virtual SectionParams paramsForSection(int section) const = 0;
  // Called at the start of prepare(), after the counts are cleared and before any section is read.
  virtual void willPrepare() {}

  static double itemWidth(double contentWidth, const SectionParams& p, std::int64_t columns);
  double itemHeight(double width, const SectionParams& p) const { return hwScale_ * width + p.hwDiff; }
  // Rows of `items` in `columns` columns, computed in single precision as the grid always has.
  static double rowCount(std::int64_t items, std::int64_t columns);
  // Σ over sections before `section` of header + rows + top inset: the top of that section's header.
  double sectionTop(int section) const;

  const KyGridLayoutDelegate* delegate_ = nullptr;

 private:
  double hwScale_ = 0;
  double collectionWidth_ = 0;
  double containerWidth_ = 0;
  int scrollbarWidth_ = 10;
  std::vector<std::int64_t> numberOfSections_;
  std::vector<double> heightOfSectionHeaders_;
  std::vector<double> sectionTops_;  // prefix sums of sectionTop(), one past the last section
  std::vector<platform::LayoutAttributes> attributes_;
};

class KyFixedColumnLayout : public KyColumnGridGeometry {
 public:
  KyFixedColumnLayout();

  std::int64_t column() const { return column_; }
  // A different value is stored (0 as 10) and the layout invalidated; the current value again does nothing.
  void setColumn(std::int64_t column);
  // Room under the thumbnail for a caption or buttons; default 0.
  double HWdiff() const { return hwDiff_; }
  void setHWdiff(double v) { hwDiff_ = v; }
  double xMargin() const { return xMargin_; }  // gap between columns; 20 by default
  void setXMargin(double v) { xMargin_ = v; }
  double yMargin() const { return yMargin_; }  // gap below every row; 5 by default
  void setYMargin(double v) { yMargin_ = v; }
  // Read from the delegate's inset of section 0 at every prepare(); it serves every section.
  const platform::EdgeInsets& edgeInset() const { return edgeInset_; }
  void setEdgeInset(const platform::EdgeInsets& inset) { edgeInset_ = inset; }

 protected:
  SectionParams paramsForSection(int section) const override;
  void willPrepare() override;

 private:
  std::int64_t column_ = 0;
  double hwDiff_ = 0;
  double xMargin_ = 20;
  double yMargin_ = 5;
  platform::EdgeInsets edgeInset_;
};

class KyFixedSectionColumnLayout : public KyColumnGridGeometry {
 public:
  // The delegate's answers with their defaults: 10 columns, x margin 10 and y margin 5 (both truncated to whole
  // points), height difference 0, zero insets.
  std::int64_t columnInSection(int section) const;
  std::int64_t xMarginInSection(int section) const;
  std::int64_t yMarginInSection(int section) const;
  double hwDiffInSection(int section) const;
  platform::EdgeInsets sectionEdgeInsets(int section) const;

 protected:
  SectionParams paramsForSection(int section) const override;
};
