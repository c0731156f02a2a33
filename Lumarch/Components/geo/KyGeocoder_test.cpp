/*
 * Tests how positions get their names: the offline geocoder, the web client and its settings, the
 * position found by IP, the placemark cache and the operation that names clusters. Most cases ask
 * through KyGeocoder and wait for the answer, with the reply coming from small offline data,
 * canned text or a loopback HTTPS server. The cache is checked against a plain search through its
 * whole list, and the naming operation with geocoders whose answers the test controls. Overrides
 * and settings are process-wide, so the tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <tuple>

#include "Lumarch/Common/KyServiceSettings.h"
#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/Components/FileSystem/KyLocation.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"
#include "Lumarch/Components/geo/KyGeocoder.h"
#include "Lumarch/Components/geo/KyIPLocateService.h"
#include "Lumarch/Components/geo/KyLocationCluster.h"
#include "Lumarch/Components/geo/KyOfflineGeocoder.h"
#include "Lumarch/Components/geo/KyPlacemark.h"
#include "Lumarch/Components/geo/KyReverseGeoOperation.h"
#include "Lumarch/Components/geo/testsupport/KyGeoHTTPSFake.h"
#include "Lumarch/Components/geo/testsupport/KyGeoTestSupport.h"
#include "platform/foundation/DispatchSemaphore.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpsGet.h"

namespace {

struct Answer {
  std::shared_ptr<KyPlacemark> placemark;
  std::optional<platform::Error> error;
};

// Makes the asynchronous call synchronous: the answer is stored before the semaphore is signalled,
// so it is complete once the wait returns. The temporary KyGeocoder may go at the end of its
// statement, since the queued operation holds only the position and the completion.
Answer ask(double lat, double lon) {
  platform::DispatchSemaphore done(0);
  Answer a;
  KyGeocoder().reverseGeocodeLocation(std::make_shared<KyLocation>(lat, lon), [&](auto p, auto e) {
    a = {std::move(p), std::move(e)};
    done.signal();
  });
  EXPECT_TRUE(done.wait(30));
  return a;
}

class KyGeocoderTest : public kyfstest::KyFSTest {
 protected:
  void SetUp() override {
    KyFSTest::SetUp();
    kygeotest::writeOfflineData(dataDir_.path());
    KyOfflineGeocoder::setSharedForTesting(KyOfflineGeocoder::load(dataDir_.path()));
  }
  void TearDown() override {
    // The overrides outlast the fixture unless reset, and the transport from useService refers to
    // this object.
    KyGeocoder::setFetchForTesting(nullptr);
    KyGeocoder::setSettingsForTesting(nullptr);
    KyOfflineGeocoder::setSharedForTesting(nullptr);
    KyFSTest::TearDown();
  }
  void useService(std::map<std::string, std::string> replies) {
    KyGeocoder::setSettingsForTesting([] { return KyMapServiceSettings{"https://maps.test/", "AAAAA-BBBBB-CCCCC-DDDDD-EEEEE-FFFFF"}; });
    KyGeocoder::setFetchForTesting([replies, this](const std::string& url, platform::Error* error) -> std::optional<std::string> {
      ++requests_;
      lastURL_ = url;
      // Replies are tried in the order of their keys and the first one found in the URL wins. The
      // keys need the six decimals the URL prints, as in "location=1.000000". A URL that matches
      // none gets a transport error with code 4.
      for (const auto& [needle, body] : replies)
        if (url.find(needle) != std::string::npos) return body;
      if (error) *error = platform::Error("HttpsGet", 4, "Couldn't connect to server");
      return std::nullopt;
    });
  }
  kytest::TempDir dataDir_;
  std::atomic<int> requests_{0};
  // Written on a worker thread without a lock; reading it is in order because ask() returns after
  // the request has ended.
  std::string lastURL_;
};

}  // namespace

TEST_F(KyGeocoderTest, OfflineNamesTheBiggestNearbyCityInChineseInTheServiceShape) {
  // As many cities as rows: none of the sample rows was skipped while loading.
  ASSERT_EQ(KyOfflineGeocoder::shared().cityCount(), kygeotest::worldRows().size());
  struct Case {
    double lat, lon;
    const char* city;
    const char* province;  // "" for none
    const char* district;  // "" for none
    const char* nation;
    const char* code;
    const char* address;
  } cases[] = {
      // Tongzhou is nearer, Beijing bigger and within 20 km: Beijing, without Tongzhou's district.
      {39.95, 116.55, "北京市", "北京市", "", "中国", "156", "北京市"},
      {31.3, 121.5, "上海市", "上海市", "", "中国", "156", "上海市"},
      {30.25, 120.17, "杭州市", "浙江省", "", "中国", "156", "浙江省杭州市"},
      {30.10, 120.30, "杭州市", "浙江省", "萧山区", "中国", "156", "浙江省杭州市萧山区"},  // beyond 20 km of Hangzhou
      {40.8, 111.7, "呼和浩特市", "内蒙古自治区", "", "中国", "156", "内蒙古自治区呼和浩特市"},  // two tables' parts
      {48.85, 2.35, "巴黎", "", "", "法国", "250", "法国巴黎"},
      {48.75, 2.0, "Versailles", "", "", "法国", "250", "法国 Versailles"},  // no Chinese name: the English one
      {35.6, 139.7, "东京", "", "", "日本", "392", "日本东京"},                 // an array of country names: the first
      {40.75, -73.98, "纽约", "", "", "美国", "840", "美国纽约"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.city);
    const auto a = ask(c.lat, c.lon);
    ASSERT_TRUE(a.placemark) << (a.error ? a.error->description() : "");
    const auto& p = *a.placemark;
    const bool china = std::string(c.code) == "156";
    EXPECT_EQ(p.city, c.city);
    EXPECT_EQ(p.province.value_or(""), c.province);
    EXPECT_EQ(p.district.value_or(""), c.district);
    EXPECT_EQ(p.nation, c.nation);
    EXPECT_EQ(p.countryCode, c.code);
    EXPECT_EQ(p.address, c.address);
    // Outside China the locality names the place; no administrative level is filled there.
    EXPECT_EQ(p.locality, china ? std::nullopt : std::optional<std::string>(c.city));
    EXPECT_FALSE(p.ad_level_1);
    ASSERT_TRUE(p.location);
    // The placemark keeps the position asked for, not the centre of the city it was named after.
    EXPECT_DOUBLE_EQ(p.location->latitude(), c.lat);
  }
  // In the middle of the ocean no city is near: an error, no placemark.
  const auto sea = ask(0, -140);
  EXPECT_FALSE(sea.placemark);
  ASSERT_TRUE(sea.error);
  EXPECT_EQ(sea.error->domain, kKyReverseGeoErrorDomain);
}

TEST_F(KyGeocoderTest, OfflineKeepsEnglishNamesWithoutTheNameTablesAndSkipsBadRows) {
  kytest::TempDir bare;
  // Written without the Chinese name tables, so the file made below is the one table of Chinese
  // city names the geocoder finds.
  kygeotest::writeOfflineData(bare.path(), kygeotest::worldRows(), false);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before load() reads it.
  std::ofstream(bare.path() / "names-zh-china.tsv")
      << "3\t上海市\n"                   // a row with the name only
      << "99999999999999999999\t溢出\t\t\n"  // an id too long to be one
      << "x4\t巴黎\t\t\n\n"                  // not a number
      << "5\t" << std::string(300, 'a') << "\t\t\n";  // a name too long to be one
  KyOfflineGeocoder::setSharedForTesting(KyOfflineGeocoder::load(bare.path()));
  for (const auto& [lat, lon, city] : {std::tuple{39.95, 116.55, "Beijing"}, {31.3, 121.5, "上海市"},
                                       {48.85, 2.35, "Paris"}, {48.75, 2.0, "Versailles"}}) {
    SCOPED_TRACE(city);
    const auto a = ask(lat, lon);
    ASSERT_TRUE(a.placemark);
    EXPECT_EQ(a.placemark->city, city);
    // No row supplies a province: the one good row has a name and nothing more.
    EXPECT_FALSE(a.placemark->province);
  }
  EXPECT_EQ(ask(39.95, 116.55).placemark->address, "Beijing");
  // The country's name is still Chinese without the tables. Between it and a Latin name stands a
  // space, while 法国巴黎 in the test above has none.
  EXPECT_EQ(ask(48.85, 2.35).placemark->address, "法国 Paris");
}

// The data the build made (share/halcyra/geonames of the build tree): skipped, saying why, when the place data or
// its Chinese names were not made (packages not fetched, libgweather-4-common not installed).
TEST(KyShippedPlaceDataTest, NamesTheWorldsCitiesAsAChineseGeocoderDoes) {
  const char* build = std::getenv("HALCYRA_BUILD_DIR");
  // Without the variable the folder is looked for under the current directory.
  const auto folder = std::filesystem::path(build ? build : ".") / "share/halcyra/geonames";
  for (const char* f : {"cities.pbf", "names-zh-china.tsv", "names-zh-world.tsv"})
    if (!std::filesystem::exists(folder / f)) GTEST_SKIP() << "no " << f << " in " << folder;
  const auto geocoder = KyOfflineGeocoder::load(folder);
  struct Case {
    double lat, lon;
    const char* city;
    const char* province;
    const char* nation;
    const char* described;  // the name memories are titled by
  } cases[] = {
      {39.9042, 116.4074, "北京市", "北京市", "中国", "北京"},   {31.2304, 121.4737, "上海市", "上海市", "中国", "上海"},
      {30.2741, 120.1551, "杭州市", "浙江省", "中国", "杭州"},   {23.1291, 113.2644, "广州市", "广东省", "中国", "广州"},
      {43.8256, 87.6168, "乌鲁木齐市", "新疆维吾尔自治区", "中国", "乌鲁木齐"},
      {48.8566, 2.3522, "巴黎", "", "法国", "巴黎"},           {35.6762, 139.6503, "东京", "", "日本", "东京"},
      {40.7128, -74.0060, "纽约", "", "美国", "纽约"},
      {46.0207, 7.7491, "Zermatt", "", "瑞士", "Zermatt"},  // no Chinese name: the English one stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.city);
    const auto p = KyPlacemarkFactory::placemarkFromJSONObject(geocoder->replyForCoordinate(c.lat, c.lon));
    EXPECT_EQ(p->city, c.city);
    EXPECT_EQ(p->province.value_or(""), c.province);
    EXPECT_EQ(p->nation, c.nation);
    // Goes through a cluster because the names shown to users are made there: the title keeps the
    // full city name, 北京市, while the description drops the ending and gives 北京.
    KyLocationCluster cluster;
    cluster.setPlaceMark(p);
    EXPECT_EQ(cluster.locationDescribe(), c.described);
    EXPECT_EQ(cluster.locationTitle(), c.city);
  }
}

TEST_F(KyGeocoderTest, WebRepliesCountOnlyWithStatusZeroAndAResultObject) {
  // Latitude picks the reply: 1 is complete, 2 has no status, 3 reports a failure, 4 is not an
  // object, 5 has no result and 6 does not parse. Latitude 7 matches nothing and fails in the
  // transport.
  useService({{"location=1.000000", R"({"status":0,"result":{"address":"A","address_component":{"city":"C"}}})"},
              {"location=2.000000", R"({"result":{"address":"A"}})"},
              {"location=3.000000", R"({"status":310,"message":"bad key"})"},
              {"location=4.000000", R"(null)"},
              {"location=5.000000", R"({"status":0})"},
              {"location=6.000000", R"(not json)"}});
  struct Case {
    double lat;
    bool placemark;
    std::int64_t code;
    std::string message;
  } cases[] = {{1, true, 0, ""}, {2, false, -1, ""}, {3, false, 310, "bad key"},
               {4, false, -1, ""}, {5, false, -1, ""}, {6, false, -1, ""}, {7, false, 4, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lat);
    const auto a = ask(c.lat, 10);
    EXPECT_EQ(a.placemark != nullptr, c.placemark);
    EXPECT_EQ(a.error.has_value(), !c.placemark);
    // In the table -1 means that some error is enough. The codes compared are those passed on from
    // elsewhere: 310 from the service's status and 4 from the transport.
    if (a.error && c.code != -1) {
      EXPECT_EQ(a.error->code, c.code);
    }
    if (a.error && !c.message.empty()) {
      EXPECT_EQ(a.error->message, c.message);
    }
  }
  // The rows are asked one after another, so the last URL is that of latitude 7. A find() result
  // of 0 means the URL starts with this text.
  EXPECT_EQ(lastURL_.find("https://maps.test/ws/geocoder/v1/?location=7.000000,10.000000&key="), 0u);
  EXPECT_NE(lastURL_.find("&coord_type=1"), std::string::npos);
}

// A raw "&" in the key would end the parameter and a space would break the URL, so they travel as
// %26 and %20. Coordinates are padded to six decimals: 39.9042 becomes 39.904200.
TEST(KyGeocoderURLTest, PrintsSixDecimalsAndEncodesTheKey) {
  EXPECT_EQ(KyGeocoder::requestURL({"https://m/", "A B&"}, 39.9042, 116.4074),
            "https://m/ws/geocoder/v1/?location=39.904200,116.407400&key=A%20B%26&coord_type=1");
}

TEST(KyIPLocateServiceTest, ReadsSinglePrecisionCoordinatesFromValidRepliesOnly) {
  const auto c = KyIPLocateService::coordinateFromReply(R"({"status":0,"result":{"location":{"lat":39.9042,"lng":116.4074}}})");
  ASSERT_TRUE(c);
  // The single-precision number nearest to 39.9042, widened back to double. The comparison is
  // exact on purpose: a value read in double precision would differ from the eighth significant
  // digit on.
  EXPECT_EQ(c->latitude, 39.90420150756836);
  // In turn: no status, no latitude, a status other than 0, and a reply that is not an object.
  for (const char* bad : {R"({"result":{"location":{"lat":1,"lng":2}}})", R"({"status":0,"result":{"location":{"lng":2}}})",
                          R"({"status":1,"result":{"location":{"lat":1,"lng":2}}})", "[]"})
    EXPECT_FALSE(KyIPLocateService::coordinateFromReply(bad)) << bad;
}

// --- Placemark cache and the naming operation ---

class KyReverseGeoOperationTest : public kyfstest::KyFSTest {
 protected:
  static std::shared_ptr<KyPlacemark> placemark(double lat, double lon, const std::string& city) {
    auto p = std::make_shared<KyPlacemark>();
    p->location = std::make_shared<KyLocation>(lat, lon);
    p->city = city;
    p->nation = "中国";
    return p;
  }
  // A cluster with a position and no files, which is as much as the naming code needs here.
  static std::shared_ptr<KyLocationCluster> cluster(double lat, double lon) {
    return std::make_shared<KyLocationCluster>(std::make_shared<KyLocation>(lat, lon), KyLocationCluster::Adapters{});
  }
};

TEST_F(KyReverseGeoOperationTest, CacheFindsTheOldestEntryStrictlyInsideTheRadiusAndPersists) {
  {
    KyDummyLocationPlacemarkCache cache;
    cache.addDummyPlacemark(placemark(10, 10, "old"));
    cache.addDummyPlacemark(placemark(10.001, 10, "new"));
    auto empty = std::make_shared<KyPlacemark>();
    empty->location = std::make_shared<KyLocation>(50, 50);
    cache.addDummyPlacemark(empty);  // nothing but a position: never kept
    // The position lies 0.0005 degrees from both entries, so distance cannot decide between them
    // and the older one is expected.
    EXPECT_EQ(cache.avaliableDummyPlacemarkNearLocation(KyLocation(10.0005, 10), 0.005)->city, "old");
    EXPECT_TRUE(cache.avaliableDummyPlacemarkNearLocation(KyLocation(10, 10.0049), 0.005));
    // Here the distance is 0.005, the radius itself, and that no longer counts as near; 0.0049 in
    // the line above still does.
    EXPECT_FALSE(cache.avaliableDummyPlacemarkNearLocation(KyLocation(9.995, 10), 0.005));
    EXPECT_FALSE(cache.avaliableDummyPlacemarkNearLocation(KyLocation(50, 50), 0.005));
  }
  // A second cache, made after the first is gone, can know the entries from the store alone. There
  // are two of them because the one with nothing but a position was not kept.
  KyDummyLocationPlacemarkCache reread;
  ASSERT_EQ(reread.dummyPlacemarks().size(), 2u);
  EXPECT_EQ(reread.dummyPlacemarks()[1]->city, "new");
}

TEST_F(KyReverseGeoOperationTest, CacheNamesAgainInChineseWhatTheOfflineGeocoderNamedInEnglish) {
  kytest::TempDir data;
  kygeotest::writeOfflineData(data.path());
  KyOfflineGeocoder::setSharedForTesting(KyOfflineGeocoder::load(data.path()));
  // Builds an entry whose address is the city and the nation joined by a comma, like "Paris, 法国".
  // The entry from the web service has another kind of address and must come through unchanged.
  auto english = [](double lat, double lon, const std::string& city, const std::string& nation) {
    auto p = placemark(lat, lon, city);
    p->nation = nation;
    p->address = city + ", " + nation;
    return p;
  };
  auto service = placemark(39.91, 116.40, "北京市");
  service->address = "北京市东城区";
  {
    KyDummyLocationPlacemarkCache cache;
    cache.addDummyPlacemark(english(39.95, 116.55, "Beijing", "中国"));
    cache.addDummyPlacemark(english(48.85, 2.35, "Paris", "法国"));
    cache.addDummyPlacemark(service);
    cache.addDummyPlacemark(english(0, -140, "Nowhere", "海"));  // beyond today's data: kept as it was
  }
  // The first reading finds the English entries and renames them; the second must meet the Chinese
  // names already in the store.
  for (int reading = 0; reading < 2; ++reading) {  // named again, and the new names are stored
    KyDummyLocationPlacemarkCache cache;
    const auto list = cache.dummyPlacemarks();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0]->city, "北京市");
    EXPECT_EQ(list[0]->province, "北京市");
    // Renaming replaces the names and keeps the entry's own position, by which lookups find it.
    EXPECT_DOUBLE_EQ(list[0]->location->longitude(), 116.55);
    EXPECT_EQ(list[1]->locality, "巴黎");
    EXPECT_EQ(list[2]->address, "北京市东城区");
    EXPECT_EQ(list[3]->city, "Nowhere");
  }
  // This fixture does not reset the shared geocoder itself, unlike KyGeocoderTest, so the test has
  // to.
  KyOfflineGeocoder::setSharedForTesting(nullptr);
}

// Placemarks crowded into a few squares of the cache's grid, on their borders and far out: every lookup must give
// what reading the whole list from the oldest would.
TEST_F(KyReverseGeoOperationTest, CacheLookupsMatchReadingTheWholeListOldestFirst) {
  KyDummyLocationPlacemarkCache cache;
  // A fixed seed gives the same positions on every run, so a failure can be repeated.
  std::mt19937_64 g(5);
  std::uniform_real_distribution<double> near(-0.02, 0.02);
  // kind draws 0 to 9: the three special cases get about one position in ten each, and the rest
  // crowd around a single place.
  std::uniform_int_distribution<int> step(-4, 4), kind(0, 9);
  const auto position = [&] {
    switch (kind(g)) {
      case 0: return std::pair{step(g) * 0.005, 180 + step(g) * 0.005};  // on squares' borders
      case 1: return std::pair{1e7 + near(g), -2e9};                       // too far out for a square
      // Minus zero equals zero, so it must be treated as the same place although its sign bit
      // differs.
      case 2: return std::pair{-0.0, 0.0};
      default: return std::pair{39.9 + near(g), -116.4 + near(g)};
    }
  };
  for (int i = 0; i < 400; ++i) {
    // Not written to the store: the test needs the entries in memory, and writing the growing list
    // 400 times would only slow it down.
    const auto [lat, lon] = position();
    cache.addDummyPlacemark(placemark(lat, lon, std::to_string(i)), /*write=*/false);
  }
  const auto all = cache.dummyPlacemarks();
  for (int i = 0; i < 400; ++i) {
    const auto [lat, lon] = position();
    // A fresh position shifted by up to 0.02 / 8 = 0.0025 degrees each way, so lookups fall both
    // on and beside the stored entries.
    const KyLocation at(lat + near(g) / 8, lon + near(g) / 8);
    // The radii run from less than a square to far more than one, so a lookup cannot get by with
    // the neighbouring squares. Even 1e9 does not reach from the ordinary positions to the entries
    // at longitude -2e9.
    for (const double radius : {0.005, 0.001, 0.003, 0.02, 1e9}) {
      std::shared_ptr<const KyPlacemark> want;
      // The model to compare with: walk from the oldest entry and stop at the first one strictly
      // inside. Degrees are treated as plain numbers, with no wrapping at 180.
      for (const auto& p : all) {
        const double dLat = p->location->latitude() - at.latitude(), dLon = p->location->longitude() - at.longitude();
        if (std::sqrt(dLat * dLat + dLon * dLon) < radius) {
          want = p;
          break;
        }
      }
      // Compares pointers, so the very same entry must be found and not just one with equal
      // fields.
      EXPECT_EQ(cache.avaliableDummyPlacemarkNearLocation(at, radius), want) << lat << "," << lon << " r " << radius;
    }
  }
}

