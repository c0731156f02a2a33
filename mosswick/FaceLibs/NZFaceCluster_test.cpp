#include "mosswick/FaceLibs/NZFaceCluster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include "mosswick/FaceLibs/NzFaceClusterGrouping_p.h"

namespace {

// A table whose every pair has `fill`, with chosen pairs set.
NzSimilarityTable table(std::size_t n, float fill, std::initializer_list<std::tuple<int, int, float>> pairs = {}) {
  NzSimilarityTable t(n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j <= i; ++j) t.set(i, j, i == j ? 1.0f : fill);
  for (auto [a, b, s] : pairs) t.set(a, b, s);
  return t;
}

std::vector<NzClusterFace> facesWithCandidates(std::vector<std::vector<int32_t>> lists) {
  std::vector<NzClusterFace> faces(lists.size());
  for (std::size_t f = 0; f < lists.size(); ++f)
    for (int32_t c : lists[f]) faces[f].candidates.emplace_back(c, 0.6f);
  return faces;
}

// Faces of `persons` persons around random centres; faces of one person are very alike, persons nearly orthogonal.
std::vector<NzFaceVector> syntheticFaces(const std::vector<int>& facesPerPerson, std::vector<int>* truth,
                                         float quality = 0.9f, unsigned seed = 7) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::vector<NzFaceVector> out;
  for (std::size_t p = 0; p < facesPerPerson.size(); ++p) {
    NzFaceVector centre(256);
    for (float& v : centre) v = normal(rng);
    for (int k = 0; k < facesPerPerson[p]; ++k) {
      NzFaceVector face(257);
      for (int d = 0; d < 256; ++d) face[d] = centre[d] + 0.15f * normal(rng);
      face[256] = quality;
      out.push_back(face);
      if (truth) truth->push_back(static_cast<int>(p));
    }
  }
  return out;
}

// Faces that were put together by the truth end under one label, and different truths under different labels.
void expectPartition(const std::vector<int32_t>& labels, const std::vector<int>& truth) {
  ASSERT_EQ(labels.size(), truth.size());
  for (std::size_t a = 0; a < labels.size(); ++a)
    for (std::size_t b = 0; b < labels.size(); ++b)
      EXPECT_EQ(labels[a] == labels[b], truth[a] == truth[b]) << a << " " << b;
}

TEST(NZFaceCluster, WrapperVersionAndMissingLibrary) {
  EXPECT_EQ(NZFaceCluster::NzFaceClusterVersion(), "FaceCluster_2_0_0_r201704");
  NZFaceCluster cluster;
  std::vector<int32_t> labels{5, 6};
  std::vector<int32_t> mask;
  cluster.releaseLibrary();
  EXPECT_EQ(cluster.NzFaceClusterClusterFeatures(syntheticFaces({2}, nullptr), labels), -1025);
  EXPECT_EQ(labels, (std::vector<int32_t>{5, 6}));
  EXPECT_EQ(cluster.NzFaceClusterSampleFeatures({}, mask, 10), -1025);
}

TEST(NZFaceCluster, PickEvenly) {
  NzFaceClusterSdk sdk;
  std::vector<int32_t> mask{9};
  ASSERT_EQ(sdk.NzFaceClusterPickEvenly(25, mask, 10), 0);
  std::vector<int> picked;
  for (std::size_t k = 0; k < mask.size(); ++k)
    if (mask[k]) picked.push_back(static_cast<int>(k));
  EXPECT_EQ(picked, (std::vector<int>{1, 3, 6, 8, 11, 13, 16, 18, 21, 23}));
  ASSERT_EQ(sdk.NzFaceClusterPickEvenly(8, mask, 10), 0);
  EXPECT_EQ(mask, std::vector<int32_t>(8, 1));
  EXPECT_EQ(sdk.NzFaceClusterPickEvenly(8, mask, 0), -3);
  EXPECT_EQ(sdk.NzFaceClusterPickEvenly(8, mask, -4), -3);
}

