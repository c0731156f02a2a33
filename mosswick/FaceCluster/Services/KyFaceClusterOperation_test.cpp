#include "mosswick/FaceCluster/Services/KyFaceClusterOperation.h"

#include <gtest/gtest.h>

#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FaceTransfer/FaceTransObject.h"
#include "mosswick/testsupport/FaceFixtures.h"

namespace {

using namespace mosswick::testing;
using Labels = KyImageFaceInfo::Labels;

class KyFaceClusterOperationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KyDatabaseManager::disableSharedStore();
    KyFaceTransferRegisterClasses();
  }
  // Runs a pass on this (the main) thread, where its reports are made directly.
  std::shared_ptr<KyFaceClusterOperation> run(std::vector<std::shared_ptr<KyImageItemModel>> models) {
    auto op = KyFaceClusterOperation::clusterImageModels(std::move(models), delegate_);
    op->start();
    return op;
  }
  std::shared_ptr<RecordingClusterDelegate> delegate_ = std::make_shared<RecordingClusterDelegate>();
};

TEST_F(KyFaceClusterOperationTest, ClustersNewFacesInBatchesAgainstReferenceFacesOfKnownPersons) {
  std::vector<std::size_t> batchSizes;
  ScopedClusterFunction cluster([&](const auto& features, std::vector<std::int32_t>& labels) {
    batchSizes.push_back(features.size());
    for (auto& l : labels)
      if (l < 0) l = 1;  // every new face joins person 1
    return 0;
  });
  std::vector<std::shared_ptr<KyImageItemModel>> models;
  for (std::uint64_t i = 1; i <= 25; ++i) models.push_back(imageWithFaces(i, 1, {0}));  // 25 faces of person 0
  for (std::uint64_t i = 100; i < 100 + 2500; ++i) models.push_back(imageWithFaces(i, 1));  // new images
  auto op = run(models);
  // 20 reference faces of person 0, then 20 of person 0 and 20 of person 1 for the later batches.
  EXPECT_EQ(batchSizes, (std::vector<std::size_t>{20 + 1000, 40 + 1000, 40 + 500}));
  ASSERT_EQ(delegate_->finished.size(), 1u);
  const auto persons = op->clusteredImageModels();
  ASSERT_EQ(persons.size(), 2u);
  EXPECT_EQ(persons[0].size(), 2500u) << "largest person first";
  EXPECT_EQ(persons[1].size(), 25u);
  EXPECT_EQ(op->maxPeopelNumber(), 2);
  EXPECT_EQ(*faceInfo(models.back())->faceIDs(), Labels{1}) << "a new image gets its labels";
  EXPECT_EQ(delegate_->modified.size(), 2500u) << "only images whose labels changed are reported";
}

TEST_F(KyFaceClusterOperationTest, PassWithoutNewFacesClustersNothing) {
  bool called = false;
  ScopedClusterFunction cluster([&](const auto&, auto&) {
    called = true;
    return 0;
  });
  auto only = imageWithFaces(1, 2, {0, -1});
  auto op = run({only, imageWithFaces(2, 1, {0})});
  EXPECT_FALSE(called) << "faces labelled -1 wait for a pass with a new face";
  ASSERT_EQ(op->clusteredImageModels().size(), 1u);
  EXPECT_EQ(op->clusteredImageModels()[0].size(), 2u);
  EXPECT_EQ(op->maxPeopelNumber(), 0) << "one person (largest label 0) leaves the count at 0";
}

