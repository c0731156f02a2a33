#include "Lumarch/UserInterface/People/KyFaceClusterViewController.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Lumarch/Components/KyReport/KyReportManager.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include "Lumarch/UserInterface/Shared/KyBaseImageViewController.h"
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QAbstractButton>
#include <QPushButton>
#include <QAction>
#include <QDropEvent>
#include <QScrollBar>
#include <QMimeData>
#include <QTest>

#include "Lumarch/Components/FaceCluster/KyFaceClusterUtils.h"
#include "Lumarch/UserInterface/People/KyFaceClusterHeaderViews.h"
#include "Lumarch/UserInterface/People/KyFaceClusterPersonImagesVC.h"
#include "Lumarch/UserInterface/People/KyFigureItemVC.h"
#include "Lumarch/UserInterface/Shared/KyGradeTagButtons.h"
#include "Lumarch/UserInterface/Shared/KyImageItemViewController.h"
#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "Lumarch/ui/KySpinningProgressIndicator.h"
#include <QTextDocumentFragment>
#include "Lumarch/UserInterface/People/KyFaceGroupPhotoVC.h"
#include "Lumarch/UserInterface/Shared/KyToolbarTitle.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "SharedFaceRecords/KyFaceRecords.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/UserInterface/People/KyFigureSelectVC.h"
#include "Lumarch/UserInterface/People/KyMergeFaceItemVC.h"
#include "Lumarch/UserInterface/People/KyMergeFaceVC.h"
#include "Lumarch/UserInterface/People/KyRelatedPersonItem.h"
#include "platform/foundation/OperationQueue.h"

#include "Lumarch/Components/FaceCluster/testsupport/FaceClusterTestSupport.h"
#include "Lumarch/UserInterface/Shared/KyPageSwitch.h"
#include "Lumarch/Common/KySetting.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/KyCollectionView.h"
#include "Lumarch/ui/KyToastCustomView.h"
#include "Lumarch/UserInterface/People/KyFaceDragMergeVC.h"
#include "platform/ui/DragAndDrop.h"
#include "platform/ui/Windows.h"

using namespace facetest;

namespace {

std::vector<KyPersonImages> persons(const std::string& tag, std::size_t n) {
  std::vector<KyPersonImages> out;
  for (std::size_t p = 0; p < n; ++p) {
    const auto label = static_cast<std::int64_t>(p);
    out.push_back({image(makeFile(tag + "-" + std::to_string(p) + ".jpg"), faces({label}, 1), label)});
  }
  return out;
}

void fresh(std::size_t n, const std::string& tag) {
  auto& manager = KyFigureModelManager::figureModelManager();
  manager.clearGroupModels();
  platform::UserDefaults::standardUserDefaults().setBool(false, Ky_Preference_NeedCalculateFirstFigureCircle);
  world().client->setState(4);
  world().client->setIsPending(false);
  setResult(persons(tag, n));
}

void settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

}  // namespace

TEST(KyFaceClusterViewController, ShowsSectionsFoldsAndReturns) {
  fresh(40, "page");
  KyFaceClusterViewController page(world().client, false);
  page.resize(1000, 700);
  page.show();
  settle();
  auto& grid = page.collectionView();
  ASSERT_EQ(grid.numberOfSections(), 3);
  EXPECT_EQ(grid.numberOfItemsInSection(1), 5);   // 40 persons: the first five are pinned
  EXPECT_EQ(grid.numberOfItemsInSection(2), 30);  // cut, with the more tile
  EXPECT_TRUE(page.doneLabel().isVisible());
  EXPECT_EQ(page.doneLabel().text().toStdString().find("识别出 40 个人物") != std::string::npos, true);
  const QImage shot = page.grab().toImage();
  EXPECT_FALSE(shot.isNull());
  shot.save(QString::fromStdString((home().home() / "people-page.png").string()));
  // Double-clicking the more tile unfolds the list and opens nothing.
  int opened = 0;
  KyFaceClusterViewController::Seams seams;
  seams.openPersonImages = [&](const KyPersonImages& images) { opened = static_cast<int>(images.size()); };
  page.setSeams(seams);
  grid.delegate()->didDoubleClickItem(grid, {2, 29});
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(grid.numberOfItemsInSection(2), 35);
  // A person opens through the seam; keys go off and come back with the return.
  grid.delegate()->didDoubleClickItem(grid, {2, 0});
  EXPECT_EQ(opened, 1);
  EXPECT_FALSE(grid.keyEventEnabled());
  grid.delegate()->didDoubleClickItem(grid, {2, 1});  // ignored while the person page is shown
  page.gobackToList();
  EXPECT_TRUE(grid.keyEventEnabled());
}

TEST(KyFaceClusterViewController, StateDisplayFollowsTheClient) {
  fresh(3, "state");
  KyFaceClusterViewController page(world().client, false);
  page.resize(900, 600);
  page.show();
  world().client->setState(3);
  settle();
  EXPECT_EQ(page.stateLabel().text().toStdString().find(" / ") != std::string::npos, true);
  EXPECT_FALSE(page.doneLabel().isVisible());
  world().client->setState(4);
  settle();
  EXPECT_TRUE(page.doneLabel().isVisible());
}

TEST(KyFaceClusterViewController, RegisteredForPeopleAndFamiliarNodes) {
  fresh(4, "reg");
  KyPeoplePagesRegister();
  QWidget parent;
  for (int type : {110, 116}) {
    auto p = KyPageSwitch::makePage(type, {&parent, {}, {}});
    ASSERT_TRUE(p);
    auto* vc = dynamic_cast<KyFaceClusterViewController*>(p->view());
    ASSERT_NE(vc, nullptr) << type;
    EXPECT_EQ(vc->pageModel().displayMode(), type == 116 ? 2 : 0);
  }
}

TEST(KyFaceClusterViewController, OneClickOnTheNewGroupTileAsksForItsPersons) {
  fresh(12, "newgroup");
  KyFaceClusterViewController page(world().client, false);
  page.resize(1000, 700);
  page.show();
  settle();
  auto& grid = page.collectionView();
  ASSERT_GE(grid.numberOfItemsInSection(0), 1);
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.viewportRectForItem({0, 0}).center());
  settle();
  auto* sheet = page.findChild<KyMergeFaceVC*>();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_TRUE(grid.selectionIndexPaths().empty());
}

TEST(KyFaceClusterViewController, MenuEnablingAndMergeSheet) {
  fresh(12, "merge");
  KyFaceClusterViewController page(world().client, false);
  page.resize(1000, 700);
  page.show();
  settle();
  auto& grid = page.collectionView();
  ASSERT_EQ(grid.numberOfItemsInSection(2), 7);
  auto titles = [](QMenu* menu) {
    std::vector<std::pair<std::string, bool>> out;
    for (auto* a : menu->actions()) out.emplace_back(a->text().toStdString(), a->isEnabled());
    return out;
  };
  using T = std::vector<std::pair<std::string, bool>>;
  grid.setSelectionIndexPaths({{2, 0}});
  EXPECT_EQ(titles(grid.delegate()->menuForItem(grid, {2, 0})),
            (T{{"打开", true}, {"添加到常用人物", true}, {"合并人物", true}, {"创建人物相册", true}}));
  grid.setSelectionIndexPaths({{1, 0}, {1, 1}});
  EXPECT_EQ(titles(grid.delegate()->menuForItem(grid, {1, 0})),
            (T{{"打开", true}, {"从常用人物移除", true}, {"合并人物", true}, {"创建人物分组", true}}));
  world().client->setState(2);
  grid.setSelectionIndexPaths({{2, 0}});
  EXPECT_EQ(titles(grid.delegate()->menuForItem(grid, {2, 0})),
            (T{{"打开", true}, {"添加到常用人物", false}, {"合并人物", false}, {"创建人物相册", false}}));
  world().client->setState(4);
  settle();
  // Merge two other persons into the clicked one and name it.
  const auto target = *page.pageModel().figureAt({2, 0})->figureAvatarLabel();
  auto* sheet = page.openMerge({{2, 1}, {2, 2}, {2, 0}}, {2, 0});
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(page.sheetShown());
  EXPECT_EQ(grid.delegate()->menuForItem(grid, {2, 0}), nullptr);  // no menu while a sheet is up
  EXPECT_EQ(sheet->collectionView().numberOfItemsInSection(0), 2);
  EXPECT_EQ(sheet->countLabel().text().toStdString(), "已选择 2 人");
  sheet->nameField().setText("  小明 ");
  sheet->okButton().click();
  settle();
  EXPECT_FALSE(page.sheetShown());
  EXPECT_EQ(world().client->clusterImages()->size(), 10u);
  KyDatabaseManager::sharedDB().waitForQueuedWrites();  // the name is written on the store's queue
  EXPECT_EQ(KyFaceClusterUtils::faceLabelDispalyNameForLabel(target), "小明");
  // Without another selection the sheet offers everyone but the target, none chosen.
  sheet = page.openMerge({}, {2, 0});
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->collectionView().numberOfItemsInSection(0), 9);
  EXPECT_FALSE(sheet->okButton().isEnabled());
  sheet->reject();
}

