// The viewer's widgets and windows, offscreen: loading and stale results, the turned picture and the
// unsupported-file label as grabbed, paging, grading, move/copy faults, and the window manager's open-versus-reuse.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QImage>
#include <QAbstractButton>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QLabel>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTest>
#include <QWindow>
#include <QWheelEvent>
#include <fstream>

#include "Lumarch/Common/KyScreenHelper.h"
#include "Lumarch/Components/Cache/KyAutoPurgeCache.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/Image/KyImage.h"
#include "Lumarch/UserInterface/Gestures/TouchGestureController.h"
#include "Lumarch/Components/Image/KyMetadataModel.h"
#include "Lumarch/UserInterface/Metadata/KyMetadataWindowController.h"
#include "Lumarch/UserInterface/Viewer/KyImageGifView.h"
#include "Lumarch/UserInterface/Viewer/KyImagePreviewController.h"
#include "Lumarch/UserInterface/Viewer/KyImagePreviewModelSet.h"
#include "Lumarch/UserInterface/Viewer/KyImagePreviewView.h"
#include "Lumarch/UserInterface/Viewer/KyPreviewInput.h"
#include "Lumarch/UserInterface/Viewer/KyPreviewScrollView.h"
#include "Lumarch/UserInterface/Viewer/KyPreviewViewerHooks.h"
#include "Lumarch/UserInterface/Viewer/KyPreviewWindowManager.h"
#include "Lumarch/UserInterface/Viewer/KyViewerTestSupport.h"
#include "Lumarch/UserInterface/AppDelegate/KyViewerWiring.h"
#include "Lumarch/UserInterface/Shared/KyBaseImageViewController.h"
#include "Lumarch/UserInterface/Window/KyFramedWindow.h"
#include "platform/data/UserDefaults.h"
#include "platform/imageio/ImageReader.h"
#include "platform/imageio/testsupport/Fixtures.h"
#include "platform/imageio/testsupport/ImageFixtures.h"
#include "platform/ui/KyCollectionView.h"
#include "platform/ui/testsupport/TestGrid.h"
#include "platform/ui/Coordinates.h"
#include "platform/ui/Windows.h"

namespace {

namespace fs = std::filesystem;
namespace fx = platform::imageio::testing;
using viewer_testing::spin;
using viewer_testing::waitUntil;

bool near(QColor c, int r, int g, int b, int tolerance = 40) {
  return std::abs(c.red() - r) <= tolerance && std::abs(c.green() - g) <= tolerance &&
         std::abs(c.blue() - b) <= tolerance;
}

class KyViewerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = viewer_testing::home().home() /
           ("viewer-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir_);
    KyImagePreviewLoadingTask::setDisplaySizeForTesting({1280, 800});
    now_ = 1000;
    KyPreviewNavigationThrottle::setClockForTesting([this] { return now_; });
  }
  void TearDown() override {
    KyPreviewWindowManager::sharedManager().closeAll();
    spin(20);
    KyPreviewNavigationThrottle::setClockForTesting(nullptr);
    KyScreenHelper::setMainScreenProvider(nullptr);
    platform::UserDefaults::standardUserDefaults().setInteger(0, KyPreviewWindowManager::kPreviewWindowCountKey);
  }
  // An 800 x 600 screen, as the application reports it (until the test ends): screen-sized pictures far smaller
  // than the photos.
  static void useSmallScreen() {
    KyScreenHelper::setMainScreenProvider([]() -> std::optional<KyScreenHelper::ScreenInfo> {
      return KyScreenHelper::ScreenInfo{1, KyScreenRect{0, 0, 800, 600}};
    });
  }
  fs::path jpeg(const std::string& name, int w, int h, fx::PixelFn fn) {
    const fs::path p = dir_ / name;
    EXPECT_TRUE(fx::writeJpegPixels(p, w, h, fn));
    return p;
  }
  static std::shared_ptr<KyImageItemModel> record(const fs::path& p) {
    auto m = KyPreviewWindowManager::imageModelForURL(p);
    m->updateImageInfo();
    m->updateImageWidthAndHeight();
    return m;
  }
  // The next accepted request is 0.3 s later on the throttle's clock.
  void tick() { now_ += 0.3; }

  fs::path dir_;
  double now_ = 0;
};

TEST_F(KyViewerWindowTest, TwoQuickModelsShowOnlyTheSecondsPictures) {
  const auto red = jpeg("red.jpg", 64, 48, fx::solid({255, 0, 0, 255}));
  const auto blue = jpeg("blue.jpg", 64, 48, fx::solid({0, 0, 255, 255}));
  KyPreviewScrollView view;
  view.resize(400, 300);
  view.show();
  auto a = KyImagePreviewModelProxy::create(record(red));
  auto b = KyImagePreviewModelProxy::create(record(blue));
  view.setImageModel(a, true);
  view.setImageModel(b, true);
  ASSERT_TRUE(waitUntil([&] { return view.previewImage() && !view.isLoadingImage(); }));
  spin(200);  // every late delivery of the first model has had its chance
  EXPECT_EQ(view.previewImage()->fileURL().filename(), "blue.jpg");
  ASSERT_TRUE(waitUntil([&] { return view.imageView()->hasContentLayer(); }));
  const QImage shot = view.grab().toImage();
  EXPECT_TRUE(near(shot.pixelColor(shot.width() / 2, shot.height() / 2), 0, 0, 255));
  // Clearing leaves nothing shown.
  view.setImageModel(nullptr, false);
  EXPECT_FALSE(view.previewImage());
}

TEST_F(KyViewerWindowTest, ADecodeThatEndsAfterTheImageChangedIsDropped) {
  const auto red = jpeg("r.jpg", 400, 300, fx::solid({255, 0, 0, 255}));
  const auto green = jpeg("g.jpg", 40, 30, fx::solid({0, 255, 0, 255}));
  KyImagePreviewImageView view;
  view.resize(200, 150);
  view.show();
  view.setImage(KyImageFactory::originalImageWithContentsOfURL(red));
  view.setImage(KyImageFactory::originalImageWithContentsOfURL(green));
  ASSERT_TRUE(waitUntil([&] { return view.hasContentLayer(); }));
  spin(200);
  const QImage shot = view.grab().toImage();
  EXPECT_TRUE(near(shot.pixelColor(100, 75), 0, 255, 0));
  EXPECT_EQ(view.image()->fileURL().filename(), "g.jpg");
}

TEST_F(KyViewerWindowTest, AFittedPhotoCostsItsThumbnailUntilAZoomNeedsTheFullPicture) {
  // Left half red, right half blue, larger than the screen: the thumbnail is screen-sized.
  const auto path = jpeg("big.jpg", 2400, 1800, [](int x, int) -> fx::Rgba {
    return x < 1200 ? fx::Rgba{255, 0, 0, 255} : fx::Rgba{0, 0, 255, 255};
  });
  useSmallScreen();
  const auto image = KyImageFactory::originalImageWithContentsOfURL(path);
  ASSERT_TRUE(image && image->thumbnailImage());
  const QSize thumb(image->thumbnailImage().get()->width, image->thumbnailImage().get()->height);
  ASSERT_LT(thumb.width(), 2400);
  KyImagePreviewImageView view;
  view.resize(thumb.width() / 2, thumb.height() / 2);
  view.show();
  view.setImage(image);
  EXPECT_TRUE(view.hasContentLayer());
  EXPECT_FALSE(view.hasRequestedFullPicture());
  spin(100);
  EXPECT_LT(image->memoryCostBytes(), 2400ull * 1800 * 4) << "only the thumbnail is held";
  QImage shot = view.grab().toImage();
  EXPECT_TRUE(near(shot.pixelColor(shot.width() / 4, shot.height() / 2), 255, 0, 0));
  EXPECT_TRUE(near(shot.pixelColor(shot.width() * 3 / 4, shot.height() / 2), 0, 0, 255));

  // Zoomed in past the thumbnail: the full picture is decoded and drawn.
  view.resize(thumb.width() * 2, thumb.height() * 2);
  EXPECT_TRUE(view.hasRequestedFullPicture());
  ASSERT_TRUE(waitUntil([&] { return image->memoryCostBytes() >= 2400ull * 1800 * 4; }));
  spin(100);
  shot = view.grab().toImage();
  EXPECT_TRUE(near(shot.pixelColor(shot.width() / 4, shot.height() / 2), 255, 0, 0));
  EXPECT_TRUE(near(shot.pixelColor(shot.width() * 3 / 4, shot.height() / 2), 0, 0, 255));
}

