#include "Lumarch/Components/Story/OvraTempleteItemLoader.h"

#include <gtest/gtest.h>

#include "Lumarch/Components/Story/OvraStoryPlayer.h"

#include <chrono>
#include <filesystem>
#include <future>

#include "Lumarch/Common/NSPathEx.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxImage.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxPlatformHooks.h"
#include "platform/data/PropertyList.h"
#include "platform/data/Value.h"
#include "platform/foundation/testsupport/TempDir.h"
#include "platform/imageio/testsupport/Fixtures.h"
#include "platform/system/DateFormatter.h"
#include "platform/system/testsupport/TempHome.h"

namespace fx = platform::imageio::testing;

namespace {

class ListSource : public OvraStoryDataSource {
 public:
  explicit ListSource(std::vector<std::shared_ptr<OvraStoryAsset>> assets) : assets_(std::move(assets)) {}
  std::vector<std::shared_ptr<OvraStoryAsset>> storyDataSource_storyAssets() override { return assets_; }

 private:
  std::vector<std::shared_ptr<OvraStoryAsset>> assets_;
};

class OvraTempleteItemLoaderTest : public ::testing::Test {
 protected:
  void TearDown() override { loader().destroy(); }
  static OvraTempleteItemLoader& loader() { return OvraTempleteItemLoader::sharedInstance(); }
  // Photos of 64 x 48 with distinct widths so that items can be told apart.
  std::vector<std::shared_ptr<OvraStoryAsset>> photos(int count) {
    std::vector<std::shared_ptr<OvraStoryAsset>> assets;
    for (int i = 0; i < count; ++i) {
      const auto path = dir_.path() / ("photo" + std::to_string(i) + ".jpg");
      EXPECT_TRUE(fx::writeJpeg(path, {40 + i, 30}));
      assets.push_back(std::make_shared<OvraStoryPHAsset>(path.string()));
    }
    return assets;
  }
  platform::testing::TempDir dir_;
};

TEST_F(OvraTempleteItemLoaderTest, LoadingKeysItemsInOrderAndLoadsTheFirstThreePictures) {
  ListSource source(photos(5));
  std::promise<OvraTempleteItemLoader::Items> done;
  loader().loadData(std::make_shared<ListSource>(source), [&](OvraTempleteItemLoader::Items items) {
    done.set_value(std::move(items));
  });
  const auto items = done.get_future().get();
  ASSERT_EQ(items.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(items[i]->itemid(), "kTempleteItemImagePrefix_" + (dir_.path() / ("photo" + std::to_string(i) + ".jpg")).string());
    EXPECT_EQ(items[i]->type(), 0);
    EXPECT_EQ(items[i]->size(), (OvraSize{40.0 + i, 30}));
    EXPECT_EQ(static_cast<bool>(items[i]->image()), i < 3) << i;
  }
  EXPECT_EQ(items[0]->image()->width, 40);
  // A cleared item loads again when the render core asks for its picture.
  loader().clearResourceWithIdentifier(items[1]->itemid());
  EXPECT_TRUE(items[1]->resourceIsEmpty());
  const OvraImage again = loader().imageWithIdentifier(items[1]->itemid());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->width, 41);
  EXPECT_FALSE(loader().imageWithIdentifier("kTempleteItemImagePrefix_none"));
  EXPECT_FALSE(loader().itemWithIdentifier("kTempleteItemImagePrefix_none"));
  EXPECT_EQ(loader().itemWithAsset(items[4]->ovraStoryAsset()), items[4]);
}

// The player's media entries and the renderer's album records name the items by the keys the loader answers.
TEST_F(OvraTempleteItemLoaderTest, AssetsGiveThePlayerAndTheRendererTheLoadersKeys) {
  auto assets = photos(3);
  assets[1]->setRotationAngle(90);
  ListSource source(assets);
  const auto items = loader().loadDataSync(source);
  ASSERT_EQ(items.size(), 3u);
  const auto records = OvraTempleteItemLoader::albumRecordsOf(items);
  ASSERT_EQ(records.size(), 3u);
  for (std::size_t i = 0; i < assets.size(); ++i) {
    const auto media = assets[i]->storyMediaSource();
    EXPECT_EQ(media->type, 1);
    EXPECT_EQ(media->filePath, items[i]->itemid());
    EXPECT_TRUE(loader().itemWithIdentifier(media->filePath)) << media->filePath;
    EXPECT_EQ(media->size, (StorySize{40.0 + i, 30}));
    EXPECT_EQ(records[i].key, items[i]->itemid());
    EXPECT_FALSE(records[i].video);
  }
  EXPECT_EQ(assets[1]->storyMediaSource()->rotationAngle, 90);
  EXPECT_EQ(records[1].rotation, 90);
}