// A lookup reads only the squares on the near side of its square's middle: a placemark just inside the radius in
// any of eight directions is found wherever in its square the position lies, and one just outside is not.
TEST_F(KyReverseGeoOperationTest, CacheFindsNeighboursOnEverySideFromAnyPlaceInASquare) {
  // A square is two radii wide, so a circle around any position in it can cross at most one border
  // in each direction.
  constexpr double kSquare = 2 * KyDummyLocationPlacemarkCache::kRadiusDegrees;
  const double r = KyDummyLocationPlacemarkCache::kRadiusDegrees;
  // The parts say where in its square the position lies. 0.49, 0.5 and 0.51 surround the middle,
  // where the choice of the neighbouring square changes sides.
  for (const double rowPart : {0.0, 0.2, 0.49, 0.5, 0.51, 0.99}) {
    for (const double columnPart : {0.0, 0.5, 0.999}) {
      // The column is negative so that rounding towards zero instead of down would put the
      // position in the wrong square.
      const double lat = (3000 + rowPart) * kSquare, lon = (-7000 + columnPart) * kSquare;
      for (const auto& [dLat, dLon] : std::vector<std::pair<double, double>>{
               {1, 0}, {-1, 0}, {0, 1}, {0, -1}, {0.7, 0.7}, {-0.7, 0.7}, {0.7, -0.7}, {-0.7, -0.7}}) {
        KyDummyLocationPlacemarkCache cache;
        cache.addDummyPlacemark(placemark(lat + dLat * r * 0.98, lon + dLon * r * 0.98, "in"), /*write=*/false);
        cache.addDummyPlacemark(placemark(lat + dLat * r * 1.02, lon + dLon * r * 1.02, "out"), /*write=*/false);
        const auto found = cache.avaliableDummyPlacemarkNearLocation(KyLocation(lat, lon), r);
        ASSERT_TRUE(found) << rowPart << "," << columnPart << " towards " << dLat << "," << dLon;
        EXPECT_EQ(found->city, "in");
        // Needs a cache of its own: in the first one the older "in" is returned even if "out"
        // wrongly counted as near.
        KyDummyLocationPlacemarkCache outOnly;
        outOnly.addDummyPlacemark(placemark(lat + dLat * r * 1.02, lon + dLon * r * 1.02, "out"), /*write=*/false);
        EXPECT_FALSE(outOnly.avaliableDummyPlacemarkNearLocation(KyLocation(lat, lon), r));
      }
    }
  }
}

