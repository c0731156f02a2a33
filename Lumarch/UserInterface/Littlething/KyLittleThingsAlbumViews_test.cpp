/*
 * Drives the memory-album tile and the page around it on real widgets, then checks widget state
 * and pixels grabbed from the host window. Covers are one-colour PNGs written to the test
 * directory, so a probe can tell cover, shade, face disc and page background apart by colour
 * alone. Covers load asynchronously, so tests run the main loop until one arrives before looking
 * at it. The page tests add an in-memory album source and stubbed services; its albums are set
 * before the page is built, and removals are read back from it afterwards.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "Lumarch/UserInterface/Shared/testsupport/GridTestFixture.h"
#include "Lumarch/UserInterface/Littlething/KyLittleThingAlbumLink.h"
#include "Lumarch/UserInterface/Littlething/KyLittleThingPages.h"
#include "Lumarch/UserInterface/Littlething/KyLittleThingsAlbumViewController.h"
#include "Lumarch/UserInterface/Menu/KyPopUpMenuController.h"
#include "Lumarch/UserInterface/Shared/KyPageSwitch.h"
#include "Lumarch/UserInterface/Littlething/KyLittlethingAlbumItem.h"
#include "Lumarch/UserInterface/Shared/WkHoverButton.h"
#include "Lumarch/UserInterface/Upload/UI/KyImageUploadController.h"
#include "platform/foundation/RunLoop.h"

namespace {

using Album = std::shared_ptr<KyPickedLittleThing>;

// Stands in for the memory-album manager. Tests fill `albums` directly and read `removed` to see
// which removals reached the source.
class ListSource : public KyLittleThingAlbumSource {
 public:
  // An album passes when its type shares at least one bit with the mask, and the order of `albums`
  // is kept. Type 2 passes mask 2 or 3 but not 4; an album of type 0 matches no mask.
  Albums pickedCollectDataForType(std::uint64_t mask) const override {
    Albums out;
    for (const auto& a : albums)
      if (a->type() & mask) out.push_back(a);
    return out;
  }
  bool isPickedAlbumCalculating() const override { return false; }
  // Records the uuid and leaves `albums` alone, so a test can still look the album up by its index
  // after removing it.
  void removeLittleThing(const Album& album) override { removed.push_back(album->uuid()); }
  Albums albums;
  std::vector<std::string> removed;
};

// Compares each channel separately, with the tolerance inclusive, and ignores alpha. With the
// default 24, red 220 against 200 passes, but the red cover (220,30,30) against the grey disc
// (200,200,200) fails on green by 170.
bool near(QColor got, QColor want, int tolerance = 24) {
  return std::abs(got.red() - want.red()) <= tolerance && std::abs(got.green() - want.green()) <= tolerance &&
         std::abs(got.blue() - want.blue()) <= tolerance;
}

std::string describe(QColor c) {
  return std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue());
}

class KyLittleThingsAlbumViewsTest : public GridTestFixture {
 protected:
  // The host paints an opaque white background so that pixels outside a tile's curved corners, or
  // around the page's picture, have a known colour to compare with.
  void SetUp() override {
    GridTestFixture::SetUp();
    host_.resize(900, 500);
    QPalette pal = host_.palette();
    pal.setColor(QPalette::Window, Qt::white);
    host_.setPalette(pal);
    host_.setAutoFillBackground(true);
  }
  // A 16:9 picture of one colour and its album (type 2), with `faces` persons noted on it.
  Album albumWithCover(const std::string& uuid, QColor colour, int faces) {
    QImage image(160, 90, QImage::Format_RGB32);
    image.fill(colour);
    const auto path = dir_ / (uuid + ".png");
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
    auto record = std::make_shared<KyImageItemModel>(std::make_shared<KyFSImageItem>(path), delegate_);
    auto album = std::make_shared<KyPickedLittleThing>(
        KyPickedLittleThing::Items{record}, uuid, KyPickedLittleThing::kTypeGroupPhotos,
        KyPickedLittleThing::Info{{"title", platform::Value("回忆 " + uuid)}, {"subTitle", platform::Value("副标题")}});
    // Every noted face points at the same record and differs in its number alone, counted from 1.
    // They are noted before the album is returned, so a tile already finds them when it is given
    // the album.
    std::vector<KyLittlethingAlbumItem::Face> noted;
    for (int k = 0; k < faces; ++k) noted.push_back({record, k + 1});
    KyLittleThingSetAlbumFaces(*album, noted);
    return album;
  }
  // Runs the main loop so that queued work such as cover loading can finish; returns false if the
  // condition has not come true within the limit, hence the ASSERT around its uses.
  static bool spin(const std::function<bool()>& condition) { return platform::RunLoop::main().runUntil(condition, 20); }
  // The condition is never true, so the loop runs for the whole interval. This gives late answers
  // time to arrive when there is no state to wait for.
  static void settle() { platform::RunLoop::main().runUntil([] { return false; }, 0.2); }
  QImage grabHost() { return host_.grab().toImage(); }

  QWidget host_;
};

TEST_F(KyLittleThingsAlbumViewsTest, TileShowsItsCoverWithCurvedCornersFiveFacesAndTheTallCaption) {
  // The host widget is the parent, so Qt deletes the tile along with it.
  auto* tile = new KyLittlethingAlbumItem(&host_);
  tile->setGeometry(50, 30, 800, 440);
  host_.show();
  tile->setLittleThing(albumWithCover("seven", QColor(220, 30, 30), 7));
  ASSERT_TRUE(spin([&] { return !tile->coverImage().isNull(); }));

  int shown = 0;
  // isHidden() tells whether the face view itself was hidden, so the count does not depend on the
  // state of its parents.
  for (auto* face : tile->faceImageViewArray()) shown += face->isHidden() ? 0 : 1;
  EXPECT_EQ(shown, 5);
  EXPECT_EQ(tile->contentHeight(), 170);
  EXPECT_EQ(tile->albumInfoView()->height(), 170);
  EXPECT_EQ(tile->albumCreator()->text().toStdString(), "回忆 seven");

  const QImage g = grabHost();
  // Probes are in tile coordinates while the grab is in host coordinates; the origin is the tile's
  // position and must follow setGeometry above.
  const QPoint origin(50, 30);
  struct Probe {
    const char* name;
    QPoint at;
    QColor want;
  };
  // The face row is derived from the tile's 440 height less 3 at each edge (434) and the tall
  // caption of 170: y = 3+434-170+12+22 = 301. The first face is probed at x = 49 and each next
  // one 54 further right, so the fifth is at 265 and a sixth would be at 319.
  const Probe probes[] = {
      {"cover in the middle", {400, 120}, QColor(220, 30, 30)},
      {"outside the curved top-left corner", {4, 4}, Qt::white},
      {"outside the curved bottom-right corner", {795, 435}, Qt::white},
      {"first face (no crop yet: grey disc)", {3 + 24 + 22, 3 + 434 - 170 + 12 + 22}, QColor(200, 200, 200)},
      {"fifth face", {3 + 24 + 4 * 54 + 22, 3 + 434 - 170 + 12 + 22}, QColor(200, 200, 200)},
      {"no sixth face: the cover", {3 + 24 + 5 * 54 + 22, 3 + 434 - 170 + 12 + 22}, QColor(220, 30, 30)},
  };
  for (const auto& p : probes) {
    const QColor got = g.pixelColor(origin + p.at);
    EXPECT_TRUE(near(got, p.want)) << p.name << ": " << describe(got);
  }

  // The caption's shade darkens the cover towards the bottom edge.
  const QColor low = g.pixelColor(origin + QPoint(600, 430));
  // Two bounds: under 200 the unshaded 220 is ruled out, and over 100 the shade must still let the
  // cover through.
  EXPECT_LT(low.red(), 200) << describe(low);
  EXPECT_GT(low.red(), 100) << describe(low);

  // Without faces the caption is the short one and every face view hides: the face row shows the cover.
  tile->setLittleThing(albumWithCover("none", QColor(30, 30, 220), 0));
  for (auto* face : tile->faceImageViewArray()) EXPECT_TRUE(face->isHidden());
  EXPECT_EQ(tile->contentHeight(), 111);
  EXPECT_EQ(tile->albumInfoView()->height(), 111);
  ASSERT_TRUE(spin([&] { return !tile->coverImage().isNull(); }));
  const QImage g2 = grabHost();
  // The same y of 301 lies above the short caption, which starts at 3+434-111 = 326, so the plain
  // cover colour is expected here with no shade on it.
  const QColor faceRow = g2.pixelColor(origin + QPoint(3 + 24 + 22, 3 + 434 - 170 + 12 + 22));
  EXPECT_TRUE(near(faceRow, QColor(30, 30, 220))) << describe(faceRow);
  // Just inside the short caption the shade has only begun; at its bottom it is deep.
  EXPECT_TRUE(near(g2.pixelColor(origin + QPoint(600, 3 + 434 - 111 + 2)), QColor(30, 30, 220), 12));
  EXPECT_LT(g2.pixelColor(origin + QPoint(600, 430)).blue(), 200);
}

TEST_F(KyLittleThingsAlbumViewsTest, ReusedTileNeverShowsTheCoverOfItsEarlierAlbum) {
  auto* tile = new KyLittlethingAlbumItem(&host_);
  tile->setGeometry(50, 30, 800, 440);
  host_.show();
  auto red = albumWithCover("red", QColor(220, 30, 30), 0);
  auto green = albumWithCover("green", QColor(30, 200, 30), 0);
  // The loop does not run between the two albums, so the red cover's load is overtaken by the
  // reuse and its answer has to be recognised as outdated.
  tile->setLittleThing(red);
  tile->prepareForReuse();
  tile->setLittleThing(green);
  ASSERT_TRUE(spin([&] { return !tile->coverImage().isNull(); }));
  settle();  // the red cover's answer has come back by now, and was dropped
  EXPECT_TRUE(near(tile->coverImage().pixelColor(10, 10), QColor(30, 200, 30)));

  // An answer for the earlier album is dropped even when it names the same file.
  QImage stale(10, 10, QImage::Format_RGB32);
  stale.fill(Qt::red);
  tile->setClipsImage(stale, red->coverFileItem()->fullPath().string(), red.get());
  // The first call names the red file and the red album; this one names the file now shown but
  // still the red album. Matching the path alone would let it through, so the album has to be
  // compared too.
  tile->setClipsImage(stale, green->coverFileItem()->fullPath().string(), red.get());
  EXPECT_TRUE(near(tile->coverImage().pixelColor(10, 10), QColor(30, 200, 30)));
  EXPECT_TRUE(near(grabHost().pixelColor(50 + 400, 30 + 120), QColor(30, 200, 30)));
}

class KyLittleThingsAlbumPageTest : public KyLittleThingsAlbumViewsTest {
 protected:
  // Returns a page that has already appeared, so tiles can be asked for at once; set
  // source_->albums before calling. The host gets its size first because the page is sized to its
  // parent. The stubs report a logged-in user and finished loading, which lets choosing albums
  // start without a login panel.
  std::shared_ptr<KyLittleThingsAlbumViewController> makePage() {
    KyLittleThingsAlbumModel::Services services;
    services.isFileSystemLoading = [] { return false; };
    services.isLogin = [] { return true; };
    services.showLoginPanel = [] {};
    services.showUploadManager = [] {};
    host_.resize(1100, 700);
    KyImageUploadController::registerOpeners();  // the album page, as the program registers it
    auto page = KyLittleThingsAlbumViewController::initWithParentView(&host_, source_, services);
    host_.show();
    page->viewWillAppear();
    return page;
  }
  std::shared_ptr<ListSource> source_ = std::make_shared<ListSource>();
};

TEST_F(KyLittleThingsAlbumPageTest, EmptyPageShowsItsPictureAndExplanationWithoutHeader) {
  auto page = makePage();
  // The same picture view serves the computing and the empty look, so it is expected to be visible
  // here although nothing is being computed.
  EXPECT_FALSE(page->calculatingImageView()->isHidden());
  EXPECT_FALSE(page->noAlbumText()->isHidden());
  EXPECT_FALSE(page->explainView()->isHidden());
  EXPECT_TRUE(page->collectionView()->isHidden());
  EXPECT_TRUE(page->headerView()->isHidden());

  const QImage g = grabHost();
  // Inside the picture's disc, above its drawing (the picture is 160 points for a 120-unit drawing).
  const QRect pic = page->calculatingImageView()->geometry();
  // Scales 40 drawing units to the shown size: 40 * 160 / 120 = 53 points above the picture's
  // centre.
  const QPoint disc = pic.center() + QPoint(0, -int(40 * 160 / 120.0));
  EXPECT_TRUE(near(g.pixelColor(disc), QColor(0xdc, 0xdc, 0xe2), 12)) << describe(g.pixelColor(disc));
  EXPECT_TRUE(near(g.pixelColor(pic.topLeft() + QPoint(2, 2)), Qt::white)) << "the page around the picture";
}

TEST_F(KyLittleThingsAlbumPageTest, FilterMenuNarrowsTheTilesAndTheButtonFollows) {
  source_->albums = {albumWithCover("a", Qt::red, 0), albumWithCover("b", Qt::blue, 2)};
  // Gives the two albums different types, so that each filter title matches exactly one of them.
  source_->albums[1]->setType(KyPickedLittleThing::kTypePerson);
  auto page = makePage();
  ASSERT_FALSE(page->collectionView()->isHidden());
  EXPECT_EQ(page->collectionView()->numberOfItemsInSection(0), 2);
  EXPECT_EQ(page->filterButton()->title(), "全部精选集");

  // Moves the window off the origin so that global and window coordinates differ; a menu placed
  // with the wrong ones would miss the range checked below.
  host_.move(20, 30);
  page->filterButtonClicked();
  ASSERT_TRUE(page->filterMenuOpen());
  ASSERT_NE(page->filterMenu()->bubbleWindow(), nullptr);
  {  // the menu opens under its button, not mirrored to the window's far side
    const QRect menu = page->filterMenu()->bubbleWindow()->frameGeometry();
    const QPoint under = page->filterButton()->mapToGlobal(QPoint(0, page->filterButton()->height()));
    EXPECT_GE(menu.top(), under.y() - 12) << "menu at " << menu.x() << "," << menu.y();
    EXPECT_LE(menu.top(), under.y() + 12) << "menu at " << menu.x() << "," << menu.y();
    EXPECT_LE(menu.left(), under.x() + page->filterButton()->width());
    EXPECT_GE(menu.right(), under.x());
  }
  page->onMenuItemViewClicked("我创建的合照集");
  EXPECT_EQ(page->collectionView()->numberOfItemsInSection(0), 1);
  EXPECT_EQ(page->filterButton()->title(), "我创建的合照集");
  EXPECT_TRUE(page->filterMenuOpen()) << "several titles can be picked in a row";
  // A second title adds to the first instead of replacing it. With two types picked no single
  // title fits, so the button falls back to its general text.
  page->onMenuItemViewClicked("我创建的人物集");
  EXPECT_EQ(page->filterButton()->title(), "显示: 过滤");
  page->filterButtonClicked();
  EXPECT_FALSE(page->filterMenuOpen());
  page->onMenuItemViewClicked("全部精选集");
}

TEST_F(KyLittleThingsAlbumPageTest, ChoosingAlbumsHidesTheMenuAndTheBorder) {
  source_->albums = {albumWithCover("a", Qt::red, 0)};
  auto page = makePage();
  auto* tile = page->tileAt(0);
  ASSERT_NE(tile, nullptr);
  EXPECT_NE(page->menuForItem(*page->collectionView(), {0, 0}), nullptr);
  tile->setSelected(true);
  EXPECT_TRUE(tile->isBorderShown());
  tile->setSelected(false);

  page->enterUpdateSelectButtonClicked();
  // The tile's choose button appears in this mode, and confirming stays disabled until at least
  // one album is chosen.
  EXPECT_FALSE(tile->hiddenSelectedButton());
  EXPECT_FALSE(page->confirmUpdateButton()->isEnabled());
  EXPECT_EQ(page->menuForItem(*page->collectionView(), {0, 0}), nullptr);
  // Selection in the collection view is separate from being chosen for upload: the tile is
  // selected here, yet shows no border while albums are being chosen.
  tile->setSelected(true);
  EXPECT_FALSE(tile->isBorderShown());

  // In this mode a click marks the album for upload rather than opening it.
  page->collectionViewItemDidClicked(*tile, {0, 0});
  EXPECT_TRUE(tile->isUpdateSelected());
  EXPECT_TRUE(page->confirmUpdateButton()->isEnabled());
  page->cancelButtonClicked();
  EXPECT_TRUE(tile->hiddenSelectedButton());
  EXPECT_FALSE(tile->isUpdateSelected());
}

TEST_F(KyLittleThingsAlbumPageTest, TheContextMenuRemovesTheSelectedAlbumAfterTheQuestion) {
  source_->albums = {albumWithCover("a", Qt::red, 0), albumWithCover("b", Qt::blue, 0)};
  auto page = makePage();
  // One answer per question, in order: remove with nothing selected, cancel with an album
  // selected, then remove with the same selection.
  std::vector<int> answers = {1000, 1001, 1000};
  page->setDeleteWarning([&](std::function<void(int)> answer) {
    answer(answers.front());
    answers.erase(answers.begin());
  });
  page->didSelectedDeleteItemInRightMouseMenu();  // "移除" with nothing selected removes nothing
  page->collectionView()->setSelectionIndexPaths({{0, 1}});
  page->didSelectedDeleteItemInRightMouseMenu();  // "取消"
  // Covers both calls so far: confirming without a selection and cancelling with one must each
  // leave the source untouched.
  EXPECT_TRUE(source_->removed.empty());
  ASSERT_FALSE(answers.empty());
  page->didSelectedDeleteItemInRightMouseMenu();  // "移除"
  EXPECT_EQ(source_->removed, std::vector<std::string>{page->model().albumAt(1)->uuid()});
}

TEST_F(KyLittleThingsAlbumPageTest, OpeningAnAlbumShowsItsPageAndBackReturnsToTheList) {
  source_->albums = {albumWithCover("a", Qt::red, 0), albumWithCover("b", Qt::blue, 0)};
  auto page = makePage();
  auto* tile = page->tileAt(0);
  ASSERT_NE(tile, nullptr);
  page->collectionViewItemDidClicked(*tile, {0, 0});
  ASSERT_NE(page->upLoadController(), nullptr);
  // The model's type is 1 while an album is open and 0 while the list shows.
  EXPECT_EQ(page->model().type(), 1u);
  EXPECT_TRUE(page->collectionView()->isHidden());
  EXPECT_TRUE(page->headerView()->isHidden());
  auto* first = page->upLoadController();
  // Looks the page up afresh at each call; the cast gives null if the registered opener built some
  // other kind of controller, which the assertion below catches.
  const auto albumPage = [&] { return dynamic_cast<KyImageUploadController*>(page->upLoadController()->controller()); };
  ASSERT_NE(albumPage(), nullptr);
  albumPage()->onBackButtonClicked();
  EXPECT_EQ(page->model().type(), 0u);
  EXPECT_FALSE(page->collectionView()->isHidden());
  page->collectionViewItemDidClicked(*page->tileAt(1), {0, 1});
  // The album page is made for the first album and kept after going back, so the second album must
  // arrive in the same object.
  EXPECT_EQ(page->upLoadController(), first) << "the album page is reused";
  albumPage()->onBackButtonClicked();
}

TEST_F(KyLittleThingsAlbumViewsTest, SidebarNode118ShowsTheMemoriesPage) {
  KyLittleThingPagesRegister();
  // Declared ahead of the page because the callback writes to it once more while the page is being
  // destroyed.
  std::vector<bool> sizeControl;
  KyPageSwitch::PageContext context;
  context.parent = &host_;
  context.setSizeControlHidden = [&](bool hidden) { sizeControl.push_back(hidden); };
  // Builds the page through the registered node number, as the sidebar does, so this also checks
  // the registration and not just the controller.
  auto page = KyPageSwitch::makePage(118, context);
  ASSERT_NE(page, nullptr);
  ASSERT_NE(page->view(), nullptr);
  EXPECT_EQ(page->view()->objectName().toStdString(), "KyLittleThingsAlbumViewController");
  EXPECT_FALSE(page->canSelectAll()) << "select all belongs to an open album";
  page->viewDidAppear();
  EXPECT_EQ(sizeControl, std::vector<bool>{true});
  // Destroying the page has to hand the size control back: it was hidden (true) on appearing, and
  // the toolbar would otherwise stay without it on the next page.
  page.reset();
  EXPECT_EQ(sizeControl, (std::vector<bool>{true, false}));
}

}  // namespace
