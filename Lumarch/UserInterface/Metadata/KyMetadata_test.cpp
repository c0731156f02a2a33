/*
 * Builds small image files on disk and checks them through the metadata panel's layers, from the
 * text of one tag to the rows of a live window. Files made by the helpers are read into a
 * KyMetadataModel, which a view model turns into group nodes with title and value rows. The value,
 * label, node and frame tests need no window and compare tables of inputs and results. The window
 * tests share one controller across the process, so their fixture fixes the screen geometry first
 * and closes that window afterwards. Rows that open on a later turn of the main queue are awaited
 * with spinUntil before they are counted.
 */
#include <gtest/gtest.h>

#include <map>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <exiv2/exiv2.hpp>

#include "Lumarch/Components/Image/KyMetadataModel.h"
#include "Lumarch/UserInterface/Metadata/KyExifDisplay.h"
#include "Lumarch/UserInterface/Metadata/KyMetadataViewModel.h"
#include "Lumarch/UserInterface/Metadata/KyMetadataWindowController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testsupport/TempDir.h"
#include "platform/imageio/testsupport/Fixtures.h"
#include "platform/ui/Coordinates.h"

namespace fx = platform::imageio::testing;

namespace {

// Runs the main run loop until `done` holds, with a limit of 5.0, so work queued for a later turn
// gets its chance. The result tells whether the condition was met: tests that index rows
// afterwards must assert it.
bool spinUntil(const std::function<bool()>& done) { return platform::RunLoop::main().runUntil(done, 5.0); }

// Adds or overwrites Exif tags given as key and text. Exiv2 parses the text by the tag's own type,
// so a rational is written "28/10" and a byte sequence "1 2 3".
void writeKeys(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& exif) {
  auto image = Exiv2::ImageFactory::open(path.string());
  // Loads the tags already in the file. Writing replaces the file's whole Exif block, so without
  // this step only the new keys would be left.
  image->readMetadata();
  for (const auto& [k, v] : exif) image->exifData()[k] = v;
  image->writeMetadata();
}

// A camera JPEG: maker, model, lens, aperture, exposure, ISO, bias, shot time, a maker note and padding.
std::filesystem::path cameraJpeg(const std::filesystem::path& dir) {
  // The name matters: the tests expect "camera.jpg" in the file name row.
  const auto jpg = dir / "camera.jpg";
  EXPECT_TRUE(fx::writeJpeg(jpg, {64, 48, 3, 0}));
  fx::ExifSpec spec;
  spec.make = "Maker";
  spec.model = "Model X";
  spec.dateTimeOriginal = "2019:05:01 10:20:30";
  spec.iso = 200;
  EXPECT_TRUE(fx::writeExif(jpg, spec));
  // Comes after writeExif, and keeps its tags because writeKeys reads before it writes. The values
  // are deliberately raw, so that the tests see them formatted: 28/10 must become f/2.8 and -1/3
  // must become -0.3 EV.
  writeKeys(jpg, {{"Exif.Photo.FNumber", "28/10"},
                  {"Exif.Photo.ExposureBiasValue", "-1/3"},
                  {"Exif.Photo.ExposureTime", "1/125"},
                  {"Exif.Photo.FocalLength", "50/1"},
                  {"Exif.Photo.LensModel", "Lens 50"},
                  {"Exif.Photo.ColorSpace", "1"},
                  {"Exif.Photo.MeteringMode", "5"},
                  {"Exif.Photo.MakerNote", "1 2 3"}});
  return jpg;
}

// Flattens the direct children into title and value pairs in display order, so that one comparison
// covers wording, order and row count.
std::vector<std::pair<std::string, std::string>> rows(const KyMetadataViewNode& group) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& c : group.childNodes()) out.emplace_back(c->title(), c->value());
  return out;
}

