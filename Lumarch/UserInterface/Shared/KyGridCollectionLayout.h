#pragma once
// The grid geometries of Lumarch/Components/GridLayout as collection-view layouts, and the two left-packed flow
// layouts: KyCollectionFlowLayout (fixed 320 × 340 items) and KyFavouriteFlowLayout (the favourites page's
// square items). Main thread only.
#include <memory>

#include "Lumarch/Components/GridLayout/KyGridGeometry.h"
#include "platform/ui/CollectionLayout.h"

// A collection-view layout that answers from a shared geometry. The layout width is the view's width beside its
// scroller: the toolkit's grid never lays content under the scroller, so the container is as wide as the content
// and no scroll-bar allowance is added.
class KyGridCollectionLayout : public platform::CollectionViewLayout, private KyGridLayoutContext {
 public:
  explicit KyGridCollectionLayout(std::shared_ptr<KyGridGeometry> geometry) : geometry_(std::move(geometry)) {}
  const std::shared_ptr<KyGridGeometry>& geometry() const { return geometry_; }

  void prepare() override { geometry_->prepare(*this); }
  platform::LayoutSize contentSize() const override { return geometry_->contentSize(); }
  std::vector<platform::LayoutAttributes> attributesInRect(const platform::LayoutRect& rect) const override {
    return geometry_->attributesInRect(rect);
  }
  std::optional<platform::LayoutAttributes> attributesForItem(platform::IndexPath indexPath) const override {
    return geometry_->attributesForItem(indexPath);
  }
  std::optional<platform::LayoutAttributes> attributesForSupplementary(const std::string& kind,
                                                                      platform::IndexPath indexPath) const override {
    return geometry_->attributesForSupplementary(kind, indexPath);
  }

 private:
  int numberOfSections() const override { return context() ? context()->numberOfSections() : 0; }
  int numberOfItemsInSection(int section) const override {
    return context() ? context()->numberOfItemsInSection(section) : 0;
  }
  double layoutWidth() const override { return context() ? context()->layoutWidth() : 0; }
  int systemScrollbarWidth() const override;

  std::shared_ptr<KyGridGeometry> geometry_;
};

// A flow layout whose lines are packed to the left: each line starts at its section's left inset plus the minimum
// inter-item spacing (a header that starts a line at x 20); elements follow each other by their width plus the
// section's inter-item spacing.
class KyCollectionFlowLayout : public platform::CollectionViewFlowLayout {
 public:
  // Item 320 × 340, inter-item spacing 20, line spacing 14, header 60 × 54, footer 60 × 28.
  KyCollectionFlowLayout();
  // Does nothing: the items keep their size.
  void updateItemSize(long /*count*/, double /*parentViewWidth*/) {}
  // Items that fit a line of `width`: floor(width ÷ (item width + 20)).
  long getRowItemCount(double width) const;
  double getItemSpacing(int section) const { return evaluatedMinimumInteritemSpacing(section); }
  double getSectionLeftSpacing(int section) const { return evaluatedSectionInset(section).left; }
  std::vector<platform::LayoutAttributes> attributesInRect(const platform::LayoutRect& rect) const override;
};

class KyFavouriteFlowLayout : public platform::CollectionViewFlowLayout {
 public:
  // Item 100 × 100 where the delegate answers no size (the favourites page answers 108 × 108), inter-item
  // spacing 2, line spacing 0.
  KyFavouriteFlowLayout();
  double getSectionLeftSpacing(int section) const { return evaluatedSectionInset(section).left; }
  std::vector<platform::LayoutAttributes> attributesInRect(const platform::LayoutRect& rect) const override;
};
