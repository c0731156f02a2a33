#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "Lumarch/Components/Cache/KyImageCache.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FaceCluster/KyFaceClusterUtils.h"
#include "Lumarch/Components/FaceCluster/KyFaceGroupManager.h"
#include "Lumarch/Components/FaceCluster/testsupport/FaceClusterTestSupport.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedCollectMemoryDataManager.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "Lumarch/Components/People/KyGroupPhotoGeometry.h"
#include "Lumarch/UserInterface/Shared/KyPageSwitch.h"
#include "Lumarch/UserInterface/MainWindow/KyWindowController.h"
#include "Lumarch/UserInterface/Shared/KyBaseImageViewController.h"
#include "Lumarch/ui/KyAlert.h"
#include "Lumarch/UserInterface/People/KyFaceClusterPersonImagesVC.h"
#include "Lumarch/UserInterface/People/KyFaceClusterItemGapView.h"
#include "Lumarch/UserInterface/People/KyFaceClusterViewController.h"
#include "Lumarch/UserInterface/People/KyFaceDragMergeVC.h"
#include "Lumarch/UserInterface/People/KyFaceGroupPhotoItem.h"
#include "Lumarch/UserInterface/People/KyFaceGroupPhotoVC.h"
#include "Lumarch/UserInterface/People/KyFaceGroupQueryResultVC.h"
#include "Lumarch/UserInterface/Menu/KyPopUpMenuController.h"
#include "Lumarch/UserInterface/People/KyMergeFaceItemVC.h"
#include "Lumarch/UserInterface/People/KyPersonImagesSectionHeader.h"
#include "Lumarch/UserInterface/People/KyReclusterFaceAlert.h"
#include "Lumarch/UserInterface/Shared/KyToolbarTitle.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/system/Appearance.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/KyCollectionView.h"
#include "platform/ui/testsupport/Hover.h"

using namespace facetest;

namespace {

void settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Persons 0 and 1 on `n` photos together, 0 alone on one more, 2 alone: the client's result.
struct Query {
  std::vector<KyPersonImages> result;
  KyPersonImages together;
};

Query twoPersons(const std::string& tag, int n) {
  Query q;
  KyPersonImages a, b;
  for (int i = 0; i < n; ++i) {
    auto file = makeFile(tag + "-ab" + std::to_string(i) + ".jpg");
    auto info = faces({0, 1}, 2);
    a.push_back(image(file, info, 0));
    b.push_back(image(file, info, 1));
    q.together.push_back(a.back());
  }
  a.push_back(image(makeFile(tag + "-a.jpg"), faces({0}, 1), 0));
  q.result = {a, b, {image(makeFile(tag + "-c.jpg"), faces({2}, 1), 2)}};
  return q;
}

void fresh(const Query& q) {
  KyFigureModelManager::figureModelManager().clearGroupModels();
  platform::UserDefaults::standardUserDefaults().setBool(false, Ky_Preference_NeedCalculateFirstFigureCircle);
  KyFaceGroupManager::faceGroupManager().clearGroupItems();
  world().client->setState(4);
  world().client->setIsPending(false);
  setResult(q.result);
}

// Records what the result page tells its opener.
struct Recorder : KyFaceGroupQueryResultVCDelegate {
  int back = 0, again = 0;
  void onBackFromResultList() override { ++back; }
  void onSearchAgainGroup() override { ++again; }
};

// A left click in the middle of person `item`'s tile, as the user makes it (the query state shown first, on a
// window large enough for the tiles); false when the tile is not there.
bool clickPerson(KyFaceGroupPhotoVC& page, int item) {
  if (!page.queryShown()) page.enterQueryGroupModel();
  QWidget* top = page.window();
  if (!top->isVisible()) {
    if (top->width() < 600) top->resize(1000, 700);
    top->show();
  }
  settle();
  auto* tile = page.personTileAt(item);
  if (!tile) return false;
  QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
  settle();
  return true;
}

// Runs the query of the first two persons offered; the result page it laid over the query page, or null.
QWidget* queryTwoPersons(KyFaceGroupPhotoVC& query) {
  if (query.personCount() < 2) return nullptr;
  for (int i = 0; i < 2; ++i)
    if (!clickPerson(query, i)) return nullptr;
  if (!query.runQuery()) return nullptr;
  settle();
  for (auto* w : query.findChildren<QWidget*>("KyFaceGroupQueryResultVC"))
    if (!w->isHidden()) return w;
  return nullptr;
}

// A real JPEG of `w` x `h` pixels: left half red, right half blue.
std::shared_ptr<KyFSImageItem> jpeg(const std::string& name, int w, int h) {
  auto file = makeFile(name);
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::red);
  for (int y = 0; y < h; ++y)
    for (int x = w / 2; x < w; ++x) img.setPixel(x, y, qRgb(0, 0, 255));
  EXPECT_TRUE(img.save(QString::fromStdString(file->fullPath().string()), "JPEG", 95));
  return std::make_shared<KyFSImageItem>(file->fullPath());
}

}  // namespace

// The sort menu hangs under its button, the arrow at the button's middle (the bubble's own margin above it), in a
// window that fits the screen.
TEST(KyFaceGroupQueryResultVC, SortMenuOpensUnderItsButton) {
  const auto q = twoPersons("sortmenu", 2);
  fresh(q);
  QWidget host;
  host.resize(700, 500);
  host.move(20, 30);
  host.show();
  KyFaceGroupQueryResultVC page(world().client, &host, {0, 1}, world().client->queryGroupPhotoWithLabelArray({0, 1}));
  page.view()->setGeometry(host.rect());
  settle();
  ASSERT_TRUE(page.sortTypeButton().isVisible());
  page.onSortedTypeButtonClicked();
  ASSERT_NE(page.sortMenu(), nullptr);
  ASSERT_NE(page.sortMenu()->bubbleWindow(), nullptr);
  const QRect menu = page.sortMenu()->bubbleWindow()->frameGeometry();
  const QPoint under =
      page.sortTypeButton().mapToGlobal(QPoint(page.sortTypeButton().width() / 2, page.sortTypeButton().height()));
  EXPECT_GE(menu.top(), under.y() - 12) << "menu at " << menu.x() << "," << menu.y();
  EXPECT_LE(menu.top(), under.y() + 12) << "menu at " << menu.x() << "," << menu.y();
  EXPECT_LE(menu.left(), under.x());
  EXPECT_GE(menu.right(), under.x());
  page.onSortedTypeButtonClicked();
  EXPECT_FALSE(page.sortMenuOpen());
}

