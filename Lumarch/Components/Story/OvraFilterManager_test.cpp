#include "Lumarch/Components/Story/OvraFilterManager.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/data/PropertyList.h"
#include "platform/foundation/testsupport/TempDir.h"
#include "platform/imageio/testsupport/ImageFixtures.h"

namespace fx = platform::imageio::testing;

namespace {

// A 16 x 16 table (tiles of 2 x 2) that inverts every channel.
fx::Rgba invertCell(int x, int y) {
  const int tile = (y / 2) * 8 + x / 2;
  return {static_cast<std::uint8_t>(255 - (x % 2) * 255), static_cast<std::uint8_t>(255 - (y % 2) * 255),
          static_cast<std::uint8_t>(255 - tile * 255 / 63), 255};
}

OvraImage picture(int w, int h, fx::Rgba colour) {
  platform::Bitmap b;
  b.width = w;
  b.height = h;
  b.pixels.resize(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < b.pixels.size(); i += 4) std::copy(colour.begin(), colour.end(), &b.pixels[i]);
  return std::make_shared<const platform::Bitmap>(std::move(b));
}

class OvraFilterManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.path() / "res" / "data");
    std::filesystem::create_directories(dir_.path() / "res" / "filter");
    ASSERT_TRUE(fx::writePngPixels(dir_.path() / "res" / "filter" / "invert.png", 16, 16, invertCell, true));
    platform::Value::Array list;
    for (auto [id, file] : {std::pair{"-1", ""}, std::pair{"7", "invert.png"}, std::pair{"8", "missing.png"}}) {
      list.emplace_back(platform::Value::Dictionary{{"filterId", platform::Value(std::string(id))},
                                                    {"name", platform::Value(std::string("n") + id)},
                                                    {"fileName", platform::Value(std::string(file))}});
    }
    ASSERT_TRUE(platform::PropertyList::writeFile(dir_.path() / "res" / "data" / "OvraFilter.plist",
                                                  platform::Value(std::move(list)), platform::PlistFormat::Xml));
  }
  platform::testing::TempDir dir_;
};

TEST_F(OvraFilterManagerTest, ReadsTheListAndFindsEntriesById) {
  OvraFilterManager manager(dir_.path());
  ASSERT_EQ(manager.allFilterItems().size(), 3u);
  EXPECT_EQ(manager.filterItemWithFilterId("7")->name, "n7");
  EXPECT_EQ(manager.filterItemWithFilterId("7")->filePath(), (dir_.path() / "res/filter/invert.png").string());
  EXPECT_FALSE(manager.filterItemWithFilterId("99"));
  OvraFilterManager none(dir_.path() / "elsewhere");
  EXPECT_TRUE(none.allFilterItems().empty());
}

TEST_F(OvraFilterManagerTest, CoversFitTwoHundredAndTheLookUpFollowsTheTable) {
  OvraFilterManager manager(dir_.path());
  auto plain = manager.filterItemWithFilterId("-1");
  const OvraImage wide = plain->processImage(picture(400, 100, {10, 20, 30, 255}));
  EXPECT_EQ(wide->width, 200);
  EXPECT_EQ(wide->height, 50);
  EXPECT_EQ(plain->filterCoverImage, wide);
  const OvraImage small = plain->processImage(picture(100, 50, {10, 20, 30, 255}));
  EXPECT_EQ(small->width, 200);
  EXPECT_EQ(small->height, 100);

  auto invert = manager.filterItemWithFilterId("7");
  struct Case {
    fx::Rgba in;
    fx::Rgba out;
  } cases[] = {{{0, 0, 0, 255}, {255, 255, 255, 255}},
               {{255, 255, 255, 255}, {0, 0, 0, 255}},
               {{128, 64, 0, 200}, {127, 191, 255, 200}},
               {{0, 0, 130, 255}, {255, 255, 125, 255}}};
  for (const Case& c : cases) {
    const OvraImage out = invert->processImage(picture(200, 200, c.in));
    ASSERT_TRUE(out);
    const std::uint8_t* p = out->pixel(100, 100);
    for (int ch = 0; ch < 4; ++ch) EXPECT_NEAR(p[ch], c.out[ch], 1) << int(c.in[0]) << "," << int(c.in[2]) << " ch " << ch;
  }
  const auto filter = invert->lookUpFilter;
  ASSERT_TRUE(filter);
  manager.clearFilterCovers();
  EXPECT_FALSE(invert->filterCoverImage);
  invert->processImage(picture(10, 10, {1, 2, 3, 255}));
  EXPECT_NE(invert->lookUpFilter, filter);  // made again

  // A missing table leaves the cover unfiltered.
  const OvraImage kept = manager.filterItemWithFilterId("8")->processImage(picture(200, 200, {9, 8, 7, 255}));
  EXPECT_EQ(kept->pixel(0, 0)[0], 9);
}

// The shipped list and tables: the "-1" entry first, and the natural table leaves colours as they are.
TEST(OvraFilterManagerShippedTest, TheNaturalTableKeepsColours) {
  OvraFilterManager manager(HALCYRA_STORY_RESOURCES);
  const auto items = manager.allFilterItems();
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.front()->filterId, OvraFilterManager::kNoFilterId);
  std::shared_ptr<OvraFilterItem> natural;
  for (const auto& item : items) {
    if (item->fileName == "identity.png") natural = item;
  }
  ASSERT_TRUE(natural);
  for (fx::Rgba colour : {fx::Rgba{0, 0, 0, 255}, fx::Rgba{255, 255, 255, 255}, fx::Rgba{200, 30, 90, 255},
                          fx::Rgba{12, 250, 131, 255}}) {
    const OvraImage out = natural->processImage(picture(20, 20, colour));
    ASSERT_TRUE(out);
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(out->pixel(5, 5)[ch], colour[ch], 3) << "channel " << ch;
  }
}

}  // namespace