// One pixel a point: a photo turned by its EXIF orientation opens on its screen-sized picture, upright, made from a
// reduced decode with no full decode; at 1:1 the view draws the full picture, pixel for pixel, upright too. Each
// quadrant alternates two shades pixel by pixel, which a reduced picture averages away.
TEST_F(KyViewerWindowTest, AtOnePixelAPointAPhotoOpensReducedAndShowsItsFullDetailAt1To1) {
  const int W = 1600, H = 1200;  // stored; upright 1200 x 1600 (orientation 6)
  const fx::PixelFn quads = fx::quadrants(W, H);
  const fs::path path = jpeg("turned.jpg", W, H, [&](int x, int y) {
    fx::Rgba c = quads(x, y);
    const int d = (x + y) % 2 == 0 ? -50 : 50;
    for (int i = 0; i < 3; ++i) c[i] = static_cast<std::uint8_t>(std::clamp(int(c[i]) + (c[i] > 128 ? -60 : 60) + d, 0, 255));
    return c;
  });
  fx::ExifSpec exif;
  exif.orientation = 6;
  ASSERT_TRUE(fx::writeExif(path, exif));
  useSmallScreen();
  KyPreviewScrollView view;
  view.resize(700, 500);
  view.show();
  view.setImageModel(KyImagePreviewModelProxy::create(record(path)), true);
  ASSERT_TRUE(waitUntil([&] { return view.previewImage() && !view.isLoadingImage(); }));
  ASSERT_TRUE(view.imageView()->hasContentLayer());
  const auto image = view.previewImage();
  ASSERT_TRUE(image->thumbnailImage());
  // Screen-sized (800 x 600 screen) and upright; nothing decoded in full for the view at fit.
  EXPECT_EQ(image->thumbnailImage().get()->width, 600);
  EXPECT_EQ(image->thumbnailImage().get()->height, 800);
  EXPECT_FALSE(view.imageView()->hasRequestedFullPicture());
  EXPECT_EQ(image->fullImageCostBytes(), 0u);
  // Upright: stored top-left (red) is now top-right, top-right (green) bottom-right, bottom-left (blue) top-left,
  // bottom-right (white) bottom-left; each quadrant shows its mean at fit.
  QImage shot = view.imageView()->grab().toImage();
  auto at = [&](double fx, double fy) { return shot.pixelColor(int(shot.width() * fx), int(shot.height() * fy)); };
  EXPECT_TRUE(near(at(0.25, 0.25), 60, 60, 195));
  EXPECT_TRUE(near(at(0.75, 0.25), 195, 60, 60));
  EXPECT_TRUE(near(at(0.25, 0.75), 195, 195, 195));
  EXPECT_TRUE(near(at(0.75, 0.75), 60, 195, 60));

  view.oneToOne();
  ASSERT_TRUE(waitUntil([&] { return view.imageView()->hasFullPicture(); }));
  ASSERT_EQ(view.imageView()->size(), QSize(1200, 1600));
  const auto full = platform::ImageReader::createWithPath(path)->decode();
  ASSERT_TRUE(full);
  ASSERT_EQ(full->width, 1200);
  for (const QPoint corner : {QPoint(280, 380), QPoint(880, 380), QPoint(280, 1180), QPoint(880, 1180)}) {
    SCOPED_TRACE(corner.x() * 10000 + corner.y());
    shot = view.imageView()->grab(QRect(corner, QSize(16, 16))).toImage();
    int differing = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const QColor got = shot.pixelColor(x, y);
        const std::uint8_t* want = full->pixel(corner.x() + x, corner.y() + y);
        if (!near(got, want[0], want[1], want[2], 1)) ++differing;
      }
    EXPECT_EQ(differing, 0);
  }
}

// A neighbour whose picture was prepared while the viewer showed its photo is shown by the step itself: no load,
// no spinner, nothing to wait for.
TEST_F(KyViewerWindowTest, ANeighbourPreparedBeforePagingIsShownAtOnce) {
  for (const char* name : {"n1.jpg", "n2.jpg", "n3.jpg"}) jpeg(name, 1600, 1200, fx::quadrants(1600, 1200));
  useSmallScreen();
  auto& manager = KyPreviewWindowManager::sharedManager();
  manager.popupNewWindowWithImageURL(dir_ / "n1.jpg", true, nullptr);
  auto* c = manager.windowsControllersArray().back()->controller();
  ASSERT_TRUE(waitUntil([&] { return c->imageSet() != nullptr && c->scrollView()->imageView()->hasContentLayer(); }));
  auto next = c->imageModel()->next();
  ASSERT_TRUE(next);
  ASSERT_TRUE(waitUntil([&] { return next->previewImage(false) != nullptr; }));
  const auto prepared = next->previewImage(false);
  tick();
  c->showNextFile();
  // Read the moment the step has run (the request runs on the next turn of the event loop), before any load could
  // have delivered.
  std::shared_ptr<KyImage> shown;
  bool content = false, loading = true, spinner = true;
  ASSERT_TRUE(waitUntil([&] {
    if (c->filePath().filename() != "n2.jpg") return false;
    shown = c->scrollView()->imageView()->image();
    content = c->scrollView()->imageView()->hasContentLayer();
    loading = c->scrollView()->isLoadingImage();
    spinner = c->scrollView()->isSpinnerVisible();
    return true;
  }));
  EXPECT_EQ(shown, prepared);
  EXPECT_TRUE(content);
  EXPECT_FALSE(loading);
  EXPECT_FALSE(spinner);
}

TEST_F(KyViewerWindowTest, AViewBetweenTheThumbnailAndTheFullPictureDrawsTheFullPicturesAreaAverage) {
  // Colour and detail everywhere, so a byte out of place or a different filter shows.
  const auto path = jpeg("detail.jpg", 1200, 900, [](int x, int y) -> fx::Rgba {
    return {static_cast<std::uint8_t>(x * 255 / 1200), static_cast<std::uint8_t>((x * 7 + y * 13) % 256),
            static_cast<std::uint8_t>(y * 255 / 900), 255};
  });
  useSmallScreen();
  const auto image = KyImageFactory::originalImageWithContentsOfURL(path);
  ASSERT_TRUE(image && image->thumbnailImage());
  KyImagePreviewImageView view;
  view.resize(1000, 750);  // larger than the 800 x 600 thumbnail, smaller than the picture
  view.show();
  view.setImage(image);
  ASSERT_TRUE(view.hasRequestedFullPicture());
  // The decode holds the full picture before its smaller copy is made and handed to the view: wait for the view.
  ASSERT_TRUE(waitUntil([&] { return view.hasFullPicture(); }));
  ASSERT_GE(image->memoryCostBytes(), 1200ull * 900 * 4);
  image->makeImage();
  const auto expected = platform::scaledBitmap(*image->CGImage().get(), {1000, 750});
  ASSERT_TRUE(expected);
  const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGBX8888);
  ASSERT_EQ(shot.size(), QSize(1000, 750));
  int differing = 0;
  for (int y = 0; y < 750; ++y) {
    const std::uint8_t* got = shot.constScanLine(y);
    const std::uint8_t* want = expected->pixel(0, y);
    for (int x = 0; x < 1000 * 4; ++x)
      if (x % 4 != 3 && got[x] != want[x]) ++differing;
  }
  EXPECT_EQ(differing, 0);
}

// A view smaller than its screen-sized thumbnail (a photo at fit on a screen of one pixel a point) draws the
// thumbnail's area average at its size, byte for byte, rather than a filtered draw of the larger thumbnail.
TEST_F(KyViewerWindowTest, AViewSmallerThanTheThumbnailDrawsTheThumbnailsAreaAverage) {
  const auto path = jpeg("fit.jpg", 1200, 900, [](int x, int y) -> fx::Rgba {
    return {static_cast<std::uint8_t>(x * 255 / 1200), static_cast<std::uint8_t>((x * 7 + y * 13) % 256),
            static_cast<std::uint8_t>(y * 255 / 900), 255};
  });
  useSmallScreen();
  const auto image = KyImageFactory::originalImageWithContentsOfURL(path);
  ASSERT_TRUE(image && image->thumbnailImage());
  ASSERT_EQ(image->thumbnailImage().get()->width, 800);
  KyImagePreviewImageView view;
  view.setLinearFiltering(true);  // shrunk, as at fit
  view.resize(700, 525);
  view.show();
  view.setImage(image);
  ASSERT_TRUE(view.hasContentLayer());
  EXPECT_FALSE(view.hasRequestedFullPicture());
  const auto expected = platform::scaledBitmap(*image->thumbnailImage().get(), {700, 525});
  ASSERT_TRUE(expected);
  const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGBX8888);
  ASSERT_EQ(shot.size(), QSize(700, 525));
  int differing = 0;
  for (int y = 0; y < 525; ++y) {
    const std::uint8_t* got = shot.constScanLine(y);
    const std::uint8_t* want = expected->pixel(0, y);
    for (int x = 0; x < 700 * 4; ++x)
      if (x % 4 != 3 && got[x] != want[x]) ++differing;
  }
  EXPECT_EQ(differing, 0);
}

// A picture that arrives decoded in full (as when paging on a screen of two pixels a point) is drawn first as its
// view's reduction: the view keeps what it showed until then instead of painting the enlarged screen-sized picture
// for a moment (a costly smooth enlargement nobody sees).
TEST_F(KyViewerWindowTest, APictureArrivingDecodedInFullIsDrawnFirstInFull) {
  const auto first = jpeg("first.jpg", 1200, 900, fx::solid({200, 40, 40, 255}));
  const auto second = jpeg("second.jpg", 1200, 900, fx::solid({40, 40, 200, 255}));
  useSmallScreen();
  KyPreviewScrollView view;
  view.resize(1000, 750);  // larger than the 800 x 600 screen-sized picture
  view.show();
  view.setImageModel(KyImagePreviewModelProxy::create(record(first)), true);
  ASSERT_TRUE(waitUntil([&] { return view.imageView()->hasFullPicture(); }));
  spin(50);
  const auto decoded = KyImageFactory::decodedImageWithContentsOfURL(second, {800, 600});
  ASSERT_TRUE(decoded && decoded->fullImageCostBytes() > 0 && decoded->thumbnailImage());
  // Whether each paint of the picture's view had its full picture.
  struct Probe : QObject {
    KyImagePreviewImageView* target;
    std::vector<bool> paints;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (o == target && e->type() == QEvent::Paint) paints.push_back(target->hasFullPicture());
      return false;
    }
  } probe;
  probe.target = view.imageView();
  view.imageView()->installEventFilter(&probe);
  view.setPreviewImage(decoded);
  ASSERT_TRUE(waitUntil([&] { return view.imageView()->hasFullPicture(); }));
  spin(50);
  view.imageView()->removeEventFilter(&probe);
  ASSERT_FALSE(probe.paints.empty());
  EXPECT_EQ(std::count(probe.paints.begin(), probe.paints.end(), false), 0);
  const QImage shot = view.imageView()->grab().toImage();
  EXPECT_TRUE(near(shot.pixelColor(shot.width() / 2, shot.height() / 2), 40, 40, 200));
}