TEST(NZFaceCluster, InputChecksLeaveLabelsUntouched) {
  const auto two = syntheticFaces({2}, nullptr);
  auto shortFirst = two;
  shortFirst[0].resize(256);
  auto shortSecond = two;
  shortSecond[1].resize(256);
  const std::vector<NzFaceVector> one{two[0]};
  struct Case {
    const char* name;
    std::vector<NzFaceVector> faces;
    std::vector<int32_t> labels;
    int expected;
  } cases[] = {
      {"no faces", {}, {}, -1},
      {"one face", one, {}, -1},
      {"labels of the wrong length", two, {1, 2, 3}, -2},
      {"a -2 label comes before the face count", one, {-2}, -3},
      {"a -2 label comes before the vector length", shortFirst, {-1, -2}, -3},
      {"first vector of 256", shortFirst, {}, -4},
      {"later vector of 256", shortSecond, {}, -2},
  };
  NzFaceClusterSdk sdk;
  for (auto& c : cases) {
    auto labels = c.labels;
    EXPECT_EQ(sdk.NzFaceClusterCore(c.faces, labels), c.expected) << c.name;
    EXPECT_EQ(labels, c.labels) << c.name;
  }
}

TEST(NZFaceCluster, SimilarityIsApproximateCosine) {
  std::vector<NzFaceVector> faces(3, NzFaceVector(257, 0.0f));
  for (int d = 0; d < 256; ++d) faces[0][d] = faces[1][d] = static_cast<float>(d % 7) - 3.0f;
  faces[2][0] = 1.0f;
  faces[1][256] = 123.0f;  // the quality value takes no part
  const auto sim = NzFaceClusterBuildSimilarity(256, faces);
  EXPECT_NEAR(sim(0, 1), 1.0f, 0.01f);
  EXPECT_EQ(sim(0, 1), sim(1, 0));
  const float expected = faces[0][0] / std::sqrt(256.0f / 7.0f * 28.0f);
  EXPECT_NEAR(sim(2, 0), expected, 0.01f);
}

// Every entry is the plain loop's value bit for bit (products summed in index order, then scaled by both inverse
// norms), whatever the number of threads and wherever the sizes fall against the blocks of eight faces and the
// threads' row tasks.
TEST(NZFaceCluster, SimilarityEqualsThePlainLoopForAnyThreadCount) {
  auto inverseNorm = [](const NzFaceVector& v) {
    float s = 0.0f;
    for (int k = 0; k < 256; ++k) s += v[k] * v[k];
    uint32_t bits;
    std::memcpy(&bits, &s, sizeof bits);
    bits = 0x5F375A86u - (bits >> 1);
    float y;
    std::memcpy(&y, &bits, sizeof y);
    float t = -0.5f * s;
    t = t * y;
    t = t * y;
    t = t + 1.5f;
    return t * y;
  };
  std::mt19937 rng(11);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  for (std::size_t n : {1u, 2u, 7u, 8u, 9u, 63u, 64u, 65u, 130u}) {
    std::vector<NzFaceVector> faces(n, NzFaceVector(257));
    for (auto& f : faces)
      for (float& v : f) v = normal(rng);
    std::vector<float> inv(n);
    for (std::size_t i = 0; i < n; ++i) inv[i] = inverseNorm(faces[i]);
    for (unsigned threads : {1u, 3u}) {
      const auto sim = NzFaceClusterBuildSimilarity(256, faces, threads);
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j <= i; ++j) {
          float dot = 0.0f;
          for (int k = 0; k < 256; ++k) dot += faces[i][k] * faces[j][k];
          const float expected = dot * (inv[i] * inv[j]);
          ASSERT_EQ(std::memcmp(&expected, &sim.row(i)[j], sizeof expected), 0)
              << "n " << n << " threads " << threads << " entry " << i << "," << j;
        }
    }
  }
}

