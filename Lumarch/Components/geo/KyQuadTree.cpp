#include "Lumarch/Components/geo/KyQuadTree.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Lumarch/Common/KyStack.h"
#include "Lumarch/Components/FileSystem/KyLocation.h"

// --- KyQuadTreeNode ---

KyQuadTreeNode::~KyQuadTreeNode() {
  if (!children_) return;
  // Children blocks are taken over before their nodes go, so no destructor recurses.
  std::vector<std::unique_ptr<Children>> pending;
  pending.push_back(std::move(children_));
  while (!pending.empty()) {
    auto block = std::move(pending.back());
    pending.pop_back();
    for (auto& node : *block)
      if (node.children_) pending.push_back(std::move(node.children_));
  }
}

void KyQuadTreeNode::subdivide() {
  if (children_) return;
  const double xMid = (boundingBox_.x0 + boundingBox_.xf) * 0.5;
  const double yMid = (boundingBox_.y0 + boundingBox_.yf) * 0.5;
  children_ = std::make_unique<Children>();
  auto& c = *children_;
  c[kNorthEast].boundingBox_ = {xMid, boundingBox_.y0, boundingBox_.xf, yMid};
  c[kNorthWest].boundingBox_ = {boundingBox_.x0, boundingBox_.y0, xMid, yMid};
  c[kSouthEast].boundingBox_ = {xMid, yMid, boundingBox_.xf, boundingBox_.yf};
  c[kSouthWest].boundingBox_ = {boundingBox_.x0, yMid, xMid, boundingBox_.yf};
  for (auto slot : {kSouthWest, kSouthEast, kNorthWest, kNorthEast}) {
    c[slot].parent_ = this;
    c[slot].slot_ = slot;
  }
}

bool KyQuadTreeNode::store(Item& item, const KyCoordinate& c) {
  if (entries_.size() >= kCapacity) return false;
  if (entries_.size() == entries_.capacity()) entries_.reserve(entries_.empty() ? 10 : kCapacity);
  entries_.push_back({std::move(item), c});
  return true;
}

// --- KyQuadTree ---

bool KyQuadTree::insertAnnotation(Item&& item) {
  if (!item) return false;
  const KyCoordinate c = item->coordinate();
  // Every node between the root and the last insert's node is full and holds this coordinate, so the walk from the
  // root would pass them all: start where it would arrive.
  const bool same = lastInsertNode_ && c.latitude == lastInsertCoordinate_.latitude &&
                    c.longitude == lastInsertCoordinate_.longitude;
  KyQuadTreeNode* start = same ? lastInsertNode_ : rootNode_.get();
  // The square of the coordinate, when it has one (not for a coordinate outside the world or not a number). At the
  // same coordinate the square's node stays as it is: whatever it remembers stays valid.
  const bool squared = !same && c.latitude >= -90 && c.latitude <= 90 && c.longitude >= -180 && c.longitude <= 180;
  std::size_t square = 0;
  if (squared) {
    const auto row = static_cast<std::size_t>((c.latitude + 90) / kShortcutDegrees);
    const auto column = static_cast<std::size_t>((c.longitude + 180) / kShortcutDegrees);
    square = std::min(row, kShortcutRows - 1) * kShortcutColumns + std::min(column, kShortcutColumns - 1);
    if (shortcuts_.empty()) shortcuts_.assign(kShortcutRows * kShortcutColumns, nullptr);
    for (KyQuadTreeNode* n = shortcuts_[square]; n; n = n->parent_) {
      const KyBoundingBox& b = n->boundingBox_;
      if (b.x0 < c.latitude && c.latitude < b.xf && b.y0 < c.longitude && c.longitude < b.yf) {
        start = n;
        break;
      }
    }
  }
  KyQuadTreeNode* const node = store(item, c, *start);
  if (node) {
    lastInsertNode_ = node;
    lastInsertCoordinate_ = c;
    if (squared) {
      shortcuts_[square] = node;
      shortcutsSet_ = true;
    }
  }
  return node != nullptr;
}

bool KyQuadTree::insertAnnotation(const Item& item, KyQuadTreeNode& start) {
  if (!item) return false;
  Item copy = item;
  return store(copy, item->coordinate(), start) != nullptr;
}

