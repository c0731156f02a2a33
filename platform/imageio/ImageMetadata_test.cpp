#include "platform/imageio/ImageMetadata.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/imageio/EmbeddedPreview.h"
#include "platform/imageio/VideoInfo.h"
#include "platform/imageio/testsupport/Fixtures.h"
#include "platform/imageio/testsupport/ImageFixtures.h"
#include "platform/system/testsupport/TempHome.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using namespace imageio::testing;
using platform::testing::TempDir;

const MetadataDatum* find(const ImageMetadata& m, const std::string& key) {
  auto it = std::find_if(m.data.begin(), m.data.end(), [&](const MetadataDatum& d) { return d.key == key; });
  return it == m.data.end() ? nullptr : &*it;
}

TEST(ImageMetadataTest, ReadsEveryDatumOfACameraJpeg) {
  TempDir dir;
  const fs::path p = dir.path() / "IMG.JPG";
  ASSERT_TRUE(writeJpegPixels(p, 64, 48, quadrants(64, 48)));
  ExifSpec exif;
  exif.orientation = 3;
  exif.make = "Orvane";
  exif.dateTimeOriginal = "2024:03:15 10:30:00";
  exif.iso = 400;
  ASSERT_TRUE(writeExif(p, exif));
  auto m = ImageMetadata::readAtPath(p);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->mimeType, "image/jpeg");
  EXPECT_EQ(m->pixelWidth, 64);
  const MetadataDatum* make = find(*m, "Exif.Image.Make");
  ASSERT_TRUE(make);
  EXPECT_EQ(make->text, "Orvane");
  EXPECT_EQ(make->groupName, "IFD0");
  EXPECT_FALSE(make->longValue);  // ASCII is not numeric
  const MetadataDatum* iso = find(*m, "Exif.Photo.ISOSpeedRatings");
  ASSERT_TRUE(iso);
  EXPECT_EQ(iso->longValue, 400);
  EXPECT_EQ(iso->tagName, "ISOSpeedRatings");

  Error error;
  EXPECT_FALSE(ImageMetadata::readAtPath(dir.path() / "missing.jpg", &error));
  EXPECT_EQ(error.code, ImageMetadata::kErrorUnreadable);
  EXPECT_FALSE(ImageMetadata::readData(dataFromString("not an image at all")));
}

TEST(ImageMetadataTest, PreviewCarriesTheFilesMetadataWhenAsked) {
  TempDir dir;
  const fs::path p = dir.path() / "cam.jpg";
  ASSERT_TRUE(writeJpegPixels(p, 320, 240, quadrants(320, 240)));
  ExifSpec exif;
  exif.orientation = 8;
  ASSERT_TRUE(writeExif(p, exif));
  ASSERT_TRUE(writeExifThumbnail(p, encodeJpeg(160, 120, quadrants(160, 120))));
  const Data file = dataFromString(readAll(p));
  const auto previews = EmbeddedPreview::list(file);
  ASSERT_EQ(previews.size(), 1u);
  EXPECT_EQ(previews[0].width, 160u);
  EXPECT_EQ(previews[0].height, 120u);
  EXPECT_EQ(EmbeddedPreview::listAtPath(p).size(), 1u);
  auto bare = EmbeddedPreview::extract(file, 0, false);
  auto carried = EmbeddedPreview::extract(file, 0, true);
  ASSERT_TRUE(bare && carried);
  EXPECT_FALSE(EmbeddedPreview::exiv2SizeAndOrientation(*bare));
  auto size = EmbeddedPreview::exiv2SizeAndOrientation(*carried);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->orientation, 8);
  EXPECT_EQ(size->pixelWidth, 160);
  EXPECT_FALSE(EmbeddedPreview::extract(file, 1, false));
}

TEST(ImageMetadataTest, MovieRecordingDateAndPlaceFromContainerTags) {
  TempDir dir;
  const fs::path p = dir.path() / "trip.mov";
  ASSERT_TRUE(writeTaggedMovie(p, 32, 24,
                               {{"creation_time", "2024-03-15T02:30:00.000000Z"}, {"location", "+31.2304+121.4737/"}}));
  auto info = readVideoInfo(p);
  ASSERT_TRUE(info);
  ASSERT_TRUE(info->creationDate);
  EXPECT_DOUBLE_EQ(info->creationDate->timeIntervalSince1970(), 1710469800.0);
  ASSERT_TRUE(info->latitude && info->longitude);
  EXPECT_NEAR(*info->latitude, 31.2304, 1e-4);
  EXPECT_NEAR(*info->longitude, 121.4737, 1e-4);
  EXPECT_FALSE(info->altitude);
}

}  // namespace
}  // namespace platform
