/*
 * Writes small JPEGs with chosen EXIF tags into a temporary directory and checks how the loader,
 * its transform, the saved copy and the face thumbnail treat them. The white quarter drawn by
 * writeJpeg() shows which way the pixels were turned, while sizes show the stretching and the swap
 * of width and height.
 */
#include "mosswick/FaceCluster/Services/KyPortraitOrientationImage.h"

#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>
#include <opencv2/imgcodecs.hpp>

#include "mosswick/FaceCluster/Services/KyFaceThumbnail.h"
#include "platform/foundation/testsupport/TempDir.h"

namespace {

// A JPEG of w × h whose top-left quarter is white and the rest black, with an EXIF orientation tag when given.
std::filesystem::path writeJpeg(const std::filesystem::path& dir, const std::string& name, int w, int h,
                                std::optional<int> orientation, std::optional<std::pair<int, int>> dpi = {}) {
  cv::Mat img(h, w, CV_8UC3, cv::Scalar(0, 0, 0));
  // Drawn in stored coordinates, before the tag is added, so a reader that ignores the tag still
  // finds white at the top left.
  img(cv::Rect(0, 0, w / 2, h / 2)).setTo(cv::Scalar(255, 255, 255));
  const auto path = dir / name;
  EXPECT_TRUE(cv::imwrite(path.string(), img));
  if (orientation || dpi) {
    auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    if (orientation) exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(*orientation);
    if (dpi) {
      exif["Exif.Image.XResolution"] = Exiv2::URational(dpi->first, 1);
      exif["Exif.Image.YResolution"] = Exiv2::URational(dpi->second, 1);
      exif["Exif.Image.ResolutionUnit"] = static_cast<std::uint16_t>(2);
    }
    image->writeMetadata();
  }
  return path;
}

// One channel is enough for a black and white picture; the threshold leaves room for JPEG loss.
bool whiteAt(const cv::Mat& m, int x, int y) { return m.at<cv::Vec3b>(y, x)[0] > 200; }

TEST(KyPortraitOrientationImageTest, TurnsByTheOrientationTag) {
  platform::testing::TempDir dir;
  struct Case {
    const char* name;
    std::optional<int> orientation;
    int width, height;   // of the upright copy
    bool whiteTopLeft, whiteTopRight;
  };
  // A clockwise quarter turn (6) moves the white from top left to top right and swaps 80 × 40 to
  // 40 × 80. Upside down (3) it ends at the bottom right, so both probes along the top edge see
  // black.
  const Case cases[] = {
      {"no tag", std::nullopt, 80, 40, true, false},
      {"1", 1, 80, 40, true, false},
      {"3 (upside down)", 3, 80, 40, false, false},
      {"6 (portrait)", 6, 40, 80, false, true},
      {"9 (invalid, read as 1)", 9, 80, 40, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto img = KyPortraitOrientationImage::initWithContentsOfFile(writeJpeg(dir.path(), "a.jpg", 80, 40, c.orientation));
    ASSERT_TRUE(img);
    const cv::Mat& up = img->portraitOrientationImage();
    EXPECT_EQ(up.cols, c.width);
    EXPECT_EQ(up.rows, c.height);
    EXPECT_EQ(whiteAt(up, 2, 2), c.whiteTopLeft);
    EXPECT_EQ(whiteAt(up, up.cols - 3, 2), c.whiteTopRight);
  }
  EXPECT_FALSE(KyPortraitOrientationImage::initWithContentsOfFile(dir.path() / "missing.jpg"));
}

TEST(KyPortraitOrientationImageTest, TransformTableAndNonSquarePixels) {
  platform::testing::TempDir dir;
  auto six = KyPortraitOrientationImage::initWithContentsOfFile(writeJpeg(dir.path(), "b.jpg", 30, 20, 6));
  ASSERT_TRUE(six);
  const auto t = six->imageTransform();
  // With square pixels both scales are 1, so orientation 6 gives {0, -1, 1, 0, 0, W}, where W is
  // the stored width 30 and not the upright one.
  EXPECT_EQ(std::make_tuple(t.a, t.b, t.c, t.d, t.tx, t.ty), std::make_tuple(0.0, -1.0, 1.0, 0.0, 0.0, 30.0));
  EXPECT_EQ(six->dpiWidth(), 72.0f) << "no resolution reads as 72";

  auto wide = KyPortraitOrientationImage::initWithContentsOfFile(
      writeJpeg(dir.path(), "c.jpg", 30, 20, 1, std::make_pair(300, 150)));
  ASSERT_TRUE(wide);
  if (wide->dpiWidth() == 300.0f) {  // the image layer reports the EXIF resolution
    // The vertical resolution is half the horizontal, so sy is 300 / 150 = 2 and the 20 rows
    // become 40, while the 30 columns stay.
    EXPECT_EQ(wide->imageTransform().d, 2.0) << "stretched vertically by 2";
    EXPECT_EQ(wide->portraitOrientationImage().rows, 40);
    EXPECT_EQ(wide->portraitOrientationImage().cols, 30);
  }

  ASSERT_TRUE(six->saveTo(dir.path() / "up.jpg"));
  // This imread honours an orientation tag, so 20 × 30 also shows that the saved file is not
  // turned once more on reading.
  const cv::Mat saved = cv::imread((dir.path() / "up.jpg").string());
  EXPECT_EQ(saved.cols, 20);
  EXPECT_EQ(saved.rows, 30);
}

TEST(KyFaceThumbnailTest, LongestSideIsTheSmallerOfTheLimitAndTheOrientedImage) {
  platform::testing::TempDir dir;
  struct Case {
    const char* name;
    int w, h;
    std::optional<int> orientation;
    int expectW, expectH;
  };
  // The limit applies after turning: 4000 × 3000 tagged 6 is 3000 × 4000 upright and shrinks by 8
  // to 375 × 500. In the last case the upright 999 × 1001 gives 999 · 500 / 1001, about 499, by
  // 500.
  const Case cases[] = {
      {"large landscape", 4000, 3000, 1, 500, 375},
      {"large portrait by its tag", 4000, 3000, 6, 375, 500},
      {"small stays as it is", 320, 200, std::nullopt, 320, 200},
      {"exactly the limit", 500, 20, 1, 500, 20},
      {"just above the limit, reduced decode", 1001, 999, 8, 499, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const cv::Mat t = KyFaceThumbnail(writeJpeg(dir.path(), "t.jpg", c.w, c.h, c.orientation));
    EXPECT_EQ(t.cols, c.expectW);
    EXPECT_EQ(t.rows, c.expectH);
  }
  // A missing file gives an empty Mat, not an exception.
  EXPECT_TRUE(KyFaceThumbnail(dir.path() / "none.jpg").empty());
}

}  // namespace
