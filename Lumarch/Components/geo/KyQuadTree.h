#pragma once
// The spatial index of located files: a quad tree over the Web-Mercator world square, and the cluster manager that
// cuts the world into square cells and makes one cluster per non-empty cell at the mean coordinate of its files.
//
// Cells are half-open for the clustering: a cell holds the coordinates with row start <= latitude < row end and
// column start <= longitude < column end. Rows and columns follow each other without gaps (each starts where the
// previous one ends) and the last ones reach past the world, so every stored file falls in exactly one cell and is
// counted once. The tree itself tests membership with closed boxes, as the box functions do.
//
// Walk order: a box walk visits a node's own items (in insertion order) before its children, and the children
// south-west, south-east, north-west, north-east. Every node keeps up to 50 items, inner nodes included; a full
// node hands later items to its children.
//
// Threads: the tree and its nodes have no lock; the manager guards every operation with its own recursive mutex.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Lumarch/Components/geo/KyLocationCluster.h"

// What an insert's descent reads (a node's box, its items' list and its children) comes first in a node, within
// its first 64 bytes.
class KyQuadTreeNode {
 public:
  static constexpr std::size_t kCapacity = 50;
  using Item = std::shared_ptr<KyLocationClusterAdapter>;
  // An item with its coordinate beside it: walks test the coordinates without reaching into the items, and an
  // insert writes one place.
  struct Entry {
    Item item;
    KyCoordinate at;
  };

  KyQuadTreeNode() = default;
  explicit KyQuadTreeNode(const KyBoundingBox& box) : boundingBox_(box) {}
  ~KyQuadTreeNode();  // iterative: a pile of files at one spot makes the tree very deep
  KyQuadTreeNode(const KyQuadTreeNode&) = delete;
  KyQuadTreeNode& operator=(const KyQuadTreeNode&) = delete;

  bool isLeaf() const { return !children_; }
  void subdivide();
  std::uint64_t count() const { return entries_.size(); }
  const KyBoundingBox& boundingBox() const { return boundingBox_; }
  const std::vector<Entry>& entries() const { return entries_; }
  KyQuadTreeNode* northEast() const { return child(kNorthEast); }
  KyQuadTreeNode* northWest() const { return child(kNorthWest); }
  KyQuadTreeNode* southEast() const { return child(kSouthEast); }
  KyQuadTreeNode* southWest() const { return child(kSouthWest); }

 private:
  friend class KyQuadTree;
  // The children sit in one block in walk order, so the next one to walk is the next in memory.
  enum Slot : std::uint8_t { kSouthWest = 0, kSouthEast = 1, kNorthWest = 2, kNorthEast = 3 };
  using Children = std::array<KyQuadTreeNode, 4>;

  KyQuadTreeNode* child(Slot slot) const { return children_ ? &(*children_)[slot] : nullptr; }
  // The store step: true when the node had room (and took `item` over).
  bool store(Item& item, const KyCoordinate& c);

  KyBoundingBox boundingBox_;
  std::vector<Entry> entries_;  // room for 10 at the first item, then for all 50
  std::unique_ptr<Children> children_;
  KyQuadTreeNode* parent_ = nullptr;
  Slot slot_ = kSouthWest;
};

class KyQuadTree {
 public:
  using Item = KyQuadTreeNode::Item;
  using Visitor = std::function<void(const Item&)>;

  // The world square: the Web-Mercator latitude limit (the upper bound is the double just below the lower one's
  // magnitude) and the full longitude range.
  static constexpr double kMinLatitude = -85.0511287798066;
  static constexpr double kMaxLatitude = 85.05112877980659;
  static constexpr KyBoundingBox kWorld{kMinLatitude, -180, kMaxLatitude, 180};

  KyQuadTree() : rootNode_(std::make_unique<KyQuadTreeNode>(kWorld)) {}

  KyQuadTreeNode& rootNode() const { return *rootNode_; }

  // Stores the item in the first node (depth-first, south-west quarter first) whose box holds its coordinate and
  // that has room, subdividing full leaves on the way. False when the coordinate lies outside the world.
  bool insertAnnotation(const Item& item) { return insertAnnotation(Item(item)); }
  bool insertAnnotation(Item&& item);
  bool insertAnnotation(const Item& item, KyQuadTreeNode& node);
  // Removes one item equal to `item` (same file inode), looking north-east first. Iterative.
  bool removeAnnotation(const Item& item) { return removeAnnotation(item, *rootNode_); }
  bool removeAnnotation(const Item& item, KyQuadTreeNode& node);

  // Calls `visit` for every stored item whose coordinate lies in the closed box, in walk order.
  void enumerateAnnotationsInBox(const KyBoundingBox& box, const Visitor& visit) const {
    forEachAnnotationInBox(box, [&box](const KyCoordinate& c) { return contains(box, c); }, visit);
  }
  void enumerateAnnotations(const Visitor& visit) const { enumerateAnnotationsInBox(kWorld, visit); }
  // The same with a test of its own for the coordinates (the cells' half-open rule).
  void enumerateAnnotationsInBox(const KyBoundingBox& box, const std::function<bool(const KyCoordinate&)>& holds,
                                 const Visitor& visit) const {
    forEachAnnotationInBox(box, holds, visit);
  }