TEST_F(KyViewerWindowTest, AQuarterTurnedPictureAsGrabbed) {
  // Quadrants: top-left red, top-right green, bottom-left blue, bottom-right white.
  const auto path = jpeg("quad.jpg", 200, 100, fx::quadrants(200, 100));
  KyPreviewScrollView view;
  view.resize(400, 400);
  view.show();
  auto proxy = KyImagePreviewModelProxy::create(record(path));
  view.setImageModel(proxy, true);
  ASSERT_TRUE(waitUntil([&] { return view.imageView()->hasContentLayer(); }));
  EXPECT_DOUBLE_EQ(view.scale(), 1.0);  // smaller than the view: one point per pixel, centred
  EXPECT_EQ(view.imageView()->geometry(), QRect(100, 150, 200, 100));
  view.rotateToLeft();
  const QImage shot = view.grab().toImage();
  // Turned a quarter counter-clockwise and shrunk by 100/200 to stay in its box: 50 x 100 about the centre.
  const int cx = 200, cy = 200;
  EXPECT_TRUE(near(shot.pixelColor(cx - 12, cy - 25), 0, 255, 0)) << "green moves to the top left";
  EXPECT_TRUE(near(shot.pixelColor(cx - 12, cy + 25), 255, 0, 0)) << "red to the bottom left";
  EXPECT_TRUE(near(shot.pixelColor(cx + 12, cy - 25), 255, 255, 255)) << "white to the top right";
  EXPECT_TRUE(near(shot.pixelColor(cx + 12, cy + 25), 0, 0, 255)) << "blue to the bottom right";
  EXPECT_FALSE(near(shot.pixelColor(cx - 40, cy), 255, 0, 0)) << "nothing outside the turned picture";
  EXPECT_NEAR(view.imageView()->contentRotation(), M_PI / 2, 1e-9);
  for (int i = 0; i < 3; ++i) view.rotateToLeft();
  EXPECT_NEAR(view.imageView()->contentRotation(), 2 * M_PI, 1e-9);
  view.rotateToLeft();
  EXPECT_NEAR(view.imageView()->contentRotation(), M_PI / 2, 1e-9);
  view.rotateToRight();
  view.rotateToRight();
  EXPECT_NEAR(view.imageView()->contentRotation(), 3 * M_PI / 2, 1e-9);
}

// An opaque picture drawn over the whole view tells Qt so (the window's background is then not filled under it);
// turned, with alpha, or with nothing to draw, the background shows around or through it as before.
TEST_F(KyViewerWindowTest, OnlyAnUnturnedOpaquePictureTellsQtItPaintsEveryPixel) {
  const auto photo = jpeg("photo.jpg", 200, 100, fx::solid({0, 0, 255, 255}));
  const fs::path glass = dir_ / "glass.png";
  ASSERT_TRUE(fx::writePngPixels(glass, 200, 100, fx::solid({0, 0, 255, 128}), true));
  QWidget window;
  window.setAutoFillBackground(true);
  QPalette palette = window.palette();
  palette.setColor(QPalette::Window, QColor(255, 0, 0));
  window.setPalette(palette);
  window.resize(400, 400);
  KyPreviewScrollView view(&window);
  view.resize(400, 400);
  window.show();
  auto* image = view.imageView();
  EXPECT_FALSE(image->testAttribute(Qt::WA_OpaquePaintEvent));  // nothing shown yet
  view.setImageModel(KyImagePreviewModelProxy::create(record(photo)), true);
  ASSERT_TRUE(waitUntil([&] { return image->hasContentLayer(); }));
  EXPECT_TRUE(image->testAttribute(Qt::WA_OpaquePaintEvent));
  QImage shot = window.grab().toImage();
  EXPECT_TRUE(near(shot.pixelColor(200, 200), 0, 0, 255));
  EXPECT_TRUE(near(shot.pixelColor(50, 200), 255, 0, 0));  // beside the picture

  view.rotateToLeft();
  EXPECT_FALSE(image->testAttribute(Qt::WA_OpaquePaintEvent));
  shot = window.grab().toImage();
  EXPECT_TRUE(near(shot.pixelColor(200, 200), 0, 0, 255));
  EXPECT_TRUE(near(shot.pixelColor(200 - 60, 200), 255, 0, 0)) << "inside the view, outside the turned picture";
  view.rotateToRight();
  EXPECT_TRUE(image->testAttribute(Qt::WA_OpaquePaintEvent));

  tick();
  view.setImageModel(KyImagePreviewModelProxy::create(record(glass)), true);
  ASSERT_TRUE(waitUntil([&] { return view.previewImage() && image->hasContentLayer(); }));
  EXPECT_FALSE(image->testAttribute(Qt::WA_OpaquePaintEvent));
  shot = window.grab().toImage();
  const QColor through = shot.pixelColor(200, 200);
  EXPECT_GT(through.red(), 64) << "the background shows through";
  EXPECT_GT(through.blue(), 64);
  view.setImageModel(nullptr, false);
  EXPECT_FALSE(image->testAttribute(Qt::WA_OpaquePaintEvent));
}

TEST_F(KyViewerWindowTest, AnUnsupportedFileShowsItsLabel) {
  const fs::path broken = dir_ / "broken.jpg";
  std::ofstream(broken) << "\xff\xd8 this is no picture at all";
  KyPreviewScrollView view;
  view.resize(400, 300);
  view.show();
  view.setStyleSheet(QStringLiteral("background: black;"));
  auto proxy = KyImagePreviewModelProxy::create(record(broken));
  view.setImageModel(proxy, true);
  ASSERT_TRUE(waitUntil([&] { return view.isUnsupportInfoLabelVisible(); }));
  EXPECT_FALSE(view.isSpinnerVisible());
  const QImage shot = view.grab().toImage();
  int bright = 0;
  for (int y = 130; y < 170; ++y)
    for (int x = 80; x < 320; ++x)
      if (shot.pixelColor(x, y).lightness() > 200) ++bright;
  EXPECT_GT(bright, 50) << "the white label text is drawn in the middle";
  // The next picture hides it again.
  const auto fine = jpeg("fine.jpg", 40, 30, fx::solid({0, 255, 0, 255}));
  view.setImageModel(KyImagePreviewModelProxy::create(record(fine)), true);
  ASSERT_TRUE(waitUntil([&] { return view.imageView()->hasContentLayer(); }));
  EXPECT_FALSE(view.isUnsupportInfoLabelVisible());
}

// A PNG cut short: its first rows may make a preview, but the full picture does not decode, and the viewer says so
// instead of showing a blank picture.
TEST_F(KyViewerWindowTest, APngCutShortShowsTheUnsupportedLabel) {
  const fs::path cut = dir_ / "cut.png";
  ASSERT_TRUE(fx::writePngPixels(cut, 800, 600,
                                 [](int x, int y) {
                                   std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^
                                                     static_cast<std::uint32_t>(y) * 19349663u;
                                   h ^= h >> 13;
                                   h *= 0x5bd1e995u;
                                   return fx::Rgba{static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8),
                                                   static_cast<std::uint8_t>(h >> 16), 255};
                                 },
                                 false));
  fs::resize_file(cut, 2048);
  KyPreviewScrollView view;
  view.resize(400, 300);
  view.show();
  view.setImageModel(KyImagePreviewModelProxy::create(record(cut)), true);
  EXPECT_TRUE(waitUntil([&] { return view.isUnsupportInfoLabelVisible(); }, 10000));
}

TEST_F(KyViewerWindowTest, ZoomIsADivisorClampedAtBothEnds) {
  const auto path = jpeg("z.jpg", 800, 600, fx::solid({9, 9, 9, 255}));
  KyPreviewScrollView view;
  view.resize(400, 300);
  view.show();
  view.setImageModel(KyImagePreviewModelProxy::create(record(path)), false);
  EXPECT_DOUBLE_EQ(view.scale(), 2.0);  // fitted into 400 x 300
  EXPECT_FALSE(view.isDraggable());
  view.setIsFitToWindow(false);
  for (int i = 0; i < 20; ++i) view.zoomOut();
  EXPECT_DOUBLE_EQ(view.scale(), 0.05);
  EXPECT_TRUE(view.isDraggable());
  EXPECT_EQ(view.imageView()->width(), 16000);
  view.setScale(std::numeric_limits<double>::quiet_NaN());
  EXPECT_DOUBLE_EQ(view.scale(), 0.05);
  for (int i = 0; i < 200; ++i) view.zoomIn();
  EXPECT_DOUBLE_EQ(view.scale(), 10.0);
  EXPECT_EQ(view.imageView()->width(), 80);
}

TEST_F(KyViewerWindowTest, AFolderOpenedAloneIsPagedInNameOrderAsARing) {
  for (const char* name : {"img2.jpg", "img10.jpg", "img1.jpg"}) jpeg(name, 64, 48, fx::solid({200, 0, 0, 255}));
  std::ofstream(dir_ / "notes.txt") << "skip me";
  auto& manager = KyPreviewWindowManager::sharedManager();
  manager.popupNewWindowWithImageURL(dir_ / "img2.jpg", true, nullptr);
  ASSERT_EQ(manager.windowsControllersArray().size(), 1u);
  auto* c = manager.windowsControllersArray().back()->controller();
  ASSERT_TRUE(waitUntil([&] { return c->imageSet() != nullptr; }));
  auto name = [&] { return c->filePath().filename().string(); };
  EXPECT_EQ(name(), "img2.jpg");
  const std::vector<std::string> forward = {"img10.jpg", "img1.jpg", "img2.jpg"};
  for (const auto& expected : forward) {
    tick();
    c->showNextFile();
    ASSERT_TRUE(waitUntil([&] { return name() == expected; })) << expected;
  }
  // Faster than the throttle: the second request is dropped.
  tick();
  c->showPreviousFile();
  c->showPreviousFile();
  spin(50);
  EXPECT_EQ(name(), "img1.jpg");
  // Showing the file already shown does nothing.
  auto shown = c->imageModel();
  c->showImage(c->currentImageModel(), true, true, nullptr);
  EXPECT_EQ(c->imageModel(), shown);
}