KyQuadTreeNode* KyQuadTree::store(Item& item, const KyCoordinate& c, KyQuadTreeNode& start) {
  if (!contains(start.boundingBox_, c)) return nullptr;
  // The depth-first walk never turns back here: the four quarters cover their parent, so a full node always has a
  // quarter holding the coordinate, and the first such quarter in walk order either has room or leads to one that
  // has. Walking that one path is the whole walk.
  // That quarter follows from the coordinate's side of the middle lines, which the quarters' boxes share: the
  // south-west box (latitudes up to the middle, longitudes from it) is first; then the south-east (latitudes from
  // the middle, longitudes from it), the north-west (latitudes up to it, longitudes up to it) and the north-east.
  // On a middle line the earlier quarter holds the coordinate, as the walk would find. The middle lines are
  // worked out from the node's own box exactly as subdivide() gave them to the quarters, so the descent reads no
  // quarter but the one it goes on to.
  KyQuadTreeNode* node = &start;
  while (!node->store(item, c)) {
    node->subdivide();
    const KyBoundingBox& box = node->boundingBox_;
    const double xMid = (box.x0 + box.xf) * 0.5, yMid = (box.y0 + box.yf) * 0.5;
    const unsigned slot = (c.longitude < yMid ? 2u : 0u) + (c.latitude > xMid ? 1u : 0u);
    node = &(*node->children_)[slot];
  }
  ++count_;
  return node;
}

bool KyQuadTree::removeAnnotation(const Item& item, KyQuadTreeNode& start) {
  if (!item) return false;
  // Room may open above the remembered nodes.
  lastInsertNode_ = nullptr;
  if (shortcutsSet_) {
    std::fill(shortcuts_.begin(), shortcuts_.end(), nullptr);
    shortcutsSet_ = false;
  }
  const KyCoordinate c = item->coordinate();
  // Depth-first in the order north-east, north-west, south-east, south-west, without recursion.
  KyStack<KyQuadTreeNode*> stack;
  stack.pushObject(&start);
  while (auto next = stack.popObject()) {
    KyQuadTreeNode& node = **next;
    if (!contains(node.boundingBox_, c)) continue;
    auto& list = node.entries_;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i].item && list[i].item->isEqual(*item)) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        --count_;
        return true;
      }
    }
    if (!node.isLeaf()) {
      stack.pushObject(node.southWest());
      stack.pushObject(node.southEast());
      stack.pushObject(node.northWest());
      stack.pushObject(node.northEast());
    }
  }
  return false;
}

// --- KyLocationsClusterManager ---

namespace {

// More cells a side than this and the clustering walks the tree cell by cell instead (cells far smaller than any
// photo's accuracy; nothing asks for them).
constexpr std::size_t kMostBorders = std::size_t{1} << 22;

// The borders of the rows (or columns) of the grid, laid out as the cells are: the first starts at `first`, each
// next one where the previous ended (start + r), while the start is at most `last`; then the last one's end.
bool cellBorders(double first, double last, double r, std::vector<double>& out) {
  double start = first;
  for (; start <= last; start = start + r) {
    if (out.size() >= kMostBorders) return false;
    out.push_back(start);
  }
  out.push_back(start);
  return true;
}

// The row (or column) whose half-open span holds v, for v from the first border up to the last one.
std::uint32_t cellIndex(const std::vector<double>& borders, double v, double r) {
  const std::size_t n = borders.size() - 1;
  const double guess = std::floor((v - borders[0]) / r);
  std::size_t i = !(guess > 0) ? 0 : guess >= static_cast<double>(n - 1) ? n - 1 : static_cast<std::size_t>(guess);
  while (i > 0 && v < borders[i]) --i;
  while (i + 1 < n && v >= borders[i + 1]) ++i;
  return static_cast<std::uint32_t>(i);
}

struct Placed {
  const KyQuadTreeNode::Entry* entry;
  std::uint32_t row, column;
};

// A stable counting sort of `from` into `to` by one key.
template <class Key>
void sortBy(const std::vector<Placed>& from, std::vector<Placed>& to, std::size_t keys, Key key) {
  std::vector<std::uint32_t> start(keys + 1, 0);
  for (const auto& p : from) ++start[key(p) + 1];
  for (std::size_t k = 1; k <= keys; ++k) start[k] += start[k - 1];
  to.resize(from.size());
  for (const auto& p : from) to[start[key(p)]++] = p;
}

std::shared_ptr<KyLocationCluster> clusterOf(KyLocationsClusterManager::Adapters members, double latSum,
                                             double lonSum) {
  const double n = static_cast<double>(members.size());
  return std::make_shared<KyLocationCluster>(std::make_shared<KyLocation>(latSum / n, lonSum / n), std::move(members));
}

}  // namespace

KyLocationsClusterManager::KyLocationsClusterManager(const Adapters& annotations)
    : tree_(std::make_unique<KyQuadTree>()) {
  addAnnotations(annotations);
}

void KyLocationsClusterManager::addAnnotations(const Adapters& annotations) {
  std::lock_guard lock(lock_);
  // An insert reads the item's coordinate and counts the item: ask for the items a little ahead.
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0, n = annotations.size(); i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(annotations[i + kAhead].get());
    tree_->insertAnnotation(annotations[i]);
  }
}

