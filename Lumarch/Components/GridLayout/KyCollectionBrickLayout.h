#pragma once
// Justified rows ("brick" layout) for grids whose items differ in width: the items of each section are laid in
// rows of one reference height, and every full row is stretched or squeezed so that it fills the view's width.
// RowItem holds one row while the rows are built. Every section with items gets a 47-point header above its rows.
//
// The page that installs the layout is its delegate and answers each item's width at a given row height. The layout
// asks for every width once per computation (at prepare()) and answers queries from the stored frames.
// Main thread only.
#include <cstdint>
#include <vector>

#include "Lumarch/Components/GridLayout/KyGridGeometry.h"

class KyCollectionBrickLayoutDelegate {
 public:
  virtual ~KyCollectionBrickLayoutDelegate() = default;
  virtual std::int64_t sectionCount() const = 0;
  virtual std::int64_t itemsCountInSection(std::int64_t section) const = 0;
  // The item's width in points when shown `rowHeight` high (its aspect ratio kept).
  virtual std::int64_t getItemWidth(std::int32_t item, std::int32_t rowHeight, std::int64_t section) const = 0;
  // Optional answers; nothing gives the layout's default (180, 5, 5).
  virtual std::optional<std::int32_t> itemRowReferenceHeight() const { return std::nullopt; }
  virtual std::optional<std::int32_t> itemSpacing() const { return std::nullopt; }
  virtual std::optional<std::int32_t> rowSpacing() const { return std::nullopt; }
};

// One row of the brick layout.
class RowItem {
 public:
  RowItem(double totalWidth, std::int32_t spacing) : totalWidth_(totalWidth), spacing_(spacing) {}

  double totalWidth() const { return totalWidth_; }
  std::int32_t spacing() const { return spacing_; }
  std::vector<platform::LayoutRect>& itemsFrame() { return itemsFrame_; }
  const std::vector<platform::LayoutRect>& itemsFrame() const { return itemsFrame_; }
  double rowOutSpacing() const { return rowOutSpacing_; }
  // Stores the width left free at the row's right end (negative: by which the items overrun it) and closes the
  // row: every frame is scaled by rowRate() (whole points, floored) and the frames are packed from x = spacing.
  void setRowOutSpacing(double outSpacing);
  double rowY() const { return rowY_; }
  void setRowY(double y) { rowY_ = y; }
  double rowH() const { return rowH_; }
  void setRowH(double h) { rowH_ = h; }
  // The factor the row's items were scaled by when it was closed; 0 while it is open.
  double rowRate() const { return rowRate_; }
  // All gaps of the row and both margins: spacing × (frames + 1).
  double spacingCount() const;

 private:
  double totalWidth_ = 0;
  std::int32_t spacing_ = 0;
  std::vector<platform::LayoutRect> itemsFrame_;
  double rowOutSpacing_ = 0;
  double rowY_ = 0;
  double rowH_ = 0;
  double rowRate_ = 0;
};

class KyCollectionBrickLayout : public KyGridGeometry {
 public:
  // The delegate is borrowed: it must outlive the layout or be reset first.
  explicit KyCollectionBrickLayout(const KyCollectionBrickLayoutDelegate* delegate = nullptr) : delegate_(delegate) {}
  void setDelegate(const KyCollectionBrickLayoutDelegate* delegate) { delegate_ = delegate; }

  // The delegate's answers with the defaults: no delegate gives 0 sections, items and widths.
  std::int32_t itemRowReferenceHeight() const;
  std::int32_t itemSpacing() const;
  std::int32_t rowSpacing() const;
  std::int64_t getSectionCount() const;
  std::int64_t getItemCountInSection(std::int64_t section) const;
  std::int64_t getItemWidth(std::int32_t item, std::int32_t rowHeight, std::int64_t section) const;

  // Computes every header and item frame at the context's width.
  void prepare(const KyGridLayoutContext& context) override;
  platform::LayoutSize contentSize() const override { return {viewWidth_, rowTotalHeight_}; }
  std::vector<platform::LayoutAttributes> attributesInRect(const platform::LayoutRect& rect) const override;
  std::optional<platform::LayoutAttributes> attributesForItem(platform::IndexPath indexPath) const override;
  std::optional<platform::LayoutAttributes> attributesForSupplementary(const std::string& kind,
                                                                      platform::IndexPath indexPath) const override;
  void clearLayoutInfo() { layoutInfoArray_.clear(); }

  const std::vector<platform::LayoutAttributes>& layoutInfoArray() const { return layoutInfoArray_; }
  double rowTotalHeight() const { return rowTotalHeight_; }
  double viewWidth() const { return viewWidth_; }

  static constexpr double kHeaderHeight = 47;

 private:
  void calculationLayoutInfo(double viewWidth);

  const KyCollectionBrickLayoutDelegate* delegate_ = nullptr;
  std::vector<platform::LayoutAttributes> layoutInfoArray_;
  double rowTotalHeight_ = 0;
  double viewWidth_ = 0;
};
