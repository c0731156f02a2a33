#include <gtest/gtest.h>

#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyLocation.h"
#include "Lumarch/Components/geo/KyGeocoder.h"
#include "Lumarch/Components/geo/KyLocationCluster.h"
#include "Lumarch/Components/geo/KyPlacemark.h"
#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"
#include "platform/data/Value.h"

namespace {

platform::Value json(const std::string& text) {
  auto v = KyJSONValue(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(platform::Value());
}

std::shared_ptr<KyLocationCluster> named(std::function<void(KyPlacemark&)> fill) {
  auto p = std::make_shared<KyPlacemark>();
  fill(*p);
  auto c = std::make_shared<KyLocationCluster>();
  c->setPlaceMark(p);
  return c;
}

}  // namespace

TEST(KyPlacemarkFactoryTest, MapsTheReplyAndKeepsAdministrativeLevelsOutsideChinaOnly) {
  const std::string component =
      R"("address_component":{"nation":"N","province":"P","city":"C","district":"D","street":"S","street_number":"7",)"
      R"("ad_level_1":"A1","ad_level_2":"A2","ad_level_3":"A3","locality":"L"})";
  struct Case {
    std::string code;
    bool levels;
  } cases[] = {{"\"156\"", false}, {"156", false}, {"\"250\"", true}, {"null", true}};
  for (const auto& c : cases) {
    const auto p = KyPlacemarkFactory::placemarkFromJSONObject(json(
        R"({"status":0,"result":{"address":"addr","ad_info":{"nation_code":)" + c.code +
        R"(,"adcode":110101,"city_code":"x","name":"n"},"formatted_addresses":{"recommend":"r","rough":"ro"},)" +
        component + "}}"));
    SCOPED_TRACE(c.code);
    EXPECT_EQ(p->address, "addr");
    EXPECT_EQ(p->adcode, "110101");  // numbers become their text
    EXPECT_EQ(p->recommend, "r");
    EXPECT_EQ(p->nation, "N");
    EXPECT_EQ(p->streetNumber, "7");
    EXPECT_EQ(p->ad_level_1.has_value(), c.levels);
    EXPECT_EQ(p->locality.has_value(), c.levels);
    EXPECT_FALSE(p->location);
  }
  const auto empty = KyPlacemarkFactory::placemarkFromJSONObject(json(R"({"status":0})"));
  EXPECT_FALSE(empty->address || empty->nation || empty->city || empty->countryCode || empty->locality);
}

TEST(KyPlacemarkTest, EqualityFollowsThePositionOnlyAndSurvivesArchiving) {
  auto a = std::make_shared<KyPlacemark>();
  a->location = std::make_shared<KyLocation>(39.9, 116.4);
  a->address = "one";
  a->city = "北京市";
  auto b = a->copy();
  b->address = "two";
  b->location = std::make_shared<KyLocation>(39.9, 116.4);
  EXPECT_TRUE(a->isEqual(*b));
  EXPECT_EQ(a->hash(), b->hash());
  KyPlacemark c, d;
  EXPECT_FALSE(c.isEqual(d));
  EXPECT_TRUE(c.isEqual(c));

  KyPlacemark::registerClass();
  const auto data = platform::KeyedArchiver::archivedData(platform::Value(a), true);
  ASSERT_TRUE(data);
  const auto back = platform::KeyedUnarchiver::unarchivedObjectOfClass<KyPlacemark>(*data, KyPlacemark::kClassName);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->city, "北京市");
  EXPECT_EQ(back->address, "one");
  EXPECT_FALSE(back->province);
  ASSERT_TRUE(back->location);
  EXPECT_DOUBLE_EQ(back->location->longitude(), 116.4);
}

