#include "Lumarch/Components/MemoryAlbum/KyAlbumPeriodCluster.h"

#include <gtest/gtest.h>

#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"
#include "Lumarch/Components/MemoryAlbum/testsupport/KyAlbumTestSupport.h"

namespace {
using namespace kyalbumtest;
using platform::Value;

const char* const kZones[] = {"Asia/Shanghai", "America/New_York"};

class KyAlbumPeriodClusterTest : public kyfstest::KyFSTest {
 protected:
  void SetUp() override {
    KyFSTest::SetUp();
    KyModifiedLittleThingCache::sharedCache().reloadForTesting();
    installFestivals({{{1, 1}, "元旦"}, {{10, 1}, "国庆节"}});
  }
  void TearDown() override {
    KyPickedLittleThing::setSpecialDayName(nullptr);
    KyFSTest::TearDown();
  }
  std::shared_ptr<KyAlbumPeriodCluster> open(const std::string& city, platform::Date day, int count = 10,
                                             std::uint32_t pick = 0) {
    return KyAlbumPeriodCluster::createByCluster(*cluster(city, next_, count, day), day,
                                                 std::make_shared<KyAlbumConfig>(), calendar_,
                                                 [pick] { return pick; });
  }
  std::shared_ptr<KyLocationCluster> at(const std::string& city, platform::Date day, int count = 3) {
    auto c = cluster(city, next_, count, day);
    next_ += count;
    return c;
  }
  static platform::Date plus(platform::Date d, double seconds) {
    return platform::Date::fromTimeIntervalSince1970(d.timeIntervalSince1970() + seconds);
  }