// Naming from the cache alone: true only when every cluster with a position was named; it stops at the first miss.
TEST_F(KyReverseGeoOperationTest, NameFromCacheNamesAllOrStopsAtTheFirstMiss) {
  KyDummyLocationPlacemarkCache cache;
  cache.addDummyPlacemark(placemark(1, 1, "one"), /*write=*/false);
  cache.addDummyPlacemark(placemark(2, 2, "two"), /*write=*/false);
  auto unplaced = std::make_shared<KyLocationCluster>();
  // The middle cluster has no position. It is passed over without a name and does not count as a
  // miss.
  KyReverseGeoOperation::Clusters all{cluster(1, 1), unplaced, cluster(2.001, 2)};
  EXPECT_TRUE(KyReverseGeoOperation::nameFromCache(all, &cache));
  EXPECT_EQ(all[0]->placeMark()->city, "one");
  EXPECT_FALSE(all[1]->placeMark());
  EXPECT_EQ(all[2]->placeMark()->city, "two");
  KyReverseGeoOperation::Clusters missing{cluster(1, 1), cluster(3, 3), cluster(2, 2)};
  EXPECT_FALSE(KyReverseGeoOperation::nameFromCache(missing, &cache));
  EXPECT_EQ(missing[0]->placeMark()->city, "one");
  EXPECT_FALSE(missing[1]->placeMark());
  // The third cluster's place is in the cache, yet it stays unnamed because the walk ended at the
  // second. The first keeps the name it got, so a false result can leave the list partly named.
  EXPECT_FALSE(missing[2]->placeMark());
}

