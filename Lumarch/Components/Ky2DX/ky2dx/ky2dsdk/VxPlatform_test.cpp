/*
 * Runs the platform layer against real files in a temporary folder, a real GL context and fake
 * hooks. Texture tests check which source a path leads to and read the pixels back; text tests
 * compare the ink on a texture with metrics taken straight from FreeType. The video test records
 * the calls that reach a fake back end, and the last one shares a context with a second thread.
 * The hook table is global, so each test's hooks are taken out again when it ends.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxPlatform.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxImage.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxPlatformHooks.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxPlatform_p.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxTextureManager.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxVideoDecoder.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/testing/GlTestSupport.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/testing/ImageFiles.h"
#include "platform/gl/GlContext.h"

namespace ky2d {
namespace {

using testing::Rgba;

// Copies the whole pixel buffer, so the picture must hold exactly the four bytes per pixel that
// the RGBA image has room for.
std::shared_ptr<VxImage> imageOf(const Rgba& picture) {
  auto image = std::make_shared<VxImage>(picture.width, picture.height, kVxImageRGBA);
  std::copy(picture.data.begin(), picture.data.end(), image->pixels());
  return image;
}

class VxPlatformTest : public testing::GlTest {
 protected:
  void SetUp() override {
    testing::GlTest::SetUp();
    folder = testing::makeTempFolder("platform");
  }
  void TearDown() override {
    // The hooks installed by the tests refer to local variables of the test body, which are gone
    // by now, so the table must not keep them.
    vxset_platform_hooks(VxPlatformHooks());
    std::filesystem::remove_all(folder);
    testing::GlTest::TearDown();
  }
  std::string folder;
};

TEST_F(VxPlatformTest, TexturesComeFromFilesItemsAndThumbnails) {
  const Rgba picture = testing::gradient(6, 4);
  // The upper-case extension checks that the file type is recognised whatever the letter case.
  ASSERT_TRUE(testing::writeJpeg(folder + "/Photo.JPG", picture, testing::JpegKind::RGB, 100));
  ASSERT_TRUE(testing::writePng(folder + "/pic.png", picture));
  std::vector<std::string> thumbnails, preloads;
  VxPlatformHooks hooks;
  hooks.canvasSize = [](double& w, double& h) {
    w = 1280;
    h = 720;
    return true;
  };
  hooks.thumbnail = [&](const std::string& path, double w, double h) -> std::shared_ptr<VxImage> {
    thumbnails.push_back(path + "@" + std::to_string(int(w)) + "x" + std::to_string(int(h)));
    // 3 x 5 differs from the 6 x 4 of the files, so the size alone shows that a result came from
    // the thumbnail.
    return imageOf(testing::solid(3, 5, 9, 9, 9, 255));
  };
  hooks.itemSize = [](const std::string& id, double& w, double& h) {
    if (id != "kTempleteItemImagePrefix_known") return false;
    // Fractions show that sizes are cut, not rounded. The item's picture is 6 x 4, so the two item
    // rows also tell which hook gave the answer.
    w = 640.7;
    h = 480.2;
    return true;
  };
  hooks.itemImage = [&](const std::string& id) -> std::shared_ptr<VxImage> {
    return id == "kTempleteItemImagePrefix_known" ? imageOf(picture) : nullptr;
  };
  hooks.preloadNextItemAfterItem = [&](const std::string& id) { preloads.push_back(id); };
  vxset_platform_hooks(hooks);

  struct Case {
    std::string path;
    int mode;
    bool ok;
    int w, h;
    bool viaThumbnail;
  };
  // The .arw and .heic files are never created; the fake thumbnail hook answers for them. An
  // unknown item succeeds as 0 x 0 when only its size is wanted but fails as a texture.
  const Case cases[] = {
      {folder + "/Photo.JPG", kVxLoadSizeOnly, true, 6, 4, false},
      {folder + "/Photo.JPG", kVxLoadTexture, true, 6, 4, false},
      {folder + "/pic.png", kVxLoadTexture, true, 6, 4, false},
      {folder + "/scan.arw", kVxLoadTexture, true, 3, 5, true},
      {folder + "/pic.heic", kVxLoadSizeOnly, true, 3, 5, true},
      {"kTempleteItemImagePrefix_known", kVxLoadSizeOnly, true, 640, 480, false},
      {"kTempleteItemImagePrefix_known", kVxLoadTexture, true, 6, 4, false},
      {"kTempleteItemImagePrefix_missing", kVxLoadSizeOnly, true, 0, 0, false},
      {"kTempleteItemImagePrefix_missing", kVxLoadTexture, false, 0, 0, false},
      {folder + "/missing.png", kVxLoadTexture, false, 0, 0, false},
  };
  for (const Case& c : cases) {
    thumbnails.clear();
    // The sizes of -1 and the true flag are markers: they reveal whether a load wrote to a field
    // it should leave alone.
    VxTextureInfo info{0, -1, -1, 0, true};
    EXPECT_EQ(vxload_texture_from_file(info, c.path, c.mode), c.ok) << c.path;
    EXPECT_EQ(!thumbnails.empty(), c.viaThumbnail) << c.path;
    if (c.viaThumbnail) {
      EXPECT_EQ(thumbnails[0], c.path + "@1280x720");
    }
    if (!c.ok) {
      EXPECT_EQ(info.width, -1) << "a failed load leaves the descriptor untouched";
      continue;
    }
    EXPECT_EQ(info.width, c.w) << c.path;
    EXPECT_EQ(info.height, c.h) << c.path;
    EXPECT_EQ(info.textureId != 0, c.mode == kVxLoadTexture) << c.path;
    EXPECT_TRUE(info.dynamic) << "not written";
    if (c.mode == kVxLoadTexture && c.path.find("pic.png") != std::string::npos) {
      EXPECT_TRUE(testing::pixelsNear(picture, testing::readTexture(info.textureId, 6, 4), 0));
    }
    if (info.textureId) testing::deleteTexture(info.textureId);
  }
  // Only the two item rows in texture mode ask for a preload, the missing item included; size-only
  // rows do not.
  EXPECT_EQ(preloads, (std::vector<std::string>{"kTempleteItemImagePrefix_known", "kTempleteItemImagePrefix_missing"}));
}

TEST_F(VxPlatformTest, TextureCachesLoadTheSizeFirstAndTheTextureOnce) {
  ASSERT_TRUE(testing::writePng(folder + "/a.png", testing::gradient(5, 7)));
  VxTextureManager manager;
  auto& cache = manager.cacheFor(folder + "/a.png");
  // The result is a reference to the manager's own entry, so the same path must give the same
  // address.
  EXPECT_EQ(&manager.cacheFor(folder + "/a.png"), &cache);
  EXPECT_NE(manager.cacheFor(folder + "/A.png"), cache) << "letter case matters";
  EXPECT_EQ(cache->width(), 5);
  EXPECT_EQ(cache->height(), 7);
  EXPECT_EQ(cache->textureInfo().textureId == 0, false);
  // The id is copied because the entry behind the reference goes away with clear(), and the
  // reference must not be used after that.
  const std::uint32_t id = cache->textureId();
  EXPECT_EQ(cache->textureInfo().textureId, id) << "created once";
  EXPECT_FALSE(cache->textureInfo().dynamic);
  manager.clear();
  EXPECT_FALSE(glIsTexture(id)) << "deleted with the last owner";
  auto& missing = manager.cacheFor(folder + "/none.png");
  EXPECT_EQ(missing->textureId(), 0u);
}

TEST_F(VxPlatformTest, FilesFontsAndStrings) {
  std::string text;
  EXPECT_FALSE(vxread_file(text, "relative/path.json"));
  // The length is given explicitly because the text has a zero byte inside: 7 characters of JSON,
  // the zero and an x make 9. Reading must not stop at the zero.
  ASSERT_TRUE(testing::writeBytes(folder + "/t.json", std::string("{\"a\":1}\0x", 9)));
  ASSERT_TRUE(vxread_file(text, folder + "/t.json"));
  EXPECT_EQ(text.size(), 9u);

  std::string font;
  vxdefault_font_path(font);
  // Needs the Noto CJK fonts on the machine, and the lookup below needs DejaVu Sans.
  EXPECT_NE(font.find("NotoSansCJK"), std::string::npos) << font;
  std::string found;
  vxsystem_font_path("DejaVuSans.ttf", found);
  EXPECT_TRUE(std::filesystem::exists(found));
  EXPECT_NE(found.find("DejaVuSans.ttf"), std::string::npos);
  {
    testing::LogCapture log;
    std::string escaped;
    // Extra ".." steps at the root stay at the root, so this reaches the file from a font folder
    // of moderate depth. The file has to exist, because a missing one is passed over before the
    // folder check and logs nothing.
    vxsystem_font_path("../../../../../../../../etc/hostname", escaped);
    EXPECT_EQ(escaped, font) << "a name that leaves the font folders gets the default";
    EXPECT_TRUE(log.contains("refused"));
  }
  std::string unknown;
  vxsystem_font_path("NoSuchFont.ttf", unknown);
  EXPECT_EQ(unknown, font);

  std::uint16_t units[32];
  const std::string many(100, 'x');
  // 64 bytes are 32 units, and one is left free, so 31 of the 100 characters are written.
  EXPECT_EQ(vxutf8_to_utf16(many.c_str(), 100, units, 64), 31);
  // The first character, U+4F60, takes one unit, and the second, U+1F600, takes the pair D83D
  // DE00, three in all.
  EXPECT_EQ(vxutf8_to_utf16("\xE4\xBD\xA0\xF0\x9F\x98\x80", 7, units, 64), 3);
  EXPECT_EQ(units[0], 0x4F60);
  EXPECT_EQ(units[1], 0xD83D);
  EXPECT_EQ(vxutf8_to_utf16("\xC3", 1, units, 64), 0) << "truncated sequence";
  EXPECT_EQ(vxutf8_to_utf16("\xED\xA0\x80", 3, units, 64), 0) << "encoded surrogate";
  EXPECT_EQ(vxutf8_to_utf16("ab", 2, units, 2), 0) << "room for less than two units";

  struct Fit {
    int w, h, fw, fh;
  };
  // 1441 x 1001 shrinks by 1440 / 1441, which leaves about 1000.3 for the height and so 1000. 799
  // x 601 is small enough already and only loses its odd pixels.
  for (const Fit& f : {Fit{3000, 2000, 1440, 960}, Fit{1441, 1001, 1440, 1000}, Fit{800, 600, 800, 600},
                       Fit{799, 601, 798, 600}, Fit{0, 0, 0, 0}}) {
    int w = -1, h = -1;
    vxfit_texture_size(f.w, f.h, &w, &h);
    EXPECT_EQ(w, f.fw) << f.w << "x" << f.h;
    EXPECT_EQ(h, f.fh) << f.w << "x" << f.h;
  }
  vxfit_texture_size(10, 10, nullptr, nullptr);
  EXPECT_EQ(vxmax_texture_size(), 1440);
}

// The ink box (first and last rows and columns with coverage) of a text texture.
struct Ink {
  // The box starts inside out, so the first inked pixel sets all four sides; with no ink, right
  // and bottom stay at -1.
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
Ink inkOf(const Rgba& pixels) {
  Ink ink;
  for (int y = 0; y < pixels.height; ++y)
    for (int x = 0; x < pixels.width; ++x)
      if (pixels.at(x, y)[3] > 0) {
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
        ink.top = std::min(ink.top, y);
        ink.bottom = std::max(ink.bottom, y);
      }
  return ink;
}

TEST_F(VxPlatformTest, TextTexturesAlignByTheStyle) {
  // The default face's metrics, read independently.
  std::string path;
  int index = 0;
  vxdefault_font_face(path, index);
  FT_Library lib;
  FT_Init_FreeType(&lib);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(lib, path.c_str(), index, &face), 0);
  // The same 20 pixels as the font size in the style below, otherwise the expected widths would
  // not apply.
  FT_Set_Pixel_Sizes(face, 0, 20);
  float lineWidth = 0;
  for (char c : std::string("Hello")) {
    FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_DEFAULT);
    // FreeType gives advances in 1/64 pixel.
    lineWidth += face->glyph->advance.x / 64.0f;
  }
  // The descender is negative, so subtracting it adds the part below the baseline.
  const float lineHeight = std::ceil((face->size->metrics.ascender - face->size->metrics.descender) / 64.0f);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);

  constexpr int W = 200, H = 100;
  // Reads the pixels back before deleting the texture, so each call leaves nothing behind in GL.
  auto render = [&](const char* text, int align, int w = 200, int h = 100) {
    VxTextStyle style;
    style.fontSize = 20;
    style.align = align;
    VxTextureInfo info;
    EXPECT_TRUE(vxcreate_text_texture(info, text, w, h, style));
    EXPECT_EQ(info.width, w);
    const Rgba pixels = testing::readTexture(info.textureId, w, h);
    testing::deleteTexture(info.textureId);
    return pixels;
  };
  const Ink topLeft = inkOf(render("Hello", 0x11));
  const Ink centred = inkOf(render("Hello", 0x22));
  const Ink bottomRight = inkOf(render("Hello", 0x44));
  EXPECT_LE(topLeft.left, 3);
  EXPECT_LE(topLeft.top, static_cast<int>(lineHeight));
  // Both sides are ink positions of the same word, so the empty margin of the first glyph cancels
  // out. What remains is the shift by alignment: half of the free width when centred, all of it
  // when aligned right.
  EXPECT_NEAR(centred.left - topLeft.left, std::floor((W - lineWidth) / 2), 1.0);
  EXPECT_NEAR(centred.top - topLeft.top, std::floor((H - lineHeight) / 2), 1.0);
  EXPECT_NEAR(bottomRight.left - topLeft.left, W - lineWidth, 1.0);
  EXPECT_NEAR(bottomRight.top - topLeft.top, H - lineHeight, 1.0);

  // White, premultiplied: every pixel's colour equals its alpha.
  const Rgba pixels = render("Hello", 0x22);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) ASSERT_EQ(pixels.at(x, y)[0], pixels.at(x, y)[3]);

  // A box narrower than the text breaks it into lines at word boundaries; CJK breaks between characters.
  const Ink wrapped = inkOf(render("Hello Hello Hello", 0x11, 70, 100));
  // Ink taller than two line heights means that the three words ended up on at least three lines.
  EXPECT_GT(wrapped.bottom - wrapped.top, 2 * lineHeight);
  EXPECT_LT(wrapped.right, 70);
  // Six characters without a space, so they can wrap only if a break between two characters is
  // allowed.
  const Ink cjk = inkOf(render("\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xBD\xA0\xE5\xA5\xBD", 0x11, 50, 100));
  EXPECT_GT(cjk.bottom - cjk.top, lineHeight);
  VxTextureInfo none;
  EXPECT_FALSE(vxcreate_text_texture(none, "x", 0, 10, VxTextStyle()));
}

// A media back end that records calls.
class FakeBackend : public VxMediaBackend {
 public:
  // The call list belongs to the test and is shared by all fakes it creates; it must outlive them,
  // since closing also writes to it.
  explicit FakeBackend(bool openResult, std::vector<std::string>* calls) : openResult_(openResult), calls_(calls) {
    format_.flags = 1;
    format_.width = 64;
    format_.height = 48;
    format_.degree = 90;
    format_.duration = 2.5f;
  }
  bool open(const std::string& path, bool, int streams) override {
    calls_->push_back("open " + path + " " + std::to_string(streams));
    return openResult_;
  }
  const Format* format() const override { return &format_; }
  // The comma operator records the call first and then yields true.
  bool starting(bool, float) override { return calls_->push_back("start"), true; }
  bool started() override { return true; }
  bool seek(float) override { return true; }
  float progress() override { return 1.5f; }
  bool forward(float) override { return calls_->push_back("forward"), true; }
  bool reachend() override { return false; }
  std::uint32_t texture() override { return 42; }
  const void* samples(int* count) override {
    if (count) *count = 7;
    // Any pointer that is not null will do as a marker; it does not point to sound data.
    return this;
  }
  void stop() override { calls_->push_back("stop"); }
  void close() override { calls_->push_back("close"); }

 private:
  Format format_;
  bool openResult_;
  std::vector<std::string>* calls_;
};

TEST_F(VxPlatformTest, VideoDecoderForwardsToTheFrontEndsDecoder) {
  std::unique_ptr<VxVideoDecoder> closed(vxcreate_video_decoder("/v.mp4", 3));
  EXPECT_EQ(closed->progress(), -1.0f);
  EXPECT_TRUE(closed->reachedEnd());
  EXPECT_EQ(closed->texture(), 0u);
  // A marker value: without an open back end, samples() returns null and must leave the count as
  // it was.
  int count = -5;
  EXPECT_EQ(closed->samples(&count), nullptr);
  EXPECT_EQ(count, -5);
  EXPECT_FALSE(closed->open(true, 1)) << "no decoder installed";

  std::vector<std::string> calls;
  bool succeed = false;
  VxPlatformHooks hooks;
  // Reads the flag by reference at each call, so changing it later decides whether the next back
  // end opens.
  hooks.createMediaBackend = [&](bool alpha) -> std::unique_ptr<VxMediaBackend> {
    EXPECT_TRUE(alpha);
    return std::make_unique<FakeBackend>(succeed, &calls);
  };
  vxset_platform_hooks(hooks);
  std::unique_ptr<VxVideoDecoder> decoder(vxcreate_video_decoder("/v.mp4", 3));
  EXPECT_FALSE(decoder->open(false, 1));
  EXPECT_EQ(calls, (std::vector<std::string>{"open /v.mp4 1", "close"})) << "a failed open closes the back end";
  succeed = true;
  // The same decoder can be opened again after a failure, this time with a back end that succeeds.
  ASSERT_TRUE(decoder->open(false, 3));
  // The decoder renames fields on the way: the back end's degree arrives as rotation and its
  // duration as videoDuration.
  EXPECT_EQ(decoder->format()->rotation, 90);
  EXPECT_EQ(decoder->format()->width, 64);
  EXPECT_FLOAT_EQ(decoder->format()->videoDuration, 2.5f);
  EXPECT_TRUE(decoder->start(false, 0.0f));
  EXPECT_TRUE(decoder->forward(0.04f));
  EXPECT_EQ(decoder->texture(), 42u);
  EXPECT_EQ(decoder->progress(), 1.5f);
  EXPECT_NE(decoder->samples(&count), nullptr);
  EXPECT_EQ(count, 7);
  decoder->close();
  // Closing twice must do no harm, and progress then goes back to the -1 of a decoder that was
  // never opened.
  decoder->close();
  EXPECT_EQ(calls.back(), "close");
  EXPECT_EQ(decoder->progress(), -1.0f);
}

TEST_F(VxPlatformTest, SharedContextsSeeTheEnginesObjects) {
  auto current = vxcurrent_gl_context();
  ASSERT_NE(current, nullptr);
  const std::uint32_t texture = testing::makeTexture(testing::solid(1, 1, 1, 2, 3, 4));
  // Waits until GL has carried out the texture's creation, so that the other context can see it.
  glFinish();
  bool shared = false, clearedAfter = false;
  std::thread loop([&] {
    auto context = vxcreate_shared_gl_context(current.get());
    // A failed assertion here leaves only the thread's function. Both flags then stay false and
    // the checks after the join report it.
    ASSERT_NE(context, nullptr);
    // GL is called right after creation, so the new context must already be current on this
    // thread.
    shared = glIsTexture(texture) == GL_TRUE;
    vxclear_current_gl_context();
    clearedAfter = vxcurrent_gl_context() == nullptr;
  });
  // The flags are plain variables written by the thread, so they may be read only after the join.
  loop.join();
  EXPECT_TRUE(shared);
  EXPECT_TRUE(clearedAfter);
  testing::deleteTexture(texture);
}

}  // namespace
}  // namespace ky2d