TEST(KyMetadataViewModel, BasicInformationRowsOfACameraJpeg) {
  platform::testing::TempDir dir;
  const auto metadata = KyMetadataModel::metadataWithImagePath(cameraJpeg(dir.path()).string());
  ASSERT_NE(metadata, nullptr);
  KyMetadataViewModel model(*metadata);
  ASSERT_EQ(model.nodes().size(), 2u);
  EXPECT_EQ(model.nodes()[0]->title(), "基本信息");
  EXPECT_EQ(model.nodes()[0]->value(), "-");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"文件名", "camera.jpg"},
      {"尺寸", "64 × 48"},
      {"创建时间", "2019-05-01 10:20:30 +0000"},  // the camera's local time read as GMT
      {"设备制造厂商", "Maker"},
      {"设备型号", "Model X"},
      {"镜头型号", "Lens 50"},
      {"颜色空间", "sRGB"},
      {"焦距", "50 mm"},
      {"光圈数", "f/2.8"},
      {"测光模式", "评价测光"},
      {"快门速度", "1/125 s"},
      {"ISO", "ISO 200"},
      {"曝光补偿", "-0.3 EV"},
  };
  EXPECT_EQ(rows(*model.nodes()[0]), expected);

  // "EXIF": one row per key of the Exif directory, in file order, with Chinese labels and readable values; no
  // maker note.
  const auto& exif = *model.nodes()[1];
  EXPECT_EQ(exif.title(), "EXIF");
  const auto* keys = metadata->namesForType("Exif");
  ASSERT_NE(keys, nullptr);
  // Must be an assert: the loop below indexes the child nodes by the position of the key.
  ASSERT_EQ(exif.childNodes().size(), keys->size());
  // Lookup by title, for checks that do not depend on order. Asking for a title that is missing
  // yields an empty string, so a lost row shows up as a plain mismatch.
  std::map<std::string, std::string> shown;
  for (std::size_t i = 0; i < keys->size(); ++i) {
    shown[exif.childNodes()[i]->title()] = exif.childNodes()[i]->value();
    EXPECT_EQ(exif.childNodes()[i]->parent().get(), &exif);
  }
  EXPECT_EQ(shown["光圈数"], "f/2.8");
  EXPECT_EQ(shown["曝光时间"], "1/125 s");
  EXPECT_EQ(shown["ISO 感光度"], "ISO 200");
  // The same tag as the creation time row of the first group, but here without the "+0000" zone.
  EXPECT_EQ(shown["拍摄时间"], "2019-05-01 10:20:30");
  EXPECT_EQ(shown["颜色空间"], "sRGB");
  for (const auto& row : exif.childNodes()) EXPECT_NE(row->title(), "Maker Note");
}

// The basic group keeps its 13 rows whatever the file holds, and a missing tag shows "-". The EXIF
// group, by contrast, is left out altogether when there are no tags.
TEST(KyMetadataViewModel, FileWithoutExifShowsOnlyBasicInformation) {
  platform::testing::TempDir dir;
  const auto png = dir.path() / "plain.png";
  ASSERT_TRUE(fx::writePng(png, 30, 20, false));
  const auto metadata = KyMetadataModel::metadataWithImagePath(png.string());
  ASSERT_NE(metadata, nullptr);
  KyMetadataViewModel model(*metadata);
  ASSERT_EQ(model.nodes().size(), 1u);
  const auto r = rows(*model.nodes()[0]);
  ASSERT_EQ(r.size(), 13u);
  EXPECT_EQ(r[0].second, "plain.png");
  EXPECT_EQ(r[1].second, "30 × 20");
  // Starts at 2 because rows 0 and 1, the name and the pixel size, are known even for a file
  // without tags.
  for (std::size_t i = 2; i < r.size(); ++i) EXPECT_EQ(r[i].second, "-") << r[i].first;
}

