// The application's named images as the built resources hold them: every glyph of the table and our own pictures
// draw in both appearances at 1x and 2x with the expected size, and the glyphs take their table's colours.
#include <gtest/gtest.h>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Lumarch/ui/KyColor.h"
#include "platform/system/Bundle.h"

namespace {

struct TableRow {
  std::string name;
  int size = 24;
  bool followsAppearance = true;  // its colours differ by appearance (else it sits on a surface of its own)
};

std::vector<TableRow> glyphRows() {
  std::vector<TableRow> rows;
  std::ifstream in(platform::Bundle::main().resourcePath() / "images" / "glyphs.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    TableRow row;
    std::string glyph, light, dark;
    fields >> row.name >> glyph >> light >> dark;
    row.followsAppearance = light != dark;
    if (!(fields >> row.size)) row.size = 24;
    rows.push_back(row);
  }
  return rows;
}

// The mean colour of the drawn (non-transparent) pixels, and how many there are.
std::pair<QColor, int> inkOf(const QImage& image) {
  double r = 0, g = 0, b = 0;
  int n = 0;
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < argb.height(); ++y) {
    for (int x = 0; x < argb.width(); ++x) {
      const QColor c = argb.pixelColor(x, y);
      if (c.alpha() < 200) continue;
      r += c.red(), g += c.green(), b += c.blue();
      ++n;
    }
  }
  if (n == 0) return {QColor(), 0};
  return {QColor(int(r / n), int(g / n), int(b / n)), n};
}

TEST(KyImagesTest, EveryGlyphOfTheTableDrawsInBothAppearancesAtEachScale) {
  const auto rows = glyphRows();
  ASSERT_FALSE(rows.empty()) << "no glyph table under " << platform::Bundle::main().resourcePath();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(KyImages::hasImage(row.name));
    for (qreal scale : {1.0, 2.0}) {
      const QImage light = KyImages::imageNamed(row.name, QSize(), scale, false);
      const QImage dark = KyImages::imageNamed(row.name, QSize(), scale, true);
      ASSERT_FALSE(light.isNull());
      ASSERT_FALSE(dark.isNull());
      EXPECT_EQ(light.size(), QSize(row.size, row.size) * scale);
      EXPECT_DOUBLE_EQ(light.devicePixelRatio(), scale);
      const auto [lightInk, lightPixels] = inkOf(light);
      const auto [darkInk, darkPixels] = inkOf(dark);
      EXPECT_GT(lightPixels, 0) << "nothing drawn";
      EXPECT_GT(darkPixels, 0) << "nothing drawn";
      // Each appearance's ink stands out from that appearance's window background: darker on the light one,
      // lighter on the dark one. Glyphs of one colour for both (badges on thumbnails, the viewer's dark bar) are
      // checked against their surfaces by the views' grab tests.
      if (row.followsAppearance) {
        EXPECT_LT(lightInk.lightness(), KyColor::namedColor("WindowBGColor", false).lightness());
        EXPECT_GT(darkInk.lightness(), KyColor::namedColor("WindowBGColor", true).lightness());
      }
    }
    // A size asked for wins over the table's.
    EXPECT_EQ(KyImages::imageNamed(row.name, QSize(40, 40), 2.0, false).size(), QSize(80, 80));
  }
}

// Every image name the views use (images/names.txt, but for the names of views not built yet) resolves to a
// drawn picture in both appearances at 1x and 2x: a missing name fails here instead of showing an empty button.
TEST(KyImagesTest, EveryListedNameResolvesInBothAppearancesAtEachScale) {
  std::ifstream in(platform::Bundle::main().resourcePath() / "images" / "names.txt");
  ASSERT_TRUE(in) << "no names.txt under " << platform::Bundle::main().resourcePath();
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, mark;
    fields >> name >> mark;
    if (mark == "pending") continue;
    SCOPED_TRACE(name);
    ++checked;
    EXPECT_TRUE(KyImages::hasImage(name));
    for (const bool dark : {false, true}) {
      const QImage one = KyImages::imageNamed(name, QSize(), 1.0, dark);
      const QImage two = KyImages::imageNamed(name, QSize(), 2.0, dark);
      ASSERT_FALSE(one.isNull()) << (dark ? "dark" : "light");
      ASSERT_FALSE(two.isNull()) << (dark ? "dark" : "light");
      EXPECT_EQ(two.size(), one.size() * 2);
      EXPECT_DOUBLE_EQ(two.devicePixelRatio(), 2.0);
      EXPECT_EQ(two.deviceIndependentSize(), one.deviceIndependentSize());
      EXPECT_GT(inkOf(two).second, 0) << "nothing drawn";
    }
  }
  EXPECT_GT(checked, 0);
}

