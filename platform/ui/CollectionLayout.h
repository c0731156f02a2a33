#pragma once
// Layouts of the collection view, free of Qt so that the grid pages can test their geometry headless.
//
// A layout places the items and supplementary views (section headers, footers, the drop gap indicator) of a
// vertically scrolling grid in content coordinates: y grows downwards from the top of the content, x from its left.
// The collection view gives the layout a context (section and item counts, its width) and asks it, after
// prepare(), for the content size and for the elements that meet a rectangle; it makes views only for those.
//
// Main thread only, like the view that owns it. A layout is plain data between two prepare() calls: queries never
// call back into the context. Custom layouts derive from CollectionViewLayout, or from CollectionViewFlowLayout
// when they only change how a section's items are placed.
#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Item `item` of section `section`.
struct IndexPath {
  int section = 0;
  int item = 0;
  friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

struct LayoutSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LayoutSize&, const LayoutSize&) = default;
};

struct LayoutPoint {
  double x = 0;
  double y = 0;
};

struct LayoutRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double right() const { return x + width; }
  double bottom() const { return y + height; }
  bool isEmpty() const { return width <= 0 || height <= 0; }
  // True when the two rectangles share an area (touching edges do not count).
  bool intersects(const LayoutRect& o) const {
    return !isEmpty() && !o.isEmpty() && x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom();
  }
  bool contains(LayoutPoint p) const { return p.x >= x && p.x < right() && p.y >= y && p.y < bottom(); }
  friend bool operator==(const LayoutRect&, const LayoutRect&) = default;
};

struct EdgeInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
};

// Kinds of supplementary views.
inline constexpr const char* kCollectionElementKindSectionHeader = "section-header";
inline constexpr const char* kCollectionElementKindSectionFooter = "section-footer";
inline constexpr const char* kCollectionElementKindInterItemGapIndicator = "inter-item-gap-indicator";

// Where one element goes. `elementKind` is empty for an item; a header or footer carries item 0 of its section.
struct LayoutAttributes {
  IndexPath indexPath;
  std::string elementKind;
  LayoutRect frame;

  bool isItem() const { return elementKind.empty(); }
  // Moves the frame so that its x is the inset's left value; y, width and height stay.
  void leftAlignFrameWithSectionInset(const EdgeInsets& inset) { frame.x = inset.left; }
};

// How a drop lands: on an item, or in the gap before it (an index one past the last item appends).
enum class CollectionDropPosition { On, Before };

// What a layout may ask of the view it lays out.
class CollectionLayoutContext {
 public:
  virtual ~CollectionLayoutContext() = default;
  virtual int numberOfSections() const = 0;
  virtual int numberOfItemsInSection(int section) const = 0;
  // The width the content is laid out in (the view's width without its vertical scroller).
  virtual double layoutWidth() const = 0;
};

class CollectionViewLayout {
 public:
  virtual ~CollectionViewLayout() = default;

  // Set by the view that installs the layout; must outlive the layout's use. Null detaches it.
  void setContext(const CollectionLayoutContext* context) { context_ = context; }
  const CollectionLayoutContext* context() const { return context_; }

  // Recomputes everything from the context. The view calls it after a reload, a batch update or a width change.
  virtual void prepare() = 0;
  virtual LayoutSize contentSize() const = 0;
  // Every element whose frame meets the rectangle: headers, items and footers, in no promised order.
  virtual std::vector<LayoutAttributes> attributesInRect(const LayoutRect& rect) const = 0;
  virtual std::optional<LayoutAttributes> attributesForItem(IndexPath indexPath) const = 0;
  virtual std::optional<LayoutAttributes> attributesForSupplementary(const std::string& kind,
                                                                     IndexPath indexPath) const = 0;

  // Where a drag at `point` (content coordinates) would drop: on the item under it when `allowOn` and the point
  // is in the item's middle half, else before the nearest item of its row (or after the row's last). Nothing when
  // the point is outside every section's items.
  virtual std::optional<std::pair<IndexPath, CollectionDropPosition>> dropTarget(LayoutPoint point,
                                                                                 bool allowOn) const;
  // The thin bar shown in the gap before `indexPath` (or after the section's last item) while a drag hovers there.
  virtual std::optional<LayoutAttributes> gapIndicator(IndexPath indexPath) const;

