/*
 * Checks a balanced multi-way tree of int objects, then the order and null handling of the queue
 * and the stack. shape() turns a tree into text where the exact layout matters; expectConsistent()
 * walks the levels and compares the contents with a std::multiset where only the rules matter.
 * Tests that keep such a model make each change in both the tree and the model, so a check is
 * meaningful only while the two are in step. The tree accepts equal objects, which a std::set
 * could not mirror.
 */
#include "Lumarch/Common/KyTree.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Lumarch/Common/KyQueue.h"
#include "Lumarch/Common/KyStack.h"

namespace {

using Tree = KyTree<int>;
using Node = Tree::Node;

// "[3 7] | [0 1 2] [4 5 6] [8 9]": the levels from the root down, each node's objects in brackets.
std::string shape(const Tree& tree) {
  std::string out;
  std::vector<const Node*> level{&tree.root()};
  while (!level.empty()) {
    if (!out.empty()) out += " | ";
    std::vector<const Node*> below;
    for (std::size_t k = 0; k < level.size(); ++k) {
      const Node* n = level[k];
      out += k == 0 ? "[" : " [";
      for (std::size_t i = 0; i < n->data().size(); ++i) out += (i ? " " : "") + std::to_string(n->data()[i]);
      out += "]";
      // Children are gathered left to right across the whole level, so nodes of different parents
      // stay in reading order. Leaves add nothing, and an empty level ends the loop.
      for (const auto& c : n->children()) below.push_back(c.get());
    }
    level = std::move(below);
  }
  return out;
}

// Everything a consistent tree keeps: order, counts, parent and level links, node fill, equal leaf depth.
void expectConsistent(Tree& tree, const std::multiset<int>& expected) {
  // A multiset iterates in ascending order and keeps equal objects, so this is the exact array the
  // tree must return.
  const std::vector<int> want(expected.begin(), expected.end());
  EXPECT_EQ(tree.count(), static_cast<int>(want.size()));
  EXPECT_EQ(tree.trueCount(), static_cast<int>(want.size()));
  EXPECT_EQ(tree.toArray(), want);
  std::vector<const Node*> level{&tree.root()};
  EXPECT_EQ(tree.root().parent(), nullptr);
  int depth = 0;
  std::set<int> leafDepths;
  while (!level.empty()) {
    std::vector<const Node*> below;
    for (std::size_t i = 0; i < level.size(); ++i) {
      const Node* n = level[i];
      // The links run across the whole level, not only among children of one parent; the two ends
      // of a level must hold null.
      EXPECT_EQ(n->previous(), i > 0 ? level[i - 1] : nullptr) << "level link at depth " << depth;
      EXPECT_EQ(n->next(), i + 1 < level.size() ? level[i + 1] : nullptr) << "level link at depth " << depth;
      EXPECT_TRUE(n->hasValidPointerStructure());
      // The root is exempt from the minimum: it may hold a single object, or none when the tree is
      // empty.
      if (n != &tree.root()) {
        EXPECT_GE(static_cast<int>(n->data().size()), tree.nodeMinimum()) << n->description();
      }
      EXPECT_LE(static_cast<int>(n->data().size()), tree.nodeCapacity()) << n->description();
      if (n->isLeaf()) {
        leafDepths.insert(depth);
      } else {
        // The objects separate the subtrees: a node [3 7] needs three children, one below 3, one
        // between 3 and 7, one above 7.
        EXPECT_EQ(n->children().size(), n->data().size() + 1) << n->description();
      }
      for (const auto& c : n->children()) below.push_back(c.get());
    }
    level = std::move(below);
    ++depth;
  }
  // An empty tree passes too, since its root counts as a leaf at depth 0.
  EXPECT_EQ(leafDepths.size(), 1u) << "every leaf at the same depth";
}

}  // namespace

