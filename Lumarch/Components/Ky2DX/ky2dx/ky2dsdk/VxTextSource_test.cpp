#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxTextSource.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/testing/GlTestSupport.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/testing/ImageFiles.h"

namespace ky2d {
namespace {

using testing::Rgba;

constexpr const char* kLatin = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// FreeType's own view of a glyph, independent of the text source: bitmap-box size and the face's line height.
struct Metrics {
  int width = 0, height = 0, lineHeight = 0, ascender = 0;
};

Metrics metricsOf(const char* font, char32_t code, int size) {
  FT_Library lib;
  FT_Init_FreeType(&lib);
  FT_Face face;
  Metrics m;
  if (FT_New_Face(lib, font, 0, &face) == 0) {
    FT_Set_Pixel_Sizes(face, size, size);
    FT_Load_Glyph(face, FT_Get_Char_Index(face, code), FT_LOAD_DEFAULT);
    m.width = static_cast<int>(face->glyph->metrics.width / 64);
    m.height = static_cast<int>(face->glyph->metrics.height / 64);
    m.ascender = static_cast<int>(face->size->metrics.ascender / 64);
    m.lineHeight = m.ascender - static_cast<int>(face->size->metrics.descender / 64);
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  return m;
}

class VxTextSourceTest : public testing::GlTest {
 protected:
  void SetUp() override {
    testing::GlTest::SetUp();
    folder = testing::makeTempFolder("text");
    baseDir = folder + "/template/";
    std::filesystem::create_directories(baseDir);
    ASSERT_TRUE(testing::writePng(baseDir + "pic.png", testing::solid(10, 10, 0, 0, 255, 255)));
    ASSERT_TRUE(testing::writePng(baseDir + "sq.png", testing::solid(10, 10, 255, 0, 0, 255)));
    ASSERT_TRUE(testing::writePng(folder + "/secret.png", testing::solid(10, 10, 0, 255, 0, 255)));
    glGenTextures(1, &texture);
  }
  void TearDown() override {
    glDeleteTextures(1, &texture);
    std::filesystem::remove_all(folder);
    testing::GlTest::TearDown();
  }
  VxRichText rich(std::initializer_list<std::pair<std::string, int>> runs, int charSpacing = 0) {
    VxRichText t;
    for (auto& [text, size] : runs) {
      VxTextRun r;
      r.text = text;
      r.zhFontPath = kCjk;
      r.enFontPath = kLatin;
      r.size = size;
      r.charSpacing = charSpacing;
      t.runs.push_back(r);
    }
    return t;
  }
  VxVec2 horizontal(const VxRichText& t, int maxWidth) {
    auto source = vxcreate_text_source();
    EXPECT_TRUE(source->init());
    const VxVec2 size = source->renderHorizontal(baseDir, texture, maxWidth, t);
    source->release();
    return size;
  }
  VxVec2 vertical(const VxRichText& t, int maxHeight) {
    auto source = vxcreate_text_source();
    EXPECT_TRUE(source->init());
    const VxVec2 size = source->renderVertical(baseDir, texture, maxHeight, t);
    source->release();
    return size;
  }
  Rgba pixels(const VxVec2& size) {
    return testing::readTexture(texture, static_cast<int>(size.x), static_cast<int>(size.y));
  }

  std::string folder, baseDir;
  GLuint texture = 0;
};

TEST_F(VxTextSourceTest, HorizontalLayoutFollowsTheFaceMetrics) {
  const Metrics a = metricsOf(kLatin, 'a', 40), b = metricsOf(kLatin, 'b', 40), x = metricsOf(kLatin, 'x', 40),
                y = metricsOf(kLatin, 'y', 40);
  const int line = std::max({40, a.height, b.height, a.lineHeight});
  struct Case {
    const char* name;
    std::string text;
    int maxWidth, lineSpacing;
    float w, h;
  };
  const Case cases[] = {
      {"empty text, a limit", "", 50, 0, 50, 0},
      {"empty text, no limit", "", -1, 0, 0, 0},
      {"a space is half the size", "a b", -1, 0, float(a.width + 20 + b.width), float(line)},
      {"a trailing newline makes an empty last line", "ab\n", -1, 7, float(a.width + b.width), float(line + 7)},
      {"unknown tags vanish", "x[/b]y", -1, 0, float(x.width + y.width), -1},
      {"the picture tag is lower-cased and fitted", "x[/IMG=Pic.PNG]y", -1, 0, float(x.width + 40 + y.width), -1},
      {"a picture outside the template folder is refused", "[/img=../secret.png]", -1, 0, 0, -1},
      {"an absolute path outside is refused too", "[/img=" + folder + "/secret.png]", -1, 0, 0, -1},
  };
  for (const Case& c : cases) {
    testing::LogCapture log;
    VxRichText t = rich({{c.text, 40}});
    t.lineSpacing = c.lineSpacing;
    const VxVec2 size = horizontal(t, c.maxWidth);
    EXPECT_EQ(size.x, c.w) << c.name;
    if (c.h >= 0) {
      EXPECT_EQ(size.y, c.h) << c.name;
    }
    if (c.text.find("secret") != std::string::npos) {
      EXPECT_TRUE(log.contains("refused")) << c.name;
    }
  }

  // An unclosed tag is text: every character of it takes room.
  int unclosed = 0;
  for (char ch : std::string("x[/img=a.png")) unclosed += metricsOf(kLatin, static_cast<char32_t>(ch), 40).width;
  EXPECT_EQ(horizontal(rich({{"x[/img=a.png", 40}}), -1).x, float(unclosed));

  // A character outside the Basic Multilingual Plane is two units the fonts do not know.
  testing::LogCapture log;
  EXPECT_EQ(horizontal(rich({{"\xF0\x9F\x98\x80", 40}}), -1).x, 0.0f);
  EXPECT_EQ(log.lines().size(), 2u);
  EXPECT_TRUE(log.contains("FT_Get_Char_Index(0xD83D)"));
}

TEST_F(VxTextSourceTest, LinesBreakAtTheLimitAndAlign) {
  // Four 30 x 30 pictures with 5 pixels of spacing: three fit in 100 (30 + 5 + 30 + 5 + 30), the fourth wraps.
  const std::string four = "[/img=sq.png][/img=sq.png][/img=sq.png][/img=sq.png]";
  struct Case {
    int align;
    int secondLineX;
  };
  for (const Case& c : {Case{0x0, 35}, Case{0x1, 0}, Case{0x4, 70}}) {
    VxRichText t = rich({{four, 30}}, 5);
    t.align = c.align;
    t.colour[3] = 1;
    const VxVec2 size = horizontal(t, 100);
    ASSERT_EQ(size.x, 100.0f);
    ASSERT_EQ(size.y, 60.0f);
    const Rgba out = pixels(size);
    EXPECT_EQ(out.at(85, 15)[0], 255) << "third picture on the first line";
    EXPECT_EQ(out.at(c.secondLineX + 15, 45)[0], 255) << "align " << c.align;
    EXPECT_EQ(out.at(c.secondLineX == 0 ? 50 : 5, 45)[3], 0) << "align " << c.align;
  }
  VxRichText wrapped = rich({{four, 30}}, 5);
  wrapped.wrapLength = 70;  // two per line
  EXPECT_EQ(horizontal(wrapped, -1).y, 60.0f);
}

TEST_F(VxTextSourceTest, VerticalColumnsRunRightToLeft) {
  // Column 1: a 20-pixel picture; column 2: a 30-pixel one; 4 pixels between them.
  VxRichText t = rich({{"[/img=sq.png]\n", 20}, {"[/img=pic.png]", 30}});
  t.lineSpacing = 4;
  for (int align : {0x10, 0x0, 0x4}) {
    t.align = align;
    const VxVec2 size = vertical(t, -1);
    ASSERT_EQ(size.x, 54.0f);
    ASSERT_EQ(size.y, 30.0f);
    const Rgba out = pixels(size);
    const int firstTop = align == 0x10 ? 0 : align == 0x4 ? 10 : 5;
    EXPECT_EQ(out.at(44, firstTop + 10)[0], 255) << "the first column is on the right (x 34 to 54)";
    EXPECT_EQ(out.at(44, firstTop == 0 ? 25 : 1)[3], 0) << align;
    EXPECT_EQ(out.at(15, 15)[2], 255) << "the second column is on the left (x 0 to 30)";
    EXPECT_EQ(out.at(32, 15)[3], 0) << "the gap";
  }
}

TEST_F(VxTextSourceTest, GlyphPixelsAreTheFaceBitmapInTheTextColour) {
  VxRichText t = rich({{"A", 32}});
  t.align = 0x1;
  t.colour[0] = 1;
  t.colour[1] = 0;
  t.colour[2] = 0.5f;
  const VxVec2 size = horizontal(t, -1);
  const Rgba out = pixels(size);
  // FreeType directly: the rendered bitmap placed at x 0, ascender - bitmap_top below the line's top.
  FT_Library lib;
  FT_Init_FreeType(&lib);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(lib, kLatin, 0, &face), 0);
  FT_Set_Pixel_Sizes(face, 32, 32);
  FT_Load_Glyph(face, FT_Get_Char_Index(face, 'A'), FT_LOAD_DEFAULT);
  FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
  const FT_Bitmap& bm = face->glyph->bitmap;
  const int offset = std::max(0, static_cast<int>(face->size->metrics.ascender / 64) - face->glyph->bitmap_top);
  Rgba expected(out.width, out.height);
  for (unsigned r = 0; r < bm.rows; ++r)
    for (unsigned c = 0; c < bm.width; ++c) {
      const int px = static_cast<int>(c), py = offset + static_cast<int>(r);
      if (px >= expected.width || py >= expected.height) continue;
      expected.set(px, py, 255, 0, 127, bm.buffer[r * bm.pitch + c]);
    }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  EXPECT_TRUE(testing::pixelsNear(expected, out, 0));
}

TEST_F(VxTextSourceTest, MissingFontsTakeNoRoom) {
  VxRichText t = rich({{"abc", 30}});
  t.runs[0].zhFontPath = t.runs[0].enFontPath = folder + "/no-such-font.ttf";
  EXPECT_EQ(horizontal(t, -1).x, 0.0f);
  auto parsed = vxparse_text_run(baseDir, "a[/img=pic.png]");
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[1].kind, 2);
  EXPECT_EQ(parsed[1].imagePath, baseDir + "pic.png");
}

}  // namespace
}  // namespace ky2d
