#include "Lumarch/Components/Story/OvraStoryDataPOI.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Lumarch/Common/NSPathEx.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/system/testsupport/TempHome.h"

namespace {

class OvraStoryDataPOITest : public ::testing::Test {
 protected:
  void SetUp() override {
    NSPathEx::resetCachesForTesting();
    NSPathEx::destroyFoldersPathFactory();
    folder_ = *NSPathEx::filePathInFolder(NSPathEx::kStoryDataFolderId);
  }
  void TearDown() override {
    NSPathEx::destroyFoldersPathFactory();
    NSPathEx::resetCachesForTesting();
  }
  platform::testing::TempHome home_;
  std::filesystem::path folder_;
};

TEST_F(OvraStoryDataPOITest, KeysPutTheLongitudeFirst) {
  const OvraCoordinate p{39.90923, 116.397428};
  EXPECT_EQ(OvraStoryDataPOI::keyOf(p), "116.3974,39.9092");
  EXPECT_EQ(OvraStoryDataKyLocation::keyOf(p), "116.397428,39.909230");
}

TEST_F(OvraStoryDataPOITest, BatchesAreAnsweredAtOnceWithEmptyNamesSavedAndPosted) {
  int posted = 0;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      OvraStoryDataPOIChanged, nullptr, [&](const platform::Notification&) { ++posted; });
  OvraStoryDataPOI cache;
  const OvraCoordinate a{10, 20}, b{11, 21};
  EXPECT_FALSE(cache.kyPOI(a, true));
  EXPECT_TRUE(cache.isFinished());  // only-cache reads never queue
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(cache.kyPOI(a, false));
  EXPECT_FALSE(cache.kyPOI(b, false));
  EXPECT_EQ(cache.pendingCount(), 2u);  // queued once however often read
  EXPECT_FALSE(cache.kyPOI(std::nullopt, false));

  cache.tryRequestPart(3);
  EXPECT_EQ(cache.pendingCount(), 2u);
  EXPECT_EQ(posted, 0);
  cache.tryRequestPart(2);
  EXPECT_TRUE(cache.isFinished());
  EXPECT_EQ(posted, 1);
  EXPECT_EQ(cache.kyPOI(a, false), std::optional<std::string>(""));
  EXPECT_EQ(cache.pendingCount(), 0u);

  // The map was written and a new cache reads it back.
  OvraStoryDataPOI again;
  EXPECT_EQ(again.POIMap().size(), 2u);
  again.clear();
  EXPECT_FALSE(std::filesystem::exists(folder_ / "POIMap.plist"));
  platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(OvraStoryDataPOITest, LocationBatchesAnswerWithoutNamesAndDamagedFilesGiveEmptyCaches) {
  {
    std::ofstream(folder_ / "locationMap.plist") << "not a property list";
  }
  OvraStoryDataKyLocation cache;
  EXPECT_TRUE(cache.locationMap().empty());
  EXPECT_FALSE(cache.kyLoaction(OvraCoordinate{1, 2}, false));
  EXPECT_FALSE(cache.isFinished());
  EXPECT_EQ(cache.preRequestLocationsCount(), 1u);
  cache.tryRequestPart(0);
  EXPECT_TRUE(cache.isFinished());
  EXPECT_EQ(cache.kyLoaction(OvraCoordinate{1, 2}, true), std::optional<std::string>(""));
}

TEST(OvraStoryDataKyLocationTest, SystemNamesAreCutAtTheFirstSeparatorAndTrimmed) {
  EXPECT_EQ(OvraStoryDataKyLocation::sysLoaction(std::string("朝阳区，北京")), "朝阳区");
  EXPECT_EQ(OvraStoryDataKyLocation::sysLoaction(std::string("  A & B  ")), "A");
  EXPECT_EQ(OvraStoryDataKyLocation::sysLoaction(std::string("海淀区及周边")), "海淀区");
  EXPECT_EQ(OvraStoryDataKyLocation::sysLoaction(std::string(" Paris ")), "Paris");
  EXPECT_FALSE(OvraStoryDataKyLocation::sysLoaction(std::nullopt));
}

}  // namespace