TEST(KyFaceGroupQueryResultVC, ShowsPersonsAndGroupsWithHeaderControls) {
  const auto q = twoPersons("res", 3);
  fresh(q);
  QWidget host;
  host.resize(1000, 700);
  host.show();
  KyFaceGroupQueryResultVC page(world().client, &host, {0, 1}, world().client->queryGroupPhotoWithLabelArray({0, 1}));
  settle();
  const auto& m = page.model();
  ASSERT_EQ(m.origImageList().size(), 3u);
  ASSERT_EQ(m.relatePersonArray().size(), 2u);  // both queried persons have images of their own
  auto& grid = *page.collectionView();
  EXPECT_EQ(grid.numberOfSections(), static_cast<int>(m.groupedImageList().size()) + 1);
  EXPECT_EQ(grid.numberOfItemsInSection(0), 2);
  EXPECT_EQ(page.imageCountLabel().text().toStdString(), "3张");
  for (QWidget* w : std::initializer_list<QWidget*>{&page.titleField(), &page.imageCountLabel(), &page.saveButton(),
                                                    &page.sortTypeButton()})
    EXPECT_TRUE(w->isVisible());
  EXPECT_FALSE(page.noResultImage().isVisible());
  EXPECT_FALSE(page.searchAgainButton().isVisible());
  // Each image section (after the persons) is headed by its group's title and image count.
  for (int s = 1; s < grid.numberOfSections(); ++s) {
    auto* header = dynamic_cast<KyPersonImagesSectionHeader*>(
        grid.supplementaryView(platform::kCollectionElementKindSectionHeader, {s, 0}));
    if (!header) continue;  // below the visible part
    const auto& g = m.groupedImageList()[static_cast<std::size_t>(s - 1)];
    EXPECT_EQ(header->titleLabel()->text().toStdString(), g.DisplayTitle);
    EXPECT_EQ(header->countLabel()->text().toStdString(), std::to_string(g.ImageList.size()) + "项");
  }
  ASSERT_NE(dynamic_cast<KyPersonImagesSectionHeader*>(
                grid.supplementaryView(platform::kCollectionElementKindSectionHeader, {1, 0})),
            nullptr);
  const QImage shot = page.view()->grab().toImage();
  EXPECT_FALSE(shot.isNull());
  shot.save(QString::fromStdString((home().home() / "group-result.png").string()));

  // The sort menu: a choice regroups by persons on the image; a second click only drops the menu.
  page.onSortedTypeButtonClicked();
  EXPECT_TRUE(page.sortMenuOpen());
  page.onMenuItemViewClicked(KyGroupPhotoResultModel::kByPersonCount);
  EXPECT_EQ(m.selectedSortType(), KyGroupPhotoResultModel::kByPersonCount);
  EXPECT_NE(page.sortTypeButton().text().toStdString().find("合照人数"), std::string::npos);
  page.onSortedTypeButtonClicked();
  EXPECT_FALSE(page.sortMenuOpen());
  EXPECT_EQ(m.selectedSortType(), KyGroupPhotoResultModel::kByPersonCount);

  // A person's double click opens the person's images over the page, faces not movable there.
  grid.delegate()->didDoubleClickItem(grid, {0, 0});
  ASSERT_TRUE(page.personImagesVC());
  EXPECT_TRUE(page.personImagesVC()->forbidenChangeFace());
  EXPECT_TRUE(page.personImagesVC()->view()->isVisible());
  EXPECT_FALSE(grid.keyEventEnabled());
  page.personImagesVC()->onGoBack();
  EXPECT_TRUE(grid.keyEventEnabled());
}

TEST(KyFaceGroupQueryResultVC, NoResultShowsSearchAgainAndHidesTheHeader) {
  fresh(twoPersons("none", 1));
  QWidget host;
  host.resize(900, 600);
  host.show();
  Recorder rec;
  KyFaceGroupQueryResultVC page(world().client, &host, {1, 2}, {});
  page.setQrvcDelegate(&rec);
  settle();
  EXPECT_EQ(page.collectionView()->numberOfSections(), 0);
  EXPECT_TRUE(page.noResultImage().isVisible());
  EXPECT_TRUE(page.noResultImage().text().isEmpty()) << "a picture, not a character";
  const QImage picture = page.noResultImage().pixmap().toImage();
  ASSERT_FALSE(picture.isNull());
  int ink = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) ink += picture.pixelColor(x, y).alpha() > 200;
  EXPECT_GT(ink, picture.width() * picture.height() / 4);
  EXPECT_TRUE(page.placeHolderLabel().isVisible());
  EXPECT_TRUE(page.searchAgainButton().isVisible());
  for (QWidget* w : std::initializer_list<QWidget*>{&page.titleField(), &page.imageCountLabel(), &page.saveButton(),
                                                    &page.sortTypeButton()})
    EXPECT_FALSE(w->isVisible());
  // Saving registers the identifier but makes no album.
  page.onClickSaveToAlbumButton();
  const std::string key = "KyFaceKey_" + std::to_string(world().client->version()) + "_1_2";
  EXPECT_TRUE(
      KyModifiedLittleThingCache::sharedCache().isExistLittleThingID(key, KyPickedLittleThing::kTypeGroupPhotos));
  for (const auto& a : KyPickedCollectMemoryDataManager::sharedManager().provideDataSource()) EXPECT_NE(a->uuid(), key);
  // Search again: the page removes itself and tells the opener.
  page.searchAgainButton().click();
  EXPECT_FALSE(page.view()->isVisible());
  EXPECT_EQ(rec.again, 1);
  EXPECT_EQ(rec.back, 0);
}

TEST(KyFaceGroupQueryResultVC, TitleEditsRenameTheSavedQuery) {
  const auto q = twoPersons("title", 2);
  fresh(q);
  auto item = KyFaceGroupManager::faceGroupManager().saveGroupPhotoLabels({0, 1}, q.together);
  ASSERT_TRUE(item);
  const std::string original = item->title();
  KyFaceGroupQueryResultVC page(world().client, nullptr, *item);
  struct Case {
    const char* typed;
    std::string shown, stored;
  } cases[] = {
      {"()  ", original, original},  // only fillers: refused, the old title comes back
      {"  ", original, original},
      {"A+B", "A+B", "A+B"},         // stored exactly as typed
      {"A+B", "A+B", "A+B"},         // the same title again changes nothing
  };
  for (const auto& c : cases) {
    page.titleField().setText(c.typed);
    page.updateGroupTitle();
    EXPECT_EQ(page.titleField().text().toStdString(), c.shown) << c.typed;
    EXPECT_EQ(KyFaceGroupManager::faceGroupManager().faceGroupItems().front()->title(), c.stored) << c.typed;
  }
}