TEST_F(KyReverseGeoOperationTest, NamesFromCacheAndGeocoderAndReportsTheLastError) {
  KyDummyLocationPlacemarkCache cache;
  cache.addDummyPlacemark(placemark(1, 1, "cached"));
  std::atomic<int> asked{0};
  auto geocode = [&](const std::shared_ptr<KyLocation>& l, auto answer) {
    ++asked;
    const double lat = l->latitude();
    // Answers from another thread after the request has returned, so the operation has to stay
    // open until both answers are in.
    platform::DispatchQueue::global().async([lat, l, answer] {
      if (lat == 3) answer(nullptr, platform::Error(kKyReverseGeoErrorDomain, 9, "down"));
      else answer(placemark(l->latitude(), l->longitude(), "web"), std::nullopt);
    });
  };
  platform::DispatchSemaphore done(0);
  KyReverseGeoOperation::Clusters seen;
  std::optional<platform::Error> error;
  // The first lies 0.001 degrees from the cached entry and needs no request; the second is named
  // by the geocoder and the third gets its error.
  const KyReverseGeoOperation::Clusters clusters{cluster(1.001, 1), cluster(2, 2), cluster(3, 3)};
  auto op = KyReverseGeoOperation::operationWithClusters(clusters, [&](const auto& c, const auto& e) {
    seen = c;
    error = e;
    done.signal();
  }, geocode, &cache);
  platform::OperationQueue queue;
  queue.addOperation(op);
  ASSERT_TRUE(done.wait(30));
  // The completion has signalled but the operation may still be ending, and it uses locals of this
  // test such as the cache.
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(asked.load(), 2);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0]->placeMark()->city, "cached");
  EXPECT_EQ(seen[1]->placeMark()->city, "web");
  // A cluster that could not be named stays in the list without a placemark; the error comes along
  // with the two names that were found.
  EXPECT_FALSE(seen[2]->placeMark());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, 9);
  EXPECT_EQ(cache.dummyPlacemarks().size(), 2u);  // the web answer was kept

  // All hits: no request, completion at once. Empty list: completion with nothing.
  for (const auto& list : {KyReverseGeoOperation::Clusters{cluster(1, 1)}, KyReverseGeoOperation::Clusters{}}) {
    bool called = false;
    auto hit = KyReverseGeoOperation::operationWithClusters(list, [&](const auto& c, const auto& e) {
      called = c.size() == list.size() && !e;
    }, geocode, &cache);
    // Started directly on this thread without a queue, and the flag is read straight after, so the
    // completion must have run inside start().
    hit->start();
    EXPECT_TRUE(called);
    EXPECT_TRUE(hit->isFinished());
  }
  EXPECT_EQ(asked.load(), 2);
}

