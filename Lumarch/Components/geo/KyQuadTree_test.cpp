#include <gtest/gtest.h>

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