// Paging on leaves the picture just shown as its file's preview: it is not preloaded again, and paging back shows
// that very picture at once.
TEST_F(KyViewerWindowTest, PagingBackShowsThePictureJustShownWithoutLoadingItAgain) {
  for (const char* name : {"p1.jpg", "p2.jpg", "p3.jpg"}) jpeg(name, 64, 48, fx::solid({40, 160, 40, 255}));
  std::vector<std::string> preloaded;
  KyImagePreviewModelProxy::setPreloadObserverForTesting(
      [&](const fs::path& file) { preloaded.push_back(file.filename().string()); });
  struct Reset {
    ~Reset() { KyImagePreviewModelProxy::setPreloadObserverForTesting(nullptr); }
  } reset;
  auto& manager = KyPreviewWindowManager::sharedManager();
  manager.popupNewWindowWithImageURL(dir_ / "p1.jpg", true, nullptr);
  auto* c = manager.windowsControllersArray().back()->controller();
  ASSERT_TRUE(waitUntil([&] { return c->imageSet() != nullptr && c->scrollView()->imageView()->hasContentLayer(); }));
  const auto first = c->imageModel();
  const auto shownFirst = c->scrollView()->imageView()->image();
  ASSERT_TRUE(shownFirst);
  preloaded.clear();
  tick();
  c->showNextFile();
  ASSERT_TRUE(waitUntil([&] { return c->filePath().filename() == "p2.jpg" && c->scrollView()->imageView()->image(); }));
  EXPECT_EQ(std::count(preloaded.begin(), preloaded.end(), "p1.jpg"), 0);
  EXPECT_EQ(first->previewImage(false), shownFirst);
  tick();
  c->showPreviousFile();
  ASSERT_TRUE(waitUntil([&] { return c->filePath().filename() == "p1.jpg"; }));
  EXPECT_EQ(c->scrollView()->imageView()->image(), shownFirst);
}

TEST_F(KyViewerWindowTest, OpenVersusReuse) {
  const auto a = jpeg("a.jpg", 64, 48, fx::solid({200, 0, 0, 255}));
  const auto b = jpeg("b.jpg", 64, 48, fx::solid({0, 200, 0, 255}));
  const auto c = jpeg("c.jpg", 64, 48, fx::solid({0, 0, 200, 255}));
  auto& manager = KyPreviewWindowManager::sharedManager();
  auto& defaults = platform::UserDefaults::standardUserDefaults();
  std::vector<std::shared_ptr<KyImageItemModel>> list = {record(a), record(b), record(c)};
  struct Step {
    int windowCount;  // "KyPreviewWindowCount"
    std::size_t index;
    std::size_t expectedWindows;
  } steps[] = {{1, 0, 1}, {1, 1, 1}, {0, 2, 2}, {1, 0, 2}};
  for (const auto& s : steps) {
    defaults.setInteger(s.windowCount, KyPreviewWindowManager::kPreviewWindowCountKey);
    manager.popupNewWindowWithImageModel(list[s.index], false, &list);
    ASSERT_EQ(manager.windowsControllersArray().size(), s.expectedWindows);
    // The newest window shows the image (reuse takes the newest, not the active one).
    EXPECT_EQ(manager.windowsControllersArray().back()->controller()->filePath(), list[s.index]->filePath());
  }
  EXPECT_EQ(manager.windowsControllersArray().front()->controller()->filePath(), list[1]->filePath());
  ASSERT_TRUE(manager.checkPreviewWindowExistWithFilePath(a.string()));
  EXPECT_FALSE(manager.checkPreviewWindowExistWithFilePath((dir_ / "A.jpg").string()));
  // Closing one leaves the other.
  manager.windowsControllersArray().front()->window()->close();
  ASSERT_TRUE(waitUntil([&] { return manager.windowsControllersArray().size() == 1; }));
}

TEST_F(KyViewerWindowTest, ANewViewerOpensOnTheScreenTheLastOneWasMovedTo) {
  platform::Coordinates::setScreensForTesting(std::vector<platform::ScreenInfo>{
      {QRectF(0, 0, 1280, 800), QRectF(0, 0, 1280, 780), 1.0},
      {QRectF(1280, 0, 1920, 1080), QRectF(1280, 0, 1920, 1050), 1.0}});
  const auto a = jpeg("a.jpg", 640, 480, fx::solid({200, 0, 0, 255}));
  auto& manager = KyPreviewWindowManager::sharedManager();
  manager.positions().setImagePreviewScreen(QRectF());
  manager.popupNewWindowWithImageURL(a, false, nullptr);
  auto* first = manager.windowsControllersArray().back()->window();
  // Moved so that its centre lies on the second screen.
  platform::Coordinates::setFrame(first, QRectF(1500, 100, 640, 480));
  manager.windowDidMove(first);
  EXPECT_EQ(manager.positions().getImagePreviewScreenRect(), QRectF(1280, 0, 1920, 1080));
  manager.popupNewWindowWithImageURL(a, false, nullptr);
  const QRectF frame = platform::Coordinates::frame(manager.windowsControllersArray().back()->window());
  EXPECT_NEAR(frame.center().x(), 1280 + 960, 2);
  EXPECT_NEAR(frame.center().y(), 525, 2);
  platform::Coordinates::setScreensForTesting(std::nullopt);
  manager.positions().setImagePreviewScreen(QRectF());
}

TEST_F(KyViewerWindowTest, GradingShowsTheBadgeAndItsCounts) {
  const auto a = jpeg("a.jpg", 64, 48, fx::solid({200, 0, 0, 255}));
  std::vector<std::shared_ptr<KyImageItemModel>> list = {record(a)};
  auto& manager = KyPreviewWindowManager::sharedManager();
  manager.popupNewWindowWithImageModelEvaluable(list[0], false, false, &list);
  auto* c = manager.windowsControllersArray().back()->controller();
  c->tagGoodGrade();  // the toolbar's command needs grading allowed
  EXPECT_EQ(list[0]->grade(), 0);
  c->updatePhotoGrade(1000);  // the key grades anyway
  EXPECT_EQ(list[0]->grade(), 1000);
  EXPECT_EQ(c->gradeBadgeName(), "good_selected");
  EXPECT_TRUE(c->tagLabel()->isVisible());
  EXPECT_TRUE(c->tagLabel()->text().contains('/'));
  c->updatePhotoGrade(3000);
  EXPECT_EQ(c->gradeBadgeName(), "bad_selected");
  ASSERT_TRUE(waitUntil([&] { return !c->tagLabel()->isVisible(); }, 3000)) << "the badge fades out";
  EXPECT_EQ(KyImagePreviewController::gradeFolderKey("/p/photo.jpg/photo.jpg"), "/p/photo.jpg/");
  EXPECT_EQ(KyImagePreviewController::gradeFolderKey("/Users/me/Pictures/L.photoslibrary/Masters/2020/x.jpg"),
            "/Users/me/Pictures/L.photoslibrary/");
}