// A click on the header beside the title ends the editing and keeps the typed title; the page follows the dark
// appearance like the other people pages.
TEST(KyFaceGroupQueryResultVC, AHeaderClickKeepsTheTitleAndThePageFollowsTheAppearance) {
  const auto q = twoPersons("headerclick", 2);
  fresh(q);
  auto item = KyFaceGroupManager::faceGroupManager().saveGroupPhotoLabels({0, 1}, q.together);
  ASSERT_TRUE(item);
  auto& appearance = platform::Appearance::shared();
  struct Light {
    ~Light() { platform::Appearance::shared().setDark(false); }
  } backToLight;
  QWidget host;
  host.resize(900, 600);
  host.show();
  KyFaceGroupQueryResultVC page(world().client, &host, *item);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  page.titleField().setFocus();
  page.titleField().setText("家人");
  QWidget* header = page.titleField().parentWidget();
  ASSERT_NE(header, nullptr);
  const QPoint beside(header->width() / 2, 2);  // the strip itself, above the controls
  QTest::mouseClick(header, Qt::LeftButton, {}, beside);
  EXPECT_EQ(KyFaceGroupManager::faceGroupManager().faceGroupItems().front()->title(), "家人");
  EXPECT_FALSE(page.titleField().hasFocus());

  for (const auto& [dark, back] : {std::pair{true, QColor(17, 17, 17)}, std::pair{false, QColor(Qt::white)}}) {
    appearance.setDark(dark);
    // The page and its button follow in turns of their own: wait for both (a busy machine runs them apart).
    const QString blue = dark ? "rgb(0,144,255)" : "rgb(0,118,255)";
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&, back = back] {
          return page.view()->palette().color(QPalette::Window) == back &&
                 page.searchAgainButton().styleSheet().indexOf(blue) != -1;
        },
        20))
        << dark;
    EXPECT_EQ(page.collectionView()->viewport()->palette().color(QPalette::Base), back) << dark;
  }
}

TEST(KyFaceGroupQueryResultVC, SavingTwiceReplacesTheAlbum) {
  const auto q = twoPersons("album", 2);
  fresh(q);
  KyFaceGroupQueryResultVC page(world().client, nullptr, {1, 0}, q.together);
  page.titleField().setText("第一次");
  page.onClickSaveToAlbumButton();
  page.titleField().setText("第二次");
  page.onClickSaveToAlbumButton();
  const std::string key = "KyFaceKey_" + std::to_string(world().client->version()) + "_0_1";
  int found = 0;
  for (const auto& a : KyPickedCollectMemoryDataManager::sharedManager().provideDataSource())
    if (a->uuid() == key) {
      ++found;
      EXPECT_EQ(a->title(), "第二次");
      EXPECT_EQ(a->imageModels().size(), 2u);
    }
  EXPECT_EQ(found, 1);
  EXPECT_EQ(page.model().labels(), (std::vector<std::int64_t>{0, 1}));
  // The album and its information are in the store.
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  auto info = KyModifiedLittleThingCache::sharedCache().getLittleThingInfo(key, KyPickedLittleThing::kTypeGroupPhotos);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->at("title").stringValue(), "第二次");
}

TEST(KyFaceGroupQueryResultVC, SelectionIsAnnouncedAndCommandsSkipPersons) {
  const auto q = twoPersons("selq", 2);
  fresh(q);
  KyFaceGroupQueryResultVC page(world().client, nullptr, {0, 1}, q.together);
  std::map<std::string, std::any> last;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      "Ky_UpdateImagesSelectedNotification", nullptr, [&](const platform::Notification& n) { last = n.userInfo; });
  auto& grid = *page.collectionView();
  grid.setSelectionIndexPaths({{0, 0}, {1, 0}});  // one person, one image
  EXPECT_EQ(std::any_cast<std::int64_t>(last["selected_images_count"]), 2);
  EXPECT_EQ(std::any_cast<KyPersonImages>(last["seleced_itemArray"]).size(), 1u);
  EXPECT_EQ(last.count("selected_image_model"), 0u);
  EXPECT_EQ(page.selectionFileURLs().size(), 1u);
  // The slide show gets the images alone.
  std::size_t shown = 0;
  KyFaceGroupPhotoItem::setSlideShow([&](const KyPersonImages& images) { shown = images.size(); });
  page.onSlideShowSelectedImages();
  EXPECT_EQ(shown, 1u);
  KyFaceGroupPhotoItem::setSlideShow({});
  // Select all takes persons too.
  page.selectAllImages();
  EXPECT_EQ(grid.selectionIndexPaths().size(), 4u);
  platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST(KyFaceGroupQueryResultVC, ImageCellsMenuPlaysTheSelectionAsASlideShow) {
  const auto q = twoPersons("menu", 3);
  fresh(q);
  KyFaceGroupQueryResultVC page(world().client, nullptr, {0, 1}, q.together);
  auto& grid = *page.collectionView();
  ASSERT_GE(grid.numberOfSections(), 2);
  ASSERT_GE(grid.numberOfItemsInSection(1), 2);
  EXPECT_EQ(grid.delegate()->menuForItem(grid, {0, 0}), nullptr);  // a person has no menu
  auto slideShowItem = [&]() -> QAction* {
    QMenu* menu = grid.delegate()->menuForItem(grid, {1, 0});
    if (!menu) return nullptr;
    for (QAction* a : menu->actions())
      if (a->data().isValid() && a->data().toInt() == 1033) return a;
    return nullptr;
  };
  grid.setSelectionIndexPaths({{1, 0}, {1, 1}});
  // Without a slide-show window (as in tests) the command is not offered.
  ASSERT_NE(slideShowItem(), nullptr);
  EXPECT_FALSE(slideShowItem()->isVisible());
  std::size_t played = 0;
  KyFaceGroupPhotoItem::setSlideShow([&](const KyPersonImages& images) { played = images.size(); });
  QAction* play = slideShowItem();
  ASSERT_TRUE(play->isVisible());
  EXPECT_TRUE(play->isEnabled());
  play->trigger();
  EXPECT_EQ(played, 2u);
  // One image alone is not a slide show.
  grid.setSelectionIndexPaths({{1, 0}});
  EXPECT_FALSE(slideShowItem()->isVisible());
  KyFaceGroupPhotoItem::setSlideShow({});
}

// While the analysis runs, the images of a group photo cannot be moved to the trash from their menu.
TEST(KyFaceGroupQueryResultVC, TrashWaitsForTheAnalysisToFinish) {
  const auto q = twoPersons("trashmenu", 2);
  fresh(q);
  KyFaceGroupQueryResultVC page(world().client, nullptr, {0, 1}, q.together);
  auto& grid = *page.collectionView();
  ASSERT_GE(grid.numberOfItemsInSection(1), 1);
  for (const auto& [state, offered] : {std::pair<std::int64_t, bool>{2, false}, {4, true}}) {
    world().client->setState(state);
    QMenu* menu = grid.delegate()->menuForItem(grid, {1, 0});
    ASSERT_NE(menu, nullptr);
    QAction* trash = nullptr;
    for (QAction* a : menu->actions())
      if (a->data().isValid() && a->data().toInt() == 1020) trash = a;
    ASSERT_NE(trash, nullptr);
    EXPECT_EQ(trash->isEnabled(), offered) << state;
  }
  world().client->setState(4);
}

