#include "Lumarch/Components/FaceCluster/KyImageItemModelFace.h"

#include <gtest/gtest.h>

#include "Lumarch/Components/FaceCluster/testsupport/FaceClusterTestSupport.h"
#include "platform/imageio/ImageReader.h"
#include "platform/imageio/testsupport/Fixtures.h"
#include "platform/imageio/testsupport/ImageFixtures.h"

using namespace facetest;
using Rect = KyImageItemModelFace::Rect;

namespace {

TEST(KyImageItemModelFace, CropScalesGrowsAndClips) {
  struct Row {
    const char* name;
    int w, h;
    Rect face, request, cut;
  } rows[] = {
      {"large image", 4000, 3000, {100, 50, 40, 40}, {700, 300, 520, 520}, {700, 300, 520, 520}},
      {"small image at the corner", 400, 300, {10, 10, 50, 50}, {-90, -90, 250, 250}, {0, 0, 160, 160}},
      {"portrait, far corner", 3000, 4000, {360, 450, 40, 40}, {2780, 3500, 520, 520}, {2780, 3500, 220, 500}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(KyImageItemModelFace::cropRequest(row.w, row.h, row.face), row.request);
    EXPECT_EQ(KyImageItemModelFace::cropRect(row.w, row.h, row.face), row.cut);
  }
}

TEST(KyImageItemModelFace, CropsLandOnTheFaceForEveryOrientation) {
  world();
  namespace t = platform::imageio::testing;
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    const auto path = home().home() / ("orient" + std::to_string(orientation) + ".jpg");
    ASSERT_TRUE(t::writeJpegPixels(path, 1000, 600, t::quadrants(1000, 600)));
    t::ExifSpec exif;
    exif.orientation = orientation;
    ASSERT_TRUE(t::writeExif(path, exif));
    // The face service's frame: the upright thumbnail, longest side 500.
    auto thumb = platform::createThumbnailAtPath(path, 500);
    ASSERT_TRUE(thumb.has_value());
    const Rect face{thumb->width * 0.1, thumb->height * 0.1, 20, 20};
    auto model = image(std::make_shared<KyFSImageItem>(path), faces({1}, 1), 1);
    auto info = KyImageItemModelFace::faceInfo(*model);
    info->setFaceRects({std::make_shared<KyFaceRect>(face.x, face.y, face.w, face.h, 1)});
    auto crop = KyImageItemModelFace::_avatarImage(*model);
    ASSERT_TRUE(crop);
    // 2x scale, grown by 100 px and clipped at the top-left corner of the upright image.
    const auto s = 1000.0 / 500.0;
    const Rect expected = KyImageItemModelFace::cropRect(orientation <= 4 ? 1000 : 600, orientation <= 4 ? 600 : 1000, face);
    EXPECT_EQ(crop.get()->width, static_cast<int>(expected.w));
    EXPECT_EQ(crop.get()->height, static_cast<int>(expected.h));
    // The face's centre in the crop has the colour the thumbnail shows there.
    const int cx = static_cast<int>((face.x + face.w / 2) * s - expected.x);
    const int cy = static_cast<int>((face.y + face.h / 2) * s - expected.y);
    const auto* a = crop.get()->pixel(cx, cy);
    const auto* b = thumb->pixel(static_cast<int>(face.x + face.w / 2), static_cast<int>(face.y + face.h / 2));
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(a[ch], b[ch], 40);
  }
}

TEST(KyImageItemModelFace, LabelAndKeysOutsideTheFacesAreEmpty) {
  world();
  auto m = image(makeFile("label.jpg"), faces({5, 7}, 2), 7);
  EXPECT_EQ(KyImageItemModelFace::personLabel(*m), 7);
  EXPECT_FALSE(KyImageItemModelFace::avatarCacheKey(*m).empty());
  m->setUsingFaceIndex(3);
  EXPECT_EQ(KyImageItemModelFace::personLabel(*m), 0);
  EXPECT_TRUE(KyImageItemModelFace::avatarCacheKey(*m).empty());
  m->setUsingFaceIndex(-1);
  EXPECT_EQ(KyImageItemModelFace::personLabel(*m), 0);
  EXPECT_FALSE(KyImageItemModelFace::avatarImage(*m));

  // A stored label beyond 32 bits names no person; narrowed, 2^32 + 7 would pass for person 7.
  const std::int64_t beyond = (std::int64_t{1} << 32) + 7;
  auto stray = image(makeFile("stray.jpg"), faces({beyond}, 1), beyond);
  ASSERT_EQ(stray->usingFaceIndex(), 0);
  EXPECT_EQ(KyImageItemModelFace::personLabel(*stray), -1);
}

}  // namespace
