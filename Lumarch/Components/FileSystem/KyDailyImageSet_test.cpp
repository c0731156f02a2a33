#include "Lumarch/Components/FileSystem/KyDailyImageSet.h"

#include <gtest/gtest.h>

#include "Lumarch/Components/Database/KyDatabaseDAO.h"
#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/FileSystem/KyImageExifDataResolveService.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"
#include "Lumarch/Components/FileSystem/testsupport/KyImageSetTestSupport.h"
#include "platform/foundation/RunLoop.h"

namespace {

using kysettest::local;
using kysettest::names;
using kysettest::record;
using Strings = std::vector<std::string>;

constexpr double kBoundSeconds = 20;

class KyDailyImageSetTest : public kyfstest::KyFSTest {
 protected:
  // `count` records of 7 March 2024, r00 newest, a minute apart.
  static kysettest::Records day(int count) {
    kysettest::Records out;
    for (int i = 0; i < count; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "r%02d.jpg", i);
      out.push_back(record(name, local(2024, 3, 7, 20).addingTimeInterval(-60.0 * i)));
    }
    return out;
  }
  static void locate(const kysettest::Record& r, double latitude, double longitude) {
    r->setImageHeader(kysettest::gpsHeader(latitude, longitude));
  }
};

TEST_F(KyDailyImageSetTest, CoversAreSixSpreadRecordsOrNone) {
  struct Case {
    const char* name;
    int records;
    Strings covers;
  };
  const Case cases[] = {
      {"4 records", 4, {}},
      {"6 records", 6, {"r00.jpg", "r01.jpg", "r02.jpg", "r03.jpg", "r04.jpg", "r05.jpg"}},
      {"12 records", 12, {"r00.jpg", "r02.jpg", "r04.jpg", "r06.jpg", "r08.jpg", "r10.jpg"}},
  };
  for (const auto& c : cases) {
    auto set = std::make_shared<KyDailyImageSet>(day(c.records), local(2024, 3, 7, 0, 0));
    set->updateImageGeoInfo();
    EXPECT_EQ(names(set->coverImages()), c.covers) << c.name;
    set->updateImageGeoInfo();  // once chosen, kept
    EXPECT_EQ(names(set->coverImages()), c.covers) << c.name;
  }
}

TEST_F(KyDailyImageSetTest, BestPlaceGroupLeadsTheCoversOfASetWithACoverList) {
  auto records = day(10);
  // r02, r05 and r07 within a few hundred metres; r09 far away.
  locate(records[2], 30.10, 120.10);
  locate(records[5], 30.102, 120.10);
  locate(records[7], 30.10, 120.103);
  locate(records[9], 40.0, 116.0);
  for (const int i : {2, 5, 7, 9}) records[i]->setPlaceMark(std::make_shared<KyRecordPlacemark>("spot", "杭州"));
  auto set = std::make_shared<KyDailyImageSet>(records, 0, local(2024, 3, 7, 0, 0));
  set->updateImageGeoInfo();
  EXPECT_EQ(names(set->coverImages()), (Strings{"r02.jpg", "r05.jpg", "r07.jpg", "r00.jpg", "r01.jpg", "r03.jpg"}));
  EXPECT_EQ(set->city(), "杭州");
  // The positions no longer point back at their records.
  EXPECT_EQ(records[2]->imageLocation()->imageModel(), nullptr);
}

