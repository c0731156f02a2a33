#include <gtest/gtest.h>

#include <random>
#include <set>

#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyLocation.h"
#include "Lumarch/Components/geo/KyQuadTree.h"

namespace {

std::shared_ptr<KyLocationClusterAdapter> at(double lat, double lon, std::uint64_t inode) {
  auto f = std::make_shared<KyFSImageItem>();
  f->setINodeNumber(inode);
  auto r = std::make_shared<KyExifInfoModel>();
  r->location = std::make_shared<KyExifLocation>(lat, lon);
  return KyLocationClusterAdapter::createAdapter(f, r);
}

std::vector<std::uint64_t> inodes(const KyLocationCluster& c) {
  std::vector<std::uint64_t> out;
  for (const auto& a : c.adapters()) out.push_back(a->fileItem()->iNodeNumber());
  return out;
}

// The tree as plainly as it can be written: a stack walk from the root for every insert, removal and box, and one
// box walk per cell for the clusters. The index must give exactly its answers, in its order.
struct PlainTree {
  struct Node {
    KyBoundingBox box;
    std::vector<KyQuadTree::Item> items;
    std::unique_ptr<Node> ne, nw, se, sw;
  };
  std::unique_ptr<Node> root = std::make_unique<Node>(Node{KyQuadTree::kWorld, {}, {}, {}, {}, {}});

  static bool in(const KyBoundingBox& b, const KyCoordinate& c) {
    return KyBoundingBoxContainsCoordinate(b, c.latitude, c.longitude);
  }
  bool insert(const KyQuadTree::Item& item) {
    std::vector<Node*> stack{root.get()};
    while (!stack.empty()) {
      Node* n = stack.back();
      stack.pop_back();
      if (!in(n->box, item->coordinate())) continue;
      if (n->items.size() < 50) {
        n->items.push_back(item);
        return true;
      }
      if (!n->ne) {
        const auto& b = n->box;
        const double xm = (b.x0 + b.xf) * 0.5, ym = (b.y0 + b.yf) * 0.5;
        n->ne = std::make_unique<Node>(Node{{xm, b.y0, b.xf, ym}, {}, {}, {}, {}, {}});
        n->nw = std::make_unique<Node>(Node{{b.x0, b.y0, xm, ym}, {}, {}, {}, {}, {}});
        n->se = std::make_unique<Node>(Node{{xm, ym, b.xf, b.yf}, {}, {}, {}, {}, {}});
        n->sw = std::make_unique<Node>(Node{{b.x0, ym, xm, b.yf}, {}, {}, {}, {}, {}});
      }
      for (Node* c : {n->ne.get(), n->nw.get(), n->se.get(), n->sw.get()}) stack.push_back(c);
    }
    return false;
  }
  bool remove(const KyQuadTree::Item& item) {
    std::vector<Node*> stack{root.get()};
    while (!stack.empty()) {
      Node* n = stack.back();
      stack.pop_back();
      if (!in(n->box, item->coordinate())) continue;
      for (auto it = n->items.begin(); it != n->items.end(); ++it)
        if ((*it)->isEqual(*item)) return n->items.erase(it), true;
      if (n->ne)
        for (Node* c : {n->sw.get(), n->se.get(), n->nw.get(), n->ne.get()}) stack.push_back(c);
    }
    return false;
  }
  template <class Holds>
  std::vector<const KyLocationClusterAdapter*> walk(const KyBoundingBox& box, Holds holds) const {
    std::vector<const KyLocationClusterAdapter*> out;
    std::vector<const Node*> stack{root.get()};
    while (!stack.empty()) {
      const Node* n = stack.back();
      stack.pop_back();
      if (!KyBoundingBoxIntersectsBoundingBox(n->box, box)) continue;
      for (const auto& i : n->items)
        if (holds(i->coordinate())) out.push_back(i.get());
      if (n->ne)
        for (const Node* c : {n->ne.get(), n->nw.get(), n->se.get(), n->sw.get()}) stack.push_back(c);
    }
    return out;
  }
  // (members, mean latitude, mean longitude) per non-empty half-open cell, south to north, west to east.
  struct Cell {
    std::vector<const KyLocationClusterAdapter*> members;
    double lat, lon;
  };
  std::vector<Cell> cells(double r) const {
    std::vector<Cell> out;
    for (double r0 = KyQuadTree::kMinLatitude; r0 <= KyQuadTree::kMaxLatitude; r0 += r) {
      for (double c0 = -180; c0 <= 180; c0 += r) {
        const double r1 = r0 + r, c1 = c0 + r;
        auto m = walk({r0, c0, r1, c1}, [&](const KyCoordinate& c) {
          return r0 <= c.latitude && c.latitude < r1 && c0 <= c.longitude && c.longitude < c1;
        });
        if (m.empty()) continue;
        double lat = 0, lon = 0;
        for (const auto* a : m) lat += a->coordinate().latitude, lon += a->coordinate().longitude;
        const double n = static_cast<double>(m.size());
        out.push_back({std::move(m), lat / n, lon / n});
      }
    }
    return out;
  }
  // Item counts of every node, pre-order, south-west first.
  std::vector<std::size_t> shape() const {
    std::vector<std::size_t> out;
    std::vector<const Node*> stack{root.get()};
    while (!stack.empty()) {
      const Node* n = stack.back();
      stack.pop_back();
      out.push_back(n->items.size());
      if (n->ne)
        for (const Node* c : {n->ne.get(), n->nw.get(), n->se.get(), n->sw.get()}) stack.push_back(c);
    }
    return out;
  }
};

std::vector<std::size_t> shapeOf(const KyQuadTree& tree) {
  std::vector<std::size_t> out;
  std::vector<const KyQuadTreeNode*> stack{&tree.rootNode()};
  while (!stack.empty()) {
    const KyQuadTreeNode* n = stack.back();
    stack.pop_back();
    out.push_back(n->count());
    if (!n->isLeaf())
      for (const KyQuadTreeNode* c : {n->northEast(), n->northWest(), n->southEast(), n->southWest()}) stack.push_back(c);
  }
  return out;
}

std::vector<const KyLocationClusterAdapter*> visited(const KyQuadTree& tree, const KyBoundingBox& box) {
  std::vector<const KyLocationClusterAdapter*> out;
  tree.enumerateAnnotationsInBox(box, [&](const KyQuadTree::Item& i) { out.push_back(i.get()); });
  return out;
}

}  // namespace

