#pragma once
// An ordered B-tree of objects: a node keeps at most `nodeCapacity` objects before it splits, and every node but
// the root keeps at least `nodeMinimum` after a removal (it borrows from a neighbour or merges otherwise). Nodes of
// one level are linked left to right (`previous`, `next`) across parents. Positional access and enumeration go
// through a cached sorted array that is rebuilt only after a change. Equal objects may be stored more than once;
// an added object goes after the equal ones of its leaf.
//
// Not thread-safe: use one tree from one thread at a time. The tree owns its nodes; `parent`, `previous` and
// `next` are non-owning links inside the tree.
//
// States a consistent tree never reaches (a child added beyond the children list, a split of a node that is
// neither the root nor has a parent) are logged at debug level and the operation then leaves the tree unchanged.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KyObjectTraits.h"

template <class T, class Compare>
class KyTree;

// The platform's not-found marker for positions.
inline constexpr std::int64_t kKyNotFound = std::numeric_limits<std::int64_t>::max();

template <class T, class Compare = ky::Compare>
class KyTreeNode {
 public:
  KyTreeNode() = default;
  explicit KyTreeNode(KyTreeNode* parent) : parent_(parent) {}
  KyTreeNode(const KyTreeNode&) = delete;
  KyTreeNode& operator=(const KyTreeNode&) = delete;

  KyTreeNode* parent() const { return parent_; }
  KyTreeNode* previous() const { return previous_; }
  KyTreeNode* next() const { return next_; }
  // The node's objects, ascending.
  const std::vector<T>& data() const { return data_; }
  // Empty for a leaf; otherwise one more than the objects: child i holds objects below object i.
  const std::vector<std::unique_ptr<KyTreeNode>>& children() const { return children_; }
  bool isLeaf() const { return children_.empty(); }

  // The position of `child` among the children, or kKyNotFound.
  std::int64_t indexOfChildNode(const KyTreeNode* child) const {
    for (std::size_t i = 0; i < children_.size(); ++i)
      if (children_[i].get() == child) return static_cast<std::int64_t>(i);
    return kKyNotFound;
  }
  // The position of the first object equal to `object` (binary search), or kKyNotFound.
  std::int64_t indexOfDataObject(const T& object) const {
    const std::size_t p = lowerBound(object);
    if (p < data_.size() && Compare()(data_[p], object) == 0) return static_cast<std::int64_t>(p);
    return kKyNotFound;
  }

  // This node and, below it, every node of its subtree on its own line, indented by one tab per level.
  std::string printTree() const { return printTreeNode(*this, 1); }
  static std::string printTreeNode(const KyTreeNode& node, int indent) {
    std::string out = node.description();
    for (const auto& child : node.children_) {
      out += "\n";
      out.append(static_cast<std::size_t>(indent), '\t');
      out += printTreeNode(*child, indent + 1);
    }
    return out;
  }
  // "<address>: <object>, <object>, ..."
  std::string description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    std::string out = std::string(address) + ": ";
    for (std::size_t i = 0; i < data_.size(); ++i) {
      if (i > 0) out += ", ";
      out += ky::describe(data_[i]);
    }
    return out;
  }

  // Checks the links of the children: each child's parent is this node, and adjacent children point at each
  // other. Every fault found is logged; true when none was. A node without children is valid.
  bool hasValidPointerStructure() const {
    bool valid = true;
    for (const auto& child : children_) {
      if (child->parent_ != this) {
        KyLogDebug("Child with wrong parent pointer: %s", child->description().c_str());
        valid = false;
      }
    }
    for (std::size_t i = 1; i < children_.size(); ++i) {
      const KyTreeNode* left = children_[i - 1].get();
      const KyTreeNode* right = children_[i].get();
      if (left->next_ != right || right->previous_ != left) {
        KyLogDebug("Siblings with wrong pointers: %s <-> %s", left->description().c_str(),
                   right->description().c_str());
        valid = false;
      }
    }
    return valid;
  }

  // A copy with its own lists (the same objects) and copies of its children; level links are not copied (the
  // tree's copy sets them).
  std::unique_ptr<KyTreeNode> copy(KyTreeNode* parent = nullptr) const {
    auto node = std::make_unique<KyTreeNode>(parent);
    node->data_ = data_;
    node->children_.reserve(children_.size());
    for (const auto& child : children_) node->children_.push_back(child->copy(node.get()));
    return node;
  }

 private:
  friend class KyTree<T, Compare>;

  // The first position whose object is not less than `object`.
  std::size_t lowerBound(const T& object) const {
    std::size_t lo = 0, hi = data_.size();
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (Compare()(data_[mid], object) < 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }
  // The position after every object not greater than `object`: where an added object goes.
  std::size_t upperBound(const T& object) const {
    std::size_t lo = 0, hi = data_.size();
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (Compare()(object, data_[mid]) < 0) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    return lo;
  }

  KyTreeNode* parent_ = nullptr;    // non-owning; null at the root
  KyTreeNode* previous_ = nullptr;  // non-owning; the left neighbour on the same level
  KyTreeNode* next_ = nullptr;      // non-owning; the right neighbour on the same level
  std::vector<T> data_;
  std::vector<std::unique_ptr<KyTreeNode>> children_;
};