TEST_F(KyReverseGeoOperationTest, ACancelledOperationNeverCallsItsCompletionButAnswersStillFillTheCache) {
  KyDummyLocationPlacemarkCache cache;
  std::function<void(std::shared_ptr<KyPlacemark>, std::optional<platform::Error>)> pending;
  auto geocode = [&](const std::shared_ptr<KyLocation>&, auto answer) { pending = answer; };
  bool called = false;
  auto before = KyReverseGeoOperation::operationWithClusters({cluster(5, 5)}, [&](auto&, auto&) { called = true; }, geocode, &cache);
  before->cancel();
  before->start();
  EXPECT_TRUE(before->isFinished());
  // Cancelled before its start, the operation still finishes but sends no request: the geocoder
  // was not called and pending is empty.
  EXPECT_FALSE(pending);

  auto running = KyReverseGeoOperation::operationWithClusters({cluster(5, 5)}, [&](auto&, auto&) { called = true; }, geocode, &cache);
  running->start();
  ASSERT_TRUE(pending);
  running->cancel();
  // The late answer arrives on this thread, so its effects can be checked at once. The operation
  // ends, its completion stays silent, and the name is kept for the next lookup.
  pending(placemark(5, 5, "late"), std::nullopt);
  EXPECT_TRUE(running->isFinished());
  EXPECT_FALSE(called);
  EXPECT_EQ(cache.dummyPlacemarks().size(), 1u);
}