TEST(NZFaceCluster, RankOrderTest) {
  // (j) and (i): both ranks 1, both sums 0.
  auto faces = facesWithCandidates({{1}, {0}});
  EXPECT_TRUE(NzFaceClusterRankOrderTest(faces, 0, 1, 10));
  // i's list (j), j's list (x, i) with x not in i's list: D = 12.
  faces = facesWithCandidates({{1}, {2, 0}, {1}});
  EXPECT_FALSE(NzFaceClusterRankOrderTest(faces, 0, 1, 10));
  EXPECT_TRUE(NzFaceClusterRankOrderTest(faces, 0, 1, 13));
  EXPECT_FALSE(NzFaceClusterRankOrderTest(faces, 0, 1, 12));  // equal fails
  // Not in each other's lists.
  faces = facesWithCandidates({{}, {}});
  EXPECT_FALSE(NzFaceClusterRankOrderTest(faces, 0, 1, 10));
}

TEST(NZFaceCluster, LinkingBands) {
  // Faces 0-1 at exactly 0.75: a candidate pair, not linked by the strict pass. 2-3 at exactly 0.55: neither.
  // 4-5 and 5-6 above 0.75 with 4-6 low: one group through the chain.
  auto sim = table(7, 0.1f, {{1, 0, 0.75f}, {3, 2, 0.55f}, {5, 4, 0.9f}, {6, 5, 0.8f}, {6, 4, 0.5f}});
  std::vector<NzClusterFace> faces;
  std::vector<NzClusterGroup> groups;
  NzFaceClusterCollectCandidates(faces, sim, groups);
  ASSERT_EQ(faces[0].candidates.size(), 1u);
  EXPECT_EQ(faces[0].candidates[0].first, 1);
  EXPECT_TRUE(faces[2].candidates.empty());
  NzFaceClusterLinkPass(sim, faces, groups, 0, kNzLinkStrict);
  EXPECT_EQ(faces[0].label, -1);
  EXPECT_EQ(faces[4].label, 0);
  EXPECT_EQ(faces[5].label, 0);
  EXPECT_EQ(faces[6].label, 0);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].members, (std::vector<int32_t>{4, 5, 6}));
  NzFaceClusterLinkPass(sim, faces, groups, kNzRankLimit, kNzLinkLoose);
  EXPECT_EQ(faces[0].label, 1);  // the loose pass joins the 0.75 pair (each other's only candidate)
  EXPECT_EQ(faces[1].label, 1);
  EXPECT_EQ(faces[2].label, -1);
  EXPECT_EQ(faces[3].label, -1);
}

TEST(NZFaceCluster, PriorGroupsByFirstAppearance) {
  auto sim = table(4, 0.99f);
  std::vector<NzClusterFace> faces(4);
  faces[0].label = 7;
  faces[1].label = 3;
  faces[2].label = 7;
  std::vector<NzClusterGroup> groups;
  testing::internal::CaptureStderr();
  NzFaceClusterCollectCandidates(faces, sim, groups);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "#prev.cluster = 2\n");
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].members, (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(groups[1].members, (std::vector<int32_t>{1}));
  EXPECT_EQ(faces[1].label, 1);
  // Known persons are not linked to each other however alike.
  NzFaceClusterLinkPass(sim, faces, groups, 0, kNzLinkStrict);
  EXPECT_TRUE(faces[0].links.empty());
  EXPECT_TRUE(faces[1].links.empty());
}

TEST(NZFaceCluster, LeftoverAttachment) {
  // Prior group 0 = {0, 1}; later group 1 = {2, 3}; face 4 is left over.
  auto sim = table(5, 0.0f, {{4, 0, 0.8f}, {4, 2, 0.6f}, {4, 3, 0.6f}});
  std::vector<NzClusterFace> faces(5);
  std::vector<NzClusterGroup> groups(2);
  groups[0] = {{0, 1}, 0};
  groups[1] = {{2, 3}, 1};
  faces[0].label = faces[1].label = 0;
  faces[2].label = faces[3].label = 1;
  NzFaceClusterAttachLeftovers(sim, faces, groups, 1, kNzLinkLoose, kNzLinkStrict);
  EXPECT_EQ(faces[4].label, 0);  // one member above 0.75 wins over a later group at full share
  EXPECT_EQ(groups[0].members.back(), 4);

  // Exactly half of the only group's members above 0.55: stays out.
  sim = table(3, 0.0f, {{2, 0, 0.6f}});
  faces.assign(3, NzClusterFace{});
  faces[0].label = faces[1].label = 0;
  groups.assign(1, NzClusterGroup{{0, 1}, 0});
  NzFaceClusterAttachLeftovers(sim, faces, groups, 0, kNzLinkLoose, kNzLinkStrict);
  EXPECT_EQ(faces[2].label, -1);
}