template <class T, class Compare = ky::Compare>
class KyTree {
 public:
  using Node = KyTreeNode<T, Compare>;
  // Receives the node, one of its objects and the caller's extra data; returns whether to go on.
  using TraverseCallback = std::function<bool(const Node& node, const T& object, void* extraData)>;

  enum Traversal : int { kInOrder = 0, kPreOrder = 1, kPostOrder = 2, kLevelOrder = 3 };

  // An empty tree: capacity 3, minimum 1.
  KyTree() : KyTree(3) {}
  // A capacity below 3 becomes 3; the minimum is half the capacity (integer division).
  explicit KyTree(std::int32_t nodeCapacity)
      : nodeCapacity_(nodeCapacity < 3 ? 3 : nodeCapacity), nodeMinimum_(nodeCapacity_ / 2),
        root_(std::make_unique<Node>()) {}
  // A tree built bottom-up from objects already in ascending order (an empty list gives an empty tree).
  KyTree(std::int32_t nodeCapacity, const std::vector<T>& sortedObjects) : KyTree(nodeCapacity) {
    root_ = buildTreeWithNodeCapacity(nodeCapacity_, sortedObjects);
    count_ = static_cast<std::int32_t>(sortedObjects.size());
    cacheOutdated_ = true;
  }
  // Copies share the objects but not the nodes.
  KyTree(const KyTree& other)
      : count_(other.count_), nodeCapacity_(other.nodeCapacity_), nodeMinimum_(other.nodeMinimum_),
        root_(other.root_->copy()) {
    linkLevels(root_.get());
    cacheOutdated_ = true;
  }
  KyTree& operator=(const KyTree& other) {
    if (this != &other) {
      KyTree copy(other);
      swap(copy);
    }
    return *this;
  }
  // A moved-from tree is empty (it keeps a root, as every tree does).
  KyTree(KyTree&& other) noexcept : KyTree(3) { swap(other); }
  KyTree& operator=(KyTree&& other) noexcept {
    swap(other);
    return *this;
  }

  bool cacheOutdated() const { return cacheOutdated_; }
  bool fastEnumerating() const { return fastEnumerating_; }
  std::int32_t count() const { return count_; }
  std::int32_t nodeCapacity() const { return nodeCapacity_; }
  std::int32_t nodeMinimum() const { return nodeMinimum_; }
  const Node& root() const { return *root_; }
  // The objects in ascending order as of the last rebuild (see toArray()).
  const std::vector<T>& cache() const { return cache_; }