// A batch's answers reach the store once, when its last cluster is answered: a first run over thousands of places
// wrote the whole growing list after every answer.
TEST_F(KyReverseGeoOperationTest, AnswersAreStoredOnceTheLastClusterIsAnswered) {
  KyDummyLocationPlacemarkCache cache;
  std::vector<std::function<void(std::shared_ptr<KyPlacemark>, std::optional<platform::Error>)>> pending;
  auto geocode = [&](const std::shared_ptr<KyLocation>&, auto answer) { pending.push_back(answer); };
  auto stored = [] {
    KyDummyLocationPlacemarkCache reread;  // reads the store as a later start would
    return reread.dummyPlacemarks().size();
  };
  // Taken as a base so that the counts below do not depend on what the store already holds.
  const std::size_t before = stored();
  auto op = KyReverseGeoOperation::operationWithClusters({cluster(10, 10), cluster(20, 20), cluster(30, 30)},
                                                         [](auto&, auto&) {}, geocode, &cache);
  op->start();
  // One start sends out the requests for all three clusters without waiting for an answer in
  // between.
  ASSERT_EQ(pending.size(), 3u);
  pending[0](placemark(10, 10, "a"), std::nullopt);
  pending[1](placemark(20, 20, "b"), std::nullopt);
  EXPECT_EQ(cache.dummyPlacemarks().size(), before + 2) << "answers are in the cache at once";
  EXPECT_EQ(stored(), before) << "but not yet written";
  // The last answer both finishes the operation and writes the store, so all three entries must be
  // there as soon as this call returns.
  pending[2](placemark(30, 30, "c"), std::nullopt);
  EXPECT_TRUE(op->isFinished());
  EXPECT_EQ(stored(), before + 3);
}