TEST(NZFaceCluster, MergeGroups) {
  // Two groups of two with two of four member pairs at 0.55: merge; with none: stay.
  auto sim = table(4, 0.0f, {{2, 0, 0.55f}, {3, 1, 0.56f}});
  std::vector<NzClusterGroup> groups{{{0, 1}, 0}, {{2, 3}, 1}};
  NzFaceClusterMergeGroups(kNzLinkLoose, kNzMergeRatio, sim, groups);
  EXPECT_EQ(groups[0].members, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_TRUE(groups[1].members.empty());
  sim = table(4, 0.0f);
  groups = {{{0, 1}, 0}, {{2, 3}, 1}};
  NzFaceClusterMergeGroups(kNzLinkLoose, kNzMergeRatio, sim, groups);
  EXPECT_EQ(groups[1].members.size(), 2u);

  // Groups of 2, 2 and 1: (0,1) and (1,2) fully linked, (0,2) not. (1,2) has fewer pairs and merges first; the
  // merged group then has 4 of 6 pairs with group 0 (above a quarter) and takes it in as well.
  sim = table(5, 0.0f,
              {{2, 0, 0.6f}, {2, 1, 0.6f}, {3, 0, 0.6f}, {3, 1, 0.6f}, {4, 2, 0.6f}, {4, 3, 0.6f}});
  groups = {{{0, 1}, 0}, {{2, 3}, 1}, {{4}, 2}};
  NzFaceClusterMergeGroups(kNzLinkLoose, kNzMergeRatio, sim, groups);
  EXPECT_EQ(groups[0].members, (std::vector<int32_t>{0, 1, 2, 3, 4}));

  // Same shape with group 2 linked to nothing in group 0 and the ratio raised so only the first merge happens.
  groups = {{{0, 1}, 0}, {{2, 3}, 1}, {{4}, 2}};
  NzFaceClusterMergeGroups(kNzLinkLoose, 0.9f, sim, groups);
  EXPECT_EQ(groups[1].members, (std::vector<int32_t>{2, 3, 4}));
  EXPECT_EQ(groups[0].members, (std::vector<int32_t>{0, 1}));
}

// The quicker merge makes the same merges, in the same order, as the plain scan of the pair list: random groups
// over similarities drawn from a few values (so shares and pair counts often tie), at several ratios.
TEST(NZFaceCluster, MergeEqualsThePlainPairListScan) {
  std::mt19937 rng(5);
  for (int round = 0; round < 60; ++round) {
    const std::size_t faces = 6 + rng() % 40;
    NzSimilarityTable sim(faces);
    const float values[] = {0.2f, 0.56f, 0.6f, 0.9f};
    for (std::size_t i = 0; i < faces; ++i)
      for (std::size_t j = 0; j <= i; ++j) sim.set(i, j, i == j ? 1.0f : values[rng() % (round % 3 == 0 ? 4 : 2)]);
    std::vector<NzClusterGroup> groups(2 + rng() % 8);
    for (std::size_t f = 0; f < faces; ++f) groups[f < groups.size() ? f : rng() % groups.size()].members.push_back(
        static_cast<int32_t>(f));
    for (std::size_t g = 0; g < groups.size(); ++g) groups[g].id = static_cast<int32_t>(g);
    for (float ratio : {0.1f, kNzMergeRatio, 0.5f}) {
      auto quick = groups, plain = groups;
      NzFaceClusterMergeGroups(kNzLinkLoose, ratio, sim, quick);
      NzFaceClusterMergeGroupsInListOrder(kNzLinkLoose, ratio, sim, plain);
      for (std::size_t g = 0; g < groups.size(); ++g)
        ASSERT_EQ(quick[g].members, plain[g].members) << "round " << round << " ratio " << ratio << " group " << g;
    }
  }
}

TEST(NZFaceCluster, NumberingSkipsEmptiedGroups) {
  // Three tight pairs; the second and third pair merge through the loose pairs between them.
  auto sim = table(6, 0.0f,
                   {{1, 0, 0.9f}, {3, 2, 0.9f}, {5, 4, 0.9f}, {4, 2, 0.6f}, {5, 3, 0.6f}});
  std::vector<NzClusterFace> faces;
  NzFaceClusterGroupFaces(sim, faces);
  std::vector<int32_t> labels;
  for (auto& f : faces) labels.push_back(f.label);
  EXPECT_EQ(labels, (std::vector<int32_t>{0, 0, 1, 1, 1, 1}));

  // Nothing above 0.55: no groups.
  sim = table(4, 0.5f);
  faces.clear();
  NzFaceClusterGroupFaces(sim, faces);
  for (auto& f : faces) EXPECT_EQ(f.label, -1);
}

TEST(NZFaceCluster, MapLabelsOntoGivenOnes) {
  auto faceGroups = [](std::vector<int32_t> groups) {
    std::vector<NzClusterFace> faces(groups.size());
    for (std::size_t f = 0; f < groups.size(); ++f) faces[f].label = groups[f];
    return faces;
  };
  struct Case {
    const char* name;
    std::vector<int32_t> given;
    std::vector<int32_t> groups;
    std::vector<int32_t> expected;
  } cases[] = {
      {"new persons start at 1", {-1, -1, -1, -1}, {0, 0, 1, 1}, {1, 1, 2, 2}},
      {"a known person keeps its label", {5, -1, -1}, {0, 1, 1}, {5, 6, 6}},
      {"merged known persons take the smaller", {3, 3, 8, 8}, {0, 0, 0, 0}, {3, 3, 3, 3}},
      {"an allotted label gives way to a known one", {-1, 4}, {0, 0}, {4, 4}},
      {"faces in no group", {-9, -7, -1}, {-1, -1, -1}, {-1, -7, -1}},
      {"a union reaches faces in other groups", {3, 8, 8}, {0, 0, 1}, {3, 3, 3}},
      {"a flagged face keeps its flag in its own person",
       {kNzFaceClusterFlag | 2, 2}, {0, 0}, {kNzFaceClusterFlag | 2, 2}},
      {"a flagged face joining another person", {kNzFaceClusterFlag | 2, 3, 2}, {0, 0, 1}, {3, 3, 2}},
  };
  for (auto& c : cases) {
    auto labels = c.given;
    NzFaceClusterMapLabels(labels, faceGroups(c.groups));
    EXPECT_EQ(labels, c.expected) << c.name;
  }
}

// Given labels at the top of the 32-bit range leave no room for a new person: the run is refused with the labels
// as they were, instead of a new label wrapping round to a negative one.
TEST(NZFaceCluster, NewLabelBeyondTheTopOfTheRangeIsRefused) {
  constexpr int32_t top = std::numeric_limits<int32_t>::max();
  std::vector<NzClusterFace> groups(2);
  groups[0].label = 0;
  groups[1].label = 1;
  struct Case {
    const char* name;
    std::vector<int32_t> given;
    int code;
    std::vector<int32_t> expected;
  } cases[] = {
      {"the last free value", {top - 1, -1}, kNzFaceClusterOk, {top - 1, top}},
      {"no value left", {top, -1}, kNzFaceClusterBadLabel, {top, -1}},
      {"no new label needed", {top, top - 5}, kNzFaceClusterOk, {top, top - 5}},
  };
  for (auto& c : cases) {
    auto labels = c.given;
    EXPECT_EQ(NzFaceClusterMapLabels(labels, groups), c.code) << c.name;
    EXPECT_EQ(labels, c.expected) << c.name;
  }

  // The same through a whole run: two persons, the second new.
  std::vector<int> truth;
  const auto faces = syntheticFaces({2, 2}, &truth);
  std::vector<int32_t> labels{top, -1, -1, -1};
  NZFaceCluster cluster;
  EXPECT_EQ(cluster.NzFaceClusterClusterFeatures(faces, labels), kNzFaceClusterBadLabel);
  EXPECT_EQ(labels, (std::vector<int32_t>{top, -1, -1, -1})) << "a refused run leaves the labels untouched";
}

TEST(NZFaceCluster, LowQualityRule) {
  auto withQuality = [](std::vector<float> q) {
    std::vector<NzFaceVector> f;
    for (float v : q) {
      NzFaceVector face(257, 0.0f);
      face[256] = v;
      f.push_back(face);
    }
    return f;
  };
  const float nan = std::nanf("");
  struct Case {
    const char* name;
    std::vector<float> quality;
    std::vector<int32_t> labels;
    std::vector<int32_t> expected;
  } cases[] = {
      {"three faces, two low", {0.1f, 0.1f, 0.9f}, {0, 0, 0}, {-2, -2, -2}},
      {"three faces, one low", {0.1f, 0.9f, 0.9f}, {0, 0, 0}, {0, 0, 0}},
      {"one low face alone", {0.1f}, {4}, {-2}},
      {"two faces, one low", {0.1f, 0.9f}, {1, 1}, {1, 1}},
      {"a face in no person stays", {0.1f}, {-1}, {-1}},
      {"not a number is not low", {nan, nan}, {0, 0}, {0, 0}},
      {"seven of ten stays", {.1f, .1f, .1f, .1f, .1f, .1f, .1f, .9f, .9f, .9f}, std::vector<int32_t>(10, 2),
       std::vector<int32_t>(10, 2)},
      {"eight of ten", {.1f, .1f, .1f, .1f, .1f, .1f, .1f, .1f, .9f, .9f}, std::vector<int32_t>(10, 2),
       std::vector<int32_t>(10, -2)},
  };
  for (auto& c : cases) {
    auto labels = c.labels;
    NzFaceClusterApplyLowQuality(withQuality(c.quality), labels);
    EXPECT_EQ(labels, c.expected) << c.name;
  }
}

TEST(NZFaceCluster, ClustersPersonsAndKeepsKnownLabels) {
  std::vector<int> truth;
  const auto faces = syntheticFaces({6, 4, 3, 1}, &truth);
  NZFaceCluster cluster;
  std::vector<int32_t> labels;
  ASSERT_EQ(cluster.NzFaceClusterClusterFeatures(faces, labels), 0);
  // The lone face joins nobody; the three persons are numbered by first face.
  EXPECT_EQ(labels, (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, -1}));

  // Reference faces with known labels first, then new faces to fit: the known persons keep 40 and 12, a new
  // person gets the next label above every given one.
  std::vector<int32_t> given(faces.size(), -9);
  given[0] = given[1] = 40;
  given[6] = 12;
  ASSERT_EQ(cluster.NzFaceClusterClusterFeatures(faces, given), 0);
  EXPECT_EQ(given, (std::vector<int32_t>{40, 40, 40, 40, 40, 40, 12, 12, 12, 12, 41, 41, 41, -1}));
}

