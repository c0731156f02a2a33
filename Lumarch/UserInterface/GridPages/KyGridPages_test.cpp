// The bottom bar's reading of a selection, the pages in the main window, and the folder grid's hooks for a day page
// opened elsewhere.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QTextDocument>

#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/testsupport/KyImageSetTestSupport.h"
#include "Lumarch/Components/Tree/KyTreeController.h"
#include "Lumarch/UserInterface/DayPage/KyImageDayInfoController.h"
#include "Lumarch/UserInterface/GridPages/KyGridPages.h"
#include "Lumarch/UserInterface/MainGrid/KyImageBottomInfo.h"
#include "Lumarch/UserInterface/MainGrid/KyImagesController.h"
#include "Lumarch/UserInterface/MainWindow/KyWindowController.h"

namespace {

using Models = std::vector<std::shared_ptr<KyImageItemModel>>;

std::shared_ptr<KyImageItemModel> video() {
  auto node = std::make_shared<KyFSVideoItem>();
  node->setFullPath("/v/clip.mp4");
  node->setFileURL("/v/clip.mp4");
  return std::make_shared<KyImageItemModel>(node);
}

TEST(KyGridPagesTest, TypeWords) {
  auto image = kysettest::record("a.jpg", kysettest::local(2024, 1, 1));
  struct Case {
    const char* what;
    Models models;
    std::string type;
    const char* word;
  };
  const Case cases[] = {
      {"videos", {video(), video()}, "image", "个视频"},
      {"images", {image, image}, "video", "张图片"},
      {"mixed", {image, video()}, "image", "个文件"},
      {"none, video type", {}, "video", "个视频"},
      {"none, image type", {}, "image", "张图片"},
      {"none, other", {}, "x", "个文件"},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::any> info{{"seleced_itemArray", c.models}, {"selected_type", c.type}};
    EXPECT_EQ(KySelectionTypeWord(info), c.word) << c.what;
  }
}

TEST(KyGridPagesTest, BarFollowsTheSelection) {
  KyImageBottomInfo bar;
  bar.show();
  auto image = kysettest::record("a.jpg", kysettest::local(2024, 1, 1));
  KyFeedBottomBar(bar, {{"selected_images_count", std::int64_t(1)},
                        {"images_memory", std::string("1 KB")},
                        {"selected_image_model", image}});
  EXPECT_EQ(bar.name()->text(), "a.jpg");
  KyFeedBottomBar(bar, {{"selected_images_count", std::int64_t(3)},
                        {"images_memory", std::string("2.5 MB")},
                        {"seleced_itemArray", Models{image, image, image}}});
  QTextDocument doc;
  doc.setHtml(bar.imagesSelectedLabel()->text());
  EXPECT_EQ(doc.toPlainText(), "选中了 3 张图片，共 2.5 MB");
  KyFeedBottomBar(bar, {{"selected_images_count", std::int64_t(2)}});  // no size: nothing
  doc.setHtml(bar.imagesSelectedLabel()->text());
  EXPECT_EQ(doc.toPlainText(), "选中了 3 张图片，共 2.5 MB");
  // One item without a record (a device's file not copied yet): its count and size.
  KyFeedBottomBar(bar, {{"selected_images_count", std::int64_t(1)},
                        {"images_memory", std::string("3 MB")},
                        {"selected_type", std::string("video")}});
  doc.setHtml(bar.imagesSelectedLabel()->text());
  EXPECT_EQ(doc.toPlainText(), "选中了 1 个视频，共 3 MB");
}

TEST(KyGridPagesTest, PagesShowInTheMainWindow) {
  kytest::TempHome home;
  // The hooks may be handed out before the grid exists: they find it when a day page opens.
  const KyDayPageHooks hooks = KyFolderGridDayPageHooks();
  auto menuOfADayPage = [&] {
    const auto record = kysettest::record("a.jpg", kysettest::local(2024, 1, 1));
    auto page = KyImageDayInfoController::initWithParentView(nullptr, {record});
    hooks.install(page);
    auto* cells = page->collectionView();
    return cells->delegate()->menuForItem(*cells, {0, 0}) != nullptr;
  };
  EXPECT_FALSE(menuOfADayPage());
  const auto tree = KyTreeController::create();
  KyWindowController window({}, tree);
  KyImagesController* grid = KyInstallGridPages(window);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->pathService().lock(), tree) << "the folder grid keeps the window's folder tree";
  EXPECT_TRUE(menuOfADayPage());
  window.becomeActive();
  struct Case {
    int type;
    const char* objectName;
  };
  const Case cases[] = {{107, "KyVideoViewController"}, {111, "KyDeviceTrashController"}, {120, "KyFavouriteController"}};
  for (const Case& c : cases) {
    window.showManagerViewWithType(c.type);
    ASSERT_NE(window.currentPageView(), nullptr) << c.type;
    EXPECT_EQ(window.currentPageView()->objectName(), c.objectName) << c.type;
    EXPECT_FALSE(window.currentPageView()->grab().isNull());
  }
  window.showFolderView();
  EXPECT_EQ(window.currentPageView(), nullptr);
  EXPECT_NE(window.pageArea()->findChild<QWidget*>("KyImagesController"), nullptr);
  window.closeWindow();
}

// A folder that loads lies under the window's loading view until its records are in, or until another page's load
// took over (nothing comes then).
TEST(KyGridPagesTest, AFolderThatLoadsShowsTheLoadingView) {
  QCoreApplication::processEvents();  // the grid of a window made before goes with its queued release
  kytest::TempHome home;
  const auto tree = KyTreeController::create();
  KyWindowController window({}, tree);
  KyImagesController* grid = KyInstallGridPages(window);
  ASSERT_NE(grid, nullptr);
  window.becomeActive();
  grid->setApplyDelayMs(0);
  std::vector<std::function<void(std::optional<KyImagesController::Records>)>> pending;
  grid->setRecordMaker([&](const KyImagesController::FileItems&, auto, auto done) { pending.push_back(done); });
  const auto record = kysettest::record("a.jpg", kysettest::local(2024, 1, 1));
  auto show = [&](const std::string& folder) {
    KyImagesController::UserInfo info;
    info["path"] = folder;
    info["type"] = 101;
    info["node_title"] = std::string("f");
    info["image_models"] = KyImagesController::FileItems{record->fileNode()};
    grid->updateImages(info, false);
  };
  QWidget* loading = window.loadingView();
  ASSERT_NE(loading, nullptr);
  EXPECT_FALSE(loading->isVisible());
  struct Case {
    const char* what;
    bool delivers;
  };
  for (const Case& c : {Case{"the records arrive", true}, Case{"another page's load took over", false}}) {
    pending.clear();
    show(std::string("/load/") + c.what);
    ASSERT_EQ(pending.size(), 1u) << c.what;
    EXPECT_TRUE(loading->isVisible()) << c.what;
    const QRect area = window.pageArea()->rect();
    EXPECT_TRUE(area.contains(loading->geometry().center())) << c.what;
    if (c.delivers)
      pending[0](KyImagesController::Records{record});
    else
      pending[0](std::nullopt);
    for (int i = 0; i < 200 && loading->isVisible(); ++i) QTest::qWait(5);
    EXPECT_FALSE(loading->isVisible()) << c.what;
  }
  window.closeWindow();
}

}  // namespace