TEST_F(KyViewerWindowTest, MoveAndCopyNeverReplaceAndAFailureKeepsTheViewer) {
  const auto a = jpeg("a.jpg", 64, 48, fx::solid({200, 0, 0, 255}));
  const auto b = jpeg("b.jpg", 64, 48, fx::solid({0, 200, 0, 255}));
  const fs::path target = dir_ / "target";
  fs::create_directories(target);
  std::ofstream(target / "a.jpg") << "another photo";
  std::vector<std::shared_ptr<KyImageItemModel>> list = {record(a), record(b)};
  auto& manager = KyPreviewWindowManager::sharedManager();
  manager.popupNewWindowWithImageModel(list[0], false, &list);
  auto* c = manager.windowsControllersArray().back()->controller();
  c->setReSaveFileDirectory(target);
  EXPECT_FALSE(c->onCopyFileToPath());
  EXPECT_FALSE(c->makeFileToPathDeleteOri(true));
  EXPECT_EQ(c->filePath(), a) << "the viewer stays on the file";
  EXPECT_TRUE(fs::exists(a));
  std::ifstream in(target / "a.jpg");
  std::string kept((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(kept, "another photo");
  // With a free name the move goes through and the viewer moves on.
  fs::remove(target / "a.jpg");
  EXPECT_TRUE(c->makeFileToPathDeleteOri(true));
  EXPECT_TRUE(fs::exists(target / "a.jpg"));
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(c->filePath(), b);
  EXPECT_TRUE(c->makeFileToPathDeleteOri(false));
  EXPECT_TRUE(fs::exists(target / "b.jpg"));
  EXPECT_TRUE(fs::exists(b));
}

// A right click on the picture offers the file's commands; each entry, clicked, reaches its command. The copy
// command leaves the file on the clipboard in the form file managers paste.
TEST_F(KyViewerWindowTest, TheRightClickMenuRevealsMovesAndCopiesAndCopyFeedsTheFileManager) {
  const auto a = jpeg("a.jpg", 64, 48, fx::solid({200, 0, 0, 255}));
  const auto b = jpeg("b.jpg", 64, 48, fx::solid({0, 200, 0, 255}));
  const fs::path target = dir_ / "target";
  fs::create_directories(target);
  std::vector<std::shared_ptr<KyImageItemModel>> list = {record(a), record(b)};
  auto& manager = KyPreviewWindowManager::sharedManager();
  manager.popupNewWindowWithImageModel(list[0], false, &list);
  auto* c = manager.windowsControllersArray().back()->controller();
  auto& hooks = KyPreviewViewerHooks::shared();
  const auto savedReveal = hooks.revealFile;
  const auto savedChoose = hooks.chooseFolder;
  std::vector<fs::path> revealed;
  int asked = 0;
  hooks.revealFile = [&](const fs::path& p) { revealed.push_back(p); };
  hooks.chooseFolder = [&](QWidget*) -> std::optional<fs::path> {
    ++asked;
    return target;
  };
  auto choose = [&](const QString& title) {
    // Through the window, as the windowing system delivers it: the press there becomes the context-menu event.
    QWidget* w = c->view();
    QWindow* window = w->window()->windowHandle();
    ASSERT_TRUE(window);
    QTest::mouseClick(window, Qt::RightButton, {}, w->mapTo(w->window(), w->rect().center()));
    QMenu* menu = c->view()->contextMenu();
    ASSERT_TRUE(menu) << "no menu for " << title.toStdString();
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    QAction* hit = nullptr;
    for (QAction* action : menu->actions())
      if (action->text() == title) hit = action;
    ASSERT_TRUE(hit) << title.toStdString();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(hit).center());
    spin(20);
  };
  choose(QStringLiteral("在文件管理器中显示"));
  EXPECT_EQ(revealed, std::vector<fs::path>{a});
  choose(QStringLiteral("拷贝到文件夹…"));
  EXPECT_TRUE(fs::exists(target / "a.jpg"));
  EXPECT_TRUE(fs::exists(a));
  choose(QStringLiteral("移动到文件夹…"));
  EXPECT_EQ(asked, 1) << "the chosen folder is kept for the viewer's life";
  EXPECT_TRUE(fs::exists(a)) << "a name clash in the folder keeps the file";
  fs::remove(target / "a.jpg");
  choose(QStringLiteral("移动到文件夹…"));
  EXPECT_TRUE(fs::exists(target / "a.jpg"));
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(c->filePath(), b) << "after a move the next image shows";
  hooks.revealFile = savedReveal;
  hooks.chooseFolder = savedChoose;

  c->copyFile();
  const QMimeData* copied = QApplication::clipboard()->mimeData();
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->urls(), QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(b.string()))});
  EXPECT_TRUE(copied->data(QStringLiteral("x-special/gnome-copied-files")).startsWith("copy\n"));
}

TEST_F(KyViewerWindowTest, KeysDriveTheViewer) {
  const auto a = jpeg("a.jpg", 800, 600, fx::solid({200, 0, 0, 255}));
  const auto b = jpeg("b.jpg", 64, 48, fx::solid({0, 200, 0, 255}));
  std::vector<std::shared_ptr<KyImageItemModel>> list = {record(a), record(b)};
  auto& manager = KyPreviewWindowManager::sharedManager();
  manager.popupNewWindowWithImageModel(list[0], false, &list);
  auto* c = manager.windowsControllersArray().back()->controller();
  ASSERT_TRUE(waitUntil([&] { return c->scrollView()->previewImage() != nullptr; }));
  const double fitted = c->scrollView()->scale();
  KyPreviewKey key;
  key.command = true;
  key.character = '=';
  EXPECT_TRUE(c->view()->performKey(key));
  EXPECT_NEAR(c->scrollView()->scale(), fitted - 0.1, 1e-9) << "command-= enlarges";
  key.character = 'z';
  key.command = false;
  EXPECT_FALSE(c->view()->performKey(key)) << "a grade key is not consumed";
  EXPECT_EQ(list[0]->grade(), 1000);
  KyPreviewKey down;
  down.code = KyPreviewKey::kDown;
  tick();
  EXPECT_TRUE(c->view()->performKey(down));
  ASSERT_TRUE(waitUntil([&] { return c->filePath() == b; }));
  KyPreviewKey escape;
  escape.code = KyPreviewKey::kEscape;
  c->view()->performKey(escape);
  ASSERT_TRUE(waitUntil([&] { return manager.windowsControllersArray().empty(); }));
}