// The values the panel showed raw for a phone's photo, and the other tags a photo's user meets.
TEST(KyExifDisplay, ValuesAsAPhotosUserReadsThem) {
  struct Row {
    const char* key;
    const char* text;  // the metadata library's plain text
    const char* shown;
  };
  // Repeated keys cover different branches of one format. Exposure times are reduced, so 10/800
  // reads 1/80 s, while 2/1 reads 2 s. Shutter speed and aperture values are logarithmic (APEX):
  // 2^6.322 is about 80, giving 1/80 s, and 2^(4/2) = 4 gives f/4. Flash is a bit field, where 25
  // is 24 with the lowest bit, "fired", set.
  const Row table[] = {
      {"Exif.Photo.FocalLength", "6/1", "6 mm"},
      {"Exif.Photo.FocalLength", "42/10", "4.2 mm"},
      {"Exif.Photo.FNumber", "4/1", "f/4"},
      {"Exif.Photo.FNumber", "18/10", "f/1.8"},
      {"Exif.Photo.ExposureTime", "1/80", "1/80 s"},
      {"Exif.Photo.ExposureTime", "10/800", "1/80 s"},
      {"Exif.Photo.ExposureTime", "2/1", "2 s"},
      {"Exif.Photo.ISOSpeedRatings", "100", "ISO 100"},
      {"Exif.Photo.ExposureBiasValue", "0/1", "0 EV"},
      {"Exif.Photo.ExposureBiasValue", "2/3", "+0.7 EV"},
      {"Exif.Photo.ExifVersion", "48 50 51 48", "2.30"},
      {"Exif.Photo.FlashpixVersion", "48 49 48 48", "1.00"},
      {"Exif.Photo.Flash", "24", "未闪光，自动模式"},
      {"Exif.Photo.Flash", "25", "已闪光，自动模式"},
      {"Exif.Photo.Flash", "16", "未闪光，强制不闪光"},
      {"Exif.Photo.Flash", "32", "无闪光灯"},
      {"Exif.Photo.ColorSpace", "1", "sRGB"},
      {"Exif.Photo.ColorSpace", "65535", "未校准"},
      {"Exif.Photo.MeteringMode", "2", "中央重点平均测光"},
      {"Exif.Photo.ExposureProgram", "2", "程序自动"},
      {"Exif.Photo.ExposureProgram", "3", "光圈优先"},
      {"Exif.Photo.WhiteBalance", "0", "自动"},
      {"Exif.Photo.ApertureValue", "4/1", "f/4"},
      {"Exif.Photo.ShutterSpeedValue", "6322/1000", "1/80 s"},
      {"Exif.Photo.ComponentsConfiguration", "1 2 3 0", "YCbCr"},
      {"Exif.Photo.LensSpecification", "4/1 6/1 18/10 24/10", "4-6 mm f/1.8-2.4"},
      {"Exif.Photo.BrightnessValue", "7955/1000", "7.955"},
      {"Exif.Photo.MeteringMode", "77", "77"},     // an unknown code stays a number
      {"Exif.Photo.FNumber", "4/0", "4/0"},        // a broken rational stays as written
      {"Exif.Photo.PixelXDimension", "4032", "4032"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(std::string(row.key) + " " + row.text);
    // Wraps the text the way a tag record carries it, under kString, because valueText takes the
    // record and not the bare string.
    platform::Value::Dictionary record{{KyMetadataModel::kString, platform::Value(std::string(row.text))}};
    EXPECT_EQ(KyExifDisplay::valueText(row.key, platform::Value(record)), row.shown);
  }
  EXPECT_EQ(KyExifDisplay::valueText("Exif.Photo.FNumber", platform::Value()), "-");
  platform::Value::Dictionary labelled{{KyMetadataModel::kLabel, platform::Value("Exif Version")}};
  EXPECT_EQ(KyExifDisplay::labelText("Exif.Photo.ExifVersion", platform::Value(labelled)), "Exif 版本");
  // The record still says "Exif Version", so this shows that a label known for the key wins over
  // the label in the record. The odd tag below has no known label and falls back to the record's.
  EXPECT_EQ(KyExifDisplay::labelText("Exif.Photo.Flash", platform::Value(labelled)), "闪光灯");
  platform::Value::Dictionary odd{{KyMetadataModel::kLabel, platform::Value("Odd Tag")}};
  EXPECT_EQ(KyExifDisplay::labelText("Exif.Photo.0x9999", platform::Value(odd)), "Odd Tag");
}

TEST(KyMetadataViewNode, ValuesByKindOfObject) {
  // The keys are spelled out as literals here, so the "datum record" case also pins the names
  // under which a node finds its text.
  platform::Value::Dictionary record{{"string", platform::Value("28/10")}, {"label", platform::Value("F")}};
  platform::Value::Dictionary noString{{"label", platform::Value("F")}};
  struct Case {
    const char* name;
    platform::Value object;
    std::string value;
  };
  // A record with a label but no text counts as empty and gives "-", not its label. The float case
  // needs rounding, since 2.8f widened to double is about 2.79999995.
  const Case cases[] = {
      {"nothing", platform::Value(), "-"},
      {"text", platform::Value(std::string("abc")), "abc"},
      {"datum record", platform::Value(record), "28/10"},
      {"record without text", platform::Value(noString), "-"},
      {"whole number", platform::Value(std::int64_t{42}), "42"},
      {"float", platform::Value(2.8f), "2.8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KyMetadataViewNode::nodeWithObject(c.object, "t")->value(), c.value) << c.name;
  }
}

TEST(KyMetadataViewNode, SizesCountChildrenOnlyWhenExpanded) {
  auto group = std::make_shared<KyMetadataViewNode>("group", "-");
  auto wide = std::make_shared<KyMetadataViewNode>("a much longer title", "v");
  group->addChildNode(wide);
  group->addChildNode(std::make_shared<KyMetadataViewNode>("t", "a longer value text"));
  const KyMetadataViewNode::Measure measure = [](const std::string& s) {
    return KyTextSize{static_cast<double>(s.size()) * 7, 15};
  };
  // The widest text sets the column: the title "a much longer title" has 19 characters, hence 133,
  // against 35 for "group". The value column gets 133 too, from the other child, so each column is
  // measured on its own.
  EXPECT_EQ(group->sizeForChildNodeTitle(measure, {}).width, 19 * 7);
  EXPECT_EQ(group->sizeForChildNodeValue(measure, {}).width, 19 * 7);
  // Children are measured as plain text when the test says they are closed; the group itself always counts.
  EXPECT_EQ(group->sizeForChildNodeTitle(measure, [](const KyMetadataViewNode&) { return false; }).width, 19 * 7);
  wide->removeFromParent();
  EXPECT_EQ(wide->parent(), nullptr);
  EXPECT_EQ(group->childNodes().size(), 1u);
  // With the wide child gone, the group's own title (5 × 7 = 35) beats the remaining "t" (7).
  EXPECT_EQ(group->sizeForChildNodeTitle(measure, {}).width, 5 * 7);
}

TEST(KyMetadataView, WindowFrameFitsTheVisibleFrame) {
  const QRectF visible(0, 40, 1440, 820);
  const QRectF window(600, 300, 370, 352 + 22);  // a 22-point title bar
  const QSizeF view(370, 352);
  struct Case {
    const char* name;
    QRectF window;
    QSizeF wanted;
    QRectF frame;
  };
  // First case traced: the margins are 374 - 352 = 22 high and 0 wide, so 400 × 286 becomes 400 ×
  // 308. The horizontal centre 600 + 185 = 785 gives left 585, and the visible centre 40 + 410 =
  // 450 gives top 296. In the second, the content is limited to 820 before the 22 is added, hence
  // 842. In the third, centre 1485 would put the right edge at 1735, so left becomes 1440 - 500 =
  // 940.
  const Case cases[] = {
      {"grows around its centre, centred vertically", window, {400, 286}, {585, 450 - 154, 400, 308}},
      {"taller than the screen: the visible height", window, {400, 2000}, {585, 450 - 421, 400, 842}},
      {"beyond the right edge: moved left", {1300, 300, 370, 374}, {500, 286}, {940, 296, 500, 308}},
      {"no height: only the width changes", window, {400, 0}, {585, 300, 400, 374}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KyMetadataView::fittedWindowFrame(visible, c.window, view, c.wanted), c.frame) << c.name;
  }
}

class KyMetadataWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One fixed screen, with a visible frame of 1440 × 880, makes the expected positions
    // independent of the machine running the tests.
    platform::Coordinates::setScreensForTesting(
        std::vector<platform::ScreenInfo>{{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 880), 1.0}});
  }
  void TearDown() override {
    // Two nulls only query the shared window. The pointer's scope ends with this statement, so it
    // does not itself keep the weakly remembered controller alive during the wait below.
    if (auto shared = KyMetadataWindowController::sharedInstance(nullptr, nullptr)) shared->close();
    spinUntil([] { return !KyMetadataWindowController::sharedInstance(nullptr, nullptr); });
  }
  platform::testing::TempDir dir_;
};