TEST(NZFaceCluster, LowQualityPersonsAreFlaggedInARun) {
  std::vector<int> truth;
  auto faces = syntheticFaces({3, 3}, &truth);
  for (int f = 0; f < 2; ++f) faces[f][256] = 0.05f;
  NzFaceClusterSdk sdk;
  std::vector<int32_t> labels;
  ASSERT_EQ(sdk.NzFaceClusterCore(faces, labels), 0);
  EXPECT_EQ(labels, (std::vector<int32_t>{-2, -2, -2, 1, 1, 1}));
}

class NZFaceClusterFiles : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("nzcluster-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::vector<std::string> lines(const std::string& prefix) {
    std::ifstream in(prefix + ".label");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  std::filesystem::path dir_;
};

TEST_F(NZFaceClusterFiles, BatchedRunFitsLaterBatchesToKnownPersons) {
  std::vector<int> truth;
  // 1001 faces: the person of the last face also has faces in the first batch.
  std::vector<int> sizes(100, 10);
  sizes.push_back(1);
  auto faces = syntheticFaces(sizes, &truth);
  std::swap(faces[0], faces[1000]);
  std::swap(truth[0], truth[1000]);
  std::vector<std::string> names;
  for (std::size_t f = 0; f < faces.size(); ++f) names.push_back("img" + std::to_string(f) + ".jpg");
  const std::string prefix = (dir_ / "run").string();
  testing::internal::CaptureStderr();
  NzFaceClusterClusterInBatches(faces, prefix, names);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("batch size = 1000\n", 0), 0u);
  EXPECT_NE(err.find("k = 1000\n"), std::string::npos);
  EXPECT_NE(err.find("todo = "), std::string::npos);
  const auto out = lines(prefix);
  ASSERT_EQ(out.size(), faces.size());
  EXPECT_EQ(out[3].rfind("img3.jpg ", 0), 0u);
  auto labelOf = [&](std::size_t f) { return std::stoi(out[f].substr(out[f].find(' ') + 1)); };
  // Face 1000 (the swapped-out face of person 0) joins the person of faces 1..9.
  EXPECT_EQ(labelOf(1000), labelOf(1));
  EXPECT_GE(labelOf(1), 0);
}