TEST(KyQuadTreeTest, StoresFiftyPerNodeAndRefusesPointsOutsideTheWorld) {
  KyQuadTree tree;
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(tree.insertAnnotation(at(-10, -10, i + 1)));
  EXPECT_TRUE(tree.rootNode().isLeaf());
  ASSERT_TRUE(tree.insertAnnotation(at(-10, -10, 51)));
  ASSERT_FALSE(tree.rootNode().isLeaf());
  EXPECT_EQ(tree.rootNode().count(), 50u);
  EXPECT_EQ(tree.rootNode().southWest()->count(), 0u);  // (-10,-10) lies in the quarter x < 0, y < 0
  EXPECT_EQ(tree.rootNode().northWest()->count(), 1u);
  EXPECT_FALSE(tree.insertAnnotation(at(85.06, 0, 99)));
  EXPECT_FALSE(tree.insertAnnotation(at(-85.06, 0, 98)));

  int n = 0;
  tree.enumerateAnnotations([&](const auto&) { ++n; });
  EXPECT_EQ(n, 51);
  EXPECT_TRUE(tree.removeAnnotation(at(-10, -10, 51)));
  EXPECT_TRUE(tree.removeAnnotation(at(-10, -10, 3)));
  EXPECT_FALSE(tree.removeAnnotation(at(-10, -10, 3)));
  EXPECT_FALSE(tree.removeAnnotation(at(85.5, 0, 4)));  // outside the world: not looked for
}

TEST(KyQuadTreeTest, ADeepPileAtOneSpotIsWalkedRemovedAndFreedWithoutRecursion) {
  KyQuadTree tree;
  const int count = 50 * 400;  // 400 levels deep
  for (int i = 0; i < count; ++i) ASSERT_TRUE(tree.insertAnnotation(at(31.2, 121.4, i + 1)));
  int n = 0;
  tree.enumerateAnnotationsInBox(KyBoundingBoxMake(31, 121, 32, 122), [&](const auto&) { ++n; });
  EXPECT_EQ(n, count);
  EXPECT_TRUE(tree.removeAnnotation(at(31.2, 121.4, count)));
}