TEST_F(OvraTempleteItemLoaderTest, PreloadingLoadsTheNextTwoAndClearsThoseBefore) {
  ListSource source(photos(6));
  const auto items = loader().loadDataSync(source);
  ASSERT_EQ(items.size(), 6u);
  loader().preloadNextItemAfterItemSync(items[0]->itemid());  // the first item clears nothing
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(items[i]->resourceIsEmpty()) << i;
  loader().forceLoadImageWithItem(items[4]);
  loader().preloadNextItemAfterItemSync(items[4]->itemid());
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(items[i]->resourceIsEmpty()) << i;
  EXPECT_FALSE(items[4]->resourceIsEmpty());
  EXPECT_FALSE(items[5]->resourceIsEmpty());
  loader().preloadNextItemAfterItemSync("unknown");  // nothing happens
}

TEST_F(OvraTempleteItemLoaderTest, VideoItemsCarryTheirSectionAndCapLongMoviesAtAMinute) {
  const auto clip = dir_.path() / "clip.mp4";
  ASSERT_TRUE(fx::writeVideo(clip, 32, 24, 20, 10, 90));
  auto chosen = std::make_shared<OvraStoryAVAsset>(clip.string());
  chosen->setUserCreateAssetID("clip-a");
  chosen->setNewStart(0.5);
  chosen->setNewDuration(1.0);
  auto whole = std::make_shared<OvraStoryAVAsset>(clip.string());
  whole->setUserCreateAssetID("clip-b");
  auto longMovie = std::make_shared<OvraMovieAsset>();
  longMovie->path = clip.string();
  longMovie->duration = 75;
  auto endless = std::make_shared<OvraStoryAVAsset>(longMovie);
  endless->setUserCreateAssetID("clip-c");
  ListSource source({chosen, whole, endless});
  const auto items = loader().loadDataSync(source);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]->itemid(), "kTempleteItemVideoPrefix_clip-a");
  EXPECT_EQ(items[0]->type(), 2);
  EXPECT_EQ(items[0]->captureStartTime(), 0.5);
  EXPECT_EQ(items[0]->captureDuration(), 1.0);
  ASSERT_TRUE(items[0]->video());
  EXPECT_NEAR(items[0]->totalDuration(), 2.0, 0.15);
  EXPECT_EQ(items[0]->size(), (OvraSize{32, 24}));
  EXPECT_EQ(items[1]->captureStartTime(), 0.0);
  EXPECT_EQ(items[1]->captureDuration(), 0.0);  // the whole movie
  EXPECT_EQ(items[2]->captureDuration(), 60.0);

  // The media decoder finds an item's movie through the installed resolver.
  OvraTempleteItemLoader::installHooks();
  auto hooks = ky2d::vxplatform_hooks();
  double w = 0, h = 0;
  ASSERT_TRUE(hooks->itemSize);
  EXPECT_TRUE(hooks->itemSize("kTempleteItemVideoPrefix_clip-b", w, h));
  EXPECT_EQ(w, 32);
  EXPECT_FALSE(hooks->itemSize("kTempleteItemVideoPrefix_unknown", w, h));
}

TEST_F(OvraTempleteItemLoaderTest, HooksHandTheRenderCorePremultipliedPictures) {
  const auto path = dir_.path() / "half.png";
  ASSERT_TRUE(fx::writePng(path, 20, 10, true));
  ListSource source({std::make_shared<OvraStoryPHAsset>(path.string())});
  const auto items = loader().loadDataSync(source);
  ASSERT_EQ(items.size(), 1u);
  OvraTempleteItemLoader::installHooks();
  auto hooks = ky2d::vxplatform_hooks();
  const auto image = hooks->itemImage(items[0]->itemid());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 20u);
  EXPECT_EQ(image->format(), ky2d::kVxImageRGBA);
  const OvraImage straight = items[0]->image();
  for (unsigned i = 0; i < 20 * 10 * 4; i += 4) {
    const unsigned a = straight->pixels[i + 3];
    ASSERT_EQ(image->pixels()[i + 3], a);
    ASSERT_NEAR(image->pixels()[i], straight->pixels[i] * a / 255.0, 1.0);
  }
  EXPECT_FALSE(hooks->itemImage("kTempleteItemImagePrefix_unknown"));
  // Thumbnails of other files come from the image layer, fitted into the display size.
  const auto big = dir_.path() / "big.jpg";
  ASSERT_TRUE(fx::writeJpeg(big, {300, 200}));
  const auto thumb = hooks->thumbnail(big.string(), 60, 60);
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->width(), 60u);
  EXPECT_EQ(thumb->height(), 40u);
  OvraStoryCommon::sharedInstance().initialStoryOutputFrame(0, 0);
  double w = 0, h = 0;
  EXPECT_FALSE(hooks->canvasSize(w, h));
  OvraStoryCommon::sharedInstance().initialStoryOutputFrame(640, 360);
  EXPECT_TRUE(hooks->canvasSize(w, h));
  EXPECT_EQ(w, 640);
  OvraStoryCommon::sharedInstance().initialStoryOutputFrame(0, 0);
}