TEST(KyFaceGroupQueryResultVC, BackFromTheListLeavesAlone) {
  const auto q = twoPersons("back", 1);
  fresh(q);
  QWidget host;
  host.show();
  Recorder rec;
  int parentClosed = 0;
  struct Case {
    bool fromList, queryFromList, saved;
    int closes;
  } cases[] = {
      {true, false, true, 0},
      {false, true, false, 0},  // nothing saved: back to the query page
      {false, true, true, 1},   // the list again: the query page closes too
  };
  for (const auto& c : cases) {
    KyFaceGroupManager::faceGroupManager().clearGroupItems();
    if (c.saved) KyFaceGroupManager::faceGroupManager().saveGroupPhotoLabels({0, 1}, q.together);
    parentClosed = 0;
    KyFaceGroupQueryResultVC page(world().client, &host, {0, 1}, q.together);
    page.setQrvcDelegate(&rec);
    page.setOpenFromGroupList(c.fromList);
    page.setQueryFromGroupList(c.queryFromList);
    page.closeParent = [&] { ++parentClosed; };
    settle();
    const int before = rec.back;
    page.onGoBackButtonClicked();
    EXPECT_FALSE(page.view()->isVisible());
    EXPECT_EQ(rec.back, before + 1);
    EXPECT_EQ(parentClosed, c.closes) << c.fromList << c.queryFromList << c.saved;
  }
}

TEST(KyFaceGroupPhotoItem, CoverIsCutCachedAndShownOnlyForItsQuery) {
  fresh(twoPersons("cover", 1));
  const auto pano = jpeg("cover-pano.jpg", 400, 100);
  const auto tall = jpeg("cover-tall.jpg", 100, 300);
  auto queryOf = [](const std::shared_ptr<KyFSImageItem>& file) {
    return std::make_shared<KyFaceGroupItem>(std::vector<std::int64_t>{0, 1},
                                             KyPersonImages{image(file, faces({0, 1}, 2), 0)});
  };
  // The cut has the tile's proportions at the given scale and lands in the cache under its category.
  const QImage cut = KyFaceGroupPhotoItem::coverForFile(pano, 1);
  ASSERT_FALSE(cut.isNull());
  EXPECT_EQ(cut.size(), QSize(800, 440));
  EXPECT_EQ(QColor(cut.pixel(10, 220)).red() > 200, true);   // the centre band: red on the left
  EXPECT_EQ(QColor(cut.pixel(790, 220)).blue() > 200, true);  // and blue on the right
  auto& cache = KyImageCache::sharedImageCache();
  EXPECT_TRUE(cache.imageFromCacheForFileItem(pano, KyGroupPhotoGeometry::coverCategory(pano->iNodeNumber())));
  // A file that does not decode gives no cover and leaves nothing in the cache.
  const auto broken = makeFile("cover-broken.jpg");
  EXPECT_TRUE(KyFaceGroupPhotoItem::coverForFile(broken, 1).isNull());
  EXPECT_FALSE(cache.imageFromCacheForFileItem(broken, KyGroupPhotoGeometry::coverCategory(broken->iNodeNumber())));

  // A tile reused for another query before its cover arrives shows only the new query's cover.
  KyFaceGroupPhotoItem tile;
  tile.resize(666, 366);
  tile.updateFaceGroupItem(queryOf(pano));
  EXPECT_EQ(tile.photoTitle().text().toStdString(), tile.itemModel()->title());
  tile.prepareForReuse();
  tile.updateFaceGroupItem(queryOf(tall));
  tile.setCoverImage(cut, pano->fullPath());  // the late cover of the earlier query
  EXPECT_TRUE(tile.coverImage().isNull());
  ASSERT_TRUE(runUntil([&] {
    QApplication::processEvents();
    return !tile.coverImage().isNull();
  }));
  const QImage& shown = tile.coverImage();  // the tall image's left half is red
  EXPECT_GT(QColor(shown.pixel(shown.width() / 4, shown.height() / 2)).red(), 200);
  tile.grab().toImage().save(QString::fromStdString((home().home() / "group-tile.png").string()));

  // Play: the stored list for a person group's tile, else asked again.
  std::size_t played = 0;
  KyFaceGroupPhotoItem::setSlideShow([&](const KyPersonImages& images) { played = images.size(); });
  tile.setIsFromRelateGroup(true);
  tile.onPlayGroupPhotos();
  EXPECT_EQ(played, 1u);
  tile.setIsFromRelateGroup(false);
  tile.setRequery([](const KyFaceGroupItem&) { return KyPersonImages{}; });
  tile.onPlayGroupPhotos();
  EXPECT_EQ(played, 0u);
  KyFaceGroupPhotoItem::setSlideShow({});
  // A click reaches a delegate only when one is set.
  struct Clicks : KyFaceGroupPhotoItemDelegate {
    std::optional<platform::IndexPath> at;
    void onMouseClicked(platform::IndexPath p) override { at = p; }
  } clicks;
  tile.onClick();
  tile.setDelegate(&clicks);
  tile.setIndexPath(platform::IndexPath{0, 3});
  tile.onClick();
  ASSERT_TRUE(clicks.at);
  EXPECT_EQ(clicks.at->item, 3);
}

