#include "Lumarch/Components/FileSystem/KyMonthlyImageSet.h"

#include <gtest/gtest.h>

#include <map>

#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyImageSetFactory.h"

#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"
#include "Lumarch/Components/FileSystem/testsupport/KyImageSetTestSupport.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/RunLoop.h"

namespace {

using kysettest::local;
using kysettest::names;
using kysettest::record;
using Strings = std::vector<std::string>;

constexpr double kBoundSeconds = 20;

class KyMonthlyImageSetTest : public kyfstest::KyFSTest {
 protected:
  // `perDay` records on each of the days `firstDay`, `firstDay` - 1, ... of March 2024, named dDD_NN, taken a
  // minute apart from 20:00 downwards, so the set's newest-first order is their order here.
  static kysettest::Records month(const std::vector<int>& perDay, int firstDay = 31) {
    kysettest::Records out;
    for (std::size_t d = 0; d < perDay.size(); ++d) {
      const int day = firstDay - static_cast<int>(d);
      for (int i = 0; i < perDay[d]; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "d%02d_%03d.jpg", day, i);
        out.push_back(record(name, local(2024, 3, day, 20).addingTimeInterval(-60.0 * i)));
      }
    }
    return out;
  }
  static bool isPlaceholder(const kysettest::Record& r) { return r->nodeType() == KyImageItemModel::kNodeTypePlaceholder; }
  static std::size_t countFromDay(const kysettest::Records& records, int day) {
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "d%02d_", day);
    return static_cast<std::size_t>(std::count_if(records.begin(), records.end(), [&](const kysettest::Record& r) {
      return r->fileName().rfind(prefix, 0) == 0;
    }));
  }
};

TEST_F(KyMonthlyImageSetTest, CoversSpreadOverDaysWithAMorePlaceholder) {
  struct Case {
    const char* name;
    std::vector<int> perDay;
    std::size_t covers;  // without the placeholder
    bool placeholder;
  };
  const Case cases[] = {
      {"30 records, one a day", std::vector<int>(30, 1), 30, false},
      {"31 records, one a day", std::vector<int>(31, 1), 29, true},
      {"100 records on one day", {100}, 29, true},
      {"40 records on two days", {20, 20}, 29, true},
      {"3 records", {2, 1}, 3, false},
  };
  for (const auto& c : cases) {
    const auto records = month(c.perDay);
    auto set = std::make_shared<KyMonthlyImageSet>(records, local(2024, 3, 1, 0, 0));
    const auto covers = set->coverImages();
    ASSERT_EQ(covers.size(), c.covers + (c.placeholder ? 1 : 0)) << c.name;
    EXPECT_EQ(isPlaceholder(covers.back()), c.placeholder) << c.name;
    EXPECT_EQ(set->modelImages().size(), covers.size()) << c.name;
    EXPECT_EQ(set->modelImagesCount(), covers.size()) << c.name;
    EXPECT_EQ(set->expandable(), records.size() > 30) << c.name;

    // Expanded: every record, then the placeholder.
    set->setShowAll(true);
    const auto all = set->modelImages();
    ASSERT_EQ(all.size(), records.size() + 1) << c.name;
    EXPECT_TRUE(isPlaceholder(all.back())) << c.name;
    EXPECT_EQ(set->modelImagesCount(), records.size() + 1) << c.name;
  }
}

TEST_F(KyMonthlyImageSetTest, CoverChoiceTakesOneRecordPerDayPerRound) {
  // 31 days of one record: the 29 newest days.
  auto spread = std::make_shared<KyMonthlyImageSet>(month(std::vector<int>(31, 1)), local(2024, 3, 1, 0, 0));
  auto covers = spread->coverImages();
  covers.pop_back();
  EXPECT_EQ(covers.front()->fileName(), "d31_000.jpg");
  EXPECT_EQ(covers.back()->fileName(), "d03_000.jpg");

  // One day of 100: its first 29, newest first.
  auto oneDay = std::make_shared<KyMonthlyImageSet>(month({100}), local(2024, 3, 1, 0, 0));
  covers = oneDay->coverImages();
  covers.pop_back();
  const auto all = oneDay->images();
  EXPECT_EQ(names(covers), names(kysettest::Records(all.begin(), all.begin() + 29)));

  // Two days of 20: alternate rounds give the newer day 15 and the older 14.
  auto twoDays = std::make_shared<KyMonthlyImageSet>(month({20, 20}), local(2024, 3, 1, 0, 0));
  covers = twoDays->coverImages();
  covers.pop_back();
  EXPECT_EQ(countFromDay(covers, 31), 15u);
  EXPECT_EQ(countFromDay(covers, 30), 14u);
  EXPECT_EQ(covers.front()->fileName(), "d31_000.jpg");
}