TEST_F(KyMetadataWindowTest, OneSharedWindowBesideTheRequestingWindow) {
  EXPECT_EQ(KyMetadataWindowController::sharedInstance(nullptr, nullptr), nullptr);  // not open
  QWidget viewer;
  platform::Coordinates::setFrame(&viewer, QRectF(100, 200, 600, 400));
  const auto jpg = cameraJpeg(dir_.path());
  auto first = KyMetadataWindowController::sharedInstanceFileName(&viewer, jpg.string());
  ASSERT_NE(first, nullptr);
  first->showWindow();
  const QRectF frame = platform::Coordinates::frame(first->window());
  const QRectF viewerFrame = platform::Coordinates::frame(&viewer);
  // Within the offscreen platform's 2-point window border, which it adds once the window is shown.
  EXPECT_NEAR(frame.left(), viewerFrame.right() + 28, 2);
  EXPECT_NEAR(frame.width(), 370, 4);

  // "基本信息" opens on the next turn; "EXIF" stays closed.
  auto* outline = first->contentViewController()->metadataView()->outlineView();
  // Two group rows plus the 13 basic rows. Row 0 is the open group, rows 1 to 13 its items, and
  // row 14 the closed "EXIF" group.
  ASSERT_TRUE(spinUntil([&] { return outline->numberOfRows() == 2 + 13; }));
  EXPECT_TRUE(outline->isItemExpanded(outline->itemAtRow(0)));
  EXPECT_FALSE(outline->isItemExpanded(outline->itemAtRow(14)));

  // A second file replaces the rows of the same window; an unreadable one changes nothing.
  const auto png = dir_.path() / "plain.png";
  ASSERT_TRUE(fx::writePng(png, 30, 20, false));
  auto second = KyMetadataWindowController::sharedInstanceFileName(&viewer, png.string());
  EXPECT_EQ(second, first);
  EXPECT_EQ(first->metadata()->fileName(), png.string());
  // The PNG has no tags, so one group row and its 13 items remain.
  ASSERT_TRUE(spinUntil([&] { return outline->numberOfRows() == 1 + 13; }));
  EXPECT_EQ(KyMetadataWindowController::sharedInstanceFileName(&viewer, (dir_.path() / "missing.jpg").string()),
            first);
  EXPECT_EQ(first->metadata()->fileName(), png.string());

  // Closing forgets the window; the next request makes a new one at the first placement.
  QWidget* window = first->window();
  first.reset();
  second.reset();
  window->close();
  EXPECT_EQ(KyMetadataWindowController::sharedInstance(nullptr, nullptr), nullptr);
  auto third = KyMetadataWindowController::sharedInstanceFileName(nullptr, png.string());
  ASSERT_NE(third, nullptr);
  EXPECT_NEAR(platform::Coordinates::frame(third->window()).right(), 1440, 1);  // main screen's right edge
  EXPECT_EQ(KyMetadataWindowController::sharedInstanceFileName(nullptr, (dir_.path() / "none.png").string()), third);
  third->showWindow();
}