TEST(KyTreeTest, CapacityAndMinimum) {
  // A requested capacity below 3 is raised to 3. The minimum is half the capacity, rounded down: 3
  // gives 1 and 10 gives 5.
  const struct {
    int asked, capacity, minimum;
  } cases[] = {{0, 3, 1}, {1, 3, 1}, {2, 3, 1}, {3, 3, 1}, {10, 10, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    Tree tree(c.asked);
    EXPECT_EQ(tree.nodeCapacity(), c.capacity);
    EXPECT_EQ(tree.nodeMinimum(), c.minimum);
    EXPECT_TRUE(tree.isEmpty());
  }
  Tree plain;
  EXPECT_EQ(plain.nodeCapacity(), 3);
  EXPECT_FALSE(plain.minimum());
  EXPECT_FALSE(plain.removeObject(1));
  EXPECT_FALSE(plain.containsObject(1));
}

TEST(KyTreeTest, AddingSplitsAndRemovingBorrowsOrMerges) {
  Tree tree;
  std::multiset<int> model;
  const auto add = [&](int v) {
    EXPECT_TRUE(tree.addObject(v));
    model.insert(v);
  };
  const auto remove = [&](int v) {
    EXPECT_TRUE(tree.removeObject(v));
    // Erasing through an iterator drops one object; erase(v) would drop all equal ones, while the
    // tree removes just one.
    model.erase(model.find(v));
  };
  for (int v : {1, 2, 3}) add(v);
  EXPECT_EQ(shape(tree), "[1 2 3]");
  add(4);
  // Four objects exceed the capacity of 3, so the third moves up into a new root, with two objects
  // left of it and one right.
  EXPECT_EQ(shape(tree), "[3] | [1 2] [4]") << "the fourth object splits the root";

  // Each row: the step, then the shape it must leave.
  const struct {
    const char* step;
    std::function<void()> run;
    const char* shape;
  } steps[] = {
      {"right neighbour cannot give: borrow from the left", [&] { remove(4); }, "[2] | [1] [3]"},
      {"grow the right leaf", [&] { add(4); }, "[2] | [1] [3 4]"},
      {"left neighbour missing: borrow from the right", [&] { remove(1); }, "[3] | [2] [4]"},
      {"nobody can give: merge, and the merged node becomes the root", [&] { remove(2); }, "[3 4]"},
  };
  // The rows run in order on one tree, each starting from the shape the row before left. In the
  // first, removing 4 empties the right leaf: the left leaf [1 2] gives its 2 to the root and the
  // root's 3 moves down, which keeps the order. In the last, [4] holds only the minimum of 1, so 3
  // comes down to join it and a level disappears.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    s.run();
    EXPECT_EQ(shape(tree), s.shape);
    expectConsistent(tree, model);
  }

  // Both neighbours could give: the right one is asked first.
  Tree bulk(3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_EQ(shape(bulk), "[3 7] | [0 1 2] [4 5 6] [8 9]");
  // Removing 4 and 5 leaves [6], still at the minimum. Removing 6 empties the leaf, so 7 comes
  // down from the root and 8 goes up from the right leaf, while [0 1 2] stays whole.
  for (int v : {4, 5, 6}) EXPECT_TRUE(bulk.removeObject(v));
  EXPECT_EQ(shape(bulk), "[3 8] | [0 1 2] [7] [9]");
  expectConsistent(bulk, {0, 1, 2, 3, 7, 8, 9});

  // Removing from an inner node puts the successor in its place.
  EXPECT_TRUE(bulk.removeObject(3));
  expectConsistent(bulk, {0, 1, 2, 7, 8, 9});
  EXPECT_FALSE(bulk.removeObject(42));
}

TEST(KyTreeTest, RandomChangesKeepEveryInvariant) {
  for (int capacity : {3, 4, 7}) {
    SCOPED_TRACE(capacity);
    // A fixed seed for each capacity makes a failing run repeatable.
    std::mt19937 rng(1234u + static_cast<unsigned>(capacity));
    std::uniform_int_distribution<int> value(0, 60);  // small range: many equal objects
    Tree tree(capacity);
    std::multiset<int> model;
    for (int i = 0; i < 1500; ++i) {
      const int v = value(rng);
      // About two steps in three add, so the tree grows while removals, some of them for absent
      // values, are mixed in.
      if (rng() % 3 != 0) {
        ASSERT_TRUE(tree.addObject(v));
        model.insert(v);
      } else {
        const bool present = model.count(v) > 0;
        ASSERT_EQ(tree.removeObject(v), present);
        if (present) model.erase(model.find(v));
      }
      ASSERT_EQ(tree.containsObject(v), model.count(v) > 0);
      // The full walk runs at steps 0, 50, 100 and so on; the return values are compared at every
      // step.
      if (i % 50 == 0) expectConsistent(tree, model);
    }
    expectConsistent(tree, model);
    // Taking the smallest object each time drains the tree from its left edge, which forces
    // repairs there until a single empty root is left.
    while (!model.empty()) {
      ASSERT_TRUE(tree.removeObject(*model.begin()));
      model.erase(model.begin());
    }
    expectConsistent(tree, model);
    EXPECT_TRUE(tree.isEmpty());
  }
}

TEST(KyTreeTest, BulkBuildingGivesAValidTree) {
  // With capacity 3, three objects still fit in the root and four need a second level; 0 covers an
  // empty input.
  for (int n : {0, 1, 3, 4, 5, 9, 10, 21, 31, 200, 1000}) {
    SCOPED_TRACE(n);
    std::vector<int> sorted;
    std::multiset<int> model;
    for (int i = 0; i < n; ++i) {
      // Even values leave a gap after each object for the odd values added below.
      sorted.push_back(i * 2);
      model.insert(i * 2);
    }
    Tree tree(3, sorted);
    expectConsistent(tree, model);
    // Changes after a bulk build behave as after single additions.
    for (int i = 0; i < n; i += 3) {
      ASSERT_TRUE(tree.addObject(i * 2 + 1));
      model.insert(i * 2 + 1);
    }
    // Takes out 0, 4, 8 and so on, all of them from the bulk build, so each removal must succeed.
    for (int i = 0; i < n; i += 2) {
      ASSERT_TRUE(tree.removeObject(i * 2));
      model.erase(model.find(i * 2));
    }
    EXPECT_EQ(tree.toArray(), std::vector<int>(model.begin(), model.end()));
  }
}

TEST(KyTreeTest, PositionalAccessEnumerationAndTraversals) {
  Tree tree(3);
  for (int v : {5, 1, 9, 3, 7}) tree.addObject(v);
  const struct {
    int index;
    std::optional<int> expected;
  } positions[] = {{-1, std::nullopt}, {0, 1}, {4, 9}, {5, std::nullopt}};
  for (const auto& p : positions) EXPECT_EQ(tree.objectAtIndex(p.index), p.expected) << p.index;
  EXPECT_EQ(tree.minimum(), 1);
  EXPECT_EQ(tree.maximum(), 9);

  // Added after the positional reads above, so the enumeration fails if it reuses a list made for
  // them.
  tree.addObject(4);
  std::vector<int> seen;
  EXPECT_TRUE(tree.enumerate([&](int v) {
    seen.push_back(v);
    return true;
  }));
  EXPECT_EQ(seen, (std::vector<int>{1, 3, 4, 5, 7, 9})) << "the new object in its place";

  // A change during an enumeration stops it instead of reading a stale or moving list.
  seen.clear();
  // The callback returns true, so the false result comes from the change alone: 101 is added while
  // 1 is visited, and 3 is never reached.
  EXPECT_FALSE(tree.enumerate([&](int v) {
    seen.push_back(v);
    tree.addObject(100 + v);
    return true;
  }));
  EXPECT_EQ(seen, std::vector<int>{1});
  EXPECT_FALSE(tree.fastEnumerating());
  // The order is now 1 3 4 5 7 9 101, which puts the object added during the enumeration at index
  // 6.
  EXPECT_EQ(tree.objectAtIndex(6), 101) << "the cache is rebuilt after the enumeration";

  // Three levels: level order visits the root, then each level left to right.
  std::vector<int> values;
  for (int i = 0; i < 40; ++i) values.push_back(i);
  // Two levels of capacity 3 hold at most 3 + 4 * 3 = 15 objects, so 40 need at least three.
  Tree deep(3, values);
  std::vector<int> expectedLevelOrder;
  std::vector<const Node*> level{&deep.root()};
  int levels = 0;
  while (!level.empty()) {
    std::vector<const Node*> below;
    for (const Node* n : level) {
      expectedLevelOrder.insert(expectedLevelOrder.end(), n->data().begin(), n->data().end());
      for (const auto& c : n->children()) below.push_back(c.get());
    }
    level = std::move(below);
    ++levels;
  }
  ASSERT_GE(levels, 3);
  const auto collect = [&](int algorithm, const Node* from = nullptr) {
    std::vector<int> out;
    const auto cb = [&out](const Node&, const int& v, void*) {
      out.push_back(v);
      return true;
    };
    if (from != nullptr) {
      deep.traverse(cb, nullptr, from, algorithm);
    } else {
      deep.traverse(cb, nullptr, algorithm);
    }
    return out;
  };
  EXPECT_EQ(collect(Tree::kLevelOrder), expectedLevelOrder);
  EXPECT_EQ(collect(Tree::kInOrder), values);
  // Pre-order takes a node's objects before its children and post-order after them, so the root
  // supplies the first object of one and the last of the other.
  EXPECT_EQ(collect(Tree::kPreOrder).front(), deep.root().data().front());
  EXPECT_EQ(collect(Tree::kPostOrder).back(), deep.root().data().back());
  EXPECT_EQ(collect(Tree::kPreOrder).size(), values.size());
  EXPECT_EQ(collect(99), deep.root().data()) << "another number visits the node's own objects only";

  int visits = 0;
  // The callback returns true for visits 1 and 2 and false for the third. A stop that ended only
  // the current node's part of the walk would push the count past 3.
  EXPECT_FALSE(deep.traverse([&](const Node&, const int&, void*) { return ++visits < 3; }, nullptr, Tree::kInOrder));
  EXPECT_EQ(visits, 3) << "returning false stops the walk at once";
}

TEST(KyTreeTest, CopiesAreIndependentAndFaultyStepsChangeNothing) {
  Tree tree(3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  Tree copy = tree;
  copy.addObject(50);
  copy.removeObject(0);
  EXPECT_EQ(tree.toArray(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  expectConsistent(copy, {1, 2, 3, 4, 5, 6, 7, 8, 9, 50});

  // Steps that a consistent tree never asks for are logged and leave the tree as it was.
  const std::string before = shape(tree);
  // The cast is allowed because the tree itself is not const. The root has no siblings, so there
  // is nothing to rotate from or merge with.
  Node* root = const_cast<Node*>(&tree.root());
  EXPECT_FALSE(tree.rotateNode(root, true));
  EXPECT_FALSE(tree.rotateNode(root, false));
  tree.mergeSiblingWithNode(root);
  EXPECT_EQ(shape(tree), before);
  const std::string printed = tree.printTree();
  // Each level below the root adds a tab: 0 lies in a leaf one level down, while 3 is in the root.
  EXPECT_NE(printed.find("\t0\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("\n3\n"), std::string::npos) << "root objects have no tab";
}

TEST(KyQueueStackTest, OrderAndNullObjects) {
  KyStack<int> stack({1, 2, 3});
  EXPECT_EQ(stack.popObject(), 3);
  stack.pushObject(4);
  EXPECT_EQ(std::vector<int>(stack.begin(), stack.end()), (std::vector<int>{1, 2, 4})) << "bottom to top";
  EXPECT_EQ(stack.peekObject(), 4);
  EXPECT_EQ(stack.count(), 3u);

  KyQueue<std::shared_ptr<int>> source, target;
  source.enqueue(std::make_shared<int>(1));
  source.enqueue(nullptr);
  source.enqueue(std::make_shared<int>(2));
  target.enqueue(std::make_shared<int>(0));
  target.enqueueElementsFromQueue(source);
  EXPECT_TRUE(source.isEmpty());
  EXPECT_EQ(target.size(), 3) << "the null object was never queued";
  // The outer dereference opens the optional result and the inner one the shared pointer. The
  // target's own 0 comes first, then the source's objects in their old order.
  for (int expected : {0, 1, 2}) EXPECT_EQ(**target.dequeue(), expected);
  EXPECT_FALSE(target.dequeue());
  EXPECT_FALSE(target.peek());

  KyStack<std::shared_ptr<int>> pointers;
  pointers.pushObject(nullptr);
  EXPECT_EQ(pointers.count(), 0u);
  EXPECT_FALSE(pointers.popObject());
}