TEST(KyLocationsClusterManagerTest, CellsAreHalfOpenSoNoFileCountsTwice) {
  KyLocationsClusterManager manager({at(39.9, 116.49, 1), at(39.9, 116.51, 2), at(39.9, 116.5, 3), at(10, 10, 4),
                                     at(10.2, 10.4, 5), at(85.06, 1, 6)});
  const auto clusters = manager.clusteredAnnotationsWithRadius(0.5);
  ASSERT_EQ(clusters.size(), 3u);
  // South to north, west to east.
  EXPECT_EQ(inodes(*clusters[0]), (std::vector<std::uint64_t>{4, 5}));
  EXPECT_DOUBLE_EQ(clusters[0]->location()->latitude(), 10.1);
  EXPECT_DOUBLE_EQ(clusters[0]->location()->longitude(), 10.2);
  std::set<std::uint64_t> seen;
  std::size_t members = 0;
  for (const auto& c : clusters)
    for (auto i : inodes(*c)) seen.insert(i), ++members;
  EXPECT_EQ(members, 5u);  // 116.5 lies on a border and is counted once
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_EQ(inodes(*clusters[1]), (std::vector<std::uint64_t>{1}));

  manager.removeAllAnnotations();
  EXPECT_TRUE(manager.clusteredAnnotationsWithRadius(0.5).empty());
  manager.addAnnotations({at(1, 2, 9)});
  const auto one = manager.clusteredAnnotationsWithRadius(0.5);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_DOUBLE_EQ(one[0]->location()->latitude(), 1);
  EXPECT_DOUBLE_EQ(one[0]->location()->longitude(), 2);
}

// Scattered places, piles at one spot (with and without borders of the tree's quarters and of the cells through
// them), and files on cell borders: the tree's shape, its box walks and its clusters must be the plain tree's,
// member order included, also after removals and inserts that follow them.
TEST(KyLocationsClusterManagerTest, GivesThePlainTreesWalksAndClustersInItsOrder) {
  struct Layout {
    const char* name;
    std::function<KyCoordinate(std::mt19937_64&, int)> at;
  };
  const std::vector<Layout> layouts = {
      {"scattered", [](std::mt19937_64& g, int) {
         std::uniform_real_distribution<double> lat(-85.2, 85.2), lon(-180.5, 180.5);
         return KyCoordinate{lat(g), lon(g)};
       }},
      {"around a few places", [](std::mt19937_64& g, int i) {
         std::normal_distribution<double> d(0, 0.4);
         const double lat[] = {39.9, 31.2, 48.85, -33.9}, lon[] = {116.4, 121.5, 2.35, 151.2};
         return KyCoordinate{lat[i % 4] + d(g), lon[i % 4] + d(g)};
       }},
      {"places close together", [](std::mt19937_64& g, int i) {
         // Inserts from one place follow inserts from its neighbours, deep in the tree.
         std::normal_distribution<double> d(0, 0.02);
         return KyCoordinate{30.1 + (i % 8) * 0.37 + d(g), 100.2 + (i % 5) * 0.53 + d(g)};
       }},
      {"one spot", [](std::mt19937_64&, int) { return KyCoordinate{48.8566, 2.3522}; }},
      {"on the quarters' borders", [](std::mt19937_64& g, int i) {
         std::uniform_int_distribution<int> k(-4, 4);
         return i % 3 == 0 ? KyCoordinate{0, 0} : KyCoordinate{k(g) * 0.5, 90.0 + k(g) * 0.5};
       }},
      {"on the cells' borders", [](std::mt19937_64& g, int) {
         std::uniform_int_distribution<int> k(0, 340), j(0, 720);
         double lat = KyQuadTree::kMinLatitude, lon = -180;
         for (int n = k(g); n > 0; --n) lat += 0.5;  // as the rows are laid out
         for (int n = j(g); n > 0; --n) lon += 0.5;
         return KyCoordinate{lat, lon};
       }},
      {"the world's edges", [](std::mt19937_64& g, int i) {
         std::uniform_int_distribution<int> k(0, 3);
         const double lat[] = {KyQuadTree::kMinLatitude, KyQuadTree::kMaxLatitude, 85.06, 0};
         const double lon[] = {-180, 180, 179.75, -179.5};
         return KyCoordinate{lat[k(g)], lon[(k(g) + i) % 4]};
       }},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    std::mt19937_64 g(7);
    std::vector<std::shared_ptr<KyLocationClusterAdapter>> items;
    for (int i = 0; i < 700; ++i) {
      const auto c = layout.at(g, i);
      items.push_back(at(c.latitude, c.longitude, static_cast<std::uint64_t>(i + 1)));
    }
    KyQuadTree tree;
    PlainTree plain;
    KyLocationsClusterManager manager;
    for (const auto& item : items) {
      ASSERT_EQ(tree.insertAnnotation(item), plain.insert(item));
      manager.addAnnotations({item});
    }
    const bool fine = layout.name == std::string("on the cells' borders");
    const auto compare = [&](const char* when) {
      SCOPED_TRACE(when);
      EXPECT_EQ(shapeOf(tree), plain.shape());
      std::uniform_real_distribution<double> lat(-86, 86), lon(-181, 181), size(0, 3);
      for (int b = 0; b < 20; ++b) {
        const double x = lat(g), y = lon(g);
        const KyBoundingBox box{x, y, x + size(g), y + size(g)};
        EXPECT_EQ(visited(tree, box), plain.walk(box, [&](const KyCoordinate& c) { return PlainTree::in(box, c); }));
      }
      EXPECT_EQ(visited(tree, KyQuadTree::kWorld), plain.walk(KyQuadTree::kWorld, [](const auto&) { return true; }));
      // Cells of 0.5 degrees (the index's) only once, where files lie on their borders: the plain walk is slow.
      std::vector<double> sizes{2.5, 7.0, 400.0};
      if (fine && when == std::string("after inserting")) sizes.push_back(0.5);
      for (const double r : sizes) {
        const auto mine = manager.clusteredAnnotationsWithRadius(r);
        const auto want = plain.cells(r);
        ASSERT_EQ(mine.size(), want.size()) << r;
        for (std::size_t i = 0; i < want.size(); ++i) {
          std::vector<const KyLocationClusterAdapter*> members;
          for (const auto& a : mine[i]->adapters()) members.push_back(a.get());
          ASSERT_EQ(members, want[i].members) << r << " cell " << i;
          EXPECT_EQ(mine[i]->location()->latitude(), want[i].lat);
          EXPECT_EQ(mine[i]->location()->longitude(), want[i].lon);
        }
      }
    };
    compare("after inserting");
    {
      // The run's one step over a shared list: the same clusters, every time (the index is emptied first).
      SCOPED_TRACE("one step over a shared list");
      KyLocationsClusterManager listed;
      for (const double r : {2.5, 7.0, 400.0}) {
        const auto mine = listed.clusteredAnnotationsOfList(KyLocationsClusterManager::sharedList(items), r);
        const auto want = plain.cells(r);
        ASSERT_EQ(mine.size(), want.size()) << r;
        for (std::size_t i = 0; i < want.size(); ++i) {
          std::vector<const KyLocationClusterAdapter*> members;
          for (const auto& a : mine[i]->adapters()) members.push_back(a.get());
          ASSERT_EQ(members, want[i].members) << r << " cell " << i;
          EXPECT_EQ(mine[i]->location()->latitude(), want[i].lat);
          EXPECT_EQ(mine[i]->location()->longitude(), want[i].lon);
        }
      }
    }
    // Remove a third (the early ones sit high in the tree), then insert them again: they fill the opened room.
    for (std::size_t i = 0; i < items.size(); i += 3) {
      ASSERT_EQ(tree.removeAnnotation(items[i]), plain.remove(items[i]));
      manager.removeAnnotations({items[i]});
    }
    compare("after removing");
    for (std::size_t i = 0; i < items.size(); i += 3) {
      ASSERT_EQ(tree.insertAnnotation(items[i]), plain.insert(items[i]));
      manager.addAnnotations({items[i]});
    }
    compare("after inserting again");
  }
}

