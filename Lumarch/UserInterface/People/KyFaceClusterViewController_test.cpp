#include "Lumarch/UserInterface/People/KyFaceClusterViewController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include "Lumarch/Components/FaceCluster/testsupport/FaceClusterTestSupport.h"
#include "Lumarch/UserInterface/MainWindow/KyPageSwitch.h"
#include "platform/data/UserDefaults.h"
#include "platform/ui/KyCollectionView.h"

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
    auto p = KyPageSwitch::makePage(type, {&parent, {}});
    ASSERT_TRUE(p);
    auto* vc = dynamic_cast<KyFaceClusterViewController*>(p->view());
    ASSERT_NE(vc, nullptr) << type;
    EXPECT_EQ(vc->pageModel().displayMode(), type == 116 ? 2 : 0);
  }
}