// Real wheel and key events as a desktop user makes them: a wheel turned away enlarges by one step (the scale is
// a divisor), turned back shrinks again; a trackpad's pixels go the same way as its own scrolling; Ctrl with "+"
// (shifted "=" or the keypad's) enlarges; Escape in full screen only leaves it, a second Escape closes the viewer.
TEST_F(KyViewerWindowTest, WheelPlusKeysAndEscapeAsOnTheDesktop) {
  const auto a = jpeg("a.jpg", 800, 600, fx::solid({200, 0, 0, 255}));
  std::vector<std::shared_ptr<KyImageItemModel>> list = {record(a)};
  auto& manager = KyPreviewWindowManager::sharedManager();
  manager.popupNewWindowWithImageModel(list[0], false, &list);
  auto* c = manager.windowsControllersArray().back()->controller();
  ASSERT_TRUE(waitUntil([&] { return c->scrollView()->previewImage() != nullptr; }));
  QWidget* window = c->view()->window();
  platform::Windows::makeKeyAndOrderFront(window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  c->view()->setFocus();
  auto wheel = [&](QPoint pixels, QPoint angle) {
    QWidget* vp = c->scrollView()->viewport();
    const QPointF at(vp->width() / 2.0, vp->height() / 2.0);
    QWheelEvent e(at, vp->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &e);
    spin(5);
  };
  const double fitted = c->scrollView()->scale();
  wheel({}, {0, 120});
  EXPECT_NEAR(c->scrollView()->scale(), fitted - 0.1, 1e-9) << "a wheel turned away enlarges";
  wheel({}, {0, -120});
  EXPECT_NEAR(c->scrollView()->scale(), fitted, 1e-9) << "turned back it shrinks";
  wheel({0, 6}, {0, 48});
  EXPECT_NEAR(c->scrollView()->scale(), fitted - 0.1, 1e-9) << "trackpad pixels as the wheel's direction";
  wheel({0, -6}, {0, -48});
  ASSERT_NEAR(c->scrollView()->scale(), fitted, 1e-9);

  QTest::keyClick(c->view(), Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_NEAR(c->scrollView()->scale(), fitted - 0.1, 1e-9) << "ctrl shift =";
  QTest::keyClick(c->view(), Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
  EXPECT_NEAR(c->scrollView()->scale(), fitted - 0.2, 1e-9) << "ctrl keypad +";
  QTest::keyClick(c->view(), Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_NEAR(c->scrollView()->scale(), fitted - 0.1, 1e-9) << "ctrl -";

  platform::Windows::toggleFullScreen(window);
  ASSERT_TRUE(waitUntil([&] { return window->isFullScreen(); }));
  QTest::keyClick(c->view(), Qt::Key_Escape);
  EXPECT_TRUE(waitUntil([&] { return !window->isFullScreen(); }));
  EXPECT_EQ(manager.windowsControllersArray().size(), 1u) << "leaving full screen keeps the viewer";
  QTest::keyClick(c->view(), Qt::Key_Escape);
  EXPECT_TRUE(waitUntil([&] { return manager.windowsControllersArray().empty(); }));
}

// Space in a grid (Quick Look) reaches the presenter the program installs at start: the selected images open in
// one viewer in quick-look mode, the first shown and all of them in its list.
TEST_F(KyViewerWindowTest, QuickLookFromAGridOpensTheSelectedImagesInOneViewer) {
  const std::vector<fs::path> files{jpeg("q1.jpg", 40, 30, fx::solid({255, 0, 0, 255})),
                                    jpeg("q2.jpg", 40, 30, fx::solid({0, 255, 0, 255}))};
  class Grid : public platform::testing::BasicTestGrid<KyCollectionViewDelegate> {
   public:
    explicit Grid(std::vector<fs::path> paths) : BasicTestGrid({2}), paths_(std::move(paths)) {}
    bool canItemViewSelectedInIndexPath(platform::IndexPath) override { return true; }
    void copySelectionIndexPathsItems() override {}
    std::optional<std::string> itemFilePathForIndexPath(platform::IndexPath p) override {
      return paths_[static_cast<std::size_t>(p.item)].string();
    }
    std::optional<KyCollectionItemInfo> itemModelForIndexPath(platform::IndexPath p) override {
      return KyCollectionItemInfo{1, paths_[static_cast<std::size_t>(p.item)].string()};
    }

   private:
    std::vector<fs::path> paths_;
  } grid(files);
  auto& services = KyCollectionView::services();
  const auto saved = services.quickLook;
  KyViewerWiring::install([] {}, [](const std::string&) {});
  ASSERT_NE(services.quickLook, nullptr);
  KyCollectionView view;
  grid.install(view);
  view.setAllowsMultipleSelection(true);
  view.resize(300, 200);
  view.show();
  view.reloadData();
  view.selectItems({{0, 0}, {0, 1}}, platform::CollectionScrollPosition::None);
  auto& manager = KyPreviewWindowManager::sharedManager();
  ASSERT_EQ(view.selectionIndexPaths().size(), 2u);
  ASSERT_TRUE(services.quickLook->isImageFile(files[0].string()));
  const std::size_t before = manager.windowsControllersArray().size();
  view.showQuickLook();
  ASSERT_EQ(manager.windowsControllersArray().size(), before + 1);
  auto* c = manager.windowsControllersArray().back()->controller();
  EXPECT_TRUE(c->quickLookMode());
  ASSERT_TRUE(waitUntil([&] { return c->imageModel() != nullptr; }));
  EXPECT_EQ(c->imageModel()->filePath().filename(), "q1.jpg");
  services.quickLook = saved;
}

// A grid page's own quick look (the album page's) goes through the same start-up wiring: a quick-look viewer on the
// first record, paging through all of them.
TEST_F(KyViewerWindowTest, AGridPagesQuickLookOpensItsRecordsInOneViewer) {
  const std::vector<std::shared_ptr<KyImageItemModel>> records{
      record(jpeg("p1.jpg", 40, 30, fx::solid({255, 0, 0, 255}))),
      record(jpeg("p2.jpg", 40, 30, fx::solid({0, 255, 0, 255})))};
  auto& services = KyCollectionView::services();
  const auto saved = services.quickLook;
  KyViewerWiring::install([] {}, [](const std::string&) {});
  auto& manager = KyPreviewWindowManager::sharedManager();
  const std::size_t before = manager.windowsControllersArray().size();
  KyBaseImageViewController page;
  page.togglePreviewWithModels(records);
  ASSERT_EQ(manager.windowsControllersArray().size(), before + 1);
  auto* c = manager.windowsControllersArray().back()->controller();
  EXPECT_TRUE(c->quickLookMode());
  ASSERT_TRUE(waitUntil([&] { return c->imageModel() != nullptr; }));
  EXPECT_EQ(c->imageModel()->filePath().filename(), "p1.jpg");
  page.togglePreviewWithModels({});  // nothing selected: no viewer
  EXPECT_EQ(manager.windowsControllersArray().size(), before + 1);
  KyBaseImageViewController::setPreviewOpener({});
  services.quickLook = saved;
}

TEST_F(KyViewerWindowTest, AGifPlaysInItsOwnViewWithTheZoomRules) {
  const fs::path gif = dir_ / "anim.gif";
  ASSERT_TRUE(fx::writeTwoFrameGif(gif, 40, 30, {255, 0, 0, 255}, {0, 0, 255, 255}));
  auto& manager = KyPreviewWindowManager::sharedManager();
  manager.popupNewWindowWithImageURL(gif, false, nullptr);
  auto* c = manager.windowsControllersArray().back()->controller();
  ASSERT_TRUE(c->isGifImageFile());
  ASSERT_TRUE(c->gifView());
  ASSERT_TRUE(waitUntil([&] { return c->gifView()->frameCount() == 2; }));
  EXPECT_FALSE(c->scrollView()->isVisible());
  for (int i = 0; i < 10; ++i) c->zoomIn();
  EXPECT_NEAR(c->gifView()->state().zoomValue, 0.1, 1e-9);
  c->oneToOne();
  EXPECT_NEAR(c->gifView()->displayZoom(), 1.0, 1e-9);
  c->rotateToLeft();
  EXPECT_EQ(c->gifView()->state().rotateValue, -90);
  EXPECT_FALSE(c->currentImage().isNull());
}

// A GIF's decoded frames stay within their byte bound: one whose frames do not all fit is decoded a few frames
// ahead of the one shown and still plays every frame in order and loops; one that fits is decoded once; showing
// something else stops the decode and lets the frames go.
TEST_F(KyViewerWindowTest, AGifHoldsItsFramesWithinItsByteBound) {
  constexpr int kW = 100, kH = 80, kFrames = 60;
  constexpr std::uint64_t kFrameBytes = kW * kH * 4;
  KyImageGifView::setMaxHeldFrameBytesForTesting(10 * kFrameBytes);
  const fs::path large = dir_ / "long.gif", small = dir_ / "short.gif";
  ASSERT_TRUE(fx::writeNumberedGif(large, kW, kH, kFrames));
  ASSERT_TRUE(fx::writeNumberedGif(small, kW, kH, 5));
  KyImageGifView view;
  view.resize(kW, kH);
  view.show();
  view.updateGifFile(large, QSizeF(kW, kH));
  std::uint64_t most = 0;
  std::vector<std::size_t> seen;
  const bool looped = waitUntil([&] {
    most = std::max(most, view.heldFrameBytes());
    if (view.isLoaded() && (seen.empty() || seen.back() != view.currentFrame())) seen.push_back(view.currentFrame());
    return seen.size() > kFrames + 2;
  }, 20000);
  ASSERT_TRUE(looped) << "frames shown: " << seen.size();
  EXPECT_LE(most, 10 * kFrameBytes);
  EXPECT_EQ(view.frameCount(), static_cast<std::size_t>(kFrames));
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i], (seen[i - 1] + 1) % kFrames) << "in order, at " << i;
  EXPECT_TRUE(view.isDecoding()) << "decoded again at every loop";
  EXPECT_EQ(qRed(view.firstFrame().pixel(0, 0)), 0);

  view.updateGifFile(small, QSizeF(kW, kH));
  ASSERT_TRUE(waitUntil([&] { return view.isLoaded() && !view.isDecoding() && view.frameCount() == 5; }, 10000));
  EXPECT_EQ(view.heldFrameBytes(), 5 * kFrameBytes) << "all five kept to loop";
  view.stopPlaying();
  EXPECT_FALSE(view.isDecoding());
  EXPECT_EQ(view.heldFrameBytes(), 0u);
  KyImageGifView::setMaxHeldFrameBytesForTesting(0);
}

// A GIF whose two frames already pass the bound (a screen recording of 3840 × 2160 against 48 MiB) still plays:
// the frame shown and the next one, decoded in order, every frame and again from the start.
TEST_F(KyViewerWindowTest, AGifOfFramesLargerThanHalfTheBoundStillPlaysEveryFrame) {
  constexpr int kW = 100, kH = 80, kFrames = 6;
  constexpr std::uint64_t kFrameBytes = kW * kH * 4;
  const fs::path gif = dir_ / "recording.gif";
  ASSERT_TRUE(fx::writeNumberedGif(gif, kW, kH, kFrames));
  for (const std::uint64_t bound : {kFrameBytes * 3 / 2, kFrameBytes / 2}) {
    KyImageGifView::setMaxHeldFrameBytesForTesting(bound);
    KyImageGifView view;
    view.resize(kW, kH);
    view.show();
    view.updateGifFile(gif, QSizeF(kW, kH));
    std::uint64_t most = 0;
    std::vector<std::size_t> seen;
    const bool looped = waitUntil([&] {
      most = std::max(most, view.heldFrameBytes());
      if (view.isLoaded() && (seen.empty() || seen.back() != view.currentFrame())) seen.push_back(view.currentFrame());
      return seen.size() > kFrames + 2;
    }, 20000);
    ASSERT_TRUE(looped) << "bound " << bound << ", frames shown: " << seen.size();
    EXPECT_EQ(view.frameCount(), static_cast<std::size_t>(kFrames));
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i], (seen[i - 1] + 1) % kFrames) << "at " << i;
    EXPECT_LE(most, 2 * kFrameBytes) << "the frame shown and one ahead";
  }
  KyImageGifView::setMaxHeldFrameBytesForTesting(0);
}

// Stopping a GIF ends its decode thread, which otherwise waits for ever for room ahead of a frame nobody takes; the
// viewer stops it when it steps from the GIF to a photo.
TEST_F(KyViewerWindowTest, SteppingFromAGifToAPhotoEndsTheGifsDecode) {
  constexpr int kW = 100, kH = 80;
  KyImageGifView::setMaxHeldFrameBytesForTesting(3 * kW * kH * 4);  // not all frames fit: decoded as it plays
  struct Reset {
    ~Reset() { KyImageGifView::setMaxHeldFrameBytesForTesting(0); }
  } reset;
  const fs::path gif = dir_ / "a.gif";
  ASSERT_TRUE(fx::writeNumberedGif(gif, kW, kH, 30));
  const int before = KyImageGifView::decodeThreadsForTesting();
  {
    KyImageGifView view;
    view.updateGifFile(gif, QSizeF(kW, kH));
    ASSERT_TRUE(waitUntil([&] { return view.isLoaded(); }));
    EXPECT_GT(KyImageGifView::decodeThreadsForTesting(), before);
    view.stopPlaying();
    EXPECT_TRUE(waitUntil([&] { return KyImageGifView::decodeThreadsForTesting() <= before; }))
        << "the stopped decode's thread ended";
    view.updateGifFile(gif, QSizeF(kW, kH));
    ASSERT_TRUE(waitUntil([&] { return view.isLoaded(); }));
  }
  EXPECT_TRUE(waitUntil([&] { return KyImageGifView::decodeThreadsForTesting() <= before; }))
      << "the view's end stops it too";

  jpeg("b.jpg", 64, 48, fx::solid({200, 0, 0, 255}));
  auto& manager = KyPreviewWindowManager::sharedManager();
  manager.popupNewWindowWithImageURL(gif, true, nullptr);
  auto* c = manager.windowsControllersArray().back()->controller();
  ASSERT_TRUE(waitUntil([&] { return c->imageSet() != nullptr && c->gifView() && c->gifView()->isLoaded(); }));
  tick();
  c->showNextFile();
  ASSERT_TRUE(waitUntil([&] { return c->filePath().filename() == "b.jpg"; }));
  EXPECT_FALSE(c->gifView()->isLoaded()) << "the GIF let its frames go";
  EXPECT_TRUE(waitUntil([&] { return KyImageGifView::decodeThreadsForTesting() <= before; }))
      << "and its decode ended";
}

