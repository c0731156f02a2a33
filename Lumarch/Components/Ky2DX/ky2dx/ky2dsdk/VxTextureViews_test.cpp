/*
 * Checks the views in two ways: by rendering small scenes and reading pixels back, and by calling
 * `prepare` or `buildMask` directly and inspecting the result. The rendering tests use
 * orthographic cameras with one unit per pixel, so expected positions can be worked out by hand.
 * Image coordinates run down from the top left, while view coordinates run up from the centre.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxTextureViews.h"

#include <gtest/gtest.h>

#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/testing/SceneTest.h"

namespace ky2d {
namespace {

using testing::Rgba;

class VxTextureViewsTest : public testing::SceneTest {};

TEST_F(VxTextureViewsTest, ScaleModesFitWithoutCropping) {
  // A 200 x 100 view showing a 100 x 100 texture in a 200 x 200 frame (orthographic, pixel units).
  useCamera(200, 200, false);
  const Rgba picture = testing::quadrants(100, 100);
  const std::uint32_t texture = testing::makeTexture(picture);
  auto view = std::make_shared<VxTextureView>(200, 100);
  view->setTexture(0, VxTextureInfo{0, 100, 100, texture, false});
  add(view);
  struct Case {
    int mode;
    int left, top, right, bottom;  // the drawn rectangle in frame pixels
  };
  // The view is 100 high and centred in a 200-pixel frame, so it covers rows 50 to 149. Mode 9 is
  // no known mode and has to draw like stretch.
  const Case cases[] = {
      {kVxScaleStretch, 0, 50, 200, 150},
      {kVxScaleAspectFit, 50, 50, 150, 150},
      {kVxScaleAspectFill, 0, 0, 200, 200},  // overflows the view by 50 above and below
      {9, 0, 50, 200, 150},
  };
  for (const Case& c : cases) {
    view->setScaleMode(c.mode);
    const Rgba out = frame();
    for (int y = 0; y < 200; y += 7)
      for (int x = 0; x < 200; x += 7) {
        // Pixels within one of the rectangle's edge are neither inside nor outside, so edge
        // rounding cannot fail the test.
        const bool inside = x >= c.left + 1 && x < c.right - 1 && y >= c.top + 1 && y < c.bottom - 1;
        const bool outside = x < c.left - 1 || x >= c.right + 1 || y < c.top - 1 || y >= c.bottom + 1;
        if (outside) {
          EXPECT_EQ(out.at(x, y)[3], 0) << "mode " << c.mode << " at " << x << "," << y;
        }
        if (!inside) continue;
        const bool right = x >= (c.left + c.right) / 2, bottom = y >= (c.top + c.bottom) / 2;
        // 25 and 75 are the middles of the picture's halves. Each drawn quarter must show the
        // matching quarter of the source, which also catches a flipped or mirrored image.
        const std::uint8_t* expected = picture.at(right ? 75 : 25, bottom ? 75 : 25);
        EXPECT_EQ(out.at(x, y)[0], expected[0]) << "mode " << c.mode << " at " << x << "," << y;
        EXPECT_EQ(out.at(x, y)[2], expected[2]) << "mode " << c.mode << " at " << x << "," << y;
      }
  }
  testing::deleteTexture(texture);
}

TEST_F(VxTextureViewsTest, FramesViewPlaysItsTimelineAndRestarts) {
  useCamera(8, 8);
  auto view = std::make_shared<VxFramesView>(8, 8);
  view->addFrame(VxTextureInfo{0, 8, 8, 11, false}, 0.5f);
  view->addFrame(VxTextureInfo{0, 8, 8, 12, false}, 0.5f);
  view->addFrame(VxTextureInfo{0, 8, 8, 13, false}, 1.0f);
  std::vector<int> shown;
  for (int i = 0; i < 9; ++i) {
    // `prepare` is called without drawing, so the ids 11 to 14 need not name real textures. Steps
    // of 0.25 are exact in binary, so the clock lands precisely on the span boundaries.
    view->prepare(*engine, VxMatrix(), VxMatrix(), 1.0f, 0.25f);
    shown.push_back(view->shownFrame());
  }
  // The eighth call brings the clock to the total of 2 and wraps it, so the ninth shows frame 0
  // again.
  EXPECT_EQ(shown, (std::vector<int>{0, 0, 1, 1, 2, 2, 2, 2, 0}));
  EXPECT_EQ(view->texture().textureId, 11u);

  // The clock stands at 0.25 here; these calls show times 0.25 and 0.5, and the second one starts
  // frame 1.
  view->prepare(*engine, VxMatrix(), VxMatrix(), 1.0f, 0.25f);
  view->prepare(*engine, VxMatrix(), VxMatrix(), 1.0f, 0.25f);
  EXPECT_EQ(view->shownFrame(), 1);
  view->addFrame(VxTextureInfo{0, 8, 8, 14, false}, 1.0f);  // a new frame restarts playback
  view->prepare(*engine, VxMatrix(), VxMatrix(), 1.0f, 0.25f);
  EXPECT_EQ(view->shownFrame(), 0);
  // These two calls leave the clock at 0.75, inside frame 1, so frame 0 after showing the view
  // again proves the rewind.
  view->prepare(*engine, VxMatrix(), VxMatrix(), 1.0f, 0.25f);
  view->prepare(*engine, VxMatrix(), VxMatrix(), 1.0f, 0.25f);
  view->setVisible(false);  // hiding rewinds
  view->setVisible(true);
  view->prepare(*engine, VxMatrix(), VxMatrix(), 1.0f, 0.25f);
  EXPECT_EQ(view->shownFrame(), 0);
}

TEST_F(VxTextureViewsTest, DottedMaskBytes) {
  struct Case {
    const char* name;
    int w, h, line, dash, gap;
    int row, column;             // a row to check (all columns), a column to check (all rows)
    std::vector<int> rowOn;      // columns opaque in `row`
    std::vector<int> columnOn;   // rows opaque in `column`
  };
  // Both ends of a span are included: {0, 5} yields six values.
  auto range = [](std::initializer_list<std::pair<int, int>> spans) {
    std::vector<int> v;
    for (auto [a, b] : spans)
      for (int i = a; i <= b; ++i) v.push_back(i);
    return v;
  };
  // With a period of 15 the top row is on at 0 to 5 and 15 to 20; columns 27 to 29 are on as well,
  // because the right edge has a dash at row 0. Down the left column the second dash stops at 19,
  // the last row. Row 10 falls into the gap of the side edges, so it is empty.
  const Case cases[] = {
      {"defaults", 30, 20, 3, 6, 9, 0, 0, range({{0, 5}, {15, 20}, {27, 29}}), range({{0, 5}, {15, 19}})},
      {"bottom edge repeats the top", 30, 20, 3, 6, 9, 19, 29, range({{0, 5}, {15, 20}, {27, 29}}),
       range({{0, 5}, {15, 19}})},
      {"inner row is empty", 30, 20, 3, 6, 9, 10, 15, {}, {}},
      {"dash + gap below 1: solid", 10, 6, 1, 0, 0, 0, 9, range({{0, 9}}), range({{0, 5}})},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> mask = VxDottedView::buildMask(c.w, c.h, c.line, c.dash, c.gap);
    ASSERT_EQ(mask.size(), static_cast<size_t>(c.w * c.h)) << c.name;
    for (int x = 0; x < c.w; ++x) {
      const bool on = std::find(c.rowOn.begin(), c.rowOn.end(), x) != c.rowOn.end();
      // Inside the side edges a pixel can also be on through the vertical dash, so the expectation
      // joins both sources.
      const bool edgeColumn = x < c.line || x >= c.w - c.line;
      const bool columnDash = c.dash + c.gap < 1 || (c.row % (c.dash + c.gap)) < c.dash;
      EXPECT_EQ(mask[static_cast<size_t>(c.row * c.w + x)] == 255, on || (edgeColumn && columnDash))
          << c.name << " row " << c.row << " column " << x;
    }
    // An empty list means the column is not checked, not that it is transparent: column 15 of the
    // inner-row case does carry a dash at the top.
    if (c.columnOn.empty()) continue;
    for (int y = 0; y < c.h; ++y) {
      const bool on = std::find(c.columnOn.begin(), c.columnOn.end(), y) != c.columnOn.end();
      const bool edgeRow = y < c.line || y >= c.h - c.line;
      const bool rowDash = c.dash + c.gap < 1 || (c.column % (c.dash + c.gap)) < c.dash;
      EXPECT_EQ(mask[static_cast<size_t>(y * c.w + c.column)] == 255, on || (edgeRow && rowDash))
          << c.name << " column " << c.column << " row " << y;
    }
  }
  // A line wider than the view is clamped to it: every row and column is an edge, dashed both ways.
  const std::vector<std::uint8_t> wide = VxDottedView::buildMask(10, 6, 50, 2, 2);
  ASSERT_EQ(wide.size(), 60u);
  // The width 50 is clamped to 6, the smaller side. Six rows from the top and six columns from
  // either side cover the whole mask, so both dash patterns reach each pixel.
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 10; ++c) EXPECT_EQ(wide[static_cast<size_t>(r * 10 + c)] == 255, c % 4 < 2 || r % 4 < 2);
  EXPECT_TRUE(VxDottedView::buildMask(0, 5, 3, 6, 9).empty());
  EXPECT_TRUE(VxDottedView::buildMask(100000, 100000, 3, 6, 9).empty());
}

TEST_F(VxTextureViewsTest, DottedAndColourViewsDraw) {
  useCamera(30, 20, false);
  auto dotted = std::make_shared<VxDottedView>(30, 20);
  dotted->setColor(0, 1, 0, 1);
  auto colour = std::make_shared<VxColorView>(10, 4);
  colour->setColor(1, 0, 0, 1);
  add(dotted);
  add(colour);
  const Rgba out = frame();
  // The default dashes apply: column 2 lies in the dash 0 to 5 and column 10 in the gap 6 to 14.
  // The 10 x 4 colour view covers columns 10 to 19 and rows 8 to 11, so (8, 5) touches neither
  // view.
  EXPECT_GT(out.at(2, 0)[1], 250);   // top edge dash
  EXPECT_EQ(out.at(10, 0)[3], 0);    // gap
  EXPECT_EQ(out.at(8, 5)[3], 0);     // inside the frame, outside the colour view
  EXPECT_EQ(out.at(15, 10)[0], 255); // the colour view in the middle
  dotted->setVisible(false);
  // No frame is drawn in between; hiding alone has to drop the mask.
  EXPECT_FALSE(dotted->hasMask());
}

TEST_F(VxTextureViewsTest, GridViewLaysOutCellsAndUsesItsOwnAlpha) {
  useCamera(400, 200, false);
  const std::uint32_t texture = testing::makeTexture(testing::solid(4, 4, 255, 0, 0, 255));
  auto parent = std::make_shared<VxEmptyNode>();
  parent->setAlpha(0.5f);
  auto grid = std::make_shared<VxGridView>(2, 3, 100, 50, 10);
  grid->setTexture(0, VxTextureInfo{0, 4, 4, texture, false});
  parent->addChild(grid);
  add(parent);
  const Rgba out = frame();
  // Left edges at x = -160, -50, 60 and top edges at y = 55, -5 (frame centre at 200, 100; y down in the image).
  for (int left : {-160, -50, 60})
    for (int top : {55, -5}) {
      // Adds half a cell, 50 and 25, to sample the cell's middle: left -160 and top 55 become
      // pixel (90, 70).
      const int px = 200 + left + 50, py = 100 - top + 25;
      EXPECT_EQ(out.at(px, py)[0], 255) << left << "," << top;
      EXPECT_EQ(out.at(px, py)[3], 255) << "own alpha 1 stays opaque under a half-transparent parent";
    }
  EXPECT_EQ(out.at(200 - 55, 100)[3], 0);  // the gap between the first two columns
  // The upper row covers image rows 45 to 94 and the lower one starts at 105, so row 100 is in the
  // middle of the gap.
  EXPECT_EQ(out.at(200, 100 - 55 + 50 + 5)[3], 0);  // the gap between the rows
  testing::LogCapture log;
  // 200 x 200 is 40000 cells, above the limit of 16384. The log capture is created first so that
  // it sees the message from the constructor.
  VxGridView tooLarge(200, 200, 1, 1, 0);
  EXPECT_EQ(tooLarge.vertexCount(), 0);
  EXPECT_TRUE(log.contains("refused"));
  testing::deleteTexture(texture);
}

}  // namespace
}  // namespace ky2d