TEST(KyFigureSelectVC, MovesToTheChosenPersonOrStaysOpen) {
  fresh(3, "select");
  const auto result = *world().client->clusterImages();
  std::size_t movedTo = 99;
  KyFigureSelectVC sheet(world().client, {result[1][0]},
                         [&](const KyPersonImages&, std::size_t i) { movedTo = i; });
  sheet.show();
  settle();
  ASSERT_EQ(sheet.collectionView().numberOfItemsInSection(0), 4);  // three persons and a new person
  EXPECT_FALSE(sheet.okButton().isEnabled());
  sheet.collectionView().setSelectionIndexPaths({{0, 1}});  // its own person: nothing happens
  EXPECT_TRUE(sheet.okButton().isEnabled());
  sheet.okButton().click();
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_EQ(movedTo, 99u);
  sheet.collectionView().setSelectionIndexPaths({{0, 3}});  // a new person
  sheet.okButton().click();
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_EQ(movedTo, 3u);
  EXPECT_EQ(world().client->clusterImages()->size(), 3u);  // the one-image person moved out whole
}

TEST(KyFaceGroupPhotoVC, QueryOfTwoPersonsFindsTheirCommonPhotos) {
  fresh(0, "group");
  KyFaceGroupManager::faceGroupManager().clearGroupItems();
  // Persons 0 and 1 share one photo; person 2 is alone.
  auto shared = makeFile("group-shared.jpg");
  auto info = faces({0, 1}, 2);
  std::vector<KyPersonImages> result = {
      {image(shared, info, 0), image(makeFile("group-a.jpg"), faces({0}, 1), 0)},
      {image(shared, info, 1)},
      {image(makeFile("group-c.jpg"), faces({2}, 1), 2)}};
  setResult(result);
  std::shared_ptr<KyFaceGroupItem> shown;
  KyFaceGroupPhotoVC page(world().client);
  page.setOpenResult([&](std::shared_ptr<KyFaceGroupItem> item) { shown = item; });
  page.resize(1000, 700);
  page.show();
  page.enterQueryGroupModel();
  settle();
  ASSERT_EQ(page.personCount(), 3);
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(page.queryButton().isEnabled());  // one person is not a group
    auto* tile = page.personTileAt(i);
    ASSERT_NE(tile, nullptr);
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
  }
  ASSERT_TRUE(page.queryButton().isEnabled());
  page.queryButton().click();
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->imageList().size(), 1u);
  EXPECT_EQ(shown->imageList()[0]->filePath(), shared->fullPath());
  EXPECT_TRUE(shown->createTime().has_value());
  EXPECT_EQ(page.savedCount(), 1u);
  // The persons no longer appear together: the saved query opens with an empty result and keeps its tile; only
  // the next loading of the page leaves it out (the store keeps only queries with photos).
  setResult(std::vector<KyPersonImages>{{image(makeFile("group-a2.jpg"), faces({0}, 1), 0)}, result[2]});
  shown.reset();
  ASSERT_TRUE(page.openSaved(0));
  EXPECT_TRUE(shown->imageList().empty());
  EXPECT_EQ(page.savedCount(), 1u);
  KyFaceGroupPhotoVC reloaded(world().client);
  EXPECT_EQ(reloaded.savedCount(), 0u);
}

TEST(KyFaceGroupPhotoVC, RegisteredForTheGroupPhotoNode) {
  KyFaceGroupPhotoPageRegister();
  QWidget parent;
  auto p = KyPageSwitch::makePage(117, {&parent, {}, {}});
  ASSERT_TRUE(p);
  EXPECT_NE(dynamic_cast<KyFaceGroupPhotoVC*>(p->view()), nullptr);
}

// Last: it starts the (fake) service.
TEST(KyFaceClusterViewController, TurningAnalysisOn) {
  fresh(0, "enable");
  KySetting::sharedInstance().setFaceClusterEnabled(false);
  int announced = 0;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      "Ky_FaceClusterEnableNotification", nullptr, [&](const platform::Notification&) { ++announced; });
  KyFaceClusterViewController page(world().client, false);
  page.show();
  settle();
  auto* button = page.findChild<QPushButton*>("enableButton");
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->isVisible());
  // A page without persons shows its picture, not a blank.
  auto* picture = page.findChild<QLabel*>("peoplePicture");
  ASSERT_NE(picture, nullptr);
  EXPECT_TRUE(picture->isVisible());
  EXPECT_FALSE(picture->pixmap().isNull());
  button->click();
  settle();
  EXPECT_TRUE(KySetting::sharedInstance().faceClusterEnabled());
  EXPECT_EQ(announced, 1);
  EXPECT_FALSE(button->isVisible());
  platform::NotificationCenter::defaultCenter().removeObserver(token);
  // The client asked the service to start; its answer arrives before the next test sets the state.
  auto& service = *world().service;
  EXPECT_TRUE(runUntil([&] {
    const auto calls = service.calls();
    return std::find(calls.begin(), calls.end(), "start") != calls.end();
  }));
  runUntil([] { return false; }, 0.3);
}

TEST(KyFaceClusterViewController, CoversThePageAreaAndTakesTheToolbarTitle) {
  fresh(4, "cover");
  KyPeoplePagesRegister();
  // The page area still holds the previous page's grid (a red stand-in) under the new page.
  QWidget parent;
  parent.resize(900, 600);
  auto* previous = new QLabel("2026年12月 12 项", &parent);
  previous->setAutoFillBackground(true);
  QPalette red = previous->palette();
  red.setColor(QPalette::Window, Qt::red);
  previous->setPalette(red);
  previous->setGeometry(parent.rect());
  std::vector<std::shared_ptr<KyToolbarTitle>> titles;
  auto& center = platform::NotificationCenter::defaultCenter();
  const auto token = center.addObserver(Ky_ToolbarTitleUpdateNotification, nullptr, [&](const platform::Notification& n) {
    titles.push_back(std::static_pointer_cast<KyToolbarTitle>(n.objectRef));
  });
  auto p = KyPageSwitch::makePage(110, {&parent, {}, {}});
  ASSERT_TRUE(p);
  p->view()->setGeometry(parent.rect());
  p->view()->show();
  p->view()->raise();
  parent.show();
  settle();
  const QImage shot = parent.grab().toImage();
  for (QPoint at : {QPoint(5, 5), QPoint(450, 20), QPoint(890, 590)})
    EXPECT_NE(shot.pixelColor(at), QColor(Qt::red)) << at.x() << "," << at.y();
  // The previous page's month and count leave the toolbar: the page posts an empty title it answers.
  ASSERT_FALSE(titles.empty());
  const auto& last = titles.back();
  EXPECT_TRUE(last->firstTitle.empty());
  EXPECT_TRUE(last->thirdTitle.empty());
  EXPECT_FALSE(last->hasBackButton);
  EXPECT_FALSE(last->delegate.expired());
  center.removeObserver(token);
}

TEST(KyFaceClusterViewController, PersonRowsFollowTheWidthTheViewGets) {
  fresh(12, "rows");  // five pinned persons, seven others
  KyFaceClusterViewController page(world().client, false);
  page.resize(320, 400);  // made small, as before the window is laid out
  page.show();
  settle();
  page.resize(1100, 1600);  // tall enough to show every row
  settle();
  auto& grid = page.collectionView();
  ASSERT_EQ(grid.numberOfItemsInSection(2), 7);
  std::vector<QRect> tiles;
  for (int i = 0; i < 7; ++i) {
    auto* item = grid.itemAtIndexPath({2, i});
    ASSERT_NE(item, nullptr) << i;
    tiles.push_back(item->geometry());
  }
  // Six tiles to a row across the grown width, the seventh on the next row.
  for (int i = 1; i < 6; ++i) EXPECT_EQ(tiles[i].top(), tiles[0].top()) << i;
  EXPECT_GT(tiles[6].top(), tiles[0].top());
  EXPECT_GT(tiles[5].right(), grid.viewport()->width() * 3 / 4);
}

// A registered people page of the given type, shown in a 1000x700 parent, with the last toolbar title it posted.
struct RegisteredPeoplePage {
  QWidget parent;
  std::unique_ptr<KyPageSwitch::Page> page;
  KyFaceClusterViewController* vc = nullptr;
  std::shared_ptr<KyToolbarTitle> title;
  platform::NotificationCenter::Token token;