  // The walk itself, for callers that pass their own callables (no allocation, nothing called through a pointer).
  // Nodes whose box does not meet `box` are skipped with everything under them.
  template <class Holds, class Visit>
  void forEachAnnotationInBox(const KyBoundingBox& box, Holds&& holds, Visit&& visit) const {
    walk([&box](const KyQuadTreeNode& node) { return KyBoundingBoxIntersectsBoundingBox(node.boundingBox_, box); },
         [&](const KyQuadTreeNode& node) {
           const auto& entries = node.entries_;
           for (std::size_t i = 0, n = entries.size(); i < n && i < entries.size(); ++i)
             if (holds(entries[i].at)) visit(entries[i].item);
         });
  }

  static bool contains(const KyBoundingBox& box, const KyCoordinate& c) {
    return KyBoundingBoxContainsCoordinate(box, c.latitude, c.longitude);
  }

 private:
  // Pre-order over the nodes `enter` admits (a refused node's subtree is skipped), without a stack: each node knows
  // its parent and its place among its siblings.
  template <class Enter, class Visit>
  void walk(Enter&& enter, Visit&& visit) const {
    const KyQuadTreeNode* const start = rootNode_.get();
    const KyQuadTreeNode* node = start;
    for (;;) {
      if (enter(*node)) {
        visit(*node);
        if (node->children_) {
          node = &(*node->children_)[0];
          continue;
        }
      }
      while (node != start && node->slot_ == KyQuadTreeNode::kNorthEast) node = node->parent_;
      if (node == start) return;
      ++node;  // the next sibling
    }
  }

  // The insert's walk from `start`: the node that took the item over, or none.
  KyQuadTreeNode* store(Item& item, const KyCoordinate& c, KyQuadTreeNode& start);

  friend class KyLocationsClusterManager;
  // Every entry, in walk order.
  template <class Visit>
  void forEachAnnotation(Visit&& visit) const {
    walk([](const KyQuadTreeNode&) { return true; },
         [&](const KyQuadTreeNode& node) {
           for (const auto& entry : node.entries_) visit(entry);
         });
  }
  std::size_t count() const { return count_; }

  std::unique_ptr<KyQuadTreeNode> rootNode_;
  std::size_t count_ = 0;  // items stored
  // Where the last insert from the root stored its item: an insert at the same coordinate walks the same path of
  // full nodes, so it starts there. Dropped by every removal (a removal can open room higher up).
  KyQuadTreeNode* lastInsertNode_ = nullptr;
  KyCoordinate lastInsertCoordinate_;
  // The same for nearby coordinates: where the last insert from the root whose coordinate lay in each square of
  // kShortcutDegrees stored its item. Every node above it is full, so the walk from the root passes through any of
  // them (or the node itself) whose box holds a coordinate strictly inside: an insert starts at the lowest such
  // node instead of descending the levels above it (each a likely miss in a large tree). Dropped by every removal.
  static constexpr double kShortcutDegrees = 4;
  static constexpr std::size_t kShortcutRows = 46, kShortcutColumns = 91;  // 184 by 364 degrees
  std::vector<KyQuadTreeNode*> shortcuts_;  // empty until the first insert from the root
  bool shortcutsSet_ = false;
};

class KyLocationsClusterManager {
 public:
  using Adapters = KyLocationCluster::Adapters;

  explicit KyLocationsClusterManager(const Adapters& annotations = {});

  void addAnnotations(const Adapters& annotations);
  void removeAnnotations(const Adapters& annotations);
  void removeAllAnnotations();
  // One cluster per non-empty cell of `cellDegrees`, row by row from the south, west to east within a row; a
  // cluster's members in walk order.
  std::vector<std::shared_ptr<KyLocationCluster>> clusteredAnnotationsWithRadius(double cellDegrees);

  // A list that can be handed around whole: `clusteredAnnotationsOfList` takes these. Its members are released in
  // order with the next ones asked for early, as they lie anywhere in memory.
  static std::shared_ptr<const Adapters> sharedList(Adapters annotations);
  // The geo index's run in one step: the index emptied and filled with `list`, and the cells' clusters as
  // clusteredAnnotationsWithRadius gives them. The stored items and the clusters' members share the ownership of
  // the list instead of each counting its own member (100,000 members lie anywhere in memory; the list's one
  // count does not), so the list keeps every member alive while any of them is held. With `previous`, the tree
  // of the last fill is handed out there instead of being taken apart here.
  std::vector<std::shared_ptr<KyLocationCluster>> clusteredAnnotationsOfList(const std::shared_ptr<const Adapters>& list,
                                                                             double cellDegrees,
                                                                             std::unique_ptr<KyQuadTree>* previous = nullptr);

  // Held by every operation; a caller may hold it across several.
  std::recursive_mutex& lock() { return lock_; }

 private:
  std::recursive_mutex lock_;  // guards tree_
  std::unique_ptr<KyQuadTree> tree_;
};
