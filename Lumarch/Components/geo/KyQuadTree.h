#pragma once
// The spatial index of located files: a quad tree over the Web-Mercator world square, and the cluster manager that
// cuts the world into square cells and makes one cluster per non-empty cell at the mean coordinate of its files.
//
// Cells and node boxes are half-open for the clustering: a cell holds the coordinates with row start <= latitude <
// row end and column start <= longitude < column end, except that the last row and the last column also hold
// their far border. So every stored file falls in exactly one cell and is counted once. The tree itself tests
// membership with closed boxes, as the box functions do.
//
// Threads: the tree and its nodes have no lock; the manager guards every operation with its own recursive mutex.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Lumarch/Components/geo/KyLocationCluster.h"

class KyQuadTreeNode {
 public:
  static constexpr std::size_t kCapacity = 50;
  using Item = std::shared_ptr<KyLocationClusterAdapter>;

  KyQuadTreeNode() { annotations_.reserve(10); }
  explicit KyQuadTreeNode(const KyBoundingBox& box) : KyQuadTreeNode() { boundingBox_ = box; }

  bool isLeaf() const { return !northEast_; }
  void subdivide();
  std::uint64_t count() const { return annotations_.size(); }
  const KyBoundingBox& boundingBox() const { return boundingBox_; }
  const std::vector<Item>& annotations() const { return annotations_; }
  std::vector<Item>& mutableAnnotations() { return annotations_; }
  KyQuadTreeNode* northEast() const { return northEast_.get(); }
  KyQuadTreeNode* northWest() const { return northWest_.get(); }
  KyQuadTreeNode* southEast() const { return southEast_.get(); }
  KyQuadTreeNode* southWest() const { return southWest_.get(); }
  // Hands the four children over (the tree's destructor frees deep trees without recursion).
  void releaseChildren(std::vector<std::unique_ptr<KyQuadTreeNode>>& into);

 private:
  KyBoundingBox boundingBox_;
  std::vector<Item> annotations_;
  std::unique_ptr<KyQuadTreeNode> northEast_, northWest_, southEast_, southWest_;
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
  ~KyQuadTree();  // iterative: a pile of files at one spot makes the tree very deep

  KyQuadTreeNode& rootNode() const { return *rootNode_; }

  // Stores the item in the first node (depth-first, south-west quarter first) whose box holds its coordinate and
  // that has room, subdividing full leaves on the way. False when the coordinate lies outside the world.
  bool insertAnnotation(const Item& item) { return insertAnnotation(item, *rootNode_); }
  static bool insertAnnotation(const Item& item, KyQuadTreeNode& node);
  // Removes one item equal to `item` (same file inode). Iterative.
  bool removeAnnotation(const Item& item) { return removeAnnotation(item, *rootNode_); }
  static bool removeAnnotation(const Item& item, KyQuadTreeNode& node);

  // Calls `visit` for every stored item whose coordinate lies in the closed box, depth-first from the south-west.
  void enumerateAnnotationsInBox(const KyBoundingBox& box, const Visitor& visit) const;
  void enumerateAnnotations(const Visitor& visit) const { enumerateAnnotationsInBox(kWorld, visit); }
  // The same with a test of its own for the coordinates (the cells' half-open rule).
  void enumerateAnnotationsInBox(const KyBoundingBox& box, const std::function<bool(const KyCoordinate&)>& holds,
                                 const Visitor& visit) const;

 private:
  std::unique_ptr<KyQuadTreeNode> rootNode_;
};

class KyLocationsClusterManager {
 public:
  using Adapters = KyLocationCluster::Adapters;

  explicit KyLocationsClusterManager(const Adapters& annotations = {});

  void addAnnotations(const Adapters& annotations);
  void removeAnnotations(const Adapters& annotations);
  void removeAllAnnotations();
  // One cluster per non-empty cell of `cellDegrees`, row by row from the south, west to east within a row.
  std::vector<std::shared_ptr<KyLocationCluster>> clusteredAnnotationsWithRadius(double cellDegrees);

  // For the geo index's run: held across its clear, insert and cluster steps.
  std::recursive_mutex& lock() { return lock_; }

 private:
  std::recursive_mutex lock_;  // guards tree_
  std::unique_ptr<KyQuadTree> tree_;
};
