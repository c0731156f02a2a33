#include "SharedFaceRecords/KyFaceRecords.h"

#include <gtest/gtest.h>

#include "SharedFaceRecords/KyFaceRecordConversions.h"
#include "SharedFaceRecords/testsupport/KyFaceRecordsTestSupport.h"
#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"

namespace {

using kyfacetest::roundTrip;
using kyfacetest::threeFaces;

using Labels = KyImageFaceInfo::Labels;

class KyFaceRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KyFaceRecordsRegisterClasses();
  }
};

TEST_F(KyFaceRecordsTest, ArchivesKeepSinglePrecisionAndDropShapes) {
  auto rect = KyFaceRectFaceRect(FaceRect{10, 20, 30, 40, 0.9f});
  EXPECT_DOUBLE_EQ(rect->confidence(), 0.899999976158142);
  auto point = roundTrip(std::make_shared<KyPoint>(0.1, 2), KyPoint::kClassName);
  EXPECT_EQ(point->x(), static_cast<double>(0.1f));  // 0.100000001490116...

  auto info = threeFaces({5, 7});
  Ux_FaceShape shape;
  shape[Ux_Pupil] = {cv::Point2f(1.5f, 2.5f), cv::Point2f(3, 4)};
  shape[Ux_Nose] = {cv::Point2f(5, 6)};
  info->setFaceShapes({KyFaceShapeWithUxFaceShape(shape), KyFaceShapeWithUxFaceShape(shape)});
  info->setFaceInfo(1);
  info->setModified(false);
  auto back = roundTrip(info, KyImageFaceInfo::kClassName);
  EXPECT_EQ(back->faceRects().size(), 2u);
  EXPECT_EQ(back->faceFeatures().size(), 2u);
  EXPECT_EQ(back->faceInfo(), 1u);
  EXPECT_EQ(*back->faceIDs(), (Labels{5, 7}));
  EXPECT_TRUE(back->faceShapes().empty()) << "shapes are written, never read back";
  EXPECT_TRUE(back->modified());

  EXPECT_EQ(Ux_FaceShapeFromKyFaceShape(*KyFaceShapeWithUxFaceShape(shape)), shape);
}

TEST_F(KyFaceRecordsTest, LabelEditsKeepEveryListAligned) {
  auto info = threeFaces({5, 7, 5, 5});
  info->idsDuplicateRemoval();
  EXPECT_EQ(*info->faceIDs(), (Labels{5, 7}));
  ASSERT_EQ(info->faceRects().size(), 2u);
  EXPECT_EQ(info->faceRects()[1]->x(), 1);

  auto two = threeFaces({5, 7});
  two->setModified(false);
  two->removeFaceLabels({9});
  EXPECT_FALSE(two->modified()) << "an absent label changes nothing";
  two->removeFaceLabels({7});
  EXPECT_EQ(*two->faceIDs(), Labels{5});
  EXPECT_EQ(two->faceFeatures().size(), 1u);
  EXPECT_TRUE(two->modified());

  EXPECT_EQ(two->indexWithLabel(42), KyImageFaceInfo::kNotFound);
  EXPECT_TRUE(two->containerFaceLabels({1, 5}));

  auto same = threeFaces({1, 2});
  same->setModified(false);
  same->setFaceIDs(std::make_shared<Labels>(Labels{1, 2}));
  EXPECT_FALSE(same->modified()) << "the same labels leave the mark as it was";

  auto copy = same->copy();
  copy->updateInvalidIds(0);
  EXPECT_EQ((*same->faceIDs())[0], -100) << "a copy shares its source's label list";
}

}  // namespace