// A month the factory sorted finds its days' runs by search instead of reading every record's date: the covers are
// those of the walk over every record, for runs shorter and longer than the 31 that take part, equal dates, the
// first and last second of a day and undated records; once a date changed after the sort (the list may be out of
// order), the covers come from the walk again.
TEST_F(KyMonthlyImageSetTest, CoversFoundBySearchEqualThoseOfTheWalk) {
  // Per day of March 2024, newest first: how many records at 23:59:59, at 12:00 and at 00:00:00.
  struct Day {
    int day, lastSecond, noon, midnight;
  };
  struct Case {
    const char* what;
    std::vector<Day> days;
    int undated;
  };
  const Case cases[] = {
      {"one long day", {{20, 1, 200, 1}}, 0},
      {"equal dates only", {{20, 0, 120, 0}}, 0},
      {"runs around the 31 that take part", {{31, 10, 20, 1}, {30, 0, 31, 0}, {29, 0, 30, 1}, {28, 16, 16, 0}}, 0},
      {"short days between long ones", {{25, 1, 0, 0}, {24, 40, 0, 40}, {23, 0, 1, 0}, {22, 0, 0, 1}, {21, 2, 50, 2}}, 0},
      {"undated after the dated", {{15, 3, 40, 3}}, 45},
      {"undated only", {}, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kysettest::Records records;
    int n = 0;
    auto add = [&](std::optional<platform::Date> date) {
      char name[32];
      std::snprintf(name, sizeof name, "r%04d.jpg", n++);
      records.push_back(record(name, date));
    };
    for (const Day& d : c.days) {
      for (int i = 0; i < d.lastSecond; ++i) add(local(2024, 3, d.day, 23, 59, 59));
      for (int i = 0; i < d.noon; ++i) add(local(2024, 3, d.day, 12));
      for (int i = 0; i < d.midnight; ++i) add(local(2024, 3, d.day, 0, 0, 0));
    }
    for (int i = 0; i < c.undated; ++i) add(std::nullopt);
    const auto month = c.days.empty() ? std::optional<platform::Date>() : local(2024, 3, 1, 0, 0);
    const auto sorted = KyImageSet::NewestFirstOrder{KyImageSetFactory::calendarKeyRevision()};
    auto searched = std::make_shared<KyMonthlyImageSet>(records, sorted, month);
    auto walked = std::make_shared<KyMonthlyImageSet>(records, KyImageSet::NewestFirstOrder{}, month);
    EXPECT_EQ(searched->coverImages().size(), 30u);
    EXPECT_EQ(names(searched->coverImages()), names(walked->coverImages()));

    // A record in the middle moved to an older day after the sort: the list is out of order now.
    if (c.days.empty()) continue;
    auto again = std::make_shared<KyMonthlyImageSet>(
        records, KyImageSet::NewestFirstOrder{KyImageSetFactory::calendarKeyRevision()}, month);
    records[records.size() / 2]->setCreatedDateTime(local(2024, 3, 2, 12));
    auto walkedAgain = std::make_shared<KyMonthlyImageSet>(records, KyImageSet::NewestFirstOrder{}, month);
    EXPECT_EQ(names(again->coverImages()), names(walkedAgain->coverImages()));
  }
}

TEST_F(KyMonthlyImageSetTest, RemovalRechoosesTheCovers) {
  const auto records = month(std::vector<int>(31, 1));
  auto set = std::make_shared<KyMonthlyImageSet>(records, local(2024, 3, 1, 0, 0));
  ASSERT_EQ(set->coverImages().size(), 30u);
  set->removeImageModelsInArray({records[0]});
  const auto covers = set->coverImages();
  EXPECT_EQ(covers.size(), 30u);  // 30 records left: all of them, no placeholder
  EXPECT_FALSE(isPlaceholder(covers.back()));
  EXPECT_EQ(std::count_if(covers.begin(), covers.end(), [&](const auto& r) { return r == records[0]; }), 0);
}

// A file's record made again from a fresher node takes the old record's place among the records and the covers.
TEST_F(KyMonthlyImageSetTest, AReplacedRecordTakesItsPlaceAmongRecordsAndCovers) {
  const auto records = month(std::vector<int>(31, 1));
  auto root = std::make_shared<KyImageSet>(KyImageSet::Sets{std::make_shared<KyMonthlyImageSet>(records, local(2024, 3, 1, 0, 0))});
  const auto set = root->childrenImageSets().front();
  const auto covers = set->modelImages();
  ASSERT_EQ(covers.front(), records[0]);
  const auto fresh = record("d31_000.jpg", local(2024, 3, 31, 20), 5000);
  EXPECT_EQ(root->replaceImageModels({{records[0].get(), fresh}}), 2u);  // once a record, once a cover
  auto expected = records;
  expected[0] = fresh;
  EXPECT_EQ(set->images(), expected);
  auto expectedCovers = set->modelImages();
  EXPECT_EQ(expectedCovers.front(), fresh);
  EXPECT_EQ(expectedCovers.size(), covers.size());
  EXPECT_EQ(root->replaceImageModels({}), 0u);
}

TEST_F(KyMonthlyImageSetTest, PlacesArePublishedOnceAfterTheLastGeocodingAnswer) {
  auto geocoder = std::make_shared<kysettest::HeldGeocoder>();
  geocoder->cities = {{31, "上海"}, {39, "北京"}};
  kysettest::ScopedGeocoder installed(geocoder);
  kysettest::NotificationRecorder posted(KyNMonthlyPhotoSetLocationsUpdate);

  // Three places far apart; the first group's first record already knows its place.
  auto known = kysettest::locatedRecord("known.jpg", local(2024, 3, 20), 22.5, 114.1);
  known->setPlaceMark(std::make_shared<KyRecordPlacemark>("home", "深圳"));
  const kysettest::Records records = {known, kysettest::locatedRecord("near.jpg", local(2024, 3, 19), 22.51, 114.1),
                                      kysettest::locatedRecord("sh.jpg", local(2024, 3, 18), 31.2, 121.5),
                                      kysettest::locatedRecord("bj.jpg", local(2024, 3, 17), 39.9, 116.4),
                                      record("nowhere.jpg", local(2024, 3, 16))};
  auto set = std::make_shared<KyMonthlyImageSet>(records, local(2024, 3, 1, 0, 0));
  set->updateImageGeoInfo();
  set->updateImageGeoInfo();  // once per set
  ASSERT_TRUE(kytest::waitFor([&] { return geocoder->pendingCount() == 2; }, kBoundSeconds));

  ASSERT_TRUE(geocoder->releaseOne());
  EXPECT_EQ(posted.count(), 0u);
  EXPECT_EQ(set->locations(), std::nullopt);
  ASSERT_TRUE(geocoder->releaseOne());
  EXPECT_EQ(posted.count(), 1u);
  EXPECT_EQ(posted.objects(), (std::vector<const void*>{set.get()}));
  EXPECT_EQ(set->locations(), "深圳 · 上海 · 北京");
  EXPECT_EQ(set->placemarkArray().size(), 3u);
  EXPECT_EQ(geocoder->pendingCount(), 0u);
}

// Records made afresh take their positions from their stored copies, which the search reads several hundred at a
// time: each record gets its own copy's position, in every batch, and no file is read.
TEST_F(KyMonthlyImageSetTest, FreshRecordsTakeTheirStoredPositionsAcrossBatches) {
  auto geocoder = std::make_shared<kysettest::HeldGeocoder>();
  geocoder->cities = {{31, "上海"}, {39, "北京"}};
  kysettest::ScopedGeocoder installed(geocoder);
  auto& db = KyDatabaseManager::sharedDB();
  const std::map<std::size_t, std::pair<double, double>> located = {{5, {31.2, 121.5}}, {270, {39.9, 116.4}}};
  kysettest::Records fresh;
  for (std::size_t i = 0; i < 300; ++i) {
    const auto node = kysettest::imageNode("f" + std::to_string(i) + ".jpg", local(2024, 3, 10));
    auto stored = std::make_shared<KyImageItemModel>(node);
    const auto it = located.find(i);
    stored->setImageHeader(it != located.end() ? kysettest::gpsHeader(it->second.first, it->second.second)
                                               : platform::Value(platform::Value::Dictionary{}));
    db.syncSetObject(stored, node->iNodeIdentifier());
    fresh.push_back(std::make_shared<KyImageItemModel>(node));
  }
  auto set = std::make_shared<KyMonthlyImageSet>(fresh, local(2024, 3, 1, 0, 0));
  set->updateImageGeoInfo();
  ASSERT_TRUE(kytest::waitFor([&] { return geocoder->pendingCount() == 2; }, kBoundSeconds));
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    const auto position = fresh[i]->imageLocation();
    const auto it = located.find(i);
    ASSERT_EQ(position != nullptr, it != located.end()) << i;
    if (position) EXPECT_NEAR(position->latitude(), it->second.first, 1e-4) << i;
    EXPECT_TRUE(fresh[i]->hasResolvedInfo()) << i;
  }
  ASSERT_TRUE(geocoder->releaseOne());
  ASSERT_TRUE(geocoder->releaseOne());
  EXPECT_EQ(set->placemarkArray().size(), 2u);
}