  explicit RegisteredPeoplePage(int type) {
    KyPeoplePagesRegister();
    parent.resize(1000, 700);
    page = KyPageSwitch::makePage(type, {&parent, {}, {}});
    if (!page) return;
    vc = dynamic_cast<KyFaceClusterViewController*>(page->view());
    if (!vc) return;
    vc->resize(1000, 700);
    parent.show();
    settle();
    token = platform::NotificationCenter::defaultCenter().addObserver(
        Ky_ToolbarTitleUpdateNotification, nullptr,
        [this](const platform::Notification& n) { title = std::static_pointer_cast<KyToolbarTitle>(n.objectRef); });
  }
  ~RegisteredPeoplePage() {
    if (token) platform::NotificationCenter::defaultCenter().removeObserver(token);
  }
};

TEST(KyFaceClusterPersonImagesVC, OpensOverThePeoplePageAndReturns) {
  fresh(4, "open");
  RegisteredPeoplePage opened(110);
  ASSERT_NE(opened.vc, nullptr);
  auto* vc = opened.vc;
  auto& title = opened.title;
  auto& grid = vc->collectionView();
  grid.delegate()->didDoubleClickItem(grid, {2, 0});
  settle();
  auto* personView = vc->findChild<QWidget*>("KyFaceClusterPersonImagesVC");
  ASSERT_NE(personView, nullptr);
  EXPECT_TRUE(personView->isVisible());
  EXPECT_EQ(personView->geometry(), vc->rect());
  EXPECT_FALSE(grid.keyEventEnabled());
  ASSERT_TRUE(title);
  EXPECT_TRUE(title->hasBackButton);
  EXPECT_EQ(title->thirdTitle, "1张");
  const QImage shot = vc->grab().toImage();
  EXPECT_FALSE(shot.isNull());
  shot.save(QString::fromStdString((home().home() / "person-page.png").string()));
  // The toolbar's back button closes the page: keys come back and the title loses its back button.
  auto delegate = title->delegate.lock();
  ASSERT_TRUE(delegate);
  EXPECT_TRUE(delegate->onGoBack());
  settle();
  EXPECT_FALSE(personView->isVisible());
  EXPECT_TRUE(grid.keyEventEnabled());
  ASSERT_TRUE(title);
  EXPECT_FALSE(title->hasBackButton);
  // The next person reuses the page, and a second return restores keys again.
  grid.delegate()->didDoubleClickItem(grid, {2, 1});
  settle();
  EXPECT_EQ(vc->findChildren<QWidget*>("KyFaceClusterPersonImagesVC").size(), 1);
  EXPECT_TRUE(personView->isVisible());
  title->delegate.lock()->onGoBack();
  EXPECT_TRUE(grid.keyEventEnabled());
}

// A rebuild of the list under an open person page (the face service's new result) leaves the person page's
// title, with its back button, on the toolbar, on the person list and on the familiar persons alike.
TEST(KyFaceClusterPersonImagesVC, RebuildUnderThePersonPageKeepsItsTitle) {
  for (int type : {110, 116}) {
    SCOPED_TRACE(type);
    fresh(4, "rebuild");
    RegisteredPeoplePage opened(type);
    ASSERT_NE(opened.vc, nullptr);
    auto* vc = opened.vc;
    auto& title = opened.title;
    auto& grid = vc->collectionView();
    grid.delegate()->didDoubleClickItem(grid, {type == 116 ? 0 : 2, 0});
    settle();
    auto* personView = vc->findChild<QWidget*>("KyFaceClusterPersonImagesVC");
    ASSERT_NE(personView, nullptr);
    ASSERT_TRUE(personView->isVisible());
    ASSERT_TRUE(title);
    EXPECT_TRUE(title->hasBackButton);
    vc->configFaceClusterImageModels();
    settle();
    ASSERT_TRUE(title);
    EXPECT_TRUE(title->hasBackButton);
    // Its back button still closes the person page, and the list's own title follows.
    ASSERT_TRUE(title->delegate.lock());
    title->delegate.lock()->onGoBack();
    settle();
    EXPECT_FALSE(personView->isVisible());
    EXPECT_FALSE(title->hasBackButton);
  }
}

TEST(KyFaceClusterPersonImagesVC, GroupingHeaderAndRemovingFromThePerson) {
  fresh(0, "none");
  // One person (label 900) with three images: alone, with one other, with a crowd of seven.
  KyPersonImages images;
  const std::vector<std::vector<std::int64_t>> onImage = {{900}, {900, 901}, {900, 1, 2, 3, 4, 5, 6}};
  for (std::size_t i = 0; i < onImage.size(); ++i)
    images.push_back(image(makeFile("pp-" + std::to_string(i) + ".jpg", 1000), faces(onImage[i], onImage[i].size()), 900));
  setResult(std::vector<KyPersonImages>{images});
  KyFaceClusterUtils::setFaceLabelDisplayName("小明", 900);
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  KyFaceClusterPersonImagesVC page(world().client, nullptr);
  page.view()->resize(900, 600);
  page.view()->show();
  page.updatePersonImages(images);
  settle();
  EXPECT_EQ(page.nameField().text().toStdString(), "小明");
  EXPECT_FALSE(page.nameField().isReadOnly());
  EXPECT_EQ(page.countLabel().text().toStdString(), "3张");
  EXPECT_FALSE(page.sizeLabel().text().isEmpty());
  page.sortButton().setCurrentText(KyPersonPageModel::kByPersonCount);
  auto* grid = page.collectionView();
  ASSERT_EQ(grid->numberOfSections(), 3);
  EXPECT_EQ(page.pageModel().sections()[0].DisplayTitle, "单人照");
  EXPECT_EQ(page.pageModel().sections()[2].DisplayTitle, "6~10人");
  page.view()->grab().toImage().save(QString::fromStdString((home().home() / "person-page-count.png").string()));
  // A double click on an image asks the records' opener (the one every grid uses) with the person's images.
  struct Opener : KyImageOpenEnvironment {
    std::vector<std::size_t> viewed;
    std::optional<Application> defaultApplicationForFile(const std::filesystem::path&) override { return std::nullopt; }
    bool openFile(const std::filesystem::path&, const std::string&) override {
      viewed.push_back(0);
      return true;
    }
    void popupViewer(const std::shared_ptr<KyImageItemModel>&, const std::vector<std::shared_ptr<KyImageItemModel>>& ms) override {
      viewed.push_back(ms.size());
    }
  };
  auto opener = std::make_shared<Opener>();
  KyImageItemModel::setOpenEnvironment(opener);
  page.pageModel().itemModelAt({0, 0})->showImage();
  KyImageItemModel::setOpenEnvironment(nullptr);
  ASSERT_EQ(opener->viewed.size(), 1u);
  EXPECT_TRUE(opener->viewed[0] == 3 || opener->viewed[0] == 0);  // the viewer with all three, or the file's app
  // While analysis runs the name cannot be edited.
  world().client->setState(2);
  EXPECT_TRUE(page.nameField().isReadOnly());
  world().client->setState(4);

  // Removing the crowd image: its face is no person any more, the person's group keeps two images.
  bool closed = false;
  page.onClosed = [&] { closed = true; };
  grid->setSelectionIndexPaths({{2, 0}});
  page.onRemoveFromFigureList();
  EXPECT_EQ(page.countLabel().text().toStdString(), "2张");
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  auto stored = KyDatabaseManager::sharedDB()
                    .objectForKey("f_info_v2_" + std::to_string(images[2]->fileNode()->iNodeNumber()))
                    .object<KyImageFaceInfo>();
  ASSERT_TRUE(stored && stored->faceIDs());
  EXPECT_EQ(stored->faceIDs()->at(0), -100);
  ASSERT_EQ(world().client->clusterImages()->size(), 1u);
  EXPECT_EQ(world().client->clusterImages()->front().size(), 2u);
  EXPECT_FALSE(closed);
  // Removing the rest closes the page and the person's group goes.
  grid->selectAll();
  page.onRemoveFromFigureList();
  EXPECT_TRUE(closed);
  EXPECT_TRUE(world().client->clusterImages()->empty());
}