// The info window opens inside the screen's visible frame, beside its viewer where there is room.
TEST_F(KyMetadataWindowTest, TheFirstFrameStaysOnTheScreen) {
  // The first viewer ends at 700, and 700 + 28 = 728 leaves room for 370 points. The other two end
  // at 1440, so the window is pushed back to 1440 - 370 = 1070 and overlaps them.
  const struct {
    const char* name;
    QRectF viewer;
    double left;
  } rows[] = {
      {"room on the right", QRectF(100, 200, 600, 400), 728},
      {"viewer at the right edge", QRectF(500, 100, 940, 700), 1440 - 370},
      {"viewer over the whole screen", QRectF(0, 0, 1440, 880), 1440 - 370},
  };
  for (const auto& r : rows) {
    QWidget viewer;
    platform::Coordinates::setFrame(&viewer, r.viewer);
    const QRectF f = KyMetadataWindowController::initialFrame(&viewer);
    EXPECT_NEAR(f.left(), r.left, 2) << r.name;
    EXPECT_LE(f.right(), 1440) << r.name;
    EXPECT_GE(f.top(), 0) << r.name;
    EXPECT_LE(f.bottom(), 880) << r.name;
  }
}

TEST_F(KyMetadataWindowTest, NoWindowForAnUnreadableFile) {
  EXPECT_EQ(KyMetadataWindowController::sharedInstanceFileName(nullptr, (dir_.path() / "none.jpg").string()),
            nullptr);
}

TEST_F(KyMetadataWindowTest, GroupRowTogglesAndItemRowsCarryTwoColumns) {
  const auto jpg = cameraJpeg(dir_.path());
  auto c = KyMetadataWindowController::sharedInstanceFileName(nullptr, jpg.string());
  ASSERT_NE(c, nullptr);
  c->showWindow();
  auto* view = c->contentViewController()->metadataView();
  auto* outline = view->outlineView();
  ASSERT_TRUE(spinUntil([&] { return outline->numberOfRows() == 15; }));
  // A click on the group row's button closes the group, and the window shrinks to the rows shown.
  auto* groupRow = outline->rowViewAtRow(0);
  ASSERT_NE(groupRow, nullptr);
  auto* button = groupRow->findChild<QPushButton*>();
  ASSERT_NE(button, nullptr);
  button->click();
  // Checked without spinning: the click must close the group at once, leaving the two group rows.
  EXPECT_EQ(outline->numberOfRows(), 2);
  // An item row: the title column starts 40 points in, the value column after it.
  button->click();
  // The second click has reopened the group. With it closed, row 1 would be the "EXIF" group and
  // not the first item.
  auto* itemRow = outline->rowViewAtRow(1);
  ASSERT_NE(itemRow, nullptr);
  // Qt lists children in the order they were added, so the checks rely on the title label being
  // created before the value label.
  auto labels = itemRow->findChildren<QLabel*>();
  ASSERT_EQ(labels.size(), 2);
  EXPECT_EQ(labels[0]->text().toStdString(), "文件名");
  EXPECT_EQ(labels[0]->x(), 40);
  EXPECT_EQ(labels[1]->x(), 40 + labels[0]->width());
  EXPECT_EQ(labels[1]->text().toStdString(), "camera.jpg");
}

}  // namespace
