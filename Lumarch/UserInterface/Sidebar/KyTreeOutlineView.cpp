/*
 * Keeps the selection of a tree of nodes steady across reloads. setTargetRow() records a row
 * together with the type and path of its node; a restore copies both, reloads if asked, and on the
 * next turn of the main queue looks the node up by that key, falling back to the row number and
 * then to row 2. The restored row is recorded again as the new target. The rest shifts cells and
 * triangles to the left by node type and posts a signal on a left press.
 */
#include "Lumarch/UserInterface/Sidebar/KyTreeOutlineView.h"

#include <QMouseEvent>

#include <algorithm>
#include <QPointer>

#include "Lumarch/Components/Tree/KyTreeNodeAdapter.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

namespace {
// One flag for every sidebar outline view (main thread only).
bool gRestorePending = false;
constexpr int kDefaultRow = 2;
constexpr int kMaxSearchedRows = 1000;
}  // namespace

KyTreeOutlineView::KyTreeOutlineView(QWidget* parent) : platform::OutlineView(parent) {
  setAllowsEmptySelection(false);
}

KyTreeOutlineView::~KyTreeOutlineView() = default;

bool KyTreeOutlineView::restorePending() { return gRestorePending; }

KyTreeNodeAdapter* KyTreeOutlineView::nodeAtRow(int row) const { return static_cast<KyTreeNodeAdapter*>(itemAtRow(row)); }

void KyTreeOutlineView::selectRow(int row) {
  KyTreeNodeAdapter* node = nodeAtRow(row);
  if (!node || !node->canSelect()) return;
  selectRowIndexes({row}, false);
}

void KyTreeOutlineView::selectRowDirectly(int row) {
  if (row < 0 || row >= numberOfRows()) return;
  selectRowIndexes({row}, false);
}

// A matching row that cannot be selected ends the search too: selectRow() then does nothing, and
// later rows of the same type are not tried.
void KyTreeOutlineView::selectItemWithNodeType(unsigned long long type) {
  for (int row = 0; row < kMaxSearchedRows; ++row) {
    KyTreeNodeAdapter* node = nodeAtRow(row);
    if (!node) return;
    if (node->type() == type) {
      selectRow(row);
      return;
    }
  }
}

void KyTreeOutlineView::reloadData() {
  if (willReloadData) willReloadData();
  platform::OutlineView::reloadData();
}

void KyTreeOutlineView::setTargetRow(int row) {
  targetRow_ = row;
  targetKey_ = keyOfRow(row);
}

std::optional<KyTreeOutlineView::NodeKey> KyTreeOutlineView::keyOfRow(int row) const {
  const KyTreeNodeAdapter* node = row >= 0 ? nodeAtRow(row) : nullptr;
  if (!node) return std::nullopt;
  return NodeKey{static_cast<unsigned long long>(node->type()), node->fullPath()};
}

// Type and path must both match. Example: the node (112, /a) recorded at row 5 is found at row 6
// once a folder appears above it.
int KyTreeOutlineView::rowOfKey(const NodeKey& key) const {
  if (key.first < 100 || key.first == KyTreeNodeTypes::kRoot) return -1;  // categories and the root are never restored
  const int rows = std::min(numberOfRows(), kMaxSearchedRows);
  for (int row = 0; row < rows; ++row)
    if (const KyTreeNodeAdapter* node = nodeAtRow(row);
        node && node->type() == key.first && node->fullPath() == key.second)
      return row;
  return -1;
}

void KyTreeOutlineView::reloadDataWithSelectedState() { restoreSelectedStateAfter(true); }

void KyTreeOutlineView::restoreSelectedState() { restoreSelectedStateAfter(false); }

void KyTreeOutlineView::restoreSelectedStateAfter(bool reload) {
  if (gRestorePending) return;
  gRestorePending = true;
  // Row and key are copied before the reload, so a selection change during it cannot alter what is
  // restored. A target of -1 becomes row 2.
  int row = targetRow_;
  if (row < kDefaultRow) row = kDefaultRow;
  // The node, not its row: a folder that appears above the selection moves it down.
  const std::optional<NodeKey> key = targetKey_;
  if (reload) reloadData();
  QPointer<KyTreeOutlineView> self(this);
  platform::DispatchQueue::main().async([self, row, key] {
    // Cleared before the test of self: the flag is shared, and a view destroyed meanwhile would
    // otherwise block restores in the others for good.
    gRestorePending = false;
    if (!self) return;
    int chosen = key ? self->rowOfKey(*key) : -1;
    if (chosen < 0) {
      KyTreeNodeAdapter* node = self->nodeAtRow(row);
      chosen = (!node || node->type() < 100) ? kDefaultRow : row;
    }
    // The selection delegate reads this flag during the call below to tell a restore from a user's
    // choice.
    self->restoringSelection_ = true;
    self->selectRowDirectly(chosen);
    self->restoringSelection_ = false;
    self->setTargetRow(self->selectedRow());
  });
}

QRect KyTreeOutlineView::frameOfOutlineCellAtRow(int row) const {
  // Categories (and the root) never show a triangle: an empty frame hides it and takes no clicks.
  const KyTreeNodeAdapter* node = nodeAtRow(row);
  if (!node || node->type() < 6 || node->type() == 119) return QRect();
  return platform::OutlineView::frameOfOutlineCellAtRow(row).translated(-18, 0);
}

QRect KyTreeOutlineView::frameOfCellAtColumn(int column, int row) const {
  QRect frame = platform::OutlineView::frameOfCellAtColumn(column, row);
  const KyTreeNodeAdapter* node = nodeAtRow(row);
  int shift = 7;
  if (node && KyTreeNodeAdapter::isCategoryNode(node->type()))
    shift = 9;
  else if (node && node->type() >= 100 && node->type() <= 118)
    shift = 12;
  // moveLeft() keeps the width: a folder cell at left 40 with shift 12 starts at 28.
  frame.moveLeft(frame.left() - shift);
  return frame;
}

void KyTreeOutlineView::mousePressEvent(QMouseEvent* event) {
  platform::OutlineView::mousePressEvent(event);
  // A left press only: a right press opens the row's menu inside the call above, and a page that menu opened
  // (a folder's duplicates) must not go with the tip.
  if (event->button() == Qt::LeftButton)
    platform::NotificationCenter::defaultCenter().post("KyNotificationsHideGuideTips");
}