// The persons to choose are tiles with avatar and name; clicks on them choose and drop persons, and the query runs
// for the chosen ones.
TEST(KyFaceGroupPhotoVC, ClickingPersonTilesChoosesThemForTheQuery) {
  const auto q = twoPersons("tiles", 2);
  fresh(q);
  KyFaceClusterUtils::setFaceLabelDisplayName("小明", 1);
  KyDatabaseManager::sharedDB().waitForQueuedWrites();  // the tiles read the name back from the store
  std::shared_ptr<KyFaceGroupItem> opened;
  KyFaceGroupPhotoVC page(world().client);
  page.setOpenResult([&](std::shared_ptr<KyFaceGroupItem> item) { opened = item; });
  page.resize(1000, 700);
  page.show();
  page.enterQueryGroupModel();
  settle();
  ASSERT_EQ(page.personCount(), 3);
  EXPECT_EQ(page.descTextField().text(), "请选择下面人物，并进行查找");
  EXPECT_FALSE(page.queryButton().isEnabled());
  for (int i = 0; i < 3; ++i) {
    auto* tile = page.personTileAt(i);
    ASSERT_NE(tile, nullptr) << i;
    EXPECT_TRUE(tile->avatarShown()) << i;
    EXPECT_EQ(tile->markImageName(), "face_item_select") << i;
  }
  EXPECT_EQ(page.personTileAt(1)->nameText(), "小明");

  // Each click, then: the persons chosen, the instruction line, whether the query can run.
  struct Step {
    int click;
    std::set<int> chosen;
    const char* line;
    bool canQuery;
  };
  const Step steps[] = {
      {2, {2}, "选择下面人物，对含有这1个人物的合照进行查找", false},
      {0, {0, 2}, "选择下面人物，对含有这2个人物的合照进行查找", true},
      {2, {0}, "选择下面人物，对含有这1个人物的合照进行查找", false},  // a second click drops the person
      {0, {}, "请选择下面人物，并进行查找", false},
      {1, {1}, "选择下面人物，对含有这1个人物的合照进行查找", false},
      {0, {0, 1}, "选择下面人物，对含有这2个人物的合照进行查找", true},
  };
  for (const auto& s : steps) {
    ASSERT_TRUE(clickPerson(page, s.click)) << s.click;
    EXPECT_EQ(page.descTextField().text(), QString::fromUtf8(s.line)) << s.click;
    EXPECT_EQ(page.queryButton().isEnabled(), s.canQuery) << s.click;
    std::set<platform::IndexPath> selection;
    for (int i : s.chosen) selection.insert({0, i});
    EXPECT_EQ(page.personGrid().selectionIndexPaths(), selection) << s.click;
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(page.personTileAt(i)->markImageName(), s.chosen.count(i) ? "face_item_selected" : "face_item_select")
          << s.click << " " << i;
  }
  EXPECT_EQ(page.selectedLabels(), (std::vector<std::int64_t>{0, 1}));

  page.queryButton().click();
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->labels(), (std::vector<std::int64_t>{0, 1}));
  ASSERT_EQ(opened->imageList().size(), q.together.size());
  EXPECT_EQ(page.savedCount(), 1u);
  // The choice starts over under the result.
  EXPECT_TRUE(page.personGrid().selectionIndexPaths().empty());
  EXPECT_EQ(page.descTextField().text(), "请选择下面人物，并进行查找");
  EXPECT_FALSE(page.queryButton().isEnabled());
}

// The page follows the desktop's appearance while it shows: a grey of 17 behind the persons and light ink on dark,
// white and dark ink again on light.
TEST(KyFaceGroupPhotoVC, FollowsTheAppearanceWhileShown) {
  fresh(twoPersons("theme", 1));
  auto& appearance = platform::Appearance::shared();
  struct Light {
    ~Light() { platform::Appearance::shared().setDark(false); }
  } backToLight;
  appearance.setDark(false);
  KyFaceGroupPhotoVC page(world().client);
  page.resize(900, 600);
  page.show();
  page.enterQueryGroupModel();
  settle();
  ASSERT_FALSE(page.darkAppearance());
  // The grid's corner beside the tiles, and the page beside the instruction line.
  auto gridBack = [&] {
    const QImage shot = page.personGrid().viewport()->grab().toImage();
    return shot.pixelColor(shot.width() - 3, shot.height() - 3);
  };
  auto pageBack = [&] { return page.grab().toImage().pixelColor(page.width() - 3, 3); };
  struct Row {
    bool dark;
    QColor back, ink;
  };
  for (const auto& r : {Row{true, QColor(17, 17, 17), Qt::white}, Row{false, Qt::white, Qt::black}}) {
    appearance.setDark(r.dark);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return page.darkAppearance() == r.dark; }, 20)) << r.dark;
    settle();
    EXPECT_EQ(gridBack(), r.back) << r.dark;
    EXPECT_EQ(pageBack(), r.back) << r.dark;
    EXPECT_EQ(page.descTextField().palette().color(QPalette::WindowText), r.ink) << r.dark;
    EXPECT_NE(page.queryButton().styleSheet().indexOf(r.dark ? "#0090ff" : "#0076ff"), -1) << r.dark;
  }
}

TEST(KyFaceGroupPhotoVC, EmptyStateQueryTilesAndTheResultPage) {
  const auto q = twoPersons("list", 2);
  fresh(q);
  std::shared_ptr<KyFaceGroupItem> opened;
  KyFaceGroupPhotoVC page(world().client);
  page.setOpenResult([&](std::shared_ptr<KyFaceGroupItem> item) { opened = item; });
  page.resize(1000, 700);
  page.show();
  settle();
  // Nothing saved: the empty state, whose button opens the query.
  EXPECT_TRUE(page.emptyItemsContainerView().isVisible());
  auto* emptyPicture = page.emptyItemsContainerView().findChild<QLabel*>("emptyPicture");
  ASSERT_NE(emptyPicture, nullptr);
  EXPECT_TRUE(emptyPicture->isVisible());
  EXPECT_FALSE(emptyPicture->pixmap().isNull()) << "the empty state has its picture";
  EXPECT_FALSE(page.collectionView().isVisible());
  page.firstSearchGroupButton().click();
  EXPECT_TRUE(page.queryShown());
  ASSERT_EQ(page.personCount(), 3);
  ASSERT_TRUE(clickPerson(page, 0));
  ASSERT_TRUE(clickPerson(page, 1));
  page.queryButton().click();
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->imageList().size(), 2u);
  // The saved query is a tile behind the query at once.
  EXPECT_EQ(page.savedCount(), 1u);
  page.onCancelQuery();
  settle();
  EXPECT_FALSE(page.queryShown());
  EXPECT_TRUE(page.collectionView().isVisible());
  auto& grid = page.collectionView();
  ASSERT_EQ(grid.numberOfItemsInSection(0), 1);
  page.grab().toImage().save(QString::fromStdString((home().home() / "group-list.png").string()));
  // A click on the tile opens its result (asked again), and the selection goes.
  opened.reset();
  grid.setSelectionIndexPaths({{0, 0}});
  grid.delegate()->didSelectItems(grid, {{0, 0}});
  settle();
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->labels(), (std::vector<std::int64_t>{0, 1}));
  EXPECT_TRUE(grid.selectionIndexPaths().empty());
}

