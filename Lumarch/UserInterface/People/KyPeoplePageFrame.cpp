/*
 * Builds the page shell and its image grid, and hands out the grid's reusable cells and headers.
 * make() comes first, then whatever the page puts in the column, then addGrid(), since the order
 * of adding is the order from top to bottom. Colours pass through themeChanged(), both at build
 * time and on each call from the theme manager, which knows a page by its root's address.
 * KyReleasePeoplePageView() ends the page; deleting the root also ends that theme registration.
 */
#include "Lumarch/UserInterface/People/KyPeoplePageFrame.h"

#include <QHBoxLayout>
#include <QMargins>
#include <QPalette>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include "Lumarch/Common/KyThemeManager.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/UserInterface/Shared/KyBaseImageViewController.h"
#include "Lumarch/UserInterface/People/KyFaceClusterCVItem.h"
#include "Lumarch/UserInterface/People/KyPersonImagesSectionHeader.h"
#include "Lumarch/UserInterface/People/KyRelatedPersonItem.h"
#include "Lumarch/ui/KyTrackingView.h"
#include "platform/ui/CollectionLayout.h"

namespace {

constexpr const char* kImageCellId = "KyFaceClusterCVItem";

}  // namespace

void KyPeoplePageFrame::themeChanged(QWidget* root, bool dark) {
  if (!root) return;
  const QColor background = dark ? QColor(17, 17, 17) : QColor(Qt::white);
  // Works on a copy of the current palette, so the roles not set below keep their values.
  QPalette pal = root->palette();
  pal.setColor(QPalette::Window, background);
  pal.setColor(QPalette::Base, background);
  pal.setColor(QPalette::WindowText, dark ? QColor(Qt::white) : QColor(Qt::black));
  pal.setColor(QPalette::Text, dark ? QColor(Qt::white) : QColor(Qt::black));
  root->setPalette(pal);
  // Reaches just the grids whose parent is the root itself, as addGrid() makes them; one nested in
  // another widget would keep its old colour.
  for (auto* grid : root->findChildren<KyImageCollectionView*>(Qt::FindDirectChildrenOnly))
    grid->setBackgroundColor(background);
}

KyPeoplePageFrame KyPeoplePageFrame::make(QWidget* parent, const char* objectName, const QMargins& stripMargins) {
  KyPeoplePageFrame f;
  f.root = new QWidget(parent);
  f.root->setObjectName(objectName);
  // Opaque: nothing of the page beneath shows through.
  f.root->setAutoFillBackground(true);
  if (parent) f.root->setGeometry(parent->rect());
  f.column = new QVBoxLayout(f.root);
  f.column->setContentsMargins(0, 0, 0, 0);
  f.strip = new KyTrackingView(f.root);
  f.row = new QHBoxLayout(f.strip);
  f.row->setContentsMargins(stripMargins);
  f.column->addWidget(f.strip);
  // The page follows the desktop's appearance for as long as its view lives.
  themeChanged(f.root, KyUtils::isDarkMode());
  QPointer<QWidget> root = f.root;
  // The address serves purely as a key and is never dereferenced. The destroyed handler can't use
  // the QPointer for this: it is already null when that signal is emitted.
  const void* key = f.root;
  // Captures the QPointer rather than the frame, which is a plain value the caller may copy or
  // drop; a call after the root has gone ends at the null check in themeChanged().
  KyThemeManager::sharedInstance().addDelegate(key, [root](bool dark) { themeChanged(root, dark); });
  QObject::connect(f.root, &QObject::destroyed, [key] { KyThemeManager::sharedInstance().removeDelegate(key); });
  return f;
}

KyImageCollectionView* KyPeoplePageFrame::addGrid(platform::CollectionViewDataSource* source,
                                                  KyCollectionViewDelegate* delegate,
                                                  platform::CollectionFlowLayoutDelegate* layout) {
  auto* grid = new KyImageCollectionView(root);
  grid->setSelectable(true);
  grid->setAllowsMultipleSelection(true);
  auto flow = std::make_unique<platform::CollectionViewLeftAlignedLayout>();
  // Set before the move below, which leaves `flow` empty.
  flow->setDelegate(layout);
  grid->setCollectionViewLayout(std::move(flow));
  grid->setDataSource(source);
  grid->setDelegate(delegate);
  // Stretch 1 against the strip's 0 gives the spare height to the grid.
  column->addWidget(grid, 1);
  // make() applied the colours before this grid existed, so they are applied again now that it is
  // a child of the root.
  themeChanged(root, KyUtils::isDarkMode());  // the grid takes the page's background
  return grid;
}

// Detaching comes before the delete so that the grid, a child of the root and destroyed with it,
// can't call back into a page that is itself going away. Without a root the grid is left
// untouched. Afterwards the caller's pointers to the root, the grid and the frame's other widgets
// dangle and must not be used.
void KyReleasePeoplePageView(QWidget* root, KyCollectionView* grid) {
  if (!root) return;
  if (grid) {
    grid->setDataSource(nullptr);
    grid->setDelegate(nullptr);
  }
  delete root;
}

std::optional<std::string> KyPeopleCellFilePath(const std::shared_ptr<KyImageItemModel>& record) {
  if (!record) return std::nullopt;
  return record->filePath().string();
}

std::optional<KyCollectionItemInfo> KyPeopleCellItemInfo(const std::shared_ptr<KyImageItemModel>& record) {
  if (!record) return std::nullopt;
  // Just the path is filled in; the other fields keep their defaults.
  KyCollectionItemInfo info;
  info.fullPath = record->filePath().string();
  return info;
}

// Must run on a grid before KyPersonImagesCell() or KyPersonImagesHeader() is asked for its views:
// both look them up by the identifiers registered here.
void KyRegisterPersonImagesGrid(platform::CollectionView& grid) {
  grid.registerItem(kImageCellId, [] { return new KyFaceClusterCVItem; });
  grid.registerItem(KyRelatedPersonItem::kIdentifier, [] { return new KyRelatedPersonItem; });
  grid.registerSupplementaryView(platform::kCollectionElementKindSectionHeader, KyPersonImagesSectionHeader::kIdentifier,
                                 [] { return new KyPersonImagesSectionHeader; });
}

KyFaceClusterCVItem* KyPersonImagesCell(platform::CollectionView& view, platform::IndexPath p,
                                        const std::shared_ptr<KyImageItemModel>& record,
                                        const std::weak_ptr<KyImageItemModelDelegate>& delegate, bool canDelete) {
  // The cast is unchecked and relies on kImageCellId being registered for this very class; change
  // the two together.
  auto* cell = static_cast<KyFaceClusterCVItem*>(view.makeItem(kImageCellId, p));
  if (!cell) return nullptr;
  cell->setModel(record, p);
  cell->setIndexPath(p);
  if (!record) return cell;
  record->setDelegate(delegate);
  cell->setNeedShowTagButton(true);
  cell->setCanDelete(canDelete);
  // Selection is held by the grid, not the cell, so it is read again each time a cell is set up: a
  // path in the selection counts 1 and gives true, otherwise 0 gives false.
  cell->setSelected(view.selectionIndexPaths().count(p) > 0);
  return cell;
}

KyPersonImagesSectionHeader* KyPersonImagesHeader(platform::CollectionView& view, const std::string& kind,
                                                  platform::IndexPath p) {
  if (kind != platform::kCollectionElementKindSectionHeader) return nullptr;
  return static_cast<KyPersonImagesSectionHeader*>(
      view.makeSupplementaryView(kind, KyPersonImagesSectionHeader::kIdentifier, p));
}