// Files opened one after another from outside each get a viewer that lists their folder and preloads neighbours:
// the previews of all viewers share one byte budget, a memory warning drops those not on screen, and closing the
// viewers leaves no picture or proxy behind.
TEST_F(KyViewerWindowTest, OpenedFromOutsidePreviewsStayWithinTheBudgetAndClosedViewersLeaveNothing) {
  constexpr int kFiles = 14, kViewers = 5;
  constexpr std::uint64_t kPreviewBytes = 320 * 240 * 4;  // a preview is the whole picture at this display size
  auto name = [](int i) { return "photo" + std::to_string(100 + i) + ".jpg"; };
  for (int i = 0; i < kFiles; ++i) jpeg(name(i), 320, 240, fx::solid({static_cast<std::uint8_t>(i * 16), 90, 40, 255}));
  // Closed windows go by deferred deletion, which a nested event loop does not run by itself.
  auto settle = [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); };
  spin(50);
  settle();
  const std::int64_t picturesBefore = KyTiledImage::liveCount();
  const std::int64_t proxiesBefore = KyImagePreviewModelProxy::liveCount();
  const std::uint64_t budget = 4 * kPreviewBytes + kPreviewBytes / 2;
  KyImagePreviewModelProxy::setPreviewBudgetForTesting(budget);
  auto& manager = KyPreviewWindowManager::sharedManager();
  for (int v = 0; v < kViewers; ++v) {
    manager.popupNewWindowWithImageURL(dir_ / name(v * 2), true, nullptr);
    ASSERT_EQ(manager.windowsControllersArray().size(), static_cast<std::size_t>(v + 1));
    auto* c = manager.windowsControllersArray().back()->controller();
    ASSERT_TRUE(waitUntil([&] { return c->imageSet() && c->scrollView()->imageView()->hasContentLayer(); }));
    // The fifth neighbour before the picture is the last one preloaded; the newest preview is never dropped.
    auto last = c->imageModel();
    for (int i = 0; i < 5; ++i) last = last->previous();
    ASSERT_TRUE(waitUntil([&] { return last->previewImage(false) != nullptr; })) << "viewer " << v;
    EXPECT_GT(KyImagePreviewModelProxy::heldPreviewBytes(), 0u);
    // A preview a decode still holds goes once the decode lets it go.
    EXPECT_TRUE(waitUntil([&] { return KyImagePreviewModelProxy::heldPreviewBytes() <= budget; }))
        << "viewer " << v << ": " << KyImagePreviewModelProxy::heldPreviewBytes() << " bytes held";
  }
  platform::NotificationCenter::defaultCenter().post(Ky_DidReceiveMemoryWarningNotification);
  EXPECT_EQ(KyImagePreviewModelProxy::heldPreviewBytes(), kPreviewBytes);  // the front viewer's shown picture
  // Moving on loads the neighbours again.
  auto* newest = manager.windowsControllersArray().back()->controller();
  tick();
  newest->showNextFile();
  ASSERT_TRUE(waitUntil([&] { return KyImagePreviewModelProxy::heldPreviewBytes() > kPreviewBytes; }));

  manager.closeAll();
  EXPECT_TRUE(waitUntil([&] {
    settle();
    return manager.windowsControllersArray().empty() && KyTiledImage::liveCount() <= picturesBefore &&
           KyImagePreviewModelProxy::liveCount() <= proxiesBefore;
  }, 10000)) << KyTiledImage::liveCount() - picturesBefore << " pictures and "
             << KyImagePreviewModelProxy::liveCount() - proxiesBefore << " proxies left";
  EXPECT_EQ(KyImagePreviewModelProxy::heldPreviewBytes(), 0u);
  KyImagePreviewModelProxy::setPreviewBudgetForTesting(0);
}

// Previews are preloaded nearest first, so the nearest arrive first; past the budget the farthest must go, not the
// photos one step away that the next page needs.
TEST_F(KyViewerWindowTest, PastTheBudgetTheFarthestPreloadedPreviewsGoFirst) {
  std::vector<std::shared_ptr<KyImageItemModel>> list;
  for (int i = 0; i < 12; ++i)
    list.push_back(record(jpeg("ring" + std::to_string(10 + i) + ".jpg", 64, 48,
                               fx::solid({static_cast<std::uint8_t>(i * 20), 80, 80, 255}))));
  constexpr std::uint64_t kPreview = 64 * 48 * 4;  // the whole picture at this display size
  struct Reset {
    ~Reset() { KyImagePreviewModelProxy::setPreviewBudgetForTesting(0); }
  } reset;
  KyImagePreviewModelProxy::setPreviewBudgetForTesting(4 * kPreview);
  auto set = KyImagePreviewModelSet::create(list, list[0]);
  auto at = [&](int i) { return set->modelWithImageModel(*list[i]); };
  at(0)->loadPreviewImages(nullptr, 5);
  // Every preload has delivered (kept or dropped) once the last one asked for has.
  ASSERT_TRUE(waitUntil([&] { return at(7)->previewImage(false) != nullptr; }));
  spin(50);
  for (const int near : {1, 11, 2}) EXPECT_NE(at(near)->previewImage(false), nullptr) << near;
  for (const int far : {10, 3, 9, 4, 8, 5}) EXPECT_EQ(at(far)->previewImage(false), nullptr) << far;
  EXPECT_LE(KyImagePreviewModelProxy::heldPreviewBytes(), 4 * kPreview);
}

// Full decodes of zoomed pictures count against the viewers' one budget: when a second viewer zooms in, the first
// one's full decode goes (that viewer falls back to its screen-sized picture and still draws), and zooming there
// again decodes it again, this time letting the other viewer's go. A memory warning leaves the front viewer's.
TEST_F(KyViewerWindowTest, ZoomedFullDecodesOfSeveralViewersShareOneBudget) {
  constexpr int kW = 2400, kH = 1600;
  constexpr std::uint64_t kFullBytes = std::uint64_t(kW) * kH * 4;
  const auto a = jpeg("zoom-a.jpg", kW, kH, fx::solid({200, 40, 40, 255}));
  const auto b = jpeg("zoom-b.jpg", kW, kH, fx::solid({40, 40, 200, 255}));
  useSmallScreen();
  struct Reset {
    ~Reset() { KyImagePreviewModelProxy::setPreviewBudgetForTesting(0); }
  } reset;
  KyImagePreviewModelProxy::setPreviewBudgetForTesting(kFullBytes + kFullBytes / 2);
  auto& manager = KyPreviewWindowManager::sharedManager();
  auto open = [&](const fs::path& file) {
    manager.popupNewWindowWithImageURL(file, true, nullptr);
    auto* c = manager.windowsControllersArray().back()->controller();
    EXPECT_TRUE(waitUntil([&] { return c->imageModel() && c->scrollView()->imageView()->hasContentLayer(); }));
    return c;
  };
  auto* first = open(a);
  auto* viewA = first->scrollView()->imageView();
  ASSERT_FALSE(viewA->hasFullPicture());  // fitted: the screen-sized picture is enough
  first->oneToOne();
  ASSERT_TRUE(waitUntil([&] { return viewA->hasFullPicture(); }))
      << viewA->width() << "x" << viewA->height() << " requested " << viewA->hasRequestedFullPicture() << " visible "
      << viewA->isVisible() << " scale " << first->scrollView()->scale();
  const auto pictureA = viewA->image();
  EXPECT_EQ(pictureA->fullImageCostBytes(), kFullBytes);
  EXPECT_GE(KyImagePreviewModelProxy::heldPreviewBytes(), kFullBytes);

  auto* second = open(b);
  auto* viewB = second->scrollView()->imageView();
  second->oneToOne();
  ASSERT_TRUE(waitUntil([&] { return viewB->hasFullPicture(); }));
  EXPECT_EQ(KyImagePreviewImageView::frontView(), viewB);
  // The viewer behind let its full decode go and still draws its picture from the thumbnail.
  EXPECT_TRUE(waitUntil([&] { return !viewA->hasFullPicture(); }));
  EXPECT_EQ(pictureA->fullImageCostBytes(), 0u);
  EXPECT_EQ(viewA->image(), pictureA);
  EXPECT_TRUE(viewA->hasThumbnailLayer());
  EXPECT_FALSE(viewA->grab().isNull());
  EXPECT_TRUE(viewB->hasFullPicture());
  EXPECT_LE(KyImagePreviewModelProxy::heldPreviewBytes(), kFullBytes + kFullBytes / 2);

  // Zooming in the first viewer again decodes its picture again; now the second one's goes.
  first->zoomOut();
  ASSERT_TRUE(waitUntil([&] { return viewA->hasFullPicture(); }));
  EXPECT_EQ(pictureA->fullImageCostBytes(), kFullBytes);
  EXPECT_TRUE(waitUntil([&] { return !viewB->hasFullPicture(); }));

  // Short of memory: everything but the front viewer's picture goes.
  platform::NotificationCenter::defaultCenter().post(Ky_DidReceiveMemoryWarningNotification);
  EXPECT_TRUE(viewA->hasFullPicture());
  EXPECT_EQ(KyImagePreviewModelProxy::heldPreviewBytes(),
            kFullBytes + viewA->image()->thumbnailImage().get()->pixels.size());  // and the picture it shows
}