TEST(KyFaceGroupPhotoVC, RegisteredPageOpensTheResultOverItself) {
  const auto q = twoPersons("regres", 1);
  fresh(q);
  KyFaceGroupManager::faceGroupManager().saveGroupPhotoLabels({0, 1}, q.together);
  KyFaceGroupPhotoPageRegister();
  QWidget parent;
  parent.resize(1000, 700);
  parent.show();
  std::vector<bool> sizeControlHidden;
  auto p = KyPageSwitch::makePage(117, {&parent, {}, [&](bool hidden) { sizeControlHidden.push_back(hidden); }});
  ASSERT_TRUE(p);
  auto* vc = dynamic_cast<KyFaceGroupPhotoVC*>(p->view());
  ASSERT_NE(vc, nullptr);
  vc->resize(1000, 700);
  vc->show();
  // The list of saved queries has no thumbnail size; the result page has.
  ASSERT_FALSE(sizeControlHidden.empty());
  EXPECT_TRUE(sizeControlHidden.back());
  ASSERT_TRUE(vc->openSaved(0));
  settle();
  EXPECT_FALSE(sizeControlHidden.back());
  auto* result = vc->findChild<QWidget*>("KyFaceGroupQueryResultVC");
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(result->isVisible());
  EXPECT_EQ(result->geometry(), vc->rect());
  // The main window's select-all reaches the result page shown over the list.
  EXPECT_TRUE(p->selectAllImages());
  auto* grid = result->findChild<KyImageCollectionView*>();
  ASSERT_NE(grid, nullptr);
  EXPECT_FALSE(grid->selectionIndexPaths().empty());
  // Back: the list again, and the commands no longer reach anything.
  result->findChild<QPushButton*>("backButton")->click();
  EXPECT_FALSE(result->isVisible());
  EXPECT_FALSE(p->selectAllImages());
  EXPECT_TRUE(sizeControlHidden.back());
  // A query run from the list opens its result (shown), and its new-query button goes back to the choice (hidden).
  vc->enterQueryGroupModel();
  EXPECT_TRUE(sizeControlHidden.back());
  QWidget* open = queryTwoPersons(*vc);
  ASSERT_NE(open, nullptr);
  EXPECT_FALSE(sizeControlHidden.back());
  for (auto* b : open->findChildren<QPushButton*>())
    if (b->text() == "重新查找") b->click();
  EXPECT_TRUE(open->isHidden());
  EXPECT_TRUE(vc->queryShown());
  EXPECT_TRUE(sizeControlHidden.back());
  // Leaving the page leaves the size control shown for the next page, and takes the page's view with it.
  p.reset();
  EXPECT_FALSE(sizeControlHidden.back());
  EXPECT_EQ(parent.findChild<QWidget*>("KyFaceGroupPhotoVC"), nullptr);
}

TEST(KyFaceClusterViewController, SizeControlShowsOverImagesOnly) {
  fresh(twoPersons("sizectl", 1));
  KyPeoplePagesRegister();
  QWidget parent;
  parent.resize(1000, 700);
  parent.show();
  std::shared_ptr<KyToolbarTitle> title;
  auto& center = platform::NotificationCenter::defaultCenter();
  const auto token = center.addObserver(Ky_ToolbarTitleUpdateNotification, nullptr, [&](const platform::Notification& n) {
    title = std::static_pointer_cast<KyToolbarTitle>(n.objectRef);
  });
  auto back = [&] {
    ASSERT_TRUE(title && title->hasBackButton);
    auto delegate = title->delegate.lock();
    ASSERT_TRUE(delegate);
    delegate->onGoBack();
    settle();
  };
  std::vector<bool> hidden;
  auto p = KyPageSwitch::makePage(110, {&parent, {}, [&](bool h) { hidden.push_back(h); }});
  ASSERT_TRUE(p);
  auto* vc = dynamic_cast<KyFaceClusterViewController*>(p->view());
  ASSERT_NE(vc, nullptr);
  vc->resize(1000, 700);
  vc->show();
  settle();
  ASSERT_FALSE(hidden.empty());
  EXPECT_TRUE(hidden.back()) << "the persons have no thumbnail size";

  // A person's page, and back.
  std::optional<KyIndexPath> person;
  auto& model = vc->pageModel();
  for (std::int64_t s = 1; s <= 2 && !person; ++s)
    for (std::int64_t i = 0; i < model.numberOfItems(s) && !person; ++i)
      if (model.figureAt({s, i})) person = KyIndexPath{s, i};
  ASSERT_TRUE(person);
  auto& grid = vc->collectionView();
  grid.delegate()->didDoubleClickItem(grid, {static_cast<int>(person->section), static_cast<int>(person->item)});
  settle();
  ASSERT_EQ(vc->navigation().child(), KyPeoplePageNavigation::Child::Person);
  EXPECT_FALSE(hidden.back());
  back();
  EXPECT_TRUE(hidden.back());

  // A figure group's page, and back.
  auto group = KyFigureModelManager::figureModelManager().groupModelAtIndex(0);
  ASSERT_TRUE(group);
  vc->openFigureGroup(group);
  settle();
  ASSERT_EQ(vc->navigation().child(), KyPeoplePageNavigation::Child::FigureGroup);
  EXPECT_FALSE(hidden.back());
  back();
  EXPECT_TRUE(hidden.back());

  // The group-photo query: hidden while persons are chosen, shown over the result, hidden again after it.
  QPushButton* queryButton = nullptr;
  for (auto* b : vc->findChildren<QPushButton*>())
    if (b->objectName() == "queryGroupPhotoButton") queryButton = b;
  ASSERT_NE(queryButton, nullptr);
  queryButton->setEnabled(true);
  queryButton->click();
  settle();
  ASSERT_EQ(vc->navigation().child(), KyPeoplePageNavigation::Child::Query);
  EXPECT_TRUE(hidden.back());
  auto* query = dynamic_cast<KyFaceGroupPhotoVC*>(vc->findChild<QWidget*>("KyFaceGroupPhotoVC"));
  ASSERT_NE(query, nullptr);
  QWidget* result = queryTwoPersons(*query);
  ASSERT_NE(result, nullptr);
  EXPECT_FALSE(hidden.back());
  result->findChild<QPushButton*>("backButton")->click();
  settle();
  EXPECT_EQ(vc->navigation().child(), KyPeoplePageNavigation::Child::None);
  EXPECT_TRUE(hidden.back());

  // Leaving the page leaves the size control shown for the next page, and takes the page's view with it.
  p.reset();
  EXPECT_FALSE(hidden.back());
  EXPECT_EQ(parent.findChild<QWidget*>("KyFaceClusterViewController"), nullptr);
  center.removeObserver(token);
}