TEST(KyImagesTest, SidebarRowsHaveDistinctPictures) {
  const char* rows[] = {"tree_good", "tree_normal", "tree_bad", "big-image-icon", "video-folder", "people-folder",
                        "trash_icon", "geo-folder", "duplication_icon", "screenshot-icon", "little-album",
                        "folder-icon", "usb_disk"};
  std::vector<QImage> drawn;
  for (const char* name : rows) {
    SCOPED_TRACE(name);
    const QImage image = KyImages::imageNamed(name, QSize(17, 17), 2.0, false);
    ASSERT_FALSE(image.isNull());
    for (const QImage& other : drawn) EXPECT_NE(image, other);
    drawn.push_back(image);
  }
}

TEST(KyImagesTest, OwnPicturesDrawAtTheirSizeAndUnknownNamesGiveNothing) {
  const QImage icon = KyImages::imageNamed("AppIcon", QSize(), 1.0, false);
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.size(), QSize(512, 512));
  EXPECT_GT(inkOf(icon).second, 100000);
  EXPECT_EQ(KyImages::imageNamed("AppIcon", QSize(16, 16), 2.0, true).size(), QSize(32, 32));

  EXPECT_TRUE(KyImages::imageNamed("no-such-image", QSize(16, 16), 1.0, false).isNull());
  EXPECT_FALSE(KyImages::hasImage("no-such-image"));
}

TEST(KyImagesTest, DrawnImagesAreKeptPerSizeScaleAndAppearance) {
  const QImage first = KyImages::imageNamed("trash_icon", QSize(17, 17), 2.0, false);
  EXPECT_EQ(KyImages::imageNamed("trash_icon", QSize(17, 17), 2.0, false).cacheKey(), first.cacheKey());
  EXPECT_NE(KyImages::imageNamed("trash_icon", QSize(17, 17), 2.0, true).cacheKey(), first.cacheKey());
  EXPECT_NE(KyImages::imageNamed("trash_icon", QSize(17, 17), 1.0, false).cacheKey(), first.cacheKey());
}

// Views draw named images for the screens: at the highest device pixel ratio of the screens (2 where the screens
// are scaled twice, as the 2x run of this test sets up), in the current appearance.
TEST(KyImagesTest, ViewsGetImagesDrawnForTheScreensInTheCurrentAppearance) {
  const qreal scale = KyImages::screenScale();
  EXPECT_DOUBLE_EQ(scale, std::max<qreal>(1.0, qGuiApp->devicePixelRatio()));
  if (const char* factor = std::getenv("QT_SCALE_FACTOR")) {
    EXPECT_DOUBLE_EQ(scale, std::atof(factor));
  }
  const QImage own = KyImages::imageNamed("tree_good");
  EXPECT_DOUBLE_EQ(own.devicePixelRatio(), scale);
  EXPECT_EQ(own.deviceIndependentSize(), QSizeF(17, 17));
  EXPECT_EQ(own, KyImages::imageNamed("tree_good", QSize(), scale, false));
  const QImage sized = KyImages::imageNamed("tree_good", QSize(40, 40), true);
  EXPECT_EQ(sized.deviceIndependentSize(), QSizeF(40, 40));
  EXPECT_EQ(sized, KyImages::imageNamed("tree_good", QSize(40, 40), scale, true));
}

class KyImagesDiskCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    KyImages::setDiskCacheFolder(dir_.path().toStdString() + "/images");
    KyImages::clearDrawnImages();
  }
  void TearDown() override {
    KyImages::setDiskCacheFolder("");
    KyImages::clearDrawnImages();
  }
  std::vector<std::filesystem::path> files() const {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path().toStdString() + "/images", ec)) {
      out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  QTemporaryDir dir_;
};