TEST_F(KyMonthlyImageSetTest, PlaceTextJoinsDistinctCities) {
  struct Case {
    const char* name;
    std::vector<std::optional<std::string>> cities;  // of places 10° of latitude apart
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"repeated city", {"A", "B", "A"}, "A · B"},
      {"a place without a city", {"A", std::nullopt}, "A"},
      {"no city at all", {std::nullopt}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto geocoder = std::make_shared<kysettest::HeldGeocoder>();
    kysettest::Records records;
    for (std::size_t i = 0; i < c.cities.size(); ++i) {
      const int latitude = 1 + 10 * static_cast<int>(i);
      geocoder->cities[latitude] = c.cities[i];
      records.push_back(kysettest::locatedRecord("p" + std::to_string(i) + ".jpg",
                                                 local(2024, 3, 20 - static_cast<int>(i)), latitude + 0.5, 100.5));
    }
    kysettest::ScopedGeocoder installed(geocoder);
    kysettest::NotificationRecorder posted(KyNMonthlyPhotoSetLocationsUpdate);
    auto set = std::make_shared<KyMonthlyImageSet>(records, local(2024, 3, 1, 0, 0));
    set->updateImageGeoInfo();
    ASSERT_TRUE(kytest::waitFor([&] { return geocoder->pendingCount() == records.size(); }, kBoundSeconds)) << c.name;
    while (geocoder->releaseOne()) {
    }
    EXPECT_EQ(posted.count(), 1u) << c.name;
    EXPECT_EQ(set->locations(), c.text) << c.name;
  }
}

TEST_F(KyMonthlyImageSetTest, NotificationIsDeliveredOnTheMainThread) {
  kysettest::NotificationRecorder posted(KyNMonthlyPhotoSetLocationsUpdate);
  std::atomic<bool> onMain{false};
  const auto token = platform::NotificationCenter::defaultCenter().addObserver(
      KyNMonthlyPhotoSetLocationsUpdate, nullptr, [&](const platform::Notification&) { onMain = platform::isMainThread(); });
  auto known = kysettest::locatedRecord("known.jpg", local(2024, 3, 20), 22.5, 114.1);
  known->setPlaceMark(std::make_shared<KyRecordPlacemark>("home", "深圳"));
  auto set = std::make_shared<KyMonthlyImageSet>(kysettest::Records{known}, local(2024, 3, 1, 0, 0));
  set->updateImageGeoInfo();  // the place is known: published from the background without geocoding
  EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return posted.count() == 1; }, kBoundSeconds));
  EXPECT_TRUE(onMain.load());
  EXPECT_EQ(set->locations(), "深圳");
  platform::NotificationCenter::defaultCenter().removeObserver(token);
}

}  // namespace