TEST(KyFaceDragMergeVC, DropOnAPersonAsksFirstAndMergesOnOk) {
  fresh(twoPersons("drag", 1));
  KyFaceClusterUtils::setFaceLabelDisplayName("小红", 2);
  KyDatabaseManager::sharedDB().waitForQueuedWrites();  // the sheet reads the name back from the store
  KyFaceClusterViewController page(world().client, false);
  page.resize(1000, 700);
  page.show();
  settle();
  auto& model = page.pageModel();
  // Find the person tiles of labels 2 (dragged) and 0 (target).
  std::optional<KyIndexPath> dragged, target;
  for (std::int64_t s = 1; s <= 2; ++s)
    for (std::int64_t i = 0; i < model.numberOfItems(s); ++i)
      if (auto f = model.figureAt({s, i})) {
        if (f->figureAvatarLabel() == 2) dragged = KyIndexPath{s, i};
        if (f->figureAvatarLabel() == 0) target = KyIndexPath{s, i};
      }
  ASSERT_TRUE(dragged && target);
  // Cancel changes nothing.
  auto* sheet = page.mergeTwoFiguresWithDragAndDrop(*dragged, *target);
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(page.sheetShown());
  EXPECT_EQ(sheet->leftName().text().toStdString(), "小红");
  EXPECT_EQ(sheet->rightName().text().toStdString(), "小红");  // the unnamed target inherits the name
  EXPECT_TRUE(sheet->leftName().isReadOnly());
  sheet->cancelButton().click();
  EXPECT_EQ(world().client->clusterImages()->size(), 3u);
  // OK merges the dragged person into the target under the proposed name.
  sheet = page.mergeTwoFiguresWithDragAndDrop(*dragged, *target);
  sheet->okButton().click();
  settle();
  EXPECT_EQ(world().client->clusterImages()->size(), 2u);
  KyDatabaseManager::sharedDB().waitForQueuedWrites();  // the name is written on the store's queue
  EXPECT_EQ(KyFaceClusterUtils::faceLabelDispalyNameForLabel(0).value_or(""), "小红");
}

TEST(KyFaceClusterItemGapView, BarSpansTheAvatarBesideTheInsertionPoint) {
  KyFaceClusterItemGapView gap;
  gap.resize(10, 100);
  EXPECT_EQ(gap.gapColor(), QColor(0, 144, 255));
  // Height 0 draws nothing visible.
  QImage before(gap.size(), QImage::Format_ARGB32);
  before.fill(Qt::transparent);
  gap.render(&before, QPoint(), QRegion(), QWidget::DrawChildren);
  EXPECT_EQ(before.pixelColor(5, 50).alpha(), 0);
  gap.setGapHeight(80);
  EXPECT_EQ(gap.barRect(QRectF(0, 0, 10, 100)), QRectF(5, 2.5, 2, 80));
  QImage after(gap.size(), QImage::Format_ARGB32);
  after.fill(Qt::transparent);
  gap.render(&after, QPoint(), QRegion(), QWidget::DrawChildren);
  EXPECT_EQ(after.pixelColor(5, 40), QColor(0, 144, 255));
  EXPECT_EQ(after.pixelColor(5, 95).alpha(), 0);  // below the bar
  EXPECT_EQ(after.pixelColor(1, 40).alpha(), 0);  // beside it
}

TEST(KyReclusterFaceAlert, HandlerRunsOnceWithTheAnswer) {
  enum class Way { Confirm, Cancel, Escape };
  for (Way way : {Way::Confirm, Way::Cancel, Way::Escape}) {
    QWidget owner;
    owner.show();
    KyReclusterFaceAlert alert;
    std::vector<bool> answers;
    alert.beginSheetModalForWindow(&owner, [&](bool yes) { answers.push_back(yes); });
    EXPECT_TRUE(alert.isVisible());
    if (way == Way::Escape)
      alert.reject();  // Escape or the sheet's close: the same as cancel
    else
      (way == Way::Confirm ? alert.confirmButton() : alert.cancelButton()).click();
    EXPECT_FALSE(alert.isVisible());
    alert.confirmButton().click();  // after dismissal nothing is called
    EXPECT_EQ(answers, std::vector<bool>{way == Way::Confirm}) << static_cast<int>(way);
  }
}

TEST(KyReclusterFaceAlert, MainWindowMenuAsksAndAnalysesAgain) {
  fresh(twoPersons("recluster", 1));
  KyReclusterFaceAlertInstall();
  std::vector<int> events;
  KyWindowController window([&](int key) {
    if (key == 615 || key == 616) events.push_back(key);
  });
  window.window()->show();
  auto question = [&] {
    window.showReclusterFaceAlert();
    settle();
    // Each answered sheet is gone: only the new one is there.
    auto alerts = window.window()->findChildren<QWidget*>("KyReclusterFaceAlert");
    EXPECT_EQ(alerts.size(), 1);
    return alerts.empty() ? nullptr : dynamic_cast<KyReclusterFaceAlert*>(alerts.front());
  };
  // A no keeps the persons; the sheet goes away with its answer.
  auto* alert = question();
  ASSERT_NE(alert, nullptr);
  EXPECT_TRUE(alert->isVisible());
  alert->cancelButton().click();
  settle();
  EXPECT_EQ(events, std::vector<int>{616});
  EXPECT_NE(world().client->clusterImages(), nullptr);
  // A yes clears the result and asks the service to start over.
  const auto before = world().service->calls().size();
  alert = question();
  ASSERT_NE(alert, nullptr);
  alert->confirmButton().click();
  EXPECT_EQ(events, (std::vector<int>{616, 615}));
  EXPECT_EQ(world().client->clusterImages(), nullptr);
  EXPECT_TRUE(runUntil([&] {
    const auto calls = world().service->calls();
    return std::find(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end(), "clean") != calls.end();
  }));
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  settle();
  KyWindowController::setReclusterHooks({});
}

TEST(KyFaceGroupQueryResultVC, TrashingTheLastImagesDropsTheSavedQuery) {
  const auto q = twoPersons("trashq", 2);
  fresh(q);
  platform::UserDefaults::standardUserDefaults().setBool(true, KyAlert::kDeleteNotPromptKey);
  KyFaceGroupManager::faceGroupManager().saveGroupPhotoLabels({0, 1}, q.together);
  ASSERT_EQ(KyFaceGroupManager::faceGroupManager().faceGroupItems().size(), 1u);
  KyFaceGroupQueryResultVC page(world().client, nullptr, {0, 1}, world().client->queryGroupPhotoWithLabelArray({0, 1}));
  std::set<platform::IndexPath> images;
  const auto& m = page.model();
  for (std::int64_t s = 0; s < m.numberOfSections(); ++s)
    for (std::int64_t i = 0; i < m.numberOfItems(s); ++i)
      if (m.itemModelForIndexPath(KyIndexPath{s, i})) images.insert({static_cast<int>(s), static_cast<int>(i)});
  ASSERT_EQ(images.size(), 2u);
  std::vector<std::filesystem::path> files;
  for (const auto& img : q.together) files.push_back(img->filePath());
  page.collectionView()->setSelectionIndexPaths(images);
  page.deleteSelectedImages();
  ASSERT_TRUE(runUntil([&] {
    QApplication::processEvents();
    return page.imageCountLabel().text() == "0张";
  }));
  EXPECT_EQ(page.collectionView()->numberOfSections(), 0);
  EXPECT_TRUE(KyFaceGroupManager::faceGroupManager().faceGroupItems().empty());
  EXPECT_TRUE(world().client->queryGroupPhotoWithLabelArray({0, 1}).empty());
  // The photos moved into the application's trash: gone from their folder, not lost.
  for (const auto& f : files) {
    EXPECT_FALSE(std::filesystem::exists(f)) << f;
    bool kept = false;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home().home()))
      if (e.path().filename() == f.filename() && e.path() != f) kept = true;
    EXPECT_TRUE(kept) << f;
  }
  platform::UserDefaults::standardUserDefaults().setBool(false, KyAlert::kDeleteNotPromptKey);
}