TEST(OvraStoryAssetTest, TimeTexts) {
  EXPECT_EQ(OvraStoryAsset::stringForTime(59), "00:59");
  EXPECT_EQ(OvraStoryAsset::stringForTime(3600), "00:00");
  EXPECT_EQ(OvraStoryAsset::stringForTime(3725), "02:05");
  struct Case {
    double newDuration;
    const char* text;
  } cases[] = {{0.5, "1"}, {2.95, "3"}, {0.05, "1"}, {12.0, "12"}};
  for (const Case& c : cases) {
    OvraStoryPHAsset asset("/nowhere/p.jpg");
    asset.setNewDuration(c.newDuration);
    EXPECT_EQ(asset.photoTypeStringForSeconds(), c.text) << c.newDuration;
  }
  OvraStoryPHAsset named("/nowhere/p.jpg");
  EXPECT_EQ(named.photoTypeString(), "p.jpg");
  named.setNewDuration(65.7);
  EXPECT_EQ(named.photoTypeString(), "01:05");
}

TEST(OvraStoryAssetTest, MoviesWithoutTracksAreTwoHundredByOneHundred) {
  platform::testing::TempDir dir;
  const auto junk = dir.path() / "junk.mov";
  fx::writeAll(junk, "no movie here");
  OvraStoryAVAsset asset(junk.string());
  EXPECT_EQ(asset.size(), (OvraSize{200, 100}));
  EXPECT_EQ(asset.duration(), 0);
  EXPECT_EQ(asset.mediaType(), 2);
  OvraStoryAVAsset other(junk.string());
  EXPECT_NE(asset.localIdentifier(), other.localIdentifier());
}

// The picture's dates are its shot date (else its file's), and "city" is the location cache's name of its place.
TEST(OvraStoryAssetTest, InfoTextsComeFromTheShotDateAndTheCachedPlace) {
  platform::testing::TempHome home;
  NSPathEx::resetCachesForTesting();
  NSPathEx::destroyFoldersPathFactory();
  const std::string folder = *NSPathEx::filePathInFolder(NSPathEx::kStoryDataFolderId);
  const OvraCoordinate place{39.5, 116.25};
  platform::Value::Dictionary names;
  names.emplace(OvraStoryDataKyLocation::keyOf(place), platform::Value(std::string("北京")));
  ASSERT_TRUE(platform::PropertyList::writeFile(std::filesystem::path(folder) / "locationMap.plist",
                                                platform::Value(std::move(names)), platform::PlistFormat::Xml));

  const auto shot = home.home() / "shot.jpg";
  ASSERT_TRUE(fx::writeJpeg(shot, {}));
  fx::ExifSpec exif;
  exif.dateTimeOriginal = "2019:05:04 13:14:15";
  exif.latitude = 39.5;
  exif.latitudeRef = "N";
  exif.longitude = 116.25;
  exif.longitudeRef = "E";
  ASSERT_TRUE(fx::writeExif(shot, exif));
  OvraStoryPHAsset photo(shot.string());
  const auto info = photo.infoDic();
  EXPECT_EQ(info.at("datetime"), "2019年05月04日13时14分15秒");
  EXPECT_EQ(info.at("shortdate"), "2019-05-04");
  EXPECT_EQ(info.at("tinytime"), "13:14");
  EXPECT_EQ(info.at("city"), "北京");
  EXPECT_EQ(photo.infoDic(), info);  // built once

  const auto plain = home.home() / "plain.jpg";
  ASSERT_TRUE(fx::writeJpeg(plain, {}));
  const auto stamp = platform::DateFormatter::parse("2020-01-02 03:04:05", "yyyy-MM-dd HH:mm:ss", "en_US_POSIX");
  ASSERT_TRUE(stamp);
  const auto since = std::chrono::duration_cast<std::chrono::file_clock::duration>(
      std::chrono::duration<double>(stamp->timeIntervalSince1970()));
  std::filesystem::last_write_time(plain, std::chrono::file_clock::from_sys(std::chrono::sys_time<std::chrono::file_clock::duration>(since)));
  OvraStoryPHAsset unshot(plain.string());
  const auto plainInfo = unshot.infoDic();
  EXPECT_EQ(plainInfo.at("datetime"), "2020年01月02日03时04分05秒");
  EXPECT_EQ(plainInfo.count("city"), 0u);  // no place: no city

  OvraStoryAVAsset undated(std::make_shared<OvraMovieAsset>());
  EXPECT_TRUE(undated.infoDic().empty());
  NSPathEx::destroyFoldersPathFactory();
  NSPathEx::resetCachesForTesting();
}

}  // namespace
