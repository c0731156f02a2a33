#pragma once
// The view of the people pages laid over another page (the person page, the figure-group page, the group-photo
// result page): a white root widget covering the parent, a strip at the top for the page's name line, and the
// page's grid of images taking the rest below whatever the page adds between them. The pages fill the strip's row
// and register their grid's cells; the frame holds no state of its own.
//
// Threads: main thread only.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Lumarch/ui/KyTrackingView.h"
#include "platform/ui/CollectionLayout.h"

struct KyCollectionItemInfo;
class KyFaceClusterCVItem;
class KyImageItemModel;
class KyImageItemModelDelegate;
class KyPersonImagesSectionHeader;
class KyCollectionView;
class KyCollectionViewDelegate;
class KyImageCollectionView;
class QHBoxLayout;
class QMargins;
class QVBoxLayout;
class QWidget;

namespace platform {
class CollectionFlowLayoutDelegate;
class CollectionView;
class CollectionViewDataSource;
}  // namespace platform

struct KyPeoplePageFrame {
  QWidget* root = nullptr;        // the page's view: a child of the parent, over its whole area
  QVBoxLayout* column = nullptr;  // the strip, what the page adds, then the grid
  KyTrackingView* strip = nullptr;  // reports clicks on it (and its labels) to a page that asks
  QHBoxLayout* row = nullptr;     // the strip's row

  // `objectName`: the page's class name (tests and style sheets find the page by it). The page's background and
  // text follow the desktop's appearance (dark: RGB 17, 17, 17 with white text; light: white with black text).
  static KyPeoplePageFrame make(QWidget* parent, const char* objectName, const QMargins& stripMargins);
  // Applies the appearance to a page's view and its grid.
  static void themeChanged(QWidget* root, bool dark);

  // The grid below everything added so far, stretching: selectable, multiple selection, a left-aligned layout
  // that asks `layout` for sizes and insets, and the page's data source and delegate (borrowed).
  KyImageCollectionView* addGrid(platform::CollectionViewDataSource* source, KyCollectionViewDelegate* delegate,
                                 platform::CollectionFlowLayoutDelegate* layout);
  template <class Grid>
  KyImageCollectionView* addGrid(Grid* grid) {
    return addGrid(grid, grid, grid);
  }
};

// The page goes: its grid lets go of the data source and delegate (which go with the page), and the view is
// deleted. Nothing without a view.
void KyReleasePeoplePageView(QWidget* root, KyCollectionView* grid);

// The grids' flow-layout answers from a page model's layout table (its `columns`, `interItemSpacing` and insets):
// the cells share the width the insets and spacing leave, at least 20 points wide and `extraHeight` taller, never
// under 20 points high; the right inset is never negative.
template <class Layout>
platform::LayoutSize KyPeopleCellSize(const Layout& l, double width, double extraHeight) {
  const double usable = width - l.insetLeft - l.insetRight - l.interItemSpacing * double(l.columns - 1);
  const double side = std::max(20.0, usable / double(std::max<std::int64_t>(1, l.columns)));
  return platform::LayoutSize{side, std::max(20.0, side + extraHeight)};
}
template <class Layout>
platform::EdgeInsets KyPeopleSectionInsets(const Layout& l) {
  return platform::EdgeInsets{l.insetTop, l.insetLeft, l.insetBottom, std::max(0.0, l.insetRight)};
}

// The grids' answers about a cell's file (Quick Look, the viewer) from its image record; nothing for a cell without
// one (a person, a member, a group photo).
std::optional<std::string> KyPeopleCellFilePath(const std::shared_ptr<KyImageItemModel>& record);
std::optional<KyCollectionItemInfo> KyPeopleCellItemInfo(const std::shared_ptr<KyImageItemModel>& record);

// The grids of a person's images (the person page, the group-photo result page) share their cells and headers:
// image cells "KyFaceClusterCVItem", person avatars "KyRelatedPersonItem" and section headers
// "KyPersonImagesSectionHeader", registered on `grid` by this one call.
void KyRegisterPersonImagesGrid(platform::CollectionView& grid);
// The image cell at `p` showing `record` (null: an empty cell). Given a record, the cell shows its grade button,
// offers the trash when `canDelete`, follows the grid's selection, and the record reports to `delegate`.
KyFaceClusterCVItem* KyPersonImagesCell(platform::CollectionView& view, platform::IndexPath p,
                                        const std::shared_ptr<KyImageItemModel>& record,
                                        const std::weak_ptr<KyImageItemModelDelegate>& delegate, bool canDelete);
// The section header at `p` for the header kind, else null (other kinds have no view); the caller fills it.
KyPersonImagesSectionHeader* KyPersonImagesHeader(platform::CollectionView& view, const std::string& kind,
                                                  platform::IndexPath p);