TEST(KyFaceClusterPersonImagesVC, RelatedPersonsOpenTheirOwnPage) {
  fresh(0, "none");
  auto a = image(makeFile("rel-a.jpg"), faces({910}, 1), 910);
  auto bothInfo = faces({910, 911}, 2);
  auto bothFile = makeFile("rel-both.jpg");
  auto bothA = image(bothFile, bothInfo, 910), bothB = image(bothFile, bothInfo, 911);
  auto b = image(makeFile("rel-b.jpg"), faces({911}, 1), 911);
  setResult(std::vector<KyPersonImages>{{a, bothA}, {b, bothB}});
  KyFaceClusterPersonImagesVC page(world().client, nullptr);
  page.view()->resize(900, 600);
  page.view()->show();
  page.updatePersonImages({a, bothA});
  auto* grid = page.collectionView();
  const int images = grid->numberOfSections();
  page.setRelatedPersons({KyFaceLabelItem{bothB, 911, 1}});
  ASSERT_EQ(grid->numberOfSections(), images + 1);
  EXPECT_EQ(grid->numberOfItemsInSection(images), 1);
  // A face that is no person's opens nothing; the related person opens over the page, which then keeps its
  // selection until the nested page closes.
  page.openRelatedPerson(-100);
  EXPECT_FALSE(page.childShown());
  grid->delegate()->didDoubleClickItem(*grid, {images, 0});
  EXPECT_TRUE(page.childShown());
  auto nested = page.view()->findChildren<QWidget*>("KyFaceClusterPersonImagesVC");
  ASSERT_EQ(nested.size(), 1);
  EXPECT_TRUE(grid->delegate()->shouldSelectItems(*grid, {{0, 0}}).empty());
  auto* nestedName = nested.front()->findChild<QLineEdit*>();
  ASSERT_NE(nestedName, nullptr);
  nested.front()->hide();
  EXPECT_FALSE(page.childShown());
  EXPECT_EQ(grid->delegate()->shouldSelectItems(*grid, {{0, 0}}).size(), 1u);
}

// A right click on an image of the person page opens the grids' cell menu with the person commands; the
// entries follow the analysis state, the selection and where the page was opened from.
TEST(KyFaceClusterPersonImagesVC, ImageMenuOffersThePersonCommands) {
  fresh(0, "none");
  KyPersonImages images;
  for (int i = 0; i < 2; ++i) images.push_back(image(makeFile("menu-" + std::to_string(i) + ".jpg"), faces({920}, 1), 920));
  struct Case {
    const char* what;
    std::int64_t state;
    bool bothSelected;
    bool forbidKeyPhoto;
    bool personEnabled, keyVisible, keyEnabled;
  };
  const Case cases[] = {
      {"one image, analysis done", 4, false, false, true, true, true},
      {"two images: no key photo", 4, true, false, true, true, false},
      {"analysis running", 2, false, false, false, true, true},
      {"opened from a group", 4, false, true, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setResult(std::vector<KyPersonImages>{images});
    KyFaceClusterPersonImagesVC page(world().client, nullptr);
    if (c.forbidKeyPhoto) page.settingForbidenChangeFace();
    page.view()->resize(900, 600);
    page.view()->show();
    page.updatePersonImages(images);
    settle();
    world().client->setState(c.state);  // after the service's own answers
    auto* grid = page.collectionView();
    ASSERT_EQ(grid->numberOfItemsInSection(0), 2);
    if (c.bothSelected) grid->setSelectionIndexPaths({{0, 0}, {0, 1}});
    QMenu* menu = grid->showMenuForItem({0, 0}, QPoint(5, 5));
    ASSERT_NE(menu, nullptr);
    auto entry = [&](const char* title) -> QAction* {
      for (QAction* a : menu->actions())
        if (a->text() == QString::fromUtf8(title)) return a;
      return nullptr;
    };
    for (const char* title : {"移动到其他人物", "从此人物中移除"}) {
      QAction* a = entry(title);
      ASSERT_NE(a, nullptr) << title;
      EXPECT_TRUE(a->isVisible()) << title;
      EXPECT_EQ(a->isEnabled(), c.personEnabled) << title;
    }
    QAction* key = entry("设为封面照片");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->isVisible(), c.keyVisible);
    if (c.keyVisible) {
      EXPECT_EQ(key->isEnabled(), c.keyEnabled);
    }
    EXPECT_EQ(menu->actions().indexOf(key), 5);
    ASSERT_NE(entry("打开"), nullptr);
    EXPECT_EQ(entry("设为封面照片"), key);  // one entry each, however often the menu opens
    menu->close();
    QMenu* again = grid->showMenuForItem({0, 0}, QPoint(5, 5));
    ASSERT_EQ(again, menu);
    int keys = 0;
    for (QAction* a : menu->actions()) keys += a->text() == QString::fromUtf8("设为封面照片");
    EXPECT_EQ(keys, 1);
    // Choosing the key photo is recorded (9200/418).
    if (c.keyVisible && c.keyEnabled) {
      KyReportManager::reportManager().clearPendingEventsForTesting();
      key->trigger();
      const auto events = KyReportManager::reportManager().pendingEvents();
      EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const auto& e) { return e.key == 418; }));
    }
    // The remove entry acts on the page's selection.
    if (c.personEnabled && !c.bothSelected) {
      entry("从此人物中移除")->trigger();
      EXPECT_EQ(page.countLabel().text().toStdString(), "1张");
    }
    menu->close();
  }
  world().client->setState(4);
}

// A related person's avatar is that person's face on the shared photo, not the page's own person's face.
TEST(KyRelatedPersonItem, AvatarIsTheRelatedPersonsFace) {
  fresh(0, "none");
  // Left half red (person 930), right half blue (person 931).
  QImage picture(400, 200, QImage::Format_RGB32);
  picture.fill(Qt::red);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 200; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(0, 0, 255));
  auto file = makeFile("related-avatar.png");
  ASSERT_TRUE(picture.save(QString::fromStdString(file->fullPath().string()), "PNG"));
  auto info = std::make_shared<KyImageFaceInfo>();
  info->setFaceRects({std::make_shared<KyFaceRect>(20, 70, 60, 60, 0.9), std::make_shared<KyFaceRect>(320, 70, 60, 60, 0.9)});
  info->setFaceFeatures({KyFaceFeature::KyFaceFeatureWithFeatures({1.0f}), KyFaceFeature::KyFaceFeatureWithFeatures({1.0f})});
  info->setFaceIDs(std::make_shared<KyImageFaceInfo::Labels>(KyImageFaceInfo::Labels{930, 931}));
  info->setFaceInfo(1);
  auto ownRecord = image(file, info, 930);  // the page's person's record of the photo
  struct Case {
    std::int32_t label;
    QRgb colour;
  };
  for (const Case c : {Case{931, qRgb(0, 0, 255)}, Case{930, qRgb(255, 0, 0)}}) {
    SCOPED_TRACE(c.label);
    platform::OperationQueue queue("relatedAvatarTest");
    KyRelatedPersonItem item;
    item.resize(60, 80);
    item.bind(KyFaceLabelItem{ownRecord, c.label, 1}, queue);
    QLabel* avatar = item.avatarView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !avatar->pixmap().isNull(); }, 10000));
    const QImage cut = avatar->pixmap().toImage();
    EXPECT_EQ(cut.pixel(cut.width() / 2, cut.height() / 2) & 0xFFFFFF, c.colour & 0xFFFFFF);
  }
}

TEST(KyFaceClusterPersonImagesVC, OutlivesTheOpenersView) {
  fresh(0, "none");
  auto* opener = new QWidget;
  auto page = std::make_shared<KyFaceClusterPersonImagesVC>(world().client, opener);
  page->updatePersonImages({image(makeFile("outlive.jpg"), faces({920}, 1), 920)});
  delete opener;  // takes the page's view along
  EXPECT_EQ(page->view(), nullptr);
  page.reset();
}

