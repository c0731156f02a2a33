#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/MemoryAlbum/KyAlbumConfig.h"
#include "Lumarch/Components/MemoryAlbum/KyAlbumFilter.h"
#include "platform/data/PropertyList.h"
#include "platform/system/Bundle.h"

namespace {

using platform::Value;
namespace fs = std::filesystem;

// A configuration read from an "AlbumConfig.plist" written into a fresh resource folder.
class KyAlbumConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("album-config-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::shared_ptr<KyAlbumConfig> load(const Value* plist) {
    if (plist) {
      EXPECT_TRUE(platform::PropertyList::writeFile(dir_ / "AlbumConfig.plist", *plist, platform::PlistFormat::Xml));
    }
    platform::Bundle bundle(dir_ / "halcyra", dir_);
    auto config = std::make_shared<KyAlbumConfig>();
    config->loadConfig(bundle);
    return config;
  }

  static bool passes(const KyAlbumImageSuffixFilter& f, const char* name) {
    return f.passWithValue(KyFSImageItem(fs::path("/photos") / name));
  }

  static KyAlbumDayCluster dayOf(std::size_t items) {
    KyAlbumDayCluster day(platform::Date::fromTimeIntervalSince1970(0));
    for (std::size_t i = 0; i < items; ++i) day.addImageData(std::make_shared<KyFSImageItem>(fs::path("/p/x.jpg")));
    return day;
  }

  fs::path dir_;
};

TEST_F(KyAlbumConfigTest, DefaultsWithoutTheResource) {
  auto config = load(nullptr);
  EXPECT_TRUE(config->innerConfig().empty());
  EXPECT_EQ(KyAlbumImageSuffixFilter::filter(config)->validSuffixs(), (std::vector<std::string>{"jpg", "jpeg", "mov"}));
  EXPECT_EQ(KyAlbumDayNumberFilter::filter(config)->numberOfDay(), 10u);
  EXPECT_EQ(config->readConfig("Album_Location_radius", 0.003), Value(0.003));
  EXPECT_EQ(config->readConfig("Album_PeriodThresold", 15), Value(15));
  EXPECT_EQ(config->readConfig("Album_MinNumberOfCluster", 10), Value(10));
  EXPECT_EQ(config->readConfig("Album_DayMargin_Start", -1), Value(-1));
  EXPECT_EQ(config->readConfig("Album_DayMargin_End", 3), Value(3));

  auto suffix = KyAlbumImageSuffixFilter::filter(config);
  const std::pair<const char*, bool> files[] = {
      {"a.jpg", true}, {"a.JPG", true}, {"b.MOV", true}, {"c.jpeg", true}, {"d.png", false}, {"noextension", false}};
  for (const auto& [name, pass] : files) EXPECT_EQ(passes(*suffix, name), pass) << name;

  auto days = KyAlbumDayNumberFilter::filter(config);
  EXPECT_TRUE(days->passWithValue(dayOf(10)));
  EXPECT_FALSE(days->passWithValue(dayOf(9)));
}

TEST_F(KyAlbumConfigTest, ConfiguredValuesOfTheDefaultsKindOnly) {
  const Value plist = Value::Dictionary{{"Album_ImageSuffix", Value::Array{"PNG", 7}},
                                        {"Album_MinNumberOfDay", "3"},
                                        {"Album_Location_radius", 1},
                                        {"Album_Name", ""},
                                        {"Album_Title", "夏天"}};
  auto config = load(&plist);
  // Configured suffixes compare lower-cased, so a capitalised entry still matches; non-strings are skipped.
  auto suffix = KyAlbumImageSuffixFilter::filter(config);
  EXPECT_EQ(suffix->validSuffixs(), std::vector<std::string>{"png"});
  EXPECT_TRUE(passes(*suffix, "x.PNG"));
  EXPECT_TRUE(passes(*suffix, "x.png"));
  EXPECT_FALSE(passes(*suffix, "x.jpg"));
  EXPECT_EQ(KyAlbumDayNumberFilter::filter(config)->numberOfDay(), 10u);  // a string where a number belongs
  EXPECT_EQ(config->readConfig("Album_Location_radius", 0.003), Value(1));  // any number kind
  EXPECT_EQ(config->readConfig("Album_Name", "fallback"), Value("fallback"));  // an empty string
  EXPECT_EQ(config->readConfig("Album_Title", "fallback"), Value("夏天"));
  EXPECT_EQ(config->readConfig("Album_Title", Value()), Value());  // a default of no kind comes back
  EXPECT_EQ(config->readConfig("Album_Title", Value::Array{}), Value(Value::Array{}));

  KyAlbumBase base(config);
  EXPECT_EQ(base.readConfig("Album_Location_radius", 0.5), Value(1));
}

TEST_F(KyAlbumConfigTest, DayMinimumZeroAndNegative) {
  const std::pair<Value, std::uint64_t> cases[] = {{Value(0), 0},  {Value(-5), 0},    {Value(4.0), 4},
                                                    {Value(12), 12}, {Value(1e30), 10}, {Value(-1e30), 10}};
  for (const auto& [configured, expected] : cases) {
    const Value plist = Value::Dictionary{{"Album_MinNumberOfDay", configured}};
    auto days = KyAlbumDayNumberFilter::filter(load(&plist));
    EXPECT_EQ(days->numberOfDay(), expected) << configured.debugDescription();
    // A negative minimum is taken as 0 instead of an unreachable count: every day passes. A real past the 64-bit
    // range is no minimum at all: the default stays.
    if (expected == 0) {
      EXPECT_TRUE(days->passWithValue(dayOf(0)));
    }
  }
}

TEST_F(KyAlbumConfigTest, UnreadableResourceGivesDefaults) {
  std::FILE* f = std::fopen((dir_ / "AlbumConfig.plist").c_str(), "w");
  std::fputs("not a property list", f);
  std::fclose(f);
  EXPECT_TRUE(load(nullptr)->innerConfig().empty());
  const Value array = Value::Array{1, 2};
  EXPECT_TRUE(load(&array)->innerConfig().empty());  // not a dictionary
}

TEST_F(KyAlbumConfigTest, DayClusterKeepsItsItemsInOrder) {
  KyAlbumDayCluster day(platform::Date::fromTimeIntervalSince1970(86400));
  auto a = std::make_shared<KyFSImageItem>(fs::path("/p/a.jpg"));
  auto b = std::make_shared<KyFSImageItem>(fs::path("/p/b.jpg"));
  day.addImageData(a);
  day.addImageData(b);
  ASSERT_EQ(day.dataArray().size(), 2u);
  EXPECT_EQ(day.dataArray()[0], a);
  EXPECT_EQ(day.date(), platform::Date::fromTimeIntervalSince1970(86400));
  EXPECT_EQ(day.config(), KyAlbumConfig::sharedConfig());
}

}  // namespace