  std::shared_ptr<const platform::Calendar> calendar_;
  std::uint64_t next_ = 1000;
};

TEST_F(KyAlbumPeriodClusterTest, JoiningFollowsWholeDaysFromTheEnd) {
  for (const char* zone : kZones) {
    SCOPED_TRACE(zone);
    ScopedTimeZone tz(zone);
    calendar_ = std::make_shared<platform::Calendar>(zone);
    const auto start = kyalbumtest::at(*calendar_, 2026, 3, 1, 10);
    struct Row {
      const char* what;
      double after;  // seconds after the period's end
      std::string place;
      int answer;
    } rows[] = {
        {"15 days", 15 * 86400.0, "北京", KyAlbumPeriodCluster::kJoined},
        {"15 days 23 hours", 15 * 86400.0 + 23 * 3600, "北京", KyAlbumPeriodCluster::kJoined},
        {"16 days", 16 * 86400.0, "北京", KyAlbumPeriodCluster::kBeyondReach},
        {"a day before the end", -86400.0, "北京", KyAlbumPeriodCluster::kBeyondReach},
        {"another place", 86400.0, "上海", KyAlbumPeriodCluster::kOtherPlace},
    };
    for (const auto& r : rows) {
      SCOPED_TRACE(r.what);
      auto period = open("北京", start, 4);
      const auto day = plus(start, r.after);
      EXPECT_EQ(period->tryToCombine(*at(r.place, day), day), r.answer);
      const bool joined = r.answer == KyAlbumPeriodCluster::kJoined;
      EXPECT_EQ(period->countOfTheCluster(), joined ? 7u : 4u);
      EXPECT_EQ(period->endDate(), joined ? day : start);
    }
    // Length in days: a single day, and the first to the third of a month.
    auto one = open("北京", start);
    EXPECT_EQ(one->periodOfTheCluster(), 1u);
    const auto third = kyalbumtest::at(*calendar_, 2026, 3, 3, 18);
    ASSERT_EQ(one->tryToCombine(*at("北京", third), third), KyAlbumPeriodCluster::kJoined);
    EXPECT_EQ(one->periodOfTheCluster(), 3u);
  }
}

TEST_F(KyAlbumPeriodClusterTest, TitlesAndSubtitles) {
  for (const char* zone : kZones) {
    SCOPED_TRACE(zone);
    ScopedTimeZone tz(zone);
    calendar_ = std::make_shared<platform::Calendar>(zone);
    struct Row {
      const char* what;
      platform::Date start, end;
      bool permanent;
      std::uint32_t pick;
      std::string title, subTitle;
    } rows[] = {
        // A one-day period looks from the day before to three days after: 30 December, then 1 January.
        {"31 December at home", kyalbumtest::at(*calendar_, 2026, 12, 31, 9), kyalbumtest::at(*calendar_, 2026, 12, 31, 9),
         true, 0, "2027年元旦", "北京"},
        {"no festival at home", kyalbumtest::at(*calendar_, 2026, 5, 12, 9), kyalbumtest::at(*calendar_, 2026, 5, 12, 9),
         true, 0, "2026年5月12日", "北京"},
        // Evening starts stay on their own calendar day: the day after the end is not looked at.
        {"evening start at home", kyalbumtest::at(*calendar_, 2026, 9, 29, 17), kyalbumtest::at(*calendar_, 2026, 9, 30, 17),
         true, 0, "2026年9月29日", "北京"},
        {"the festival inside a period", kyalbumtest::at(*calendar_, 2026, 9, 29, 8), kyalbumtest::at(*calendar_, 2026, 10, 2, 8),
         true, 0, "2026年国庆节", "北京"},
        {"two days away", kyalbumtest::at(*calendar_, 2026, 5, 12, 9), kyalbumtest::at(*calendar_, 2026, 5, 13, 20), false,
         5, "在北京的旅行", "2026年5月12日-2026年5月13日"},
        {"one day away", kyalbumtest::at(*calendar_, 2026, 5, 12, 9), kyalbumtest::at(*calendar_, 2026, 5, 12, 23), false,
         9 + 8, "镜头里的北京", "2026年5月12日"},
    };
    for (const auto& r : rows) {
      SCOPED_TRACE(r.what);
      auto period = open("北京", r.start, 10, r.pick);
      period->setEndDate(r.end);
      period->setPermanentLocation(r.permanent);
      EXPECT_EQ(period->suggestTitle(), r.title);
      EXPECT_EQ(period->suggestSubTitle(), r.subTitle);
    }
    // The identifier is the start's own local day.
    auto evening = open("北京", kyalbumtest::at(*calendar_, 2026, 9, 29, 17));
    EXPECT_EQ(evening->albumIdentifier(), "20260929_北京");
  }
}

TEST_F(KyAlbumPeriodClusterTest, StoredTitlesWinAndHiddenAlbumsStayAway) {
  ScopedTimeZone tz("Asia/Shanghai");
  calendar_ = std::make_shared<platform::Calendar>("Asia/Shanghai");
  const auto day = kyalbumtest::at(*calendar_, 2026, 5, 12, 9);
  auto& store = KyModifiedLittleThingCache::sharedCache();

  auto first = open("杭州", day, 10, 1);
  auto album = first->createLittleThing();
  ASSERT_TRUE(album);
  EXPECT_EQ(album->uuid(), "20260512_杭州");
  EXPECT_EQ(album->title(), "杭州印象");
  EXPECT_EQ(album->place(), "杭州");
  EXPECT_EQ(album->imageModels().size(), 10u);
  EXPECT_EQ(album->type(), KyPickedLittleThing::kTypePlace);
  store.saveLittleThing(*album, album->type());

  // A later run picks another pattern, but the stored title stays.
  auto again = open("杭州", day, 10, 2)->createLittleThing();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->title(), "杭州印象");

  // Deleted by the user (twice): never made again.
  store.deleteLittleThingID(album->uuid(), KyPickedLittleThing::kTypePlace);
  store.deleteLittleThingID(album->uuid(), KyPickedLittleThing::kTypePlace);
  EXPECT_FALSE(open("杭州", day)->createLittleThing());
  const auto ids = *store.getLittleThingIDArray(KyPickedLittleThing::kTypePlace);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), album->uuid()), 1);
  EXPECT_EQ(ids.back(), album->uuid());
}

}  // namespace