TEST(KyFaceClusterViewController, RenamingToEmptyStoresTheEmptyName) {
  fresh(twoPersons("rename", 1));
  KyFaceClusterUtils::setFaceLabelDisplayName("老王", 2);
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  KyFaceClusterViewController page(world().client, false);
  page.resize(1000, 700);
  page.show();
  settle();
  auto& model = page.pageModel();
  QLineEdit* field = nullptr;
  for (std::int64_t s = 1; s <= 2 && !field; ++s)
    for (std::int64_t i = 0; i < model.numberOfItems(s); ++i)
      if (auto f = model.figureAt({s, i}); f && f->figureAvatarLabel() == 2)
        if (auto* item = page.collectionView().itemAtIndexPath({static_cast<int>(s), static_cast<int>(i)}))
          field = item->findChild<QLineEdit*>();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text().toStdString(), "老王");
  EXPECT_EQ(field->placeholderText().toStdString(), "添加昵称");
  field->setText("");
  emit field->editingFinished();
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  EXPECT_EQ(KyFaceClusterUtils::faceLabelDispalyNameForLabel(2).value_or(""), "");
}

TEST(KyFaceClusterViewController, PinShowsOnHoverAndPinsThePerson) {
  fresh(twoPersons("pin", 1));
  KyFaceClusterViewController page(world().client, false);
  page.resize(1000, 700);
  page.show();
  settle();
  auto& grid = page.collectionView();
  auto& model = page.pageModel();
  const auto topBefore = model.topPersons().size();
  ASSERT_GT(model.numberOfItems(2), 0);
  auto tileAt = [&](platform::IndexPath p) { return grid.itemAtIndexPath(p); };
  const auto hover = platform::testing::sendHover;
  auto* tile = tileAt({2, 0});
  ASSERT_NE(tile, nullptr);
  auto* pin = tile->findChild<QPushButton*>("pinButton");
  ASSERT_NE(pin, nullptr);
  EXPECT_FALSE(pin->isVisible());
  // While analysis runs hovering shows nothing.
  world().client->setState(2);
  settle();
  tile = tileAt({2, 0});
  pin = tile->findChild<QPushButton*>("pinButton");
  hover(tile, true);
  EXPECT_FALSE(pin->isVisible());
  world().client->setState(4);
  settle();
  tile = tileAt({2, 0});
  pin = tile->findChild<QPushButton*>("pinButton");
  hover(tile, true);
  EXPECT_TRUE(pin->isVisible());
  hover(tile, false);
  EXPECT_FALSE(pin->isVisible());
  hover(tile, true);
  pin->click();
  settle();
  EXPECT_EQ(model.topPersons().size(), topBefore + 1);
  // A pinned person's pin stays shown.
  auto* top = tileAt({1, static_cast<int>(model.topPersons().size()) - 1});
  ASSERT_NE(top, nullptr);
  EXPECT_TRUE(top->findChild<QPushButton*>("pinButton")->isVisible());
}

// Opening a saved tile whose persons no longer appear together shows the empty result and keeps the tile (with its
// emptied image list) until the page is loaded again; the header stays hidden until the result goes back.
TEST(KyFaceGroupPhotoVC, OpeningAnEmptiedQueryKeepsItsTile) {
  const auto q = twoPersons("emptied", 2);
  fresh(q);
  KyFaceGroupManager::faceGroupManager().saveGroupPhotoLabels({0, 1}, q.together);
  KyFaceGroupPhotoPageRegister();
  QWidget parent;
  parent.resize(1000, 700);
  parent.show();
  auto p = KyPageSwitch::makePage(117, {&parent, {}, {}});
  ASSERT_TRUE(p);
  auto* vc = dynamic_cast<KyFaceGroupPhotoVC*>(p->view());
  ASSERT_NE(vc, nullptr);
  vc->resize(1000, 700);
  vc->show();
  settle();
  ASSERT_EQ(vc->savedCount(), 1u);
  // Persons 0 and 1 are now apart.
  setResult(std::vector<KyPersonImages>{{image(makeFile("emptied-a.jpg"), faces({0}, 1), 0)},
                                        {image(makeFile("emptied-b.jpg"), faces({1}, 1), 1)}});
  auto& grid = vc->collectionView();
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.viewportRectForItem({0, 0}).center());
  settle();
  auto* result = vc->findChild<QWidget*>("KyFaceGroupQueryResultVC");
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(result->isVisible());
  EXPECT_TRUE(vc->findChild<QWidget*>("headerBox")->isHidden());
  ASSERT_EQ(KyFaceGroupManager::faceGroupManager().faceGroupItems().size(), 1u);
  EXPECT_TRUE(KyFaceGroupManager::faceGroupManager().faceGroupItems().front()->imageList().empty());
  EXPECT_EQ(vc->savedCount(), 1u);
  // Back: the header and the tile are there.
  result->findChild<QPushButton*>("backButton")->click();
  settle();
  EXPECT_FALSE(vc->findChild<QWidget*>("headerBox")->isHidden());
  EXPECT_EQ(vc->savedCount(), 1u);
  EXPECT_EQ(grid.numberOfItemsInSection(0), 1);
}

// Select-all, delete and Quick Look from the main window do nothing while the query state lies beneath, even
// with the result of the query just run over it.
TEST(KyFaceGroupPhotoVC, WindowCommandsSkipAResultOverTheQuery) {
  const auto q = twoPersons("cmds", 2);
  fresh(q);
  KyFaceGroupPhotoPageRegister();
  QWidget parent;
  parent.resize(1000, 700);
  parent.show();
  auto p = KyPageSwitch::makePage(117, {&parent, {}, {}});
  ASSERT_TRUE(p);
  auto* vc = dynamic_cast<KyFaceGroupPhotoVC*>(p->view());
  ASSERT_NE(vc, nullptr);
  vc->resize(1000, 700);
  vc->show();
  vc->enterQueryGroupModel();
  QWidget* open = queryTwoPersons(*vc);
  ASSERT_NE(open, nullptr);
  ASSERT_TRUE(vc->queryShown());
  auto* resultGrid = open->findChild<KyImageCollectionView*>();
  ASSERT_NE(resultGrid, nullptr);
  EXPECT_FALSE(p->selectAllImages());
  EXPECT_FALSE(p->showQuickLookView());
  EXPECT_FALSE(p->deleteSelectedImages());
  EXPECT_TRUE(resultGrid->selectionIndexPaths().empty());
}
