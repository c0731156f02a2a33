/*
 * Builds small image files in a temporary directory, adds metadata through Exiv2 itself, and
 * checks what the model makes of them. The first test puts a value for several reading rules into
 * one JPEG; the second covers a picture without metadata, files that give no model, and the
 * numeric type mask. Files are made in a fixed order, since writeKeys opens a picture that must
 * already exist.
 */
#include "Lumarch/Components/Image/KyMetadataModel.h"

#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>

#include "platform/foundation/testsupport/TempDir.h"
#include "platform/imageio/testsupport/Fixtures.h"

namespace fx = platform::imageio::testing;

namespace {

// Writes EXIF and XMP values by key into an existing file.
void writeKeys(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& exif,
               const std::vector<std::pair<std::string, std::string>>& xmp) {
  auto image = Exiv2::ImageFactory::open(path.string());
  // Loads what the file already holds, because writeMetadata replaces the stored sets with those
  // in memory; without it the make and date written earlier would be lost.
  image->readMetadata();
  auto& e = image->exifData();
  // A datum without a value takes its tag's default type, so "28/10" is stored as a rational and
  // not as text.
  for (const auto& [k, v] : exif) e[k] = v;
  auto& x = image->xmpData();
  for (const auto& [k, v] : xmp) x[k] = v;
  image->writeMetadata();
}

TEST(KyMetadataModelTest, ReadsRecordsDirectoriesAndDates) {
  platform::testing::TempDir dir;
  const auto jpg = dir.path() / "camera.jpg";
  ASSERT_TRUE(fx::writeJpeg(jpg, {64, 48, 3, 0}));
  fx::ExifSpec spec;
  spec.make = "Maker";
  spec.dateTimeOriginal = "2019:05:01 10:20:30";
  ASSERT_TRUE(fx::writeExif(jpg, spec));
  writeKeys(jpg,
            {{"Exif.Photo.FNumber", "28/10"},
             {"Exif.Photo.ExposureBiasValue", "-1/3"},
             {"Exif.Photo.MakerNote", "1 2 3"},
             {"Exif.Photo.DateTimeDigitized", "2019-05-01 10:20:30"}},
            {{"Xmp.exif.UserComment", "a Screenshot here"}});

  const auto model = KyMetadataModel::metadataWithImagePath(jpg.string());
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->fileName(), jpg.string());
  EXPECT_EQ(model->mimeType(), "image/jpeg");
  EXPECT_EQ(model->imageWidth(), 64);
  EXPECT_EQ(model->imageHeight(), 48);

  const auto& fnumber = model->objectForKey("Exif.Photo.FNumber");
  EXPECT_EQ(fnumber.valueForKey(KyMetadataModel::kName).stringValue(), "FNumber");
  EXPECT_EQ(fnumber.valueForKey(KyMetadataModel::kString).stringValue(), "28/10");
  // The record went through single precision: 2.8f widened to double is off by about 5e-8, so
  // exact equality with 2.8 would fail.
  EXPECT_NEAR(fnumber.valueForKey(KyMetadataModel::kFloat).doubleValue(), 2.8, 1e-6);
  EXPECT_EQ(fnumber.asDictionary()->size(), 7u);
  const auto& bias = model->objectForKey("Exif.Photo.ExposureBiasValue");
  EXPECT_EQ(bias.valueForKey(KyMetadataModel::kString).stringValue(), "-1/3");
  EXPECT_NEAR(bias.valueForKey(KyMetadataModel::kFloat).doubleValue(), -0.3333, 1e-4);
  // ASCII data are not numbers here.
  const auto& make = model->objectForKey("Exif.Image.Make");
  EXPECT_EQ(make.valueForKey(KyMetadataModel::kFloat).doubleValue(), 0);
  EXPECT_EQ(make.valueForKey(KyMetadataModel::kLong).doubleValue(), 0);

  // The maker note is nowhere; the other Exif.Photo keys are listed.
  EXPECT_TRUE(model->objectForKey("Exif.Photo.MakerNote").isNull());
  // Directories are listed under the datum's group name, "Exif", not under the "Photo" of its
  // keys. The pointer is valid only while the model lives.
  const auto* photo = model->namesForType("Exif");
  ASSERT_NE(photo, nullptr);
  EXPECT_EQ(std::count(photo->begin(), photo->end(), "Exif.Photo.MakerNote"), 0);
  EXPECT_EQ(std::count(photo->begin(), photo->end(), "Exif.Photo.FNumber"), 1);

  ASSERT_TRUE(model->originalDate());
  EXPECT_EQ(model->originalDate()->timeIntervalSince1970(), 1556706030);  // 2019-05-01 10:20:30 GMT
  // The record itself still exists; only the parsed date is empty.
  EXPECT_FALSE(model->digitizedDate());  // dashes do not match the format
  EXPECT_TRUE(model->isHaveScreenShotMeta());
}

TEST(KyMetadataModelTest, ScreenshotWordIsCaseSensitiveAndMissingFilesGiveNothing) {
  platform::testing::TempDir dir;
  const auto png = dir.path() / "plain.png";
  ASSERT_TRUE(fx::writePng(png, 30, 20, false));
  const auto plain = KyMetadataModel::metadataWithImagePath(png.string());
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(plain->metadata().empty());
  // An absent key yields the shared null value, which has no text to parse.
  EXPECT_FALSE(plain->originalDate());
  EXPECT_EQ(plain->imageWidth(), 30);
  EXPECT_FALSE(plain->isHaveScreenShotMeta());

  const auto jpg = dir.path() / "lower.jpg";
  ASSERT_TRUE(fx::writeJpeg(jpg, {8, 8, 3, 0}));
  writeKeys(jpg, {}, {{"Xmp.exif.UserComment", "screenshot"}});
  EXPECT_FALSE(KyMetadataModel::metadataWithImagePath(jpg.string())->isHaveScreenShotMeta());

  EXPECT_EQ(KyMetadataModel::metadataWithImagePath((dir.path() / "none.jpg").string()), nullptr);
  // The name promises a JPEG but the content has no image format.
  fx::writeAll(dir.path() / "text.jpg", "not an image");
  EXPECT_EQ(KyMetadataModel::metadataWithImagePath((dir.path() / "text.jpg").string()), nullptr);
  // The low byte of 0x73F3A is 0011 1010: bit 5 is set, bits 2 and 7 are clear. 19 fails the upper
  // limit before any shift.
  EXPECT_TRUE(KyMetadataModel::isNumericType(5));
  EXPECT_FALSE(KyMetadataModel::isNumericType(2));
  EXPECT_FALSE(KyMetadataModel::isNumericType(7));
  EXPECT_FALSE(KyMetadataModel::isNumericType(19));
}

}  // namespace