// While choosing, the arrow keys move a frame over the persons and Space checks the framed one, keeping the other
// checks; out of choosing the arrows move the one selection but never onto the "more" tile.
TEST(KyFaceClusterViewController, ChoosingKeysMoveAFrameAndSpaceChecks) {
  fresh(40, "keys");
  KyFaceClusterViewController page(world().client, false);
  page.resize(1000, 700);
  page.show();
  settle();
  auto& grid = page.collectionView();
  ASSERT_EQ(grid.numberOfItemsInSection(1), 5);
  ASSERT_EQ(grid.numberOfItemsInSection(2), 30);  // item 29 is the "more" tile
  using Set = std::set<platform::IndexPath>;
  auto key = [&](Qt::Key k) {
    QTest::keyClick(&grid, k);
    settle();
  };

  auto* answers = dynamic_cast<KyCollectionViewDelegate*>(grid.delegate());
  ASSERT_NE(answers, nullptr);
  EXPECT_TRUE(answers->canItemViewSelectedInIndexPath({2, 28}));
  EXPECT_FALSE(answers->canItemViewSelectedInIndexPath({2, 29}));
  grid.setSelectedIndexPath({2, 28});
  key(Qt::Key_Right);
  EXPECT_EQ(grid.selectionIndexPaths(), (Set{{2, 28}}));
  grid.deselectAll();

  // The window's menu binds the same keys (next image, quick look): while choosing, the grid keeps them.
  int menuShortcuts = 0;
  for (Qt::Key k : {Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_Space}) {
    auto* action = new QAction(&page);
    action->setShortcut(QKeySequence(k));
    page.addAction(action);
    QObject::connect(action, &QAction::triggered, [&] { ++menuShortcuts; });
  }
  page.chooseButton().click();
  settle();
  ASSERT_TRUE(page.checkBoxMode());
  EXPECT_FALSE(page.choosingFocus());
  EXPECT_FALSE(page.choosingFocusFrame().isVisible());
  // A click checks a person and puts the frame on it.
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.viewportRectForItem({2, 0}).center());
  settle();
  EXPECT_EQ(grid.selectionIndexPaths(), (Set{{2, 0}}));
  EXPECT_EQ(page.choosingFocus(), (KyIndexPath{2, 0}));
  key(Qt::Key_Right);
  EXPECT_EQ(page.choosingFocus(), (KyIndexPath{2, 1}));
  EXPECT_EQ(grid.selectionIndexPaths(), (Set{{2, 0}}));  // the frame moved, the checks stayed
  ASSERT_TRUE(page.choosingFocusFrame().isVisible());
  EXPECT_TRUE(page.choosingFocusFrame().geometry().contains(grid.viewportRectForItem({2, 1})));
  key(Qt::Key_Space);
  EXPECT_EQ(grid.selectionIndexPaths(), (Set{{2, 0}, {2, 1}}));
  EXPECT_EQ(page.chooseLabel().text().toStdString(), "已选择 2 人");
  key(Qt::Key_Up);  // to the pinned persons; the group row above them is never framed
  key(Qt::Key_Up);
  EXPECT_EQ(page.choosingFocus(), (KyIndexPath{1, 1}));
  key(Qt::Key_Space);
  EXPECT_EQ(grid.selectionIndexPaths(), (Set{{1, 1}, {2, 0}, {2, 1}}));
  key(Qt::Key_Space);  // again: unchecked
  EXPECT_EQ(grid.selectionIndexPaths(), (Set{{2, 0}, {2, 1}}));
  // Down to the end of the folded list: the frame stops beside the "more" tile and follows the grid's scrolling.
  for (int i = 0; i < 6; ++i) key(Qt::Key_Down);
  for (int i = 0; i < 5; ++i) key(Qt::Key_Right);
  EXPECT_EQ(page.choosingFocus(), (KyIndexPath{2, 28}));
  const QRect last = grid.viewportRectForItem({2, 28});
  EXPECT_TRUE(grid.viewport()->rect().intersects(last));
  EXPECT_TRUE(page.choosingFocusFrame().geometry().contains(last));
  key(Qt::Key_Space);
  EXPECT_EQ(grid.selectionIndexPaths(), (Set{{2, 0}, {2, 1}, {2, 28}}));
  EXPECT_TRUE(page.checkBoxMode());
  EXPECT_EQ(menuShortcuts, 0);

  // Escape ends choosing and takes the frame away.
  key(Qt::Key_Escape);
  EXPECT_FALSE(page.checkBoxMode());
  EXPECT_FALSE(page.choosingFocus());
  EXPECT_FALSE(page.choosingFocusFrame().isVisible());
}

namespace {

// A person page of one person (label 940) with two images, shown in its own window.
struct PersonPageRig {
  KyPersonImages images;
  std::unique_ptr<KyFaceClusterPersonImagesVC> page;
  explicit PersonPageRig(const std::string& tag) {
    fresh(0, "none");
    for (int i = 0; i < 2; ++i)
      images.push_back(image(makeFile(tag + "-" + std::to_string(i) + ".jpg", 1000), faces({940}, 1), 940));
    setResult(std::vector<KyPersonImages>{images});
    page = std::make_unique<KyFaceClusterPersonImagesVC>(world().client, nullptr);
    page->view()->resize(900, 600);
    page->view()->show();
    page->updatePersonImages(images);
    settle();
    // The grid lays its cells out in turns of the event loop: the tests click them, so wait until both are shown.
    EXPECT_TRUE(runUntil([this] {
      auto* grid = page->collectionView();
      return grid->itemAtIndexPath({0, 0}) && grid->itemAtIndexPath({0, 1});
    }, 10));
  }
  std::string stored() {
    KyDatabaseManager::sharedDB().waitForQueuedWrites();
    return KyFaceClusterUtils::faceLabelDispalyNameForLabel(940).value_or("<none>");
  }
};

// The notices a page posts of what is selected.
struct SelectionNotices {
  std::vector<platform::NotificationCenter::UserInfo> got;
  platform::NotificationCenter::Token token = platform::NotificationCenter::defaultCenter().addObserver(
      "Ky_UpdateImagesSelectedNotification", nullptr,
      [this](const platform::Notification& n) { got.push_back(n.userInfo); });
  ~SelectionNotices() { platform::NotificationCenter::defaultCenter().removeObserver(token); }
};

}  // namespace

// Return in the name field commits what is typed: an empty field takes the name away, spaces and tabs around a
// name are trimmed (other white space is kept), and blanks alone bring the stored name back.
TEST(KyFaceClusterPersonImagesVC, ReturnCommitsTheNameAsTyped) {
  struct Case {
    const char* what;
    const char* typed;
    const char* wantStored;
    const char* wantShown;
  };
  const Case cases[] = {
      {"a name with spaces and tabs around it", " \t小红 \t", "小红", "小红"},
      {"an emptied field", "", "", ""},
      {"blanks only", "  \t ", "小明", "小明"},
      {"no-break spaces are not trimmed", "\u00a0小红\u00a0", "\u00a0小红\u00a0", "\u00a0小红\u00a0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PersonPageRig rig("name");
    KyFaceClusterUtils::setFaceLabelDisplayName("小明", 940);
    KyDatabaseManager::sharedDB().waitForQueuedWrites();
    rig.page->updatePersonImages(rig.images);
    auto& name = rig.page->nameField();
    ASSERT_EQ(name.text().toStdString(), "小明");
    name.setText(QString::fromUtf8(c.typed));
    QTest::keyClick(&name, Qt::Key_Return);
    settle();
    EXPECT_EQ(rig.stored(), c.wantStored);
    EXPECT_EQ(name.text().toStdString(), c.wantShown);
  }
}

// While analysis runs, a click on the name says why it cannot be changed, in the application's toast over the page.
TEST(KyFaceClusterPersonImagesVC, ClickOnTheNameWhileBusyShowsTheToast) {
  PersonPageRig rig("busy");
  const std::string before = rig.stored();
  world().client->setState(2);
  auto& name = rig.page->nameField();
  QWidget* root = rig.page->view();
  const QPoint at = name.mapTo(root, name.rect().center());
  QWidget* hit = root->childAt(at);
  ASSERT_NE(hit, nullptr);
  ASSERT_NE(hit, &name);  // something lies over the field
  QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(root, at));
  settle();
  auto* panel = root->findChild<QWidget*>("KyToastPanel");
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(KyToastCustomView::kyToastView().toastTitleLabel(), nullptr);
  EXPECT_EQ(KyToastCustomView::kyToastView().toastTitleLabel()->text().toStdString(),
            "人脸聚合正在计算中, 不能进行操作.");
  EXPECT_EQ(rig.stored(), before);
  // Once analysis is done the field takes the clicks itself.
  world().client->setState(4);
  settle();
  EXPECT_EQ(root->childAt(at), &name);
}

// A double click on the header strip opens the person's representative image in a viewer browsing all the
// person's images.
TEST(KyFaceClusterPersonImagesVC, DoubleClickOnTheHeaderOpensTheViewer) {
  PersonPageRig rig("header");
  struct Opener : KyImageOpenEnvironment {
    std::vector<std::pair<std::shared_ptr<KyImageItemModel>, std::size_t>> viewed;
    std::optional<Application> defaultApplicationForFile(const std::filesystem::path&) override { return std::nullopt; }
    bool openFile(const std::filesystem::path&, const std::string&) override { return false; }
    void popupViewer(const std::shared_ptr<KyImageItemModel>& m,
                     const std::vector<std::shared_ptr<KyImageItemModel>>& ms) override {
      viewed.emplace_back(m, ms.size());
    }
  };
  auto opener = std::make_shared<Opener>();
  KyImageItemModel::setOpenEnvironment(opener);
  QWidget* strip = rig.page->nameField().parentWidget();
  const QPoint empty(rig.page->sizeLabel().geometry().right() + 20, strip->height() / 2);
  ASSERT_EQ(strip->childAt(empty), nullptr);
  // As the window system delivers a double click: press, release, the double-click press, release.
  QTest::mouseClick(strip, Qt::LeftButton, {}, empty);
  QTest::mouseDClick(strip, Qt::LeftButton, {}, empty);
  QTest::mouseRelease(strip, Qt::LeftButton, {}, empty);
  settle();
  KyImageItemModel::setOpenEnvironment(nullptr);
  ASSERT_EQ(opener->viewed.size(), 1u);
  EXPECT_EQ(opener->viewed[0].first, rig.page->pageModel().representative());
  EXPECT_EQ(opener->viewed[0].second, 2u);
}

