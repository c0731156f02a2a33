#include "Lumarch/Components/Story/StoryCanvas.h"

#include <gtest/gtest.h>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/testing/GlTestSupport.h"

namespace {

using ky2d::testing::Rgba;

class StoryCanvasTest : public ky2d::testing::GlTest {};

TEST_F(StoryCanvasTest, DrawerFitsStretchesAndFlips) {
  // A 128 x 72 picture, red top half and blue bottom half, into a 100 x 100 canvas.
  Rgba picture(128, 72);
  for (int y = 0; y < 72; ++y)
    for (int x = 0; x < 128; ++x) picture.set(x, y, y < 36 ? 255 : 0, 0, y < 36 ? 0 : 255, 255);
  const std::uint32_t texture = ky2d::testing::makeTexture(picture);
  struct Case {
    int mode;
    bool inverse;
    int barRow;          // a row that is a bar in fit mode (-1: none)
    int rowOfPictureTop;  // GL row where the picture's first row lands
  };
  for (const Case& c : {Case{3, false, 10, 70}, Case{3, true, 90, 30}, Case{1, false, -1, 95}, Case{1, true, -1, 5}}) {
    ScaleCanvas canvas;
    canvas.open({100, 100});
    ScaleDrawer drawer;
    drawer.open({100, 100}, {128, 72}, 0, c.inverse, c.mode);
    canvas.begin();
    glViewport(0, 0, 100, 100);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    drawer.draw(texture);
    canvas.end();
    const Rgba out = ky2d::testing::readTexture(canvas.texture(), 100, 100);
    const std::string label = "mode " + std::to_string(c.mode) + (c.inverse ? " inverse" : "");
    // The picture's row 0 (red) lands at the top rows of the canvas texture without inverse, at the bottom with it.
    EXPECT_EQ(out.at(50, c.rowOfPictureTop)[0], 255) << label;
    EXPECT_EQ(out.at(50, 100 - 1 - c.rowOfPictureTop)[2], 255) << label;
    if (c.barRow >= 0) {
      EXPECT_EQ(out.at(50, c.barRow)[3], 0) << label;  // 100 x 56.25 fitted: rows outside stay cleared
    }
    drawer.close();
    canvas.close();
  }
  ky2d::testing::deleteTexture(texture);
}

TEST_F(StoryCanvasTest, CodecCanvasReadsRenderedPixelsBackAsBgra) {
  CodecCanvas canvas;
  ASSERT_TRUE(canvas.open(8, 4));
  canvas.begin();
  glViewport(0, 0, 8, 4);
  glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  canvas.end();
  auto own = canvas.pixel_buffer(false);
  auto copy = canvas.pixel_buffer(true);
  ASSERT_TRUE(own && copy);
  EXPECT_NE(own.get(), copy.get());
  EXPECT_EQ(own, canvas.pixel_buffer(false));  // still the canvas's own
  ASSERT_EQ(copy->bytes.size(), 8u * 4 * 4);
  EXPECT_EQ(copy->bytes[0], 0);    // B
  EXPECT_NEAR(copy->bytes[1], 128, 1);  // G
  EXPECT_EQ(copy->bytes[2], 255);  // R
  EXPECT_EQ(copy->bytes[3], 255);  // A
  canvas.close();
  EXPECT_EQ(canvas.pixel_buffer(true), nullptr);
  EXPECT_FALSE(canvas.open(0, 4));
}

TEST(CodecCanvasCopyTest, PaddedRowsAreCopiedRowByRow) {
  StoryPixelBuffer source{3, 2, 16, std::vector<std::uint8_t>(32, 0)};
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 12; ++i) source.bytes[y * 16 + i] = static_cast<std::uint8_t>(y * 100 + i + 1);
  StoryPixelBuffer target{3, 2, 12, std::vector<std::uint8_t>(24, 0)};
  CodecCanvas::copyPixels(source, target);
  EXPECT_EQ(target.bytes[0], 1);
  EXPECT_EQ(target.bytes[11], 12);
  EXPECT_EQ(target.bytes[12], 101);  // the second row, without the source's padding
  EXPECT_EQ(target.bytes[23], 112);
}

}  // namespace