TEST_F(NZFaceClusterFiles, SmallSetsAndSplitTest) {
  std::vector<int> truth;
  const auto small = syntheticFaces({50, 49}, &truth);
  std::vector<std::string> names(small.size() + 1, "x");
  const std::string prefix = (dir_ / "split").string();
  testing::internal::CaptureStderr();
  NzFaceClusterSplitTest(small, prefix, names);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "#Pics is too small!\n");
  EXPECT_FALSE(std::filesystem::exists(prefix + ".label"));

  truth.clear();
  const auto faces = syntheticFaces({60, 40}, &truth, 0.9f, 11);
  names.assign(faces.size(), "");
  for (std::size_t f = 0; f < faces.size(); ++f) names[f] = "f" + std::to_string(f);
  testing::internal::CaptureStderr();
  NzFaceClusterSplitTest(faces, prefix, names);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("split @ 10 of 100\n"), std::string::npos);
  const auto out = lines(prefix);
  ASSERT_EQ(out.size(), 100u);
  std::vector<int32_t> labels;
  for (auto& l : out) labels.push_back(std::stoi(l.substr(l.find(' ') + 1)));
  expectPartition(labels, truth);
}

TEST(NZFaceCluster, AddBatchJoinsPersonsWhoseRepresentativesMeet) {
  std::vector<int> truth;
  const auto faces = syntheticFaces({4, 2}, &truth);
  // Accumulated: person 3 = faces 0, 1; person 9 = faces 2, 3 (the same person split in two); person 5 = face 4.
  std::vector<const NzFaceVector*> accumulated{&faces[0], &faces[1], &faces[2], &faces[3], &faces[4]};
  std::vector<int32_t> labels{3, 3, 9, 9, -1};
  std::vector<const NzFaceVector*> batch{&faces[5]};
  testing::internal::CaptureStderr();
  NzFaceClusterAddBatch(accumulated, labels, batch);
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("todo = 6\n", 0), 0u);
  ASSERT_EQ(labels.size(), 6u);
  EXPECT_EQ(labels[2], 3);
  EXPECT_EQ(labels[3], 3);
  EXPECT_EQ(labels[4], labels[5]);  // the unclustered face and the new face make a new person
  EXPECT_GT(labels[4], 9);
}

}  // namespace