  // Builds the nodes of a tree of capacity `c` bottom-up from ascending objects and returns its root: leaves
  // take c + 1 objects while more than c + 1 remain (else c, or what is left); each level above takes c + 1 nodes
  // of the level below while more than c + 1 remain (else c), never the last one, and every node it takes gives
  // its last object up; the last node of a level joins the current parent whole. No node ends over capacity.
  static std::unique_ptr<Node> buildTreeWithNodeCapacity(std::int32_t capacity, const std::vector<T>& sortedObjects) {
    const std::size_t c = static_cast<std::size_t>(capacity < 3 ? 3 : capacity);
    std::vector<std::unique_ptr<Node>> level;
    for (std::size_t i = 0; i < sortedObjects.size();) {
      const std::size_t remaining = sortedObjects.size() - i;
      const std::size_t take = remaining > c + 1 ? c + 1 : std::min(c, remaining);
      auto leaf = std::make_unique<Node>();
      leaf->data_.assign(sortedObjects.begin() + static_cast<std::ptrdiff_t>(i),
                         sortedObjects.begin() + static_cast<std::ptrdiff_t>(i + take));
      i += take;
      level.push_back(std::move(leaf));
    }
    if (level.empty()) return std::make_unique<Node>();
    linkSiblings(level);
    while (level.size() >= 2) {
      std::vector<std::unique_ptr<Node>> above;
      const std::size_t last = level.size() - 1;
      std::size_t i = 0;
      while (i < last) {
        const std::size_t remaining = level.size() - i;  // the last node counted
        std::size_t take = remaining > c + 1 ? c + 1 : c;
        // Taking c + 1 of c + 2 would leave only the last node, which joins this parent: c + 1 objects, one
        // over capacity. Taking c leaves one more node for a final parent of its own.
        if (remaining == c + 2) take = c;
        take = std::min(take, last - i);  // never the last node
        auto parent = std::make_unique<Node>();
        for (std::size_t k = 0; k < take; ++k, ++i) {
          auto& child = level[i];
          parent->data_.push_back(std::move(child->data_.back()));
          child->data_.pop_back();
          child->parent_ = parent.get();
          parent->children_.push_back(std::move(child));
        }
        above.push_back(std::move(parent));
      }
      level[last]->parent_ = above.back().get();
      above.back()->children_.push_back(std::move(level[last]));
      linkSiblings(above);
      level = std::move(above);
    }
    level.front()->previous_ = level.front()->next_ = nullptr;
    return std::move(level.front());
  }

  // Inserts the object; false for a null object or when no leaf is found (logged; nothing added).
  bool addObject(const T& object) {
    if (ky::isNullObject(object)) return false;
    Node* leaf = getLeafNodeForObject(object, root_.get());
    if (leaf == nullptr) return false;
    if (!addObject(object, nullptr, leaf)) return false;
    ++count_;
    changed();
    return true;
  }
  // Removes one object equal to `object`; false for null, an empty tree or an absent object.
  bool removeObject(const T& object) {
    if (ky::isNullObject(object) || isEmpty()) return false;
    Node* node = getFirstNodeThatContains(object, root_.get());
    if (node == nullptr) return false;
    if (!removeObject(object, node)) return false;
    --count_;
    changed();
    return true;
  }
  bool containsObject(const T& object) const {
    if (ky::isNullObject(object) || isEmpty()) return false;
    return const_cast<KyTree*>(this)->getFirstNodeThatContains(object, root_.get()) != nullptr;
  }
  // Whether the root holds no object.
  bool isEmpty() const { return root_->data_.empty(); }

  std::optional<T> minimum() const {
    if (isEmpty()) return std::nullopt;
    const Node* leaf = getLeftMostNode(root_.get());
    if (leaf->data_.empty()) {
      KyLogDebug("Warning! Non-root node with empty data!");
      return std::nullopt;
    }
    return leaf->data_.front();
  }
  std::optional<T> maximum() const {
    if (isEmpty()) return std::nullopt;
    const Node* leaf = getRightMostNode(root_.get());
    if (leaf->data_.empty()) return std::nullopt;
    return leaf->data_.back();
  }

  // All objects ascending, from the cache (rebuilt first when missing or outdated).
  const std::vector<T>& toArray() {
    if (cacheOutdated_ && !fastEnumerating_) rebuildCache();
    return cache_;
  }
  // The object at `index` in ascending order; nothing for a negative index or one at or past the end.
  std::optional<T> objectAtIndex(std::int32_t index) {
    const auto& all = toArray();
    if (index < 0 || static_cast<std::size_t>(index) >= all.size()) return std::nullopt;
    return all[static_cast<std::size_t>(index)];
  }
  // Rebuilds the cache by an in-order walk; false, doing nothing, while an enumeration runs.
  bool rebuildCache() {
    if (fastEnumerating_) return false;
    std::vector<T> all;
    all.reserve(static_cast<std::size_t>(count_ > 0 ? count_ : 0));
    traverse([&all](const Node&, const T& o, void*) {
      all.push_back(o);
      return true;
    }, nullptr, root_.get(), kInOrder);
    cache_ = std::move(all);
    cacheOutdated_ = false;
    return true;
  }
  // The number of objects an in-order walk finds, independent of count().
  std::int32_t trueCount() const {
    std::int32_t n = 0;
    traverse([&n](const Node&, const T&, void*) {
      ++n;
      return true;
    }, nullptr, root_.get(), kInOrder);
    return n;
  }