 private:
  const CollectionLayoutContext* context_ = nullptr;
};

// Answers of the page for one section; a missing answer falls back to the layout's own value.
class CollectionFlowLayoutDelegate {
 public:
  virtual ~CollectionFlowLayoutDelegate() = default;
  virtual std::optional<LayoutSize> itemSize(IndexPath) const { return std::nullopt; }
  virtual std::optional<EdgeInsets> insetForSection(int) const { return std::nullopt; }
  virtual std::optional<double> minimumLineSpacing(int) const { return std::nullopt; }
  virtual std::optional<double> minimumInteritemSpacing(int) const { return std::nullopt; }
  virtual std::optional<LayoutSize> headerSize(int) const { return std::nullopt; }
  virtual std::optional<LayoutSize> footerSize(int) const { return std::nullopt; }
};

// Rows of items per section, spread to the full width as the platform's flow layout does: a row of several items
// shares the free width equally between its gaps, a lone item is centred; items are centred vertically in their
// row. Headers and footers span the width, at the height of their reference size (none when it is 0).
// Placement is linear in the number of items; queries look up rows by binary search.
class CollectionViewFlowLayout : public CollectionViewLayout {
 public:
  CollectionViewFlowLayout();
  ~CollectionViewFlowLayout() override;

  // Held weakly; must outlive the layout or be reset. Null: every section takes the values below.
  void setDelegate(const CollectionFlowLayoutDelegate* delegate) { delegate_ = delegate; }
  const CollectionFlowLayoutDelegate* delegate() const { return delegate_; }

  LayoutSize itemSize = {50, 50};
  EdgeInsets sectionInset;
  double minimumLineSpacing = 10;
  double minimumInteritemSpacing = 10;
  LayoutSize headerReferenceSize;
  LayoutSize footerReferenceSize;

  // The section's values: the delegate's answer, else the layout's own.
  EdgeInsets evaluatedSectionInset(int section) const;
  double evaluatedMinimumInteritemSpacing(int section) const;
  double evaluatedMinimumLineSpacing(int section) const;
  LayoutSize evaluatedItemSize(IndexPath indexPath) const;

  void prepare() override;
  LayoutSize contentSize() const override { return contentSize_; }
  std::vector<LayoutAttributes> attributesInRect(const LayoutRect& rect) const override;
  std::optional<LayoutAttributes> attributesForItem(IndexPath indexPath) const override;
  std::optional<LayoutAttributes> attributesForSupplementary(const std::string& kind,
                                                             IndexPath indexPath) const override;

 protected:
  struct Row {
    int firstItem = 0;
    int itemCount = 0;
    double top = 0;
    double height = 0;
  };
  // One section as placed by prepare(). Subclasses may move frames in placeSection() but must keep each row's
  // items inside the row's vertical extent and the rows in order.
  struct Section {
    LayoutRect header;  // empty when the section has none
    LayoutRect footer;
    double top = 0;     // the section's extent, header to footer
    double bottom = 0;
    std::vector<LayoutRect> items;
    std::vector<Row> rows;
  };
  // Called once per section after the flow placement; the default keeps it. The left-aligned layout packs rows.
  virtual void placeSection(int section, Section& placed) const;

  const std::vector<Section>& sections() const { return sections_; }

 private:
  const CollectionFlowLayoutDelegate* delegate_ = nullptr;
  std::vector<Section> sections_;
  LayoutSize contentSize_;
};

// A flow layout that packs the items of each row against the section's left inset, one inter-item spacing apart;
// headers and footers stay where the flow layout puts them. An item starts a new row when its flow frame,
// stretched across the section's width, does not meet the previous item's frame. Linear in the items: each item
// is placed once, from its predecessor.
class CollectionViewLeftAlignedLayout : public CollectionViewFlowLayout {
 protected:
  void placeSection(int section, Section& placed) const override;
};

}  // namespace platform