// Past the budget, a viewer behind the front one lets the picture it shows go (its window keeps what it drew); the
// front viewer's is never let go, not even on a memory warning. Drawn afresh, or brought to the front, the viewer
// behind loads its picture again before it draws, so it never paints an empty view.
TEST_F(KyViewerWindowTest, AViewerBehindTheFrontOneLetsItsShownPictureGoAndTakesItBack) {
  constexpr int kW = 400, kH = 300;
  constexpr std::uint64_t kShown = std::uint64_t(kW) * kH * 4;  // the whole photo at this display size
  // One photo per folder: no neighbours are preloaded, only the shown pictures count.
  fs::create_directories(dir_ / "a");
  fs::create_directories(dir_ / "b");
  const auto a = jpeg("a/behind.jpg", kW, kH, fx::solid({200, 40, 40, 255}));
  const auto b = jpeg("b/front.jpg", kW, kH, fx::solid({40, 40, 200, 255}));
  struct Reset {
    ~Reset() { KyImagePreviewModelProxy::setPreviewBudgetForTesting(0); }
  } reset;
  KyImagePreviewModelProxy::setPreviewBudgetForTesting(kShown + kShown / 2);
  // Pictures earlier tests' viewers left in the budget (on a slow machine a closed viewer's last decode may still
  // come back) go first: this test counts the bytes held.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  platform::NotificationCenter::defaultCenter().post(Ky_DidReceiveMemoryWarningNotification);
  ASSERT_TRUE(waitUntil([] { return KyImagePreviewModelProxy::heldPreviewBytes() == 0; }))
      << KyImagePreviewModelProxy::heldPreviewBytes();
  auto& manager = KyPreviewWindowManager::sharedManager();
  auto open = [&](const fs::path& file) {
    manager.popupNewWindowWithImageURL(file, true, nullptr);
    auto* window = manager.windowsControllersArray().back().get();
    auto* c = window->controller();
    EXPECT_TRUE(waitUntil([&] { return c->imageModel() && c->scrollView()->imageView()->hasContentLayer(); }));
    return window;
  };
  auto centre = [](KyImagePreviewImageView* view) {
    const QImage drawn = view->grab().toImage();
    return drawn.pixelColor(drawn.width() / 2, drawn.height() / 2);
  };
  const auto first = open(a);
  auto* viewA = first->controller()->scrollView()->imageView();
  ASSERT_TRUE(viewA->image());
  // Its first paint is done now: a paint still pending once the viewer is behind would take its picture back.
  viewA->repaint();
  spin(20);
  const auto second = open(b);
  auto* viewB = second->controller()->scrollView()->imageView();
  EXPECT_EQ(KyImagePreviewImageView::frontView(), viewB);
  ASSERT_TRUE(waitUntil([&] { return viewA->hasLetPictureGo(); }));
  EXPECT_EQ(viewA->image(), nullptr);
  EXPECT_FALSE(viewA->hasThumbnailLayer());
  EXPECT_FALSE(viewB->hasLetPictureGo());
  EXPECT_TRUE(viewB->hasThumbnailLayer());
  EXPECT_EQ(KyImagePreviewModelProxy::heldPreviewBytes(), kShown);

  // Short of memory: the front viewer keeps its picture.
  platform::NotificationCenter::defaultCenter().post(Ky_DidReceiveMemoryWarningNotification);
  EXPECT_FALSE(viewB->hasLetPictureGo());
  EXPECT_TRUE(viewB->hasThumbnailLayer());
  EXPECT_EQ(KyImagePreviewModelProxy::heldPreviewBytes(), kShown);

  // Drawn afresh while behind, the viewer draws its photo at once.
  EXPECT_TRUE(near(centre(viewA), 200, 40, 40)) << centre(viewA).name().toStdString();
  EXPECT_FALSE(viewA->hasLetPictureGo());
  EXPECT_TRUE(viewA->image());
  EXPECT_EQ(first->controller()->scrollView()->previewImage(), viewA->image());

  // Let go again, then brought to the front: its picture is back, and now the other viewer's goes.
  platform::NotificationCenter::defaultCenter().post(Ky_DidReceiveMemoryWarningNotification);
  ASSERT_TRUE(viewA->hasLetPictureGo());
  QApplication::setActiveWindow(first->window());
  ASSERT_TRUE(waitUntil([&] { return viewA->isActiveWindow(); }));
  EXPECT_EQ(KyImagePreviewImageView::frontView(), viewA);
  EXPECT_FALSE(viewA->hasLetPictureGo());
  EXPECT_TRUE(viewA->hasThumbnailLayer());
  EXPECT_TRUE(waitUntil([&] { return viewB->hasLetPictureGo(); }));
  EXPECT_TRUE(near(centre(viewA), 200, 40, 40)) << centre(viewA).name().toStdString();
  EXPECT_LE(KyImagePreviewModelProxy::heldPreviewBytes(), kShown + kShown / 2);
}

}  // namespace

namespace {

// A two-finger tap on the trackpad over `overlay`: one finger rests at `resting`, the other touches down 200 ms
// later at `tapping` and lifts after 100 ms; the resting finger lifts last. `ms` is the recogniser's clock.
void twoFingerTap(QWidget* overlay, QPointingDevice* pad, std::int64_t& ms, QPoint resting, QPoint tapping) {
  auto touches = QTest::touchEvent(overlay, pad, false);
  touches.press(1, resting, overlay);
  touches.commit();
  ms += 200;
  touches.stationary(1).press(2, tapping, overlay);
  touches.commit();
  ms += 100;
  touches.stationary(1).release(2, tapping, overlay);
  touches.commit();
  ms += 50;
  touches.release(1, resting, overlay);
  touches.commit();
  ms += 1000;
}

}  // namespace

// Once the trackpad recogniser lies over a viewer, a tap of the left of two fingers shows the previous image and
// of the right one the next; a pinch is only noted.
TEST_F(KyViewerWindowTest, TrackpadTapsPageTheViewerOnceAttached) {
  const auto a = jpeg("a.jpg", 64, 48, fx::solid({200, 0, 0, 255}));
  const auto b = jpeg("b.jpg", 64, 48, fx::solid({0, 200, 0, 255}));
  const auto c = jpeg("c.jpg", 64, 48, fx::solid({0, 0, 200, 255}));
  auto& manager = KyPreviewWindowManager::sharedManager();
  std::vector<std::shared_ptr<KyImageItemModel>> list = {record(a), record(b), record(c)};
  manager.popupNewWindowWithImageModel(list[1], false, &list);
  ASSERT_EQ(manager.windowsControllersArray().size(), 1u);
  auto* viewer = manager.windowsControllersArray().back()->controller();
  ASSERT_TRUE(waitUntil([&] { return viewer->imageSet() != nullptr; }));
  auto name = [&] { return viewer->filePath().filename().string(); };
  ASSERT_EQ(name(), "b.jpg");
  EXPECT_EQ(viewer->touchGestureController(), nullptr);  // viewer windows do not attach it themselves

  std::int64_t ms = 5'000'000;
  viewer->setupTouchGestureController([&] { return TouchTime::fromMilliseconds(ms); });
  ASSERT_NE(viewer->touchGestureController(), nullptr);
  QWidget* overlay = viewer->touchGestureController()->touchEventView();
  ASSERT_NE(overlay, nullptr);
  ASSERT_TRUE(waitUntil([&] { return overlay->geometry() == viewer->view()->rect(); }));
  // The test's trackpad, freed (and so unregistered) at the end.
  std::unique_ptr<QPointingDevice> padOwner(QTest::createTouchDevice(QInputDevice::DeviceType::TouchPad));
  QPointingDevice* pad = padOwner.get();
  const QPoint left(overlay->width() * 3 / 10, overlay->height() / 2);
  const QPoint right(overlay->width() * 7 / 10, overlay->height() / 2);

  tick();
  twoFingerTap(overlay, pad, ms, right, left);
  ASSERT_TRUE(waitUntil([&] { return name() == "a.jpg"; }));
  tick();
  twoFingerTap(overlay, pad, ms, left, right);
  ASSERT_TRUE(waitUntil([&] { return name() == "b.jpg"; }));

  tick();
  const QPointF at = QPointF(overlay->rect().center());
  QNativeGestureEvent pinch(Qt::ZoomNativeGesture, pad, 2, at, at, overlay->mapToGlobal(at), 0.25, QPointF());
  QApplication::sendEvent(overlay, &pinch);
  spin(50);
  EXPECT_EQ(name(), "b.jpg");
}

// The metadata window describes the image the viewer shows: it follows the viewer's steps and goes with the last
// viewer.
TEST_F(KyViewerWindowTest, MetadataWindowFollowsTheViewerAndClosesWithIt) {
  KyViewerWiring::installMetadataHooks();
  const auto a = jpeg("a.jpg", 64, 48, fx::solid({200, 0, 0, 255}));
  const auto b = jpeg("b.jpg", 64, 48, fx::solid({0, 200, 0, 255}));
  std::vector<std::shared_ptr<KyImageItemModel>> list = {record(a), record(b)};
  auto& manager = KyPreviewWindowManager::sharedManager();
  manager.popupNewWindowWithImageModel(list[0], false, &list);
  auto* c = manager.windowsControllersArray().back()->controller();
  QWidget* window = manager.windowsControllersArray().back()->window();
  // The viewer's window is named after its file (the window list and the task bar show it).
  EXPECT_EQ(window->windowTitle().toStdString(), "a.jpg");
  c->showMetadata();
  auto shownFile = [] {
    auto panel = KyMetadataWindowController::sharedInstance(nullptr, nullptr);
    return panel && panel->metadata() ? panel->metadata()->fileName() : std::string();
  };
  ASSERT_EQ(shownFile(), a.string());
  // It stays above the viewer that asked for it, a full-screen one included.
  QWidget* panel = KyMetadataWindowController::sharedInstance(nullptr, nullptr)->window();
  ASSERT_TRUE(panel && panel->windowHandle() && window->windowHandle());
  EXPECT_EQ(panel->windowHandle()->transientParent(), window->windowHandle());

  // A key press in the viewer steps on: the window describes the new image, the title names it.
  tick();
  QTest::keyClick(c->view(), Qt::Key_Down);
  ASSERT_TRUE(waitUntil([&] { return c->filePath() == b; }));
  EXPECT_EQ(shownFile(), b.string());
  EXPECT_EQ(window->windowTitle().toStdString(), "b.jpg");

  // Closing the viewer closes it too.
  QTest::mouseClick(static_cast<KyFramedWindow*>(window)->standardWindowButton(KyFramedWindow::kClose),
                    Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return manager.windowsControllersArray().empty(); }));
  EXPECT_TRUE(waitUntil([] { return KyMetadataWindowController::sharedInstance(nullptr, nullptr) == nullptr; }));
}