std::shared_ptr<const KyLocationsClusterManager::Adapters> KyLocationsClusterManager::sharedList(Adapters annotations) {
  return std::shared_ptr<const Adapters>(new Adapters(std::move(annotations)), [](const Adapters* list) {
    KyReleaseSharedInOrder(*const_cast<Adapters*>(list));
    delete list;
  });
}

std::vector<std::shared_ptr<KyLocationCluster>> KyLocationsClusterManager::clusteredAnnotationsOfList(
    const std::shared_ptr<const Adapters>& list, double cellDegrees, std::unique_ptr<KyQuadTree>* previous) {
  std::lock_guard lock(lock_);
  auto fresh = std::make_unique<KyQuadTree>();
  if (previous) {
    *previous = std::exchange(tree_, std::move(fresh));
  } else {
    tree_ = std::move(fresh);
  }
  if (list) {
    constexpr std::size_t kAhead = 8;
    const Adapters& members = *list;
    for (std::size_t i = 0, n = members.size(); i < n; ++i) {
      if (i + kAhead < n) KyPrefetchNear(members[i + kAhead].get(), 32);  // the coordinate
      if (members[i]) tree_->insertAnnotation(KyQuadTree::Item(list, members[i].get()));
    }
  }
  return clusteredAnnotationsWithRadius(cellDegrees);
}

void KyLocationsClusterManager::removeAnnotations(const Adapters& annotations) {
  std::lock_guard lock(lock_);
  for (const auto& a : annotations) tree_->removeAnnotation(a);
}

void KyLocationsClusterManager::removeAllAnnotations() {
  std::lock_guard lock(lock_);
  tree_ = std::make_unique<KyQuadTree>();
}

std::vector<std::shared_ptr<KyLocationCluster>> KyLocationsClusterManager::clusteredAnnotationsWithRadius(double r) {
  std::lock_guard lock(lock_);
  std::vector<std::shared_ptr<KyLocationCluster>> result;
  if (!(r > 0)) return result;
  std::vector<double> rows, columns;
  if (cellBorders(KyQuadTree::kMinLatitude, KyQuadTree::kMaxLatitude, r, rows) && cellBorders(-180, 180, r, columns)) {
    // The same cells as walking the tree over each one, in one pass: every stored item lies in exactly one cell
    // (stored latitudes and longitudes lie between the first and the last border), so each item is given its
    // cell, in walk order, and the items are sorted by row and column keeping that order within a cell.
    std::vector<Placed> placed, byColumn;
    placed.reserve(tree_->count());
    tree_->forEachAnnotation([&](const KyQuadTreeNode::Entry& entry) {
      placed.push_back({&entry, cellIndex(rows, entry.at.latitude, r), cellIndex(columns, entry.at.longitude, r)});
    });
    sortBy(placed, byColumn, columns.size() - 1, [](const Placed& p) { return p.column; });
    sortBy(byColumn, placed, rows.size() - 1, [](const Placed& p) { return p.row; });
    for (std::size_t i = 0; i < placed.size();) {
      std::size_t end = i + 1;
      while (end < placed.size() && placed[end].row == placed[i].row && placed[end].column == placed[i].column) ++end;
      Adapters members;
      members.reserve(end - i);
      double latSum = 0, lonSum = 0;
      for (; i < end; ++i) {
        // The entries lie in their nodes, in cell order now: ask for the next ones early.
        if (i + 8 < placed.size()) __builtin_prefetch(placed[i + 8].entry);
        const auto& entry = *placed[i].entry;
        members.push_back(entry.item);
        latSum += entry.at.latitude;
        lonSum += entry.at.longitude;
      }
      result.push_back(clusterOf(std::move(members), latSum, lonSum));
    }
    return result;
  }
  for (double rowStart = KyQuadTree::kMinLatitude; rowStart <= KyQuadTree::kMaxLatitude;) {
    const double rowEnd = rowStart + r;
    for (double colStart = -180; colStart <= 180;) {
      const double colEnd = colStart + r;
      const KyBoundingBox cell{rowStart, colStart, rowEnd, colEnd};
      Adapters members;
      double latSum = 0, lonSum = 0;
      tree_->forEachAnnotationInBox(
          cell,
          [&](const KyCoordinate& c) {
            return rowStart <= c.latitude && c.latitude < rowEnd && colStart <= c.longitude && c.longitude < colEnd;
          },
          [&](const KyQuadTree::Item& item) {
            members.push_back(item);
            latSum += item->coordinate().latitude;
            lonSum += item->coordinate().longitude;
          });
      if (!members.empty()) result.push_back(clusterOf(std::move(members), latSum, lonSum));
      colStart = colEnd;
    }
    rowStart = rowEnd;
  }
  return result;
}