// The real client against a loopback HTTPS service: the reply is read as the service gives it, the key travels
// in the query, and a server whose certificate the client does not trust is refused.
TEST_F(KyGeocoderTest, AsksTheConfiguredServiceOverVerifiedHTTPS) {
  kytest::TempDir certs;
  kygeotest::HTTPSFake fake(certs.path(), {{"location=39.904200,116.407400",
                                            R"({"status":0,"result":{"address":"北京市东城区","address_component":{"nation":"中国","province":"北京市","city":"北京市","district":"东城区"},"ad_info":{"nation_code":"156","adcode":"110101","city_code":"156110000"}}})"}});
  ASSERT_TRUE(fake.running());
  const std::string base = fake.baseURL();
  KyGeocoder::setSettingsForTesting([base] { return KyMapServiceSettings{base, "KEY01-KEY02"}; });
  std::string caFile = fake.caFile();
  // Still the real HTTPS client; the override is there to pass the test server's certificate and a
  // longer or shorter wait than the default. caFile is taken by reference, so clearing it further
  // down changes the next request.
  KyGeocoder::setFetchForTesting([&caFile](const std::string& url, platform::Error* error) {
    platform::net::HttpsGetOptions options;
    options.caFile = caFile;
    options.timeoutSeconds = 20;
    return platform::net::httpsGet(url, options, error);
  });

  const auto named = ask(39.9042, 116.4074);
  ASSERT_TRUE(named.placemark) << (named.error ? named.error->description() : std::string("no error"));
  EXPECT_FALSE(named.error);
  ASSERT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(fake.requests()[0].rfind("/ws/geocoder/v1/", 0), 0u) << fake.requests()[0];
  EXPECT_NE(fake.requests()[0].find("key=KEY01-KEY02"), std::string::npos) << fake.requests()[0];

  // A place the service does not know: its 404 is an error, nothing named.
  const auto unknown = ask(1, 2);
  EXPECT_FALSE(unknown.placemark);
  EXPECT_TRUE(unknown.error);

  // Without the test's certificate among the trusted ones the connection is refused before any request.
  caFile.clear();
  const std::size_t before = fake.requests().size();
  const auto refused = ask(39.9042, 116.4074);
  EXPECT_FALSE(refused.placemark);
  ASSERT_TRUE(refused.error);
  // The domain shows where it ended: in the transport, and not while a reply was being read. The
  // unchanged request count confirms that the server received nothing.
  EXPECT_EQ(refused.error->domain, "HttpsGet");
  EXPECT_EQ(fake.requests().size(), before);
}

