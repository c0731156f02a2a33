#include "Lumarch/Components/geo/KyQuadTree.h"

#include "Lumarch/Common/KyStack.h"
#include "Lumarch/Components/FileSystem/KyLocation.h"

namespace {

bool contains(const KyBoundingBox& box, const KyCoordinate& c) {
  return KyBoundingBoxContainsCoordinate(box, c.latitude, c.longitude);
}

// The children in push order: the last pushed (south-west) is walked first.
void pushChildren(KyStack<KyQuadTreeNode*>& stack, const KyQuadTreeNode& node) {
  stack.pushObject(node.northEast());
  stack.pushObject(node.northWest());
  stack.pushObject(node.southEast());
  stack.pushObject(node.southWest());
}

}  // namespace

void KyQuadTreeNode::subdivide() {
  const double xMid = (boundingBox_.x0 + boundingBox_.xf) * 0.5;
  const double yMid = (boundingBox_.y0 + boundingBox_.yf) * 0.5;
  northEast_ = std::make_unique<KyQuadTreeNode>(KyBoundingBox{xMid, boundingBox_.y0, boundingBox_.xf, yMid});
  northWest_ = std::make_unique<KyQuadTreeNode>(KyBoundingBox{boundingBox_.x0, boundingBox_.y0, xMid, yMid});
  southEast_ = std::make_unique<KyQuadTreeNode>(KyBoundingBox{xMid, yMid, boundingBox_.xf, boundingBox_.yf});
  southWest_ = std::make_unique<KyQuadTreeNode>(KyBoundingBox{boundingBox_.x0, yMid, xMid, boundingBox_.yf});
}

void KyQuadTreeNode::releaseChildren(std::vector<std::unique_ptr<KyQuadTreeNode>>& into) {
  for (auto* child : {&northEast_, &northWest_, &southEast_, &southWest_})
    if (*child) into.push_back(std::move(*child));
}

KyQuadTree::~KyQuadTree() {
  std::vector<std::unique_ptr<KyQuadTreeNode>> pending;
  pending.push_back(std::move(rootNode_));
  while (!pending.empty()) {
    auto node = std::move(pending.back());
    pending.pop_back();
    if (node) node->releaseChildren(pending);
  }
}

bool KyQuadTree::insertAnnotation(const Item& item, KyQuadTreeNode& start) {
  if (!item) return false;
  const KyCoordinate c = item->coordinate();
  KyStack<KyQuadTreeNode*> stack;
  stack.pushObject(&start);
  while (auto next = stack.popObject()) {
    KyQuadTreeNode& node = **next;
    if (!contains(node.boundingBox(), c)) continue;
    if (node.count() < KyQuadTreeNode::kCapacity) {
      node.mutableAnnotations().push_back(item);
      return true;
    }
    if (node.isLeaf()) node.subdivide();
    pushChildren(stack, node);
  }
  return false;
}

bool KyQuadTree::removeAnnotation(const Item& item, KyQuadTreeNode& start) {
  if (!item) return false;
  const KyCoordinate c = item->coordinate();
  // Depth-first in the order north-east, north-west, south-east, south-west, without recursion.
  KyStack<KyQuadTreeNode*> stack;
  stack.pushObject(&start);
  while (auto next = stack.popObject()) {
    KyQuadTreeNode& node = **next;
    if (!contains(node.boundingBox(), c)) continue;
    auto& list = node.mutableAnnotations();
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (*it && (*it)->isEqual(*item)) {
        list.erase(it);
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

void KyQuadTree::enumerateAnnotationsInBox(const KyBoundingBox& box, const Visitor& visit) const {
  enumerateAnnotationsInBox(box, [&box](const KyCoordinate& c) { return contains(box, c); }, visit);
}

void KyQuadTree::enumerateAnnotationsInBox(const KyBoundingBox& box,
                                           const std::function<bool(const KyCoordinate&)>& holds,
                                           const Visitor& visit) const {
  if (!KyBoundingBoxIntersectsBoundingBox(rootNode_->boundingBox(), box)) return;
  KyStack<KyQuadTreeNode*> stack;
  stack.pushObject(rootNode_.get());
  while (auto next = stack.popObject()) {
    const KyQuadTreeNode& node = **next;
    if (!KyBoundingBoxIntersectsBoundingBox(node.boundingBox(), box)) continue;
    for (const auto& item : node.annotations())
      if (holds(item->coordinate())) visit(item);
    if (!node.isLeaf()) pushChildren(stack, node);
  }
}

// --- KyLocationsClusterManager ---

KyLocationsClusterManager::KyLocationsClusterManager(const Adapters& annotations)
    : tree_(std::make_unique<KyQuadTree>()) {
  addAnnotations(annotations);
}

void KyLocationsClusterManager::addAnnotations(const Adapters& annotations) {
  std::lock_guard lock(lock_);
  for (const auto& a : annotations) tree_->insertAnnotation(a);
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
  for (double rowStart = KyQuadTree::kMinLatitude; rowStart <= KyQuadTree::kMaxLatitude;) {
    const double rowEnd = rowStart + r;
    for (double colStart = -180; colStart <= 180;) {
      const double colEnd = colStart + r;
      const KyBoundingBox cell{rowStart, colStart, rowEnd, colEnd};
      // Half-open cells: a file on a border belongs to the cell north or east of it only.
      const auto holds = [&](const KyCoordinate& c) {
        return rowStart <= c.latitude && c.latitude < rowEnd && colStart <= c.longitude && c.longitude < colEnd;
      };
      Adapters members;
      double latSum = 0, lonSum = 0;
      tree_->enumerateAnnotationsInBox(cell, holds, [&](const KyQuadTree::Item& item) {
        members.push_back(item);
        latSum += item->coordinate().latitude;
        lonSum += item->coordinate().longitude;
      });
      if (!members.empty()) {
        const double n = static_cast<double>(members.size());
        result.push_back(std::make_shared<KyLocationCluster>(std::make_shared<KyLocation>(latSum / n, lonSum / n),
                                                             std::move(members)));
      }
      colStart = colEnd;
    }
    rowStart = rowEnd;
  }
  return result;
}