TEST_F(KyDailyImageSetTest, PlaceOfTheBestGroupIsGeocodedStoredAndAnnounced) {
  auto geocoder = std::make_shared<kysettest::HeldGeocoder>();
  geocoder->cities = {{30, "杭州"}, {40, "北京"}};
  kysettest::ScopedGeocoder installed(geocoder);
  kysettest::NotificationRecorder posted(KyNDailyPhotoSetLocationsUpdate);
  auto probe = installFakeProbe();

  auto records = day(4);
  locate(records[0], 40.0, 116.0);
  locate(records[1], 30.10, 120.10);
  locate(records[2], 30.101, 120.10);
  // r03's properties are not loaded yet: it goes to the EXIF resolver.
  records[3]->setImageHeader(platform::Value());
  platform::Value::Dictionary exif{{"DateTimeOriginal", platform::Value("2020:03:15 10:30:00")}};
  probe->properties[records[3]->fileNode()->fullPath()] =
      platform::Value(platform::Value::Dictionary{{"{Exif}", platform::Value(std::move(exif))}});

  auto set = std::make_shared<KyDailyImageSet>(records, local(2024, 3, 7, 0, 0));
  set->updateImageGeoInfo();
  ASSERT_EQ(geocoder->pendingCount(), 1u);  // only the best group's first record
  EXPECT_EQ(set->placemark(), nullptr);
  ASSERT_TRUE(geocoder->releaseOne());
  EXPECT_EQ(set->city(), "杭州");
  EXPECT_EQ(set->location(), "place 30");
  EXPECT_EQ(posted.objects(), (std::vector<const void*>{set.get()}));

  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  const auto stored = KyImageItemModel::storedRecordForKey(records[1]->fileNode()->iNodeIdentifier());
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(KyRecordPlacemark::localityOf(stored->placeMark()), "杭州");

  KyImageExifDataResolveService::defaultService().waitUntilIdleForTesting();
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  const auto summary = KyDAOFactory::DAOForClass(KyExifInfoModel::kClassName)
                           ->objectForKey(KyExifInfoModel::databaseKeyByINode(records[3]->iNodeNumber()))
                           .object<KyExifInfoModel>();
  ASSERT_NE(summary, nullptr);
  EXPECT_EQ(summary->resolvedState, KyExifInfoModel::kResolved);
  EXPECT_EQ(summary->shotDate, local(2020, 3, 15, 10, 30));
}

TEST_F(KyDailyImageSetTest, UnloadedRecordsAreLoadedInTheBackgroundToFindThePlace) {
  auto geocoder = std::make_shared<kysettest::HeldGeocoder>();
  geocoder->cities = {{30, "杭州"}};
  kysettest::ScopedGeocoder installed(geocoder);
  kysettest::NotificationRecorder posted(KyNDailyPhotoSetLocationsUpdate);
  auto probe = installFakeProbe();
  auto records = day(3);
  for (const auto& r : records) r->setImageHeader(platform::Value());
  probe->properties[records[1]->fileNode()->fullPath()] = kysettest::gpsHeader(30.1, 120.1);

  auto set = std::make_shared<KyDailyImageSet>(records, local(2024, 3, 7, 0, 0));
  set->updateImageGeoInfo();
  ASSERT_TRUE(kytest::waitFor([&] { return geocoder->pendingCount() == 1; }, kBoundSeconds));
  ASSERT_TRUE(geocoder->releaseOne());
  EXPECT_EQ(set->city(), "杭州");
  EXPECT_EQ(posted.count(), 1u);
  EXPECT_TRUE(records[1]->hasResolvedInfo());
}

TEST_F(KyDailyImageSetTest, PlaceFromOneRecordPrefersAKnownPlacemark) {
  auto records = day(3);
  locate(records[0], 30.1, 120.1);
  locate(records[2], 31.2, 121.5);
  records[2]->setPlaceMark(std::make_shared<KyRecordPlacemark>("bund", "上海"));
  auto set = std::make_shared<KyDailyImageSet>(records, local(2024, 3, 7, 0, 0));
  std::atomic<int> completions{0};
  set->updateImageSetLocation([&] { ++completions; });
  EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return completions.load() == 1; }, kBoundSeconds));
  EXPECT_EQ(set->city(), "上海");
}

TEST_F(KyDailyImageSetTest, DayNumbersAndTheFirstRecordBeforeADay) {
  EXPECT_EQ(KyDayNumberOfDate(local(2024, 3, 7, 23, 59)), 20240307);
  EXPECT_EQ(KyDayNumberOfDate(local(1999, 12, 31, 0, 0)), 19991231);
  const kysettest::Records records = {record("a.jpg", local(2024, 3, 9)), record("b.jpg", local(2024, 3, 7)),
                                      record("c.jpg", local(2024, 3, 6))};
  EXPECT_EQ(KyIndexOfFirstModelBeforeDay(records, local(2024, 3, 7, 0, 0)), 2);
  EXPECT_EQ(KyIndexOfFirstModelBeforeDay(records, local(2024, 3, 10, 0, 0)), 0);
  EXPECT_EQ(KyIndexOfFirstModelBeforeDay(records, local(2024, 3, 6, 0, 0)), -1);
}

}  // namespace