// Selecting images tells the main window the count, the size, the images and, for one, the image itself;
// clearing the selection tells it too.
TEST(KyFaceClusterPersonImagesVC, SelectionIsAnnounced) {
  PersonPageRig rig("select");
  SelectionNotices notices;
  auto* grid = rig.page->collectionView();
  ASSERT_EQ(grid->numberOfItemsInSection(0), 2);
  // The announcement may come a turn of the loop later on a busy machine: wait for the one of this selection.
  auto announced = [&](std::int64_t count) {
    return runUntil([&] {
      return !notices.got.empty() &&
             std::any_cast<std::int64_t>(notices.got.back()["selected_images_count"]) == count;
    }, 5);
  };
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->viewportRectForItem({0, 0}).center());
  ASSERT_TRUE(announced(1));
  auto last = notices.got.back();
  EXPECT_EQ(std::any_cast<std::int64_t>(last["selected_images_count"]), 1);
  EXPECT_EQ(std::any_cast<std::string>(last["selected_type"]), "image");
  EXPECT_FALSE(std::any_cast<std::string>(last["images_memory"]).empty());
  ASSERT_TRUE(last.count("selected_image_model"));
  EXPECT_EQ(std::any_cast<std::shared_ptr<KyImageItemModel>>(last["selected_image_model"]),
            rig.page->pageModel().itemModelAt({0, 0}));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, grid->viewportRectForItem({0, 1}).center());
  EXPECT_TRUE(announced(2));
  last = notices.got.back();
  EXPECT_EQ(std::any_cast<std::int64_t>(last["selected_images_count"]), 2);
  EXPECT_EQ(std::any_cast<KyPersonImages>(last["seleced_itemArray"]).size(), 2u);
  EXPECT_FALSE(last.count("selected_image_model"));
  // A click beside the images clears the selection.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                    QPoint(grid->viewport()->width() - 5, grid->viewport()->height() - 5));
  EXPECT_TRUE(announced(0));
}

namespace {

// The people page with ten persons, and drags of its tiles as the grid makes them: the drag starts as the grid's
// own start does (the page's consent, the grid's data), then the enter, move and drop events reach the grid's
// viewport at a spot of the target tile, and the session ends.
struct PeopleDropRig {
  enum class Spot { On, Before, After };
  KyFaceClusterViewController page{world().client, false};
  explicit PeopleDropRig(const std::string& tag, std::size_t persons = 10) {
    fresh(persons, tag);
    page.configFaceClusterImageModels();
    page.resize(1200, 900);
    page.show();
    settle();
  }
  KyCollectionView& grid() { return page.collectionView(); }
  std::vector<std::int32_t> labels(int section) {
    std::vector<std::int32_t> out;
    for (std::int64_t i = 0; i < page.pageModel().numberOfItems(section); ++i)
      if (auto f = page.pageModel().figureAt({section, i})) out.push_back(f->figureAvatarLabel().value_or(-1));
    return out;
  }
  QPoint spot(platform::IndexPath at, Spot s) {
    const QRect r = grid().viewportRectForItem(at);
    if (s == Spot::Before) return QPoint(r.left() + r.width() / 8, r.center().y());
    if (s == Spot::After) return QPoint(r.right() - r.width() / 8, r.center().y());
    return r.center();
  }
  // True when the grid took the drop. `fromOutside`: the drag comes from another program.
  bool drop(platform::IndexPath from, platform::IndexPath at, Spot s, bool fromOutside = false) {
    auto& g = grid();
    g.scrollToItem(at, platform::CollectionScrollPosition::CenteredVertically);
    settle();
    std::unique_ptr<QMimeData> data;
    if (fromOutside) {
      data = std::make_unique<QMimeData>();
      data->setText("0");
    } else {
      if (!g.delegate()->canDragItems(g, {from})) return false;
      data.reset(g.dragMimeData({from}));
      if (!data) return false;
      platform::setDragSourceForTesting(&g);
    }
    const QPoint p = spot(at, s);
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(p, offered, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(g.viewport(), &enter);
    QDragMoveEvent move(p, offered, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(g.viewport(), &move);
    QDropEvent dropped(p, offered, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(g.viewport(), &dropped);
    platform::setDragSourceForTesting(nullptr);
    if (!fromOutside) g.delegate()->draggingSessionEnded(g, platform::kDragOperationMove);
    settle();
    return dropped.isAccepted();
  }
  // A drag of `from` that rests on `at` (enter and move events, no drop); `leave` then sends the leave event.
  std::unique_ptr<QMimeData> hover(platform::IndexPath from, platform::IndexPath at) {
    auto& g = grid();
    if (!g.delegate()->canDragItems(g, {from})) return nullptr;
    std::unique_ptr<QMimeData> data(g.dragMimeData({from}));
    platform::setDragSourceForTesting(&g);
    const QPoint p = spot(at, Spot::On);
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(p, offered, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(g.viewport(), &enter);
    QDragMoveEvent move(p, offered, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(g.viewport(), &move);
    return data;
  }
  void leave() {
    auto& g = grid();
    QDragLeaveEvent left;
    QApplication::sendEvent(g.viewport(), &left);
    platform::setDragSourceForTesting(nullptr);
    g.delegate()->draggingSessionEnded(g, platform::kDragOperationNone);
    settle();
  }
  KyFaceDragMergeVC* mergeSheet() {
    for (auto* sheet : page.findChildren<KyFaceDragMergeVC*>())
      if (sheet->isVisible()) return sheet;
    return nullptr;
  }
  std::vector<std::int32_t> pinnedGroup() {
    std::vector<std::int32_t> out;
    if (auto top = KyFigureModelManager::figureModelManager().groupModelAtIndex(0))
      for (const auto& f : top->figureItems()) out.push_back(f->figureAvatarLabel().value_or(-1));
    return out;
  }
};

template <class T>
std::vector<T> moved(std::vector<T> v, std::size_t from, std::size_t to) {
  auto x = v[from];
  v.erase(v.begin() + static_cast<std::ptrdiff_t>(from));
  v.insert(v.begin() + static_cast<std::ptrdiff_t>(std::min(to, v.size())), x);
  return v;
}

}  // namespace

// Dropping a dragged person on the page's grid: between persons it reorders (saving the pinned order), across the
// pinned and other persons it pins or unpins, on the new-group tile it makes a group, on another person it asks to
// merge; a drop on itself or from elsewhere changes nothing.
TEST(KyFaceClusterViewController, DropsOnTheGridMovePinGroupAndMerge) {
  using Spot = PeopleDropRig::Spot;
  {
    SCOPED_TRACE("the first of the other persons to position 3");
    PeopleDropRig rig("drop-reorder");
    const auto others = rig.labels(2);
    ASSERT_GE(others.size(), 5u);
    EXPECT_TRUE(rig.drop({2, 0}, {2, 3}, Spot::Before));
    EXPECT_EQ(rig.labels(2), moved(others, 0, 2));
    EXPECT_EQ(rig.mergeSheet(), nullptr);
  }
  {
    SCOPED_TRACE("after the last of the other persons");
    PeopleDropRig rig("drop-end");
    const auto others = rig.labels(2);
    const int last = static_cast<int>(others.size()) - 1;
    EXPECT_TRUE(rig.drop({2, 1}, {2, last}, Spot::After));
    EXPECT_EQ(rig.labels(2), moved(others, 1, others.size() - 1));
  }
  {
    SCOPED_TRACE("a pinned person among the others, and back");
    PeopleDropRig rig("drop-unpin");
    const auto pinned = rig.labels(1), others = rig.labels(2);
    ASSERT_GE(pinned.size(), 2u);
    EXPECT_TRUE(rig.drop({1, 0}, {2, 1}, Spot::Before));
    EXPECT_EQ(rig.labels(1), std::vector<std::int32_t>(pinned.begin() + 1, pinned.end()));
    auto wantOthers = others;
    wantOthers.insert(wantOthers.begin() + 1, pinned[0]);
    EXPECT_EQ(rig.labels(2), wantOthers);
    EXPECT_EQ(rig.pinnedGroup(), rig.labels(1));  // the saved pinned group no longer holds it
    EXPECT_FALSE(rig.page.pageModel().figureAt({2, 1})->isTopFigure());
    EXPECT_TRUE(rig.drop({2, 1}, {1, 0}, Spot::Before));
    EXPECT_EQ(rig.labels(1), pinned);
    EXPECT_EQ(rig.pinnedGroup(), pinned);
    EXPECT_TRUE(rig.page.pageModel().figureAt({1, 0})->isTopFigure());
  }
  {
    SCOPED_TRACE("on the new-group tile");
    PeopleDropRig rig("drop-group");
    auto& manager = KyFigureModelManager::figureModelManager();
    const auto groups = manager.groupModels().size();
    const auto person = rig.labels(2).at(0);
    EXPECT_TRUE(rig.drop({2, 0}, {0, 0}, Spot::On));
    ASSERT_EQ(manager.groupModels().size(), groups + 1);
    const auto& members = manager.groupModels().back()->figureItems();
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0]->figureAvatarLabel().value_or(-1), person);
  }
  {
    SCOPED_TRACE("on another person, on itself, and from elsewhere");
    PeopleDropRig rig("drop-merge");
    const auto others = rig.labels(2);
    EXPECT_TRUE(rig.drop({2, 0}, {2, 0}, Spot::On));
    EXPECT_EQ(rig.mergeSheet(), nullptr);
    EXPECT_FALSE(rig.drop({2, 0}, {2, 2}, Spot::On, true));
    EXPECT_EQ(rig.mergeSheet(), nullptr);
    EXPECT_EQ(rig.labels(2), others);
    EXPECT_TRUE(rig.drop({2, 0}, {2, 2}, Spot::On));
    ASSERT_NE(rig.mergeSheet(), nullptr);
    EXPECT_EQ(rig.labels(2), others);  // nothing merges before the sheet's OK
    EXPECT_EQ(rig.grid().selectionIndexPaths(), (std::set<platform::IndexPath>{{2, 0}}));
  }
}

// Grading on a person's page is stored: the menu's 好 grades the whole selection (each record stored, one tag
// update), the cell's own tag grades that image alone, and both are read back from the store.
TEST(KyFaceClusterPersonImagesVC, GradingIsStoredForTheSelectionOrTheCell) {
  PersonPageRig rig("grade");
  int tagNotices = 0;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      "Ky_UpdateImageTagsNotification", nullptr, [&](const platform::Notification&) { ++tagNotices; });
  auto storedGrade = [](const std::shared_ptr<KyImageItemModel>& m) -> std::int64_t {
    KyDatabaseManager::sharedDB().waitForQueuedWrites();
    const auto id = m->getIdentifier();
    if (!id) return -1;
    auto r = KyDatabaseManager::sharedDB().objectForKey(*id).object<KyImageItemModel>();
    return r ? r->grade() : -1;
  };
  auto* grid = rig.page->collectionView();
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->viewportRectForItem({0, 0}).center());
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, grid->viewportRectForItem({0, 1}).center());
  settle();
  ASSERT_EQ(grid->selectionIndexPaths().size(), 2u);
  QMenu* menu = grid->showMenuForItem({0, 0}, QPoint(5, 5));
  ASSERT_NE(menu, nullptr);
  QPushButton* good = nullptr;
  for (auto* b : menu->findChildren<QPushButton*>())
    if (b->text() == QString::fromUtf8("好")) good = b;
  ASSERT_NE(good, nullptr);
  QTest::mouseClick(good, Qt::LeftButton);
  settle();
  EXPECT_EQ(tagNotices, 1);
  for (const auto& m : rig.images) {
    EXPECT_EQ(m->grade(), 1000);
    EXPECT_EQ(storedGrade(m), 1000);
  }
  // The poor tag on the second cell grades that image alone.
  auto* cell = dynamic_cast<KyImageItemViewController*>(grid->itemAtIndexPath({0, 1}));
  ASSERT_NE(cell, nullptr);
  cell->onMouseHover(true);
  QTest::mouseClick(cell->tagButtons().poor(), Qt::LeftButton);
  settle();
  EXPECT_EQ(tagNotices, 2);
  EXPECT_EQ(storedGrade(rig.images[0]), 1000);
  EXPECT_EQ(storedGrade(rig.images[1]), 3000);
  platform::NotificationCenter::defaultCenter().removeObserver(token);
}