// A drawn image is kept as a PNG file and read back the same in a later run; each appearance, scale and size has
// its own file.
TEST_F(KyImagesDiskCacheTest, DrawnImagesAreKeptAndReadBackPerAppearanceScaleAndSize) {
  KyImages::setDiskCacheFolder("");
  const QImage drawn = KyImages::imageNamed("trash_icon", QSize(), 2.0, false);
  KyImages::clearDrawnImages();
  KyImages::setDiskCacheFolder(dir_.path().toStdString() + "/images");
  EXPECT_EQ(KyImages::imageNamed("trash_icon", QSize(), 2.0, false), drawn);
  ASSERT_EQ(files().size(), 1u);
  KyImages::clearDrawnImages();  // a later run
  const QImage read = KyImages::imageNamed("trash_icon", QSize(), 2.0, false);
  EXPECT_EQ(read, drawn);
  EXPECT_DOUBLE_EQ(read.devicePixelRatio(), 2.0);
  EXPECT_EQ(read.format(), drawn.format());
  EXPECT_EQ(files().size(), 1u) << "read, not written again";
  (void)KyImages::imageNamed("trash_icon", QSize(), 2.0, true);
  (void)KyImages::imageNamed("trash_icon", QSize(), 1.0, false);
  (void)KyImages::imageNamed("trash_icon", QSize(30, 30), 2.0, false);
  EXPECT_EQ(files().size(), 4u);
  // The program's cache is owner-only, like its other data.
  namespace fs = std::filesystem;
  const auto own = fs::perms::owner_all;
  EXPECT_EQ(fs::status(dir_.path().toStdString() + "/images").permissions() & fs::perms::all, own);
  for (const auto& f : files())
    EXPECT_EQ(fs::status(f).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write) << f;
}

// A damaged file (cut short, not ours, a changed pixel, a picture of another size) is drawn again and replaced;
// nothing is shown from it.
TEST_F(KyImagesDiskCacheTest, DamagedFilesAreDrawnAgainAndReplaced) {
  const QImage drawn = KyImages::imageNamed("tree_bad", QSize(17, 17), 2.0, false);
  ASSERT_EQ(files().size(), 1u);
  const auto file = files().front();
  std::string whole;
  {
    std::ifstream in(file, std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_EQ(whole.size(), 24u + 34u * 34u * 4u);
  EXPECT_EQ(whole.substr(0, 8), "HLCYPX01");
  std::string flipped = whole;
  flipped[24 + 17 * 34 * 4 + 17 * 4] ^= 0x40;
  // The 20-point drawing's file, to hold the 17-point one's pixels.
  (void)KyImages::imageNamed("tree_bad", QSize(20, 20), 2.0, false);
  ASSERT_EQ(files().size(), 2u);
  const auto other = files().front() == file ? files().back() : files().front();
  std::filesystem::remove(other);
  const std::vector<std::function<void()>> damages = {
      [&] { std::ofstream(file, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2); },
      [&] { std::ofstream(file, std::ios::binary | std::ios::trunc) << "not a picture"; },
      [&] { std::ofstream(file, std::ios::binary | std::ios::trunc) << flipped; },
      [&] { std::ofstream(other, std::ios::binary | std::ios::trunc) << whole; },  // 17-point pixels, 20-point name
      [&] { std::filesystem::remove(file); },
  };
  for (std::size_t i = 0; i < damages.size(); ++i) {
    SCOPED_TRACE(i);
    damages[i]();
    KyImages::clearDrawnImages();
    EXPECT_EQ(KyImages::imageNamed("tree_bad", QSize(17, 17), 2.0, false), drawn);
    const QImage twenty = KyImages::imageNamed("tree_bad", QSize(20, 20), 2.0, false);
    EXPECT_EQ(twenty.size(), QSize(40, 40)) << "never the pixels of another size";
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), whole) << "replaced by a whole file";
    std::filesystem::remove(other);
  }
}

// A cache folder that cannot be made costs nothing but the cache: images are drawn as without one.
TEST_F(KyImagesDiskCacheTest, AnUnwritableFolderOnlyLosesTheCache) {
  const std::string blocker = dir_.path().toStdString() + "/file";
  std::ofstream(blocker) << "x";
  KyImages::setDiskCacheFolder(blocker + "/images");
  EXPECT_FALSE(KyImages::imageNamed("tree_good", QSize(17, 17), 2.0, false).isNull());
}

// The viewer toolbar's mask keeps its rounded corners when it stretches over a wide bar: the corners stay clear,
// the edges' middles and the inside are filled with the material.
TEST(KyImagesTest, FillThroughMaskKeepsTheMasksCornersAndFillsTheRest) {
  QImage bar(632, 60, QImage::Format_ARGB32_Premultiplied);
  bar.fill(Qt::transparent);
  {
    QPainter p(&bar);
    KyImages::fillThroughMask(p, bar.rect(), "previe_toolbar_mask", QColor(28, 28, 28, 230), QMargins(8, 8, 8, 8));
  }
  EXPECT_EQ(bar.pixelColor(0, 0).alpha(), 0);
  EXPECT_EQ(bar.pixelColor(631, 59).alpha(), 0);
  EXPECT_GT(bar.pixelColor(316, 0).alpha(), 200);
  EXPECT_GT(bar.pixelColor(0, 30).alpha(), 200);
  EXPECT_GT(bar.pixelColor(316, 30).alpha(), 200);
  EXPECT_NEAR(bar.pixelColor(316, 30).red(), 28, 2);
}

}  // namespace
