#include "Lumarch/Components/ImageSimilarity/KyORB.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// `rows` random descriptors of 32 bytes and as many scattered points.
void randomDescriptors(int rows, unsigned seed, KyORBMatrix& m, KyORB::Points& p) {
  std::mt19937 rng(seed);
  m = KyORBMatrix{rows, 32, 0, std::vector<std::uint8_t>(static_cast<std::size_t>(rows) * 32)};
  for (auto& b : m.bytes) b = static_cast<std::uint8_t>(rng());
  p.clear();
  for (int i = 0; i < rows; ++i) p.emplace_back(static_cast<float>(rng() % 300), static_cast<float>(rng() % 300));
}

}  // namespace

TEST(KyORB, GoodMatchThreshold) {
  struct Row {
    double min, max, t;
  } rows[] = {{0, 0, 30}, {10, 40, 30}, {20, 80, 40}, {150, 210, 170}};
  for (const auto& r : rows) EXPECT_DOUBLE_EQ(KyORB::goodMatchThreshold(r.min, r.max), r.t) << r.min << " " << r.max;
}

TEST(KyORB, MatchingBuiltMatrices) {
  KyORB orb;
  KyORBMatrix a, b;
  KyORB::Points pa, pb;
  // Itself: every distance 0, threshold 30, every match good and on one homography.
  randomDescriptors(40, 1, a, pa);
  EXPECT_TRUE(orb.matchMat(a, pa, a, pa));
  // 19 rows give 19 matches: too few.
  randomDescriptors(19, 2, b, pb);
  EXPECT_FALSE(orb.matchMat(b, pb, b, pb));
  // Unrelated descriptors: distances far above the threshold's floor, points in no common geometry.
  randomDescriptors(40, 3, b, pb);
  EXPECT_FALSE(orb.matchMat(a, pa, b, pb));
  // Empty matrices.
  EXPECT_FALSE(orb.matchMat(KyORBMatrix{}, {}, a, pa));
}

TEST(KyORB, MatrixBytes) {
  KyORB orb;
  KyORBMatrix a;
  KyORB::Points p;
  randomDescriptors(21, 4, a, p);
  const auto data = orb.matToNSData(a);
  EXPECT_EQ(data.size(), 21u * 32);
  auto back = orb.nsdataToMat(data, 21, 32, 0);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->bytes, a.bytes);
  EXPECT_FALSE(orb.nsdataToMat(data, 22, 32, 0));  // short data is refused
  EXPECT_FALSE(orb.nsdataToMat(data, 21, 32, 5));
  EXPECT_EQ(orb.normalizedSize(100, 200), std::make_pair(300, 150));
  EXPECT_EQ(orb.normalizedSize(3024, 4032), std::make_pair(300, 225));
}