  // One line per object in ascending order: a tab per ancestor of its node, then the object.
  std::string printTree() const {
    std::string out;
    traverse([&out](const Node& node, const T& o, void*) {
      for (const Node* p = node.parent(); p != nullptr; p = p->parent()) out += '\t';
      out += ky::describe(o);
      out += '\n';
      return true;
    }, nullptr, root_.get(), kInOrder);
    return out;
  }
  std::string description() const { return printTree(); }

  // Walks from the root (or from `node`) in the given order (Traversal; any other number visits only the
  // node's own objects). True when the walk ran to its end, false when the callback stopped it. A null node is
  // an empty walk.
  bool traverse(const TraverseCallback& callback, void* extraData, int algorithm) const {
    return traverse(callback, extraData, root_.get(), algorithm);
  }
  bool traverse(const TraverseCallback& callback, void* extraData, const Node* node, int algorithm) const {
    if (node == nullptr) return true;
    switch (algorithm) {
      case kInOrder:
        for (std::size_t i = 0; i < node->data_.size(); ++i) {
          if (i < node->children_.size() && !traverse(callback, extraData, node->children_[i].get(), algorithm))
            return false;
          if (!callback(*node, node->data_[i], extraData)) return false;
        }
        if (node->children_.size() > node->data_.size()) {
          for (std::size_t i = node->data_.size(); i < node->children_.size(); ++i)
            if (!traverse(callback, extraData, node->children_[i].get(), algorithm)) return false;
        }
        return true;
      case kPreOrder:
        if (!visitObjects(callback, extraData, *node)) return false;
        for (const auto& child : node->children_)
          if (!traverse(callback, extraData, child.get(), algorithm)) return false;
        return true;
      case kPostOrder:
        for (const auto& child : node->children_)
          if (!traverse(callback, extraData, child.get(), algorithm)) return false;
        return visitObjects(callback, extraData, *node);
      case kLevelOrder: {
        const Node* current = node;
        while (current != nullptr) {
          if (!visitObjects(callback, extraData, *current)) return false;
          if (current->next_ != nullptr) {
            current = current->next_;
            continue;
          }
          const Node* leftmost = current;
          while (leftmost->previous_ != nullptr) leftmost = leftmost->previous_;
          current = leftmost->children_.empty() ? nullptr : leftmost->children_.front().get();
        }
        return true;
      }
      default:
        return visitObjects(callback, extraData, *node);
    }
  }

  // Enumerates the objects ascending from the cache. An addition or removal made by `body` meanwhile is a
  // mutation: the enumeration stops there (logged) and returns false. `body` returns false to stop early.
  bool enumerate(const std::function<bool(const T&)>& body) {
    if (fastEnumerating_) return false;  // no nested enumeration of one tree
    if (cacheOutdated_) rebuildCache();
    fastEnumerating_ = true;
    const std::uint64_t mutationsAtStart = mutations_;
    const std::size_t n = std::min(cache_.size(), static_cast<std::size_t>(count_ > 0 ? count_ : 0));
    bool completed = true;
    for (std::size_t i = 0; i < n; ++i) {
      // Copy first: the body may change the tree, and the cache is not rebuilt before this loop ends.
      const T object = cache_[i];
      if (!body(object)) break;
      if (mutations_ != mutationsAtStart) {
        KyLogDebug("Warning! Tree mutated while being enumerated");
        completed = false;
        break;
      }
    }
    fastEnumerating_ = false;
    return completed;
  }

  // --- The steps of the algorithms (used by the operations above) ---