// The progress box follows the analysis as it runs: the 100 ms tick fills the chunk text and bar at once and the
// count text once a second; pausing, the done box with its header over the persons, the scanning face while the
// service is busy and nobody is known, and the refusal toast on a person while analysis runs.
TEST(KyFaceClusterViewController, ProgressBoxFollowsTheRunningAnalysis) {
  fresh(3, "progress");
  auto& client = *world().client;
  auto& reports = KyReportManager::reportManager();
  reports.clearPendingEventsForTesting();
  client.imageFilesCountChanged(100);
  client.resolveCountChanged(24);
  client.setState(2);
  KyFaceClusterViewController page(world().client, false);
  page.resize(1000, 700);
  page.show();
  settle();
  EXPECT_TRUE(page.isProgressTicking());
  EXPECT_EQ(page.gridTopOffset(), 80);
  // Without the done text beside them the buttons keep their own width.
  int buttonsShown = 0;
  for (const char* name : {"chooseButton", "queryGroupPhotoButton"}) {
    auto* button = page.findChild<QPushButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    if (!button->isVisible()) continue;
    ++buttonsShown;
    EXPECT_LE(button->width(), button->sizeHint().width()) << name << " stretched across the band";
  }
  EXPECT_GE(buttonsShown, 1);
  EXPECT_EQ(page.descLabel().text().toStdString(), "正在本地处理第 0-25 张");
  EXPECT_NEAR(page.groupProgressIndicator().progress(), 96, 0.01);
  client.resolveCountChanged(25);
  EXPECT_TRUE(runUntil([&] { return page.descLabel().text().toStdString() == "正在本地处理第 25-50 张"; }, 5));
  EXPECT_TRUE(runUntil([&] { return page.stateLabel().text().toStdString() == "25 / 100张"; }, 5))
      << "the count text comes with the tenth tick";
  EXPECT_NEAR(page.progressIndicator().progress(), 25, 0.01);
  page.grab().save(QString::fromStdString((home().home() / "people-progress.png").string()));
  client.resolveCountChanged(100);
  EXPECT_TRUE(runUntil([&] { return page.descLabel().text().toStdString() == "正在计算人物分组"; }, 5));
  EXPECT_FALSE(page.pauseResumeButton().isVisible());

  // Paused by the user: the client's answer shows the counts and stops the tick.
  client.resolveCountChanged(40);
  client.imageFilesCountChanged(200);
  client.setState(2);
  settle();
  ASSERT_TRUE(page.pauseResumeButton().isVisible());
  QTest::mouseClick(&page.pauseResumeButton(), Qt::LeftButton);
  client.setState(3);
  settle();
  EXPECT_FALSE(page.isProgressTicking());
  EXPECT_EQ(page.stateLabel().text().toStdString(), "40 / 200");
  EXPECT_EQ(page.descLabel().text().toStdString(), "人物检索已暂停");
  EXPECT_NEAR(page.progressIndicator().progress(), 20, 0.01);
  bool paused = false;
  for (const auto& e : reports.pendingEvents()) paused = paused || (e.protocol == 9200 && e.key == 606);
  EXPECT_TRUE(paused);

  // A click on a person's name while analysis runs explains why nothing happens.
  client.setState(2);
  settle();
  auto* tile = dynamic_cast<KyFigureItemVC*>(page.collectionView().itemAtIndexPath({2, 0}));
  ASSERT_NE(tile, nullptr);
  QTest::mouseClick(tile->nameLabel(), Qt::LeftButton);
  QLabel* toast = KyToastCustomView::kyToastView().toastTitleLabel();
  ASSERT_NE(toast, nullptr);
  EXPECT_EQ(toast->text().toStdString(), "人脸聚合正在计算中, 不能进行操作.");

  // Done: the done box, the grid 50 below the top, and the header over the persons.
  client.setState(4);
  settle();
  EXPECT_FALSE(page.isProgressTicking());
  EXPECT_EQ(page.gridTopOffset(), 50);
  EXPECT_TRUE(page.doneLabel().isVisible());
  auto* header = dynamic_cast<KyFaceClusterNormalHeaderView*>(
      page.collectionView().supplementaryView(platform::kCollectionElementKindSectionHeader, {2, 0}));
  ASSERT_NE(header, nullptr);
  EXPECT_TRUE(header->isVisible());
  EXPECT_EQ(header->infoLabel()->text().contains(QString::fromUtf8("张照片中识别出")), true);
  EXPECT_EQ(QTextDocumentFragment::fromHtml(header->infoLabel()->text()).toPlainText().toStdString(),
            "在你的 " + std::to_string(client.totalImageCountInQueue()) + " 张照片中识别出 3 个人物");
  page.grab().save(QString::fromStdString((home().home() / "people-done.png").string()));

  // Busy with nobody known: the scanning face.
  fresh(0, "progress-none");
  client.setIsPending(true);
  client.setState(4);
  page.configFaceClusterImageModels();
  settle();
  EXPECT_TRUE(page.progressView().isVisible());
  EXPECT_TRUE(page.progressView().isAnimating());
  page.grab().save(QString::fromStdString((home().home() / "people-scanning.png").string()));
  client.setIsPending(false);
  runUntil([&] { return !page.progressView().isVisible(); }, 5);
  EXPECT_FALSE(page.progressView().isVisible());

  // The familiar page counts its persons.
  KyFaceClusterViewController familiar(world().client, true);
  familiar.show();
  settle();
  EXPECT_TRUE(familiar.familiarCountLabel().isVisible());
  EXPECT_EQ(familiar.familiarCountLabel().text().toStdString(), "0 人");
  EXPECT_FALSE(page.familiarCountLabel().isVisible());
}