TEST(KyLocationClusterTest, NamingRules) {
  struct Case {
    const char* what;
    std::function<void(KyPlacemark&)> fill;
    std::optional<std::string> localityOrCity;
    std::string describe;
    std::string recommendOrStreet;
  } cases[] = {
      {"china city loses one trailing 市", [](KyPlacemark& p) { p.countryCode = "156"; p.city = "北京市"; p.province = "北京市"; },
       "北京市", "北京", ""},
      {"only 市", [](KyPlacemark& p) { p.countryCode = "156"; p.city = "市"; }, "市", "", ""},
      {"市 inside stays", [](KyPlacemark& p) { p.countryCode = "156"; p.city = "市中区"; }, "市中区", "市中区", ""},
      {"empty city, province keeps its suffix",
       [](KyPlacemark& p) { p.countryCode = "156"; p.city = ""; p.province = "河北省"; }, "河北省", "河北省", ""},
      {"foreign prefers ad_level_1", [](KyPlacemark& p) { p.countryCode = "250"; p.locality = "Paris"; p.ad_level_1 = "IDF"; p.nation = "法国"; },
       "Paris", "IDF", ""},
      {"foreign falls back to nation", [](KyPlacemark& p) { p.nation = "法国"; p.ad_level_3 = "X"; }, "X", "法国", ""},
      {"nothing names it", [](KyPlacemark& p) { p.address = "somewhere"; p.street = "rue"; }, std::nullopt, "somewhere", "rue"},
      {"empty recommend wins over street", [](KyPlacemark& p) { p.recommend = ""; p.street = "rue"; }, std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto cluster = named(c.fill);
    EXPECT_EQ(cluster->localityOrCity(), c.localityOrCity);
    EXPECT_EQ(cluster->locationDescribe(), c.describe);
    EXPECT_EQ(cluster->recommendOrStreet(), c.recommendOrStreet);
  }
  EXPECT_EQ(KyLocationCluster().localityOrCity(), std::nullopt);
}

TEST(KyBoundingBoxTest, BordersAreInclusiveAndUnionCovers) {
  const auto box = KyBoundingBoxMake(10, 20, 30, 40);
  EXPECT_TRUE(KyBoundingBoxContainsCoordinate(box, 10, 40));
  EXPECT_TRUE(KyBoundingBoxContainsCoordinate(box, 30, 20));
  EXPECT_FALSE(KyBoundingBoxContainsCoordinate(box, 30.0001, 20));
  EXPECT_TRUE(KyBoundingBoxIntersectsBoundingBox(box, KyBoundingBoxMake(30, 40, 50, 60)));  // touching corners
  EXPECT_FALSE(KyBoundingBoxIntersectsBoundingBox(box, KyBoundingBoxMake(30.1, 40, 50, 60)));
  EXPECT_EQ(KyBoundingBoxUnion(box, KyBoundingBoxMake(-5, 25, 12, 50)), KyBoundingBoxMake(-5, 20, 30, 50));
}

TEST(KyLocationClusterAdapterTest, AdaptersOfOneInodeAreEqual) {
  auto file = [](std::uint64_t inode) {
    auto f = std::make_shared<KyFSImageItem>();
    f->setINodeNumber(inode);
    return f;
  };
  auto r1 = std::make_shared<KyExifInfoModel>();
  r1->location = std::make_shared<KyExifLocation>(1, 2);
  auto r2 = std::make_shared<KyExifInfoModel>();
  const auto a = KyLocationClusterAdapter::createAdapter(file(7), r1);
  const auto b = KyLocationClusterAdapter::createAdapter(file(7), r2);
  EXPECT_TRUE(a->isEqual(*b));
  EXPECT_FALSE(a->isEqual(*KyLocationClusterAdapter::createAdapter(file(8), r1)));
  EXPECT_DOUBLE_EQ(a->coordinate().longitude, 2);
  EXPECT_DOUBLE_EQ(b->coordinate().latitude, 0);
}

TEST(KyCountryClusterTest, CountsBoxesAndOrder) {
  auto city = [](int n, KyBoundingBox box) {
    auto c = std::make_shared<KyLocationCluster>();
    KyLocationCluster::Files files;
    for (int i = 0; i < n; ++i) files.push_back(std::make_shared<KyFSImageItem>());
    c->setAnnotations(files);
    c->setBoundingBox(box);
    return c;
  };
  auto country = KyCountryCluster::countryClusterWithCityList({city(3, {1, 1, 2, 2})}, "中国", "156");
  country->addCityCluster(city(5, {0, 3, 1, 4}));
  country->sortCities();
  EXPECT_EQ(country->totalImageCount(), 8);
  EXPECT_EQ(country->cities().front()->annotations().size(), 5u);
  EXPECT_EQ(country->boundingBox(), KyBoundingBoxMake(0, 1, 2, 4));
  EXPECT_TRUE(country->isChina());
}