  // Inserts `object` into `node` at its position and, with `child`, the child right of it, linked into its level
  // after the child left of it. Then rebalances the node. False (logged, nothing changed) when the node has no
  // child left of that position.
  bool addObject(const T& object, std::unique_ptr<Node> child, Node* node) {
    return addObjectAt(object, std::move(child), node, node->upperBound(object));
  }
  // Removes `object` from `node` (which holds it): in a leaf directly, in an inner node by putting its successor
  // in its place. Then rebalances the leaf that lost an object.
  bool removeObject(const T& object, Node* node) {
    const std::int64_t found = node->indexOfDataObject(object);
    if (found == kKyNotFound) return false;
    const std::size_t p = static_cast<std::size_t>(found);
    if (node->isLeaf()) {
      node->data_.erase(node->data_.begin() + static_cast<std::ptrdiff_t>(p));
      rebalanceNode(node);
      return true;
    }
    if (p + 1 >= node->children_.size()) return false;  // an inconsistent node: leave it alone
    Node* leaf = getLeftMostNode(node->children_[p + 1].get());
    if (leaf->data_.empty()) return false;
    node->data_[p] = leaf->data_.front();
    leaf->data_.erase(leaf->data_.begin());
    rebalanceNode(leaf);
    return true;
  }
  // The first node from `branch` down that holds an object equal to `object`; null when none.
  Node* getFirstNodeThatContains(const T& object, Node* branch) {
    Node* node = branch;
    while (node != nullptr) {
      const std::size_t p = node->lowerBound(object);
      if (p < node->data_.size() && Compare()(node->data_[p], object) == 0) return node;
      node = p < node->children_.size() ? node->children_[p].get() : nullptr;
    }
    return nullptr;
  }
  // The deepest node on the search path that holds an equal object (the branch itself when no deeper one does).
  Node* getLowestNodeThatContains(const T& object, Node* branch) {
    Node* found = branch;
    Node* node = branch;
    while (node != nullptr) {
      const std::size_t p = node->lowerBound(object);
      if (p < node->data_.size() && Compare()(node->data_[p], object) == 0) found = node;
      node = p < node->children_.size() ? node->children_[p].get() : nullptr;
    }
    return found;
  }
  // The leaf where `object` belongs; null (logged) when the search meets a position without a child.
  Node* getLeafNodeForObject(const T& object, Node* node) {
    while (node != nullptr && !node->isLeaf()) {
      const std::size_t p = node->lowerBound(object);
      if (p >= node->children_.size()) {
        KyLogDebug("Warning: could not find leaf node for object: %s", ky::describe(object).c_str());
        return nullptr;
      }
      node = node->children_[p].get();
    }
    return node;
  }
  static Node* getLeftMostNode(Node* node) {
    while (node != nullptr && !node->isLeaf()) node = node->children_.front().get();
    return node;
  }
  static Node* getRightMostNode(Node* node) {
    while (node != nullptr && !node->isLeaf()) node = node->children_.back().get();
    return node;
  }
  static const Node* getLeftMostNode(const Node* node) { return getLeftMostNode(const_cast<Node*>(node)); }
  static const Node* getRightMostNode(const Node* node) { return getRightMostNode(const_cast<Node*>(node)); }