TEST_F(KyFaceClusterOperationTest, FaceWithIncompleteVectorNeverEntersABatchAndKeepsItsPlace) {
  std::vector<std::vector<std::vector<float>>> batches;
  ScopedClusterFunction cluster([&](const auto& features, std::vector<std::int32_t>& labels) {
    batches.push_back(features);
    for (auto& l : labels) l = 3;
    return 0;
  });
  auto good = imageWithFaces(1, 1);
  auto bad = imageWithFaces(2, 1, {}, /*vectorLength=*/1);  // a face whose feature extraction failed
  run({good, bad});
  ASSERT_EQ(batches.size(), 1u);
  ASSERT_EQ(batches[0].size(), 1u);
  EXPECT_EQ(batches[0][0].size(), 257u);
  EXPECT_EQ(*faceInfo(good)->faceIDs(), Labels{3});
  EXPECT_EQ(*faceInfo(bad)->faceIDs(), Labels{-9}) << "the face stays in its record, unclustered";
  EXPECT_EQ(faceInfo(bad)->faceFeatures().size(), 1u);
}

TEST_F(KyFaceClusterOperationTest, DroppedFacesLeaveTheRecordAndLaterFacesMoveUp) {
  ScopedClusterFunction cluster([&](const auto&, std::vector<std::int32_t>& labels) {
    // The one batch holds image 1's faces 0, 1, 2 and image 2's only face, in that order.
    labels = {4, -2, 5, -2};
    return 0;
  });
  auto three = imageWithFaces(1, 3);
  auto gone = imageWithFaces(2, 1);
  auto op = run({three, gone});
  const auto info = faceInfo(three);
  EXPECT_EQ(*info->faceIDs(), (Labels{4, 5}));
  ASSERT_EQ(info->faceRects().size(), 2u);
  EXPECT_EQ(info->faceRects()[1]->x(), 20) << "face 2 keeps its own rectangle";
  EXPECT_EQ(info->faceFeatures().size(), 2u);
  EXPECT_EQ(faceInfo(gone)->faceInfo(), 2u) << "an image whose faces were all dropped has no faces";
  EXPECT_TRUE(faceInfo(gone)->faceIDs()->empty());
  bool sawMovedFace = false;
  for (const auto& person : op->clusteredImageModels())
    for (const auto& m : person)
      if (m->iNodeNumber() == 1 && faceInfo(m)->faceIDs()->at(static_cast<std::size_t>(m->usingFaceIndex())) == 5)
        sawMovedFace = m->usingFaceIndex() == 1;
  EXPECT_TRUE(sawMovedFace);
}

TEST_F(KyFaceClusterOperationTest, FailedRunLeavesFacesUnclusteredAndCancelledPassReportsNothing) {
  ScopedClusterFunction cluster([](const auto&, auto&) { return -4; });
  auto image = imageWithFaces(1, 1);
  auto op = run({image});
  EXPECT_EQ(*faceInfo(image)->faceIDs(), Labels{-9});
  EXPECT_TRUE(op->clusteredImageModels().empty());

  auto cancelled = KyFaceClusterOperation::clusterImageModels({imageWithFaces(2, 1)}, delegate_);
  cancelled->cancel();
  cancelled->start();
  EXPECT_EQ(delegate_->finished.size(), 1u) << "only the first pass finished";
}

// A stored label beyond 32 bits would, narrowed, name another person (2^32 + 5 is 5): the image's faces are
// clustered again instead, and its record gets labels that fit.
TEST_F(KyFaceClusterOperationTest, StoredLabelOutsideThe32BitRangeIsClusteredAgain) {
  std::vector<std::int32_t> given;
  ScopedClusterFunction cluster([&](const auto&, std::vector<std::int32_t>& labels) {
    given = labels;
    for (auto& l : labels)
      if (l < 0) l = 7;
    return 0;
  });
  auto person5 = imageWithFaces(1, 1, {5});
  auto stray = imageWithFaces(2, 1, {(std::int64_t{1} << 32) + 5});
  auto op = run({person5, stray});
  EXPECT_EQ(given, (std::vector<std::int32_t>{5, -9})) << "the stray label reaches the run as a face to cluster";
  EXPECT_EQ(*faceInfo(stray)->faceIDs(), Labels{7});
  ASSERT_EQ(op->clusteredImageModels().size(), 2u) << "the stray face does not join person 5";
}

}  // namespace