// Without a test transport, both map clients check the service's certificate against the system's store and the
// service settings' extra anchors, as every other service does: a deployment whose map service has a certificate
// of its own CA is named and located.
TEST_F(KyGeocoderTest, TheProgramsTransportTrustsTheConfiguredAnchors) {
  kytest::TempDir certs;
  kygeotest::HTTPSFake fake(certs.path(),
                            {{"/ws/geocoder/v1/", R"({"status":0,"result":{"address_component":{"nation":"中国","city":"北京市"},"ad_info":{"nation_code":"156"}}})"},
                             {"/ws/location/v1/ip", R"({"status":0,"result":{"location":{"lat":39.5,"lng":116.25}}})"}});
  ASSERT_TRUE(fake.running());
  auto& settings = KyServiceSettings::sharedInstance();
  // Clears the three settings when the test is left, also when an ASSERT returns early. They
  // belong to a shared instance and would otherwise lead later tests to this server.
  struct Restore {
    KyServiceSettings& settings;
    ~Restore() {
      for (const char* key : {KyServiceSettings::kMapServiceBaseURL, KyServiceSettings::kMapServiceKey,
                              KyServiceSettings::kTrustAnchorsFile})
        settings.removeUserValue(key);
    }
  } restore{settings};
  ASSERT_TRUE(settings.setUserValue(KyServiceSettings::kMapServiceBaseURL, fake.baseURL()));
  ASSERT_TRUE(settings.setUserValue(KyServiceSettings::kMapServiceKey, "KEY01-KEY02"));
  ASSERT_TRUE(settings.setUserValue(KyServiceSettings::kTrustAnchorsFile, fake.caFile()));

  // No override is in place here, so the request takes the program's own way through
  // KyMapServiceSettings::current() and transportOptions().
  const auto named = ask(39.9042, 116.4074);
  ASSERT_TRUE(named.placemark) << (named.error ? named.error->description() : std::string("no error"));
  EXPECT_EQ(named.placemark->city, "北京市");

  KyIPLocateService service;
  bool answered = false;
  std::optional<KyCoordinate> located;
  service.updateLocationWithCompleteHandler([&](bool, std::optional<KyCoordinate> c) {
    answered = true;
    located = c;
  });
  // The handler sets plain locals without a lock, and the main run loop must turn for the answer
  // to come in.
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return answered; }, 60));
  ASSERT_TRUE(located);
  // 39.5 and 116.25 can be held exactly in single precision, so rounding does not disturb the
  // comparison.
  EXPECT_EQ(located->latitude, 39.5);
  EXPECT_EQ(located->longitude, 116.25);
  // One request from each client: both really went to the server.
  EXPECT_EQ(fake.requests().size(), 2u);
}

TEST(KyMapServiceSettingsTest, ComesFromTheServiceSettingsHttpsOnly) {
  auto& settings = KyServiceSettings::sharedInstance();
  struct Row {
    const char* base;
    const char* wantBase;
  } rows[] = {{"https://maps.example/api", "https://maps.example/api/"},
              {"https://maps.example/", "https://maps.example/"},
              {"http://maps.example/", ""}};  // the key would travel in clear
  // A path without an ending slash gets one, a base that has it stays as it is, and a plain http
  // address becomes empty.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.base);
    ASSERT_TRUE(settings.setUserValue(KyServiceSettings::kMapServiceBaseURL, row.base));
    ASSERT_TRUE(settings.setUserValue(KyServiceSettings::kMapServiceKey, "KEY9"));
    const auto s = KyMapServiceSettings::current();
    EXPECT_EQ(s.baseURL, row.wantBase);
    // The key is kept even when the base is dropped; an empty base alone is what selects the
    // offline geocoder.
    EXPECT_EQ(s.key, "KEY9");
  }
  // The settings object is shared by the process, so the values must not stay behind. With both
  // gone, the base is empty again.
  ASSERT_TRUE(settings.removeUserValue(KyServiceSettings::kMapServiceBaseURL));
  ASSERT_TRUE(settings.removeUserValue(KyServiceSettings::kMapServiceKey));
  EXPECT_EQ(KyMapServiceSettings::current().baseURL, "");
}