// A dragged person resting on another selects both and grows the target by a tenth; leaving puts both back.
TEST(KyFaceClusterViewController, ADragRestingOnAPersonFocusesIt) {
  PeopleDropRig rig("drop-focus");
  auto& g = rig.grid();
  g.scrollToItem({2, 2}, platform::CollectionScrollPosition::CenteredVertically);
  settle();
  QWidget* target = g.itemAtIndexPath({2, 2});
  ASSERT_TRUE(target);
  const QRect before = target->geometry();
  const auto data = rig.hover({2, 0}, {2, 2});
  ASSERT_TRUE(data);
  EXPECT_EQ(g.selectionIndexPaths(), (std::set<platform::IndexPath>{{2, 0}, {2, 2}}));
  EXPECT_EQ(target->width(), before.width() * 11 / 10);
  EXPECT_EQ(target->geometry().center(), before.center());
  rig.leave();
  EXPECT_EQ(g.selectionIndexPaths(), (std::set<platform::IndexPath>{{2, 0}}));
  EXPECT_EQ(target->geometry(), before);
}

// A dragged person carried into the band above the grid brings the grid back so the first group tile is centred; the
// band takes the page's own drags only and a drop there changes nothing.
TEST(KyFaceClusterViewController, ADragIntoTheBandAboveScrollsBackToTheFirstGroup) {
  PeopleDropRig rig("drop-top", 60);
  rig.page.resize(900, 420);
  settle();
  auto& g = rig.grid();
  auto* band = rig.page.findChild<QWidget*>("faceClusterStateBand");
  ASSERT_TRUE(band);
  g.scrollToItem({0, 0}, platform::CollectionScrollPosition::CenteredVertically);
  settle();
  const int firstGroup = g.verticalScrollBar()->value();
  const auto labels = rig.labels(2);
  for (bool own : {true, false}) {
    SCOPED_TRACE(own ? "the page's own drag" : "a drag from another program");
    const int last = static_cast<int>(rig.page.pageModel().numberOfItems(2)) - 1;
    g.scrollToItem({2, last}, platform::CollectionScrollPosition::Bottom);
    settle();
    ASSERT_GT(g.verticalScrollBar()->value(), firstGroup);
    std::unique_ptr<QMimeData> data;
    if (own) {
      ASSERT_TRUE(g.delegate()->canDragItems(g, {{2, 0}}));
      data.reset(g.dragMimeData({{2, 0}}));
      platform::setDragSourceForTesting(&g);
    } else {
      data = std::make_unique<QMimeData>();
      data->setText("0");
    }
    const QPoint p = band->rect().center();
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(p, offered, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(band, &enter);
    EXPECT_EQ(g.verticalScrollBar()->value(), firstGroup);
    EXPECT_EQ(enter.isAccepted(), own);
    QDropEvent dropped(p, offered, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(band, &dropped);
    platform::setDragSourceForTesting(nullptr);
    if (own) g.delegate()->draggingSessionEnded(g, platform::kDragOperationCopy);
    settle();
    EXPECT_EQ(rig.labels(2), labels);
    EXPECT_EQ(rig.mergeSheet(), nullptr);
  }
}

TEST(KyFaceClusterViewController, DataFixOfferNeedsTheServiceAndComesOnceARun) {
  fresh(1, "fixdata");
  auto& db = KyDatabaseManager::sharedDB();
  auto& client = *world().client;
  client.setIsNeedFixData(false);
  QWidget window;
  window.resize(900, 600);
  auto* page = new KyFaceClusterViewController(world().client, false, &window);
  window.show();
  settle();
  EXPECT_EQ(platform::Windows::attachedSheet(&window), nullptr);  // nothing to fix

  db.syncSetObject(true, KyFaceClusterViewController::kFixDataDoneKey);  // taken in an earlier run
  client.setIsNeedFixData(true);
  settle();
  EXPECT_EQ(platform::Windows::attachedSheet(&window), nullptr);

  db.syncSetObject(false, KyFaceClusterViewController::kFixDataDoneKey);
  client.setIsNeedFixData(false);
  client.setIsNeedFixData(true);
  settle();
  auto* sheet = qobject_cast<QMessageBox*>(platform::Windows::attachedSheet(&window));
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->text().toStdString(), "智能人脸识别算法有更新，识别更精准，请重新计算。");
  QAbstractButton* again = nullptr;
  for (QAbstractButton* b : sheet->buttons())
    if (b->text() == QStringLiteral("重新计算")) again = b;
  ASSERT_NE(again, nullptr);
  QTest::mouseClick(again, Qt::LeftButton);
  settle();
  db.waitForQueuedWrites();
  EXPECT_TRUE(db.objectForKey(KyFaceClusterViewController::kFixDataDoneKey).boolValue(false));
  auto& service = *world().service;
  EXPECT_TRUE(runUntil([&] {
    const auto calls = service.calls();
    return std::find(calls.begin(), calls.end(), "clean") != calls.end();
  }));

  // Not again in this run, even when the key is gone and the need comes back.
  db.syncSetObject(false, KyFaceClusterViewController::kFixDataDoneKey);
  client.setIsNeedFixData(false);
  client.setIsNeedFixData(true);
  settle();
  EXPECT_EQ(platform::Windows::attachedSheet(&window), nullptr);
  delete page;
  client.setIsNeedFixData(false);
  runUntil([] { return false; }, 0.3);
}

// ---- the stand-alone data source of related persons

#include "Lumarch/UserInterface/People/KyFaceClusterPersonRelatePeopleDataSourceAndDelegate.h"
#include "Lumarch/UserInterface/People/KyRelatedHeader.h"

namespace {

TEST(KyFaceClusterPersonRelatePeopleDataSourceAndDelegate, LeavesOutThePersonsOfTheGivenImages) {
  auto a = image(makeFile("related-a.jpg"), faces({1}, 1), 1);
  auto b = image(makeFile("related-b.jpg"), faces({2}, 1), 2);
  const std::vector<KyFaceLabelItem> answer{{a, 1, 1}, {b, 2, 3}};
  auto labels = [](const std::vector<KyFaceLabelItem>& items) {
    std::vector<std::int32_t> out;
    for (const auto& i : items) out.push_back(i.faceLabel);
    return out;
  };
  using DS = KyFaceClusterPersonRelatePeopleDataSourceAndDelegate;
  EXPECT_EQ(labels(DS::keptPersons(answer, {})), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(labels(DS::keptPersons(answer, {a})), std::vector<std::int32_t>{2});
  EXPECT_TRUE(DS::keptPersons(answer, {a, b}).empty());

  // On its grid: one section under a related header, nothing before an answer.
  auto source = DS::create();
  KyCollectionView grid;
  grid.resize(400, 300);
  source->setCollectionView(&grid);
  EXPECT_EQ(grid.dataSource(), source.get());
  grid.reloadData();
  EXPECT_EQ(grid.numberOfSections(), 1);
  EXPECT_EQ(grid.numberOfItemsInSection(0), 0);
  EXPECT_NE(dynamic_cast<KyRelatedHeader*>(source->supplementaryView(grid, platform::kCollectionElementKindSectionHeader, {0, 0})),
            nullptr);
  EXPECT_EQ(source->headerSize(0)->width, 400);
  source->setupDataSource();  // no images: nothing asked, nothing changes
  EXPECT_TRUE(source->relatePersonArray().empty());
}

}  // namespace
