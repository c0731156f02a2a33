#pragma once
// The view of the people pages laid over another page (the person page, the figure-group page, the group-photo
// result page): a white root widget covering the parent, a strip at the top for the page's name line, and the
// page's grid of images taking the rest below whatever the page adds between them. The pages fill the strip's row
// and register their grid's cells; the frame holds no state of its own.
//
// Threads: main thread only.
class KyCollectionView;
class KyCollectionViewDelegate;
class KyImageCollectionView;
class QHBoxLayout;
class QMargins;
class QVBoxLayout;
class QWidget;

namespace platform {
class CollectionFlowLayoutDelegate;
class CollectionViewDataSource;
}  // namespace platform

struct KyPeoplePageFrame {
  QWidget* root = nullptr;        // the page's view: a child of the parent, over its whole area
  QVBoxLayout* column = nullptr;  // the strip, what the page adds, then the grid
  QWidget* strip = nullptr;
  QHBoxLayout* row = nullptr;     // the strip's row

  // `objectName`: the page's class name (tests and style sheets find the page by it).
  static KyPeoplePageFrame make(QWidget* parent, const char* objectName, const QMargins& stripMargins);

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