  // Splits an over-full node, or fixes an under-full one (borrow from the right, else from the left, else merge).
  void rebalanceNode(Node* node) {
    const std::size_t n = node->data_.size();
    if (n > static_cast<std::size_t>(nodeCapacity_)) {
      split(node);
      return;
    }
    if (node == root_.get()) return;
    if (n >= static_cast<std::size_t>(nodeMinimum_)) return;
    const auto canGive = [&](const Node* neighbour) {
      return neighbour != nullptr && neighbour->parent_ == node->parent_ &&
             neighbour->data_.size() > static_cast<std::size_t>(nodeMinimum_);
    };
    if (canGive(node->next_)) {
      rotateNode(node, false);
    } else if (canGive(node->previous_)) {
      rotateNode(node, true);
    } else {
      mergeSiblingWithNode(node);
    }
  }
  // Moves one object through the parent into `node`: from its left neighbour (`toRight`) or from its right one,
  // with the neighbour's outer child. False (logged, nothing changed) without a suitable neighbour.
  bool rotateNode(Node* node, bool toRight) {
    Node* parent = node->parent_;
    Node* neighbour = toRight ? node->previous_ : node->next_;
    const std::int64_t at = parent != nullptr ? parent->indexOfChildNode(node) : kKyNotFound;
    const bool ok = parent != nullptr && !parent->data_.empty() && neighbour != nullptr &&
                    neighbour->parent_ == parent && !neighbour->data_.empty() && at != kKyNotFound &&
                    (toRight ? at >= 1 : static_cast<std::size_t>(at) < parent->data_.size());
    if (!ok) {
      KyLogDebug("Warning! Rotating on node without sibling in right direction: %s", node->description().c_str());
      return false;
    }
    const std::size_t i = static_cast<std::size_t>(at);
    if (toRight) {
      T& separator = parent->data_[i - 1];
      node->data_.insert(node->data_.begin(), std::move(separator));
      separator = std::move(neighbour->data_.back());
      neighbour->data_.pop_back();
      if (!neighbour->children_.empty()) {
        auto moved = std::move(neighbour->children_.back());
        neighbour->children_.pop_back();
        moved->parent_ = node;
        node->children_.insert(node->children_.begin(), std::move(moved));
      }
    } else {
      T& separator = parent->data_[i];
      node->data_.push_back(std::move(separator));
      separator = std::move(neighbour->data_.front());
      neighbour->data_.erase(neighbour->data_.begin());
      if (!neighbour->children_.empty()) {
        auto moved = std::move(neighbour->children_.front());
        neighbour->children_.erase(neighbour->children_.begin());
        moved->parent_ = node;
        node->children_.push_back(std::move(moved));
      }
    }
    return true;
  }
  // Merges `node` with its right neighbour (or, failing that, its left one) of the same parent, taking the
  // separator between them down; then fixes the parent. Without such a neighbour: logged, nothing changed.
  void mergeSiblingWithNode(Node* node) {
    Node* left = nullptr;
    Node* right = nullptr;
    if (node->next_ != nullptr && node->next_->parent_ == node->parent_) {
      left = node;
      right = node->next_;
    } else if (node->previous_ != nullptr && node->previous_->parent_ == node->parent_) {
      left = node->previous_;
      right = node;
    }
    Node* parent = left != nullptr ? left->parent_ : nullptr;
    const std::int64_t at = parent != nullptr ? parent->indexOfChildNode(left) : kKyNotFound;
    if (left == nullptr || parent == nullptr || at == kKyNotFound ||
        static_cast<std::size_t>(at) >= parent->data_.size() ||
        static_cast<std::size_t>(at) + 1 >= parent->children_.size() ||
        parent->children_[static_cast<std::size_t>(at) + 1].get() != right) {
      if (node->next_ == nullptr && node->previous_ == nullptr) {
        KyLogDebug("Warning! Merge called on node with no siblings!");
      } else {
        KyLogDebug("Warning! Reached end of merge with no siblings!");
      }
      KyLogDebug("Tree: \n%s", root_->printTree().c_str());
      return;
    }
    const std::size_t i = static_cast<std::size_t>(at);
    left->data_.push_back(std::move(parent->data_[i]));
    for (auto& o : right->data_) left->data_.push_back(std::move(o));
    for (auto& child : right->children_) {
      child->parent_ = left;
      left->children_.push_back(std::move(child));
    }
    left->next_ = right->next_;
    if (right->next_ != nullptr) right->next_->previous_ = left;
    parent->data_.erase(parent->data_.begin() + static_cast<std::ptrdiff_t>(i));
    parent->children_.erase(parent->children_.begin() + static_cast<std::ptrdiff_t>(i) + 1);  // frees `right`

    if (parent->data_.size() >= static_cast<std::size_t>(nodeMinimum_)) return;
    if (parent == root_.get()) {
      if (parent->data_.empty()) {
        // The merged node becomes the root, one level lower than before.
        std::unique_ptr<Node> newRoot = std::move(parent->children_.front());
        newRoot->parent_ = nullptr;
        newRoot->previous_ = newRoot->next_ = nullptr;
        root_ = std::move(newRoot);
      }
      return;
    }
    rebalanceNode(parent);
  }

  void swap(KyTree& other) noexcept {
    std::swap(cacheOutdated_, other.cacheOutdated_);
    std::swap(fastEnumerating_, other.fastEnumerating_);
    std::swap(count_, other.count_);
    std::swap(nodeCapacity_, other.nodeCapacity_);
    std::swap(nodeMinimum_, other.nodeMinimum_);
    std::swap(root_, other.root_);
    std::swap(cache_, other.cache_);
    std::swap(mutations_, other.mutations_);
  }

 private:
  void changed() {
    cacheOutdated_ = true;
    ++mutations_;
  }

  static bool visitObjects(const TraverseCallback& callback, void* extraData, const Node& node) {
    for (const auto& o : node.data_)
      if (!callback(node, o, extraData)) return false;
    return true;
  }

