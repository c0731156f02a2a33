#pragma once
// The geometry of the grid pages' layouts, free of any toolkit so that it is tested headless with tables.
//
// A geometry places the items and section headers of a vertically scrolling grid in content coordinates (y grows
// downwards from the top of the content). It reads what it needs from a KyGridLayoutContext at prepare() and
// answers queries from what it stored: queries never call back. The grid library wraps a geometry into the
// collection view's layout (Lumarch/UserInterface/Shared/KyGridCollectionLayout.h).
//
// Main thread only, like the view that shows it.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/CollectionLayout.h"  // plain geometry types only; nothing of it is linked

// What a geometry may ask of the grid it lays out, beside the counts and the layout width of the collection view.
class KyGridLayoutContext : public platform::CollectionLayoutContext {
 public:
  // The width of the view that holds the scrolling grid (the scroll view's container). Default: the layout width.
  virtual double containerWidth() const { return layoutWidth(); }
  // The user's scroll-bar width (32 when always shown, else 10); 0 turns the scroll-bar allowance off.
  virtual int systemScrollbarWidth() const { return 10; }
};

// A page's answers for the fixed-column layouts; every answer is optional. The flow-layout answers (item size,
// insets, spacings, header and footer sizes) are the collection view's; the two below belong to the column layouts.
class KyGridLayoutDelegate : public platform::CollectionFlowLayoutDelegate {
 public:
  virtual std::optional<int> columnInSection(int /*section*/) const { return std::nullopt; }
  virtual std::optional<double> hwDiffInSection(int /*section*/) const { return std::nullopt; }
};

class KyGridGeometry {
 public:
  virtual ~KyGridGeometry() = default;

  // Recomputes everything from the context (not kept after the call).
  virtual void prepare(const KyGridLayoutContext& context) = 0;
  virtual platform::LayoutSize contentSize() const = 0;
  virtual std::vector<platform::LayoutAttributes> attributesInRect(const platform::LayoutRect& rect) const = 0;
  virtual std::optional<platform::LayoutAttributes> attributesForItem(platform::IndexPath indexPath) const = 0;
  virtual std::optional<platform::LayoutAttributes> attributesForSupplementary(const std::string& kind,
                                                                              platform::IndexPath indexPath) const = 0;

  // Called when a setter changed what the geometry computes (the column count); the grid lays out again.
  void setInvalidationHandler(std::function<void()> handler) { invalidationHandler_ = std::move(handler); }
  void invalidateLayout() {
    if (invalidationHandler_) invalidationHandler_();
  }

 private:
  std::function<void()> invalidationHandler_;
};

// Packs the lines of a flow layout's attributes to the left: each line starts at its section's left spacing plus
// the inter-item spacing (a supplementary view that starts a line at x 20), and every element follows the one
// before it by its width plus `itemSpacing(section)`. A line is a run of elements with the same frame y. The
// attributes are moved in place; an empty list stays as it is.
void KyLeftPackLines(std::vector<platform::LayoutAttributes>& attributes,
                     const std::function<double(int section)>& sectionLeftSpacing, double lineStartSpacing,
                     const std::function<double(int section)>& itemSpacing);