// The clusters of a shared list keep the list, and so every member, alive after everyone else let go of them; the
// list goes once the clusters and the index have gone.
TEST(KyLocationsClusterManagerTest, ClustersOfASharedListKeepItsMembersAlive) {
  std::weak_ptr<KyLocationClusterAdapter> member;
  std::weak_ptr<const KyLocationCluster::Adapters> weakList;
  KyLocationsClusterManager manager;
  std::vector<std::shared_ptr<KyLocationCluster>> clusters;
  {
    KyLocationCluster::Adapters items{at(39.9, 116.4, 1), at(39.91, 116.41, 2), at(31.2, 121.5, 3)};
    member = items[1];
    const auto list = KyLocationsClusterManager::sharedList(std::move(items));
    weakList = list;
    clusters = manager.clusteredAnnotationsOfList(list, 0.5);
  }
  ASSERT_EQ(clusters.size(), 2u);
  EXPECT_EQ(inodes(*clusters[1]), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_FALSE(member.expired());
  clusters.clear();
  EXPECT_FALSE(weakList.expired());  // the index still holds it
  EXPECT_EQ(manager.clusteredAnnotationsOfList(KyLocationsClusterManager::sharedList({at(1, 2, 9)}), 0.5).size(), 1u);
  EXPECT_TRUE(weakList.expired());
  EXPECT_TRUE(member.expired());
}