  static void linkSiblings(std::vector<std::unique_ptr<Node>>& level) {
    for (std::size_t i = 0; i < level.size(); ++i) {
      level[i]->previous_ = i > 0 ? level[i - 1].get() : nullptr;
      level[i]->next_ = i + 1 < level.size() ? level[i + 1].get() : nullptr;
    }
  }

  // Links the nodes of each level left to right, as a consistent tree has them.
  static void linkLevels(Node* root) {
    std::vector<Node*> level{root};
    while (!level.empty()) {
      std::vector<Node*> below;
      for (std::size_t i = 0; i < level.size(); ++i) {
        level[i]->previous_ = i > 0 ? level[i - 1] : nullptr;
        level[i]->next_ = i + 1 < level.size() ? level[i + 1] : nullptr;
        for (const auto& child : level[i]->children_) below.push_back(child.get());
      }
      level = std::move(below);
    }
  }

  // Inserts at a known position: the object at `p`, the child at `p + 1`.
  bool addObjectAt(const T& object, std::unique_ptr<Node> child, Node* node, std::size_t p) {
    if (child != nullptr && p >= node->children_.size()) {
      KyLogDebug("Warning! Adding child at index greater than children count for child: %s",
                 child->description().c_str());
      KyLogDebug("Warning! Checking next sibling pointer while adding child: %s", child->description().c_str());
      return false;
    }
    node->data_.insert(node->data_.begin() + static_cast<std::ptrdiff_t>(p), object);
    if (child != nullptr) {
      Node* leftSibling = node->children_[p].get();
      Node* added = child.get();
      added->parent_ = node;
      node->children_.insert(node->children_.begin() + static_cast<std::ptrdiff_t>(p) + 1, std::move(child));
      added->next_ = leftSibling->next_;
      added->previous_ = leftSibling;
      leftSibling->next_ = added;
      if (added->next_ != nullptr) added->next_->previous_ = added;
    }
    rebalanceNode(node);
    return true;
  }

  void split(Node* node) {
    Node* parent = node->parent_;
    const bool isRoot = node == root_.get();
    // The separator goes into the parent right after this node's own position; with equal objects a search by
    // value could land elsewhere and break the order.
    const std::int64_t at = parent != nullptr ? parent->indexOfChildNode(node) : kKyNotFound;
    if (!isRoot && (parent == nullptr || at == kKyNotFound)) {
      KyLogDebug("Warning! Rebalancing node that doesn't have a parent and isn't the root!");
      return;
    }
    const std::size_t n = node->data_.size();
    const std::size_t m = n / 2;
    T separator = std::move(node->data_[m]);
    auto sibling = std::make_unique<Node>(parent);
    for (std::size_t k = m + 1; k < n; ++k) sibling->data_.push_back(std::move(node->data_[k]));
    node->data_.erase(node->data_.begin() + static_cast<std::ptrdiff_t>(m), node->data_.end());
    if (!node->children_.empty()) {
      for (std::size_t k = m + 1; k < node->children_.size(); ++k) {
        node->children_[k]->parent_ = sibling.get();
        sibling->children_.push_back(std::move(node->children_[k]));
      }
      node->children_.erase(node->children_.begin() + static_cast<std::ptrdiff_t>(m) + 1, node->children_.end());
    }
    if (!isRoot) {
      addObjectAt(separator, std::move(sibling), parent, static_cast<std::size_t>(at));
      return;
    }
    auto newRoot = std::make_unique<Node>();
    node->parent_ = newRoot.get();
    sibling->parent_ = newRoot.get();
    newRoot->children_.push_back(std::move(root_));
    root_ = std::move(newRoot);
    addObjectAt(separator, std::move(sibling), root_.get(), 0);
  }

  bool cacheOutdated_ = false;    // set by every change; cleared when the cache is rebuilt
  bool fastEnumerating_ = false;  // an enumeration runs: the cache is not rebuilt meanwhile
  std::int32_t count_ = 0;
  std::int32_t nodeCapacity_;
  std::int32_t nodeMinimum_;
  std::unique_ptr<Node> root_;    // never null; an empty tree has one empty root
  std::vector<T> cache_;
  std::uint64_t mutations_ = 0;   // changes so far, for noticing a change during an enumeration
};
