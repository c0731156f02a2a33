// Removing trashed items from the grid: the plan adds up whatever was really trashed.
#include <gtest/gtest.h>

#include "Lumarch/UserInterface/MainGrid/KyGridDeletePlan.h"

namespace {

using platform::IndexPath;

TEST(KyGridDeletePlanTest, Table) {
  struct Case {
    const char* what;
    std::vector<int> oldCounts;
    std::set<IndexPath> trashed;
    std::vector<std::optional<int>> newCounts;
    std::set<int> reload, remove;
    std::set<IndexPath> items;
  };
  const Case cases[] = {
      {"plain section loses two", {5, 3}, {{0, 1}, {0, 3}}, {3, 3}, {}, {}, {{0, 1}, {0, 3}}},
      {"whole section gone", {5, 3}, {{1, 0}, {1, 1}, {1, 2}}, {5, std::nullopt}, {}, {1}, {}},
      {"collapsed month of 45 keeps 30 shown", {30}, {{0, 2}}, {30}, {0}, {}, {}},
      {"month falls to 30", {32}, {{0, 4}}, {30}, {0}, {}, {}},
      {"one file could not move", {5}, {{0, 1}}, {5}, {0}, {}, {}},
      {"nothing trashed", {5}, {}, {5}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    const KyGridDeletePlan plan = KyMakeGridDeletePlan(c.oldCounts, c.trashed, c.newCounts);
    EXPECT_EQ(plan.reloadSections, c.reload) << c.what;
    EXPECT_EQ(plan.removeSections, c.remove) << c.what;
    EXPECT_EQ(plan.deleteItems, c.items) << c.what;
  }
}

}  // namespace

// ---- the grid page over the data source and a real collection view

#include <chrono>

#include <QApplication>
#include <QTest>

#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageSet.h"
#include "Lumarch/Components/FileSystem/testsupport/KyImageSetTestSupport.h"
#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "Lumarch/UserInterface/MainGrid/KyImagesController.h"
#include "Lumarch/UserInterface/Shared/KyItemMenu.h"
#include "platform/ui/KyCollectionView.h"

#include <QMenu>

namespace {

using kysettest::local;
using Records = KyImagesController::Records;

bool spinUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 500 && !done(); ++i) QTest::qWait(5);
  return done();
}

// A month of `n` records (one a day, wrapping), in folder `folder`.
Records month(int n, int year, int monthNumber, const std::string& folder = "/photos") {
  Records out;
  for (int i = 0; i < n; ++i) {
    auto node = kysettest::imageNode("m" + std::to_string(monthNumber) + "_" + std::to_string(i) + ".jpg",
                                     local(year, monthNumber, 1 + i % 28, 10, i % 60));
    node->setFullPath(folder + "/" + node->fullPath().filename().string());
    node->setFileURL(node->fullPath());
    auto r = std::make_shared<KyImageItemModel>(node);
    r->setImageHeader(platform::Value(platform::Value::Dictionary{}));
    out.push_back(r);
  }
  return out;
}

KyImagesController::FileItems itemsOf(const Records& records) {
  KyImagesController::FileItems items;
  for (const auto& r : records) items.push_back(r->fileNode());
  return items;
}

class GridPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.resize(1000, 700);
    makePage(nullptr);
    host_.show();
  }

  void makePage(KyImagesControllerDelegate* delegate, int manageType = 1) {
    page_ = KyImagesController::create(&host_, delegate, manageType);
    page_->view()->setGeometry(host_.rect());
    page_->setApplyDelayMs(0);
    // Records come from a table the test fills, keyed by folder.
    page_->setRecordMaker([this](const KyImagesController::FileItems& items, auto, auto done) {
      Records out;
      for (const auto& [folder, records] : folders_)
        for (const auto& r : records)
          for (const auto& i : items)
            if (i == r->fileNode()) out.push_back(r);
      if (holdLoads_)
        held_.push_back([out, done] { done(out); });
      else
        done(out);
    });
    page_->setRemovePrompt([](QWidget*, const Records& r, std::function<void(Records)> ok) { ok(r); });
    page_->setTrasher([this](const Records& r, std::function<void(Records)> done) {
      Records moved;
      for (const auto& x : r)
        if (!refuse_.count(x->fileName())) moved.push_back(x);
      done(moved);
    });
  }

  void select(const std::string& folder, bool forceUpdate = false) {
    KyImagesController::UserInfo info;
    info["path"] = folder;
    info["type"] = 101;
    info["node_title"] = std::string("f");
    info["image_models"] = itemsOf(folders_[folder]);
    page_->updateImages(info, forceUpdate);
  }

  // The collection view and the data source agree on every count.
  void expectViewMatchesSource(const char* what) {
    auto* view = page_->collectionView();
    auto* source = page_->imageManager();
    ASSERT_EQ(view->numberOfSections(), source->imageSectionCount()) << what;
    for (int s = 0; s < view->numberOfSections(); ++s)
      EXPECT_EQ(view->numberOfItemsInSection(s), source->imagesCountInSection(s)) << what << " section " << s;
  }

  QWidget host_;
  std::shared_ptr<KyImagesController> page_;
  std::map<std::string, Records> folders_;
  std::set<std::string> refuse_;
  bool holdLoads_ = false;
  std::vector<std::function<void()>> held_;
};

TEST_F(GridPageTest, MonthsOf30_31And45) {
  kytest::TempHome home;
  Records all;
  for (auto [n, m] : {std::pair{30, 1}, std::pair{31, 2}, std::pair{45, 3}}) {
    auto r = month(n, 2024, m);
    all.insert(all.end(), r.begin(), r.end());
  }
  folders_["/photos"] = all;
  select("/photos");
  ASSERT_TRUE(spinUntil([&] { return page_->imageManager()->imageSectionCount() == 3; }));
  auto* source = page_->imageManager();
  // Newest month first: 45 (March), 31 (February), 30 (January).
  EXPECT_EQ(source->imagesCountInSection(0), 30);  // 29 covers and the tile
  EXPECT_EQ(source->imagesCountInSection(1), 30);
  EXPECT_EQ(source->imagesCountInSection(2), 30);  // all, no tile
  EXPECT_EQ(source->getDotMoreString({0, 29}), "45 项");
  EXPECT_FALSE(source->canItemViewSelectedInIndexPath({0, 29}));
  EXPECT_FALSE(source->itemFilePathForIndexPath({0, 29}).has_value());
  EXPECT_TRUE(source->canItemViewSelectedInIndexPath({2, 29}));
  page_->showSectionInfo({0, 29});  // the tile after the covers expands
  EXPECT_EQ(source->imagesCountInSection(0), 46);
  EXPECT_EQ(source->getDotMoreString({0, 45}), "收起");
  page_->showSectionInfo({0, 45});  // the tile after all folds
  EXPECT_EQ(source->imagesCountInSection(0), 30);
  expectViewMatchesSource("after folding");
}

TEST_F(GridPageTest, DeletesAddUpInCollapsedAndExpandedMonths) {
  kytest::TempHome home;
  struct Case {
    const char* what;
    int monthSize;
    bool expand;
    std::set<int> items;
    std::set<std::string> refused;
    int sectionsAfter;
  };
  const Case cases[] = {
      {"collapsed 45, one cover", 45, false, {3}, {}, 2},
      {"expanded 45, two", 45, true, {0, 40}, {}, 2},
      {"collapsed 31 falls to 30", 31, false, {0}, {}, 2},
      {"month of 30, all of it", 30, false, {}, {}, 1},
      {"one file does not move", 30, false, {1, 2}, {"m3_1.jpg"}, 2},
  };
  for (const Case& c : cases) {
    Records all = month(c.monthSize, 2024, 3);
    const Records other = month(5, 2024, 1);
    all.insert(all.end(), other.begin(), other.end());
    const std::string folder = std::string("/case/") + c.what;
    for (auto& r : all) r->setFilePath(folder + "/" + r->fileName());
    folders_[folder] = all;
    refuse_ = c.refused;
    select(folder);
    ASSERT_TRUE(spinUntil([&] { return page_->imageManager()->imageSectionCount() == 2; })) << c.what;
    if (c.expand) page_->showSectionInfo({0, 29});
    std::set<platform::IndexPath> selection;
    if (c.items.empty())
      for (int i = 0; i < page_->imageManager()->imagesCountInSection(0); ++i) selection.insert({0, i});
    else
      for (int i : c.items) selection.insert({0, i});
    page_->collectionView()->setSelectionIndexPaths(selection);
    page_->deleteSelectedImages();
    ASSERT_TRUE(spinUntil([&] { return page_->inDeleteCount() == 0; })) << c.what;
    EXPECT_TRUE(page_->lastDeleteApplied()) << c.what;
    EXPECT_EQ(page_->imageManager()->imageSectionCount(), c.sectionsAfter) << c.what;
    expectViewMatchesSource(c.what);
    if (c.expand) {
      EXPECT_TRUE(page_->imageManager()->imageSetForSection(0)->showAll()) << c.what;
    }
    // Refused files stay in the grid.
    for (const auto& name : c.refused) {
      bool found = false;
      for (const auto& r : page_->imageManager()->getAllModels()) found |= r->fileName() == name;
      EXPECT_TRUE(found) << c.what;
    }
  }
}

TEST_F(GridPageTest, ALoadIsAppliedOnlyWhileCurrent) {
  kytest::TempHome home;
  folders_["/a"] = month(3, 2024, 1, "/a");
  folders_["/b"] = month(4, 2024, 2, "/b");
  holdLoads_ = true;
  select("/a");
  select("/b");  // inside the apply delay of /a
  ASSERT_EQ(held_.size(), 2u);
  held_[1]();
  held_[0]();  // the older load finishes last
  ASSERT_TRUE(spinUntil([&] { return page_->imageManager()->imageSectionCount() == 1; }));
  QTest::qWait(20);
  EXPECT_EQ(page_->imageManager()->getAllModels().size(), 4u);
  EXPECT_EQ(page_->imageManager()->getLoadedCurrentPath(), "/b");
  // Back to /a: from the cache when it matches; /a was never applied, so it loads.
  held_.clear();
  select("/a");
  ASSERT_EQ(held_.size(), 1u);
  held_[0]();
  ASSERT_TRUE(spinUntil([&] { return page_->imageManager()->getAllModels().size() == 3; }));
  held_.clear();
  select("/b");  // cached: no load
  EXPECT_TRUE(held_.empty());
  EXPECT_EQ(page_->imageManager()->getAllModels().size(), 4u);
}

TEST_F(GridPageTest, RenameRewritesOnlyTheShownFolder) {
  kytest::TempHome home;
  folders_["/a"] = month(2, 2024, 1, "/a");
  select("/a");
  ASSERT_TRUE(spinUntil([&] { return page_->imageManager()->imageSectionCount() == 1; }));
  page_->onRenameFolder("/elsewhere", "/moved");
  EXPECT_EQ(page_->imageManager()->getAllModels()[0]->filePath().parent_path(), "/a");
  page_->onRenameFolder("/a", "/a2");
  EXPECT_EQ(page_->imageManager()->getAllModels()[0]->filePath().parent_path(), "/a2");
  EXPECT_EQ(page_->currentDirPath(), "/a2");
}

TEST_F(GridPageTest, GoodImagesOfAFoldedMonthAreAllSelected) {
  kytest::TempHome home;
  Records all = month(45, 2024, 3);
  for (int i : {2, 35, 44}) all[i]->setGrade(1000);
  folders_["/g"] = all;
  select("/g");
  ASSERT_TRUE(spinUntil([&] { return page_->imageManager()->imageSectionCount() == 1; }));
  page_->selectGoodImagesWithCopyToPasted(false);
  EXPECT_TRUE(page_->imageManager()->imageSetForSection(0)->showAll());
  const auto selected = page_->selectedRecords();
  ASSERT_EQ(selected.size(), 3u);
  for (const auto& r : selected) EXPECT_EQ(r->grade(), 1000);
}

QAction* menuEntry(QMenu* menu, int tag) {
  for (QAction* a : menu->actions())
    if (a->data().isValid() && a->data().toInt() == tag) return a;
  return nullptr;
}

TEST_F(GridPageTest, TheSelectedImagesPlayAsASlideShowFromTheCellMenu) {
  kytest::TempHome home;
  Records all = month(6, 2024, 5, "/show");
  folders_["/show"] = all;
  select("/show");
  ASSERT_TRUE(spinUntil([&] { return page_->imageManager()->imageSectionCount() == 1; }));
  page_->imageManager()->getImageModelAtIndexPath({0, 2})->setNodeType(KyImageItemModel::kNodeTypeVideo);
  page_->collectionView()->setSelectionIndexPaths({{0, 1}, {0, 2}, {0, 4}});

  // Without a slide show installed the menu has no entry for it.
  KyImagesController::setSlideShow(nullptr);
  QMenu* menu = page_->menuForItem({0, 1});
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(menuEntry(menu, KyItemMenuTag::kSlideShow), nullptr);
  EXPECT_FALSE(menuEntry(menu, KyItemMenuTag::kSlideShow)->isVisible());

  std::vector<Records> played;
  KyImagesController::setSlideShow([&](const Records& images) { played.push_back(images); });
  KyReportManager::reportManager().clearPendingEventsForTesting();
  menu = page_->menuForItem({0, 1});
  QAction* entry = menuEntry(menu, KyItemMenuTag::kSlideShow);
  ASSERT_TRUE(entry && entry->isVisible());
  entry->trigger();
  ASSERT_EQ(played.size(), 1u);
  Records expected;
  for (const auto& p : page_->collectionView()->selectionIndexPaths()) {
    auto r = page_->imageManager()->getImageModelAtIndexPath(p);
    if (r->nodeType() == KyImageItemModel::kNodeTypeImage) expected.push_back(r);
  }
  EXPECT_EQ(expected.size(), 2u);  // the video is left out
  EXPECT_EQ(played[0], expected);
  const auto events = KyReportManager::reportManager().pendingEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, 803);

  // A selection of videos only plays nothing.
  page_->collectionView()->setSelectionIndexPaths({{0, 2}});
  page_->onSlideShowSelectedImages();
  EXPECT_EQ(played.size(), 1u);
  KyImagesController::setSlideShow(nullptr);
}

}  // namespace

// ---- the day page over the grid

#include "Lumarch/UserInterface/CalendarPopUp/JNPopViewController.h"
#include "Lumarch/UserInterface/DayPage/KyImageDayInfoController.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

TEST_F(GridPageTest, TheDayPagesMenuPlaysItsSelectionAsASlideShow) {
  kytest::TempHome home;
  folders_["/dayshow"] = month(60, 2024, 3, "/dayshow");
  select("/dayshow");
  ASSERT_TRUE(spinUntil([&] { return page_->imageManager()->imageSectionCount() == 1; }));
  page_->showdayInfo({0, 0});
  auto* dayPage = page_->dayInfoController();
  ASSERT_NE(dayPage, nullptr);
  ASSERT_GE(dayPage->dataModels().size(), 2u);
  auto* grid = dayPage->view()->findChild<KyImageCollectionView*>();
  ASSERT_NE(grid, nullptr);
  grid->setSelectionIndexPaths({{0, 0}, {0, 1}});

  std::vector<Records> played;
  KyImageDayInfoController::setSlideShow([&](const Records& images) { played.push_back(images); });
  QMenu* menu = grid->delegate()->menuForItem(*grid, {0, 0});
  ASSERT_NE(menu, nullptr);
  QAction* entry = menuEntry(menu, KyItemMenuTag::kSlideShow);
  ASSERT_TRUE(entry && entry->isVisible());
  entry->trigger();
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0], dayPage->selectedRecords());

  KyImageDayInfoController::setSlideShow(nullptr);
  menu = grid->delegate()->menuForItem(*grid, {0, 0});
  EXPECT_FALSE(menuEntry(menu, KyItemMenuTag::kSlideShow)->isVisible());
}

// The day page's image menu prints the clicked file alone, whatever else is selected.
TEST_F(GridPageTest, TheDayPagesMenuPrintsTheClickedImage) {
  kytest::TempHome home;
  folders_["/dayprint"] = month(3, 2024, 3, "/dayprint");
  select("/dayprint");
  ASSERT_TRUE(spinUntil([&] { return page_->imageManager()->imageSectionCount() == 1; }));
  std::vector<std::filesystem::path> printed;
  page_->setPrintFile([&](const std::filesystem::path& f) { printed.push_back(f); });
  page_->showdayInfo({0, 0});
  auto* dayPage = page_->dayInfoController();
  ASSERT_NE(dayPage, nullptr);
  ASSERT_GE(dayPage->dataModels().size(), 1u);
  auto* grid = dayPage->view()->findChild<KyImageCollectionView*>();
  ASSERT_NE(grid, nullptr);
  grid->setSelectionIndexPaths({{0, 0}});
  QMenu* menu = grid->delegate()->menuForItem(*grid, {0, 0});
  ASSERT_NE(menu, nullptr);
  QAction* print = menuEntry(menu, KyItemMenuTag::kPrint);
  ASSERT_NE(print, nullptr);
  EXPECT_TRUE(print->isVisible() && print->isEnabled());
  print->trigger();
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0], dayPage->dataModels()[0]->filePath());
}

TEST_F(GridPageTest, ADayOpensOverTheGridTrashesAndGoesBack) {
  kytest::TempHome home;
  std::vector<bool> shown;
  platform::NotificationCenter::defaultCenter().addTargetObserver(
      &shown, "Ky_OnDailyVCShowNotification", nullptr, [&](const platform::Notification& n) {
        if (auto v = n.value<bool>("dailyVCShow")) shown.push_back(*v);
      });
  folders_["/days"] = month(60, 2024, 3, "/days");
  select("/days");
  ASSERT_TRUE(spinUntil([&] { return page_->imageManager()->imageSectionCount() == 1; }));
  const auto day = page_->imageManager()->getDailyImage({0, 0});
  ASSERT_GE(day.size(), 2u);

  // The cell's date label opens its day.
  QTest::qWait(10);
  auto* cell = dynamic_cast<KyImageItemViewController*>(page_->collectionView()->itemAtIndexPath({0, 0}));
  ASSERT_NE(cell, nullptr);
  cell->openDayImages();
  auto* dayPage = page_->dayInfoController();
  ASSERT_NE(dayPage, nullptr);
  EXPECT_EQ(dayPage->dataModels(), day);
  EXPECT_TRUE(page_->collectionView()->isHidden());
  EXPECT_EQ(shown, (std::vector<bool>{true}));
  // The page is now the records' delegate: the grid's delete button reaches the page's selection.
  dayPage->collectionView()->setSelectionIndexPaths({{0, 0}});
  page_->deleteSelectedImages();
  ASSERT_TRUE(spinUntil([&] { return !dayPage->isDeleting(); }));
  EXPECT_EQ(dayPage->dataModels().size(), day.size() - 1);
  EXPECT_EQ(page_->imageManager()->getAllModels().size(), 59u);

  // The back button: the grid shows again and the toolbar hears it.
  dayPage->onGoBack();
  EXPECT_EQ(page_->dayInfoController(), nullptr);
  EXPECT_FALSE(page_->collectionView()->isHidden());
  EXPECT_EQ(shown, (std::vector<bool>{true, false}));

  // Trashing the whole day goes back on its own.
  page_->showdayInfo({0, 0});
  dayPage = page_->dayInfoController();
  ASSERT_NE(dayPage, nullptr);
  const auto rest = dayPage->dataModels().size();
  dayPage->collectionView()->selectAll();
  dayPage->onDeleteSelectedImageToTrash();
  ASSERT_TRUE(spinUntil([&] { return page_->dayInfoController() == nullptr; }));
  EXPECT_EQ(page_->imageManager()->getAllModels().size(), 59u - rest);
  EXPECT_EQ(shown, (std::vector<bool>{true, false, true, false}));
  platform::NotificationCenter::defaultCenter().removeObserver(&shown);
}

}  // namespace

namespace {

// The folder posted again after a trash from the open day page (its files changed on disk) keeps the page; a
// file the page shows gone from the folder some other way closes it.
TEST_F(GridPageTest, TheSameFolderPostedAgainKeepsTheOpenDayWhileItsFilesAreListed) {
  // The window: asked to show the folder grid only when another page showed.
  struct Window : KyImagesControllerDelegate {
    void showFolderView() override { ++folderViews; }
    bool isGridCovered() override { return covered; }
    int folderViews = 0;
    bool covered = false;
  } window;
  makePage(&window);
  page_->view()->show();
  folders_["/days"] = month(84, 2024, 3, "/days");
  select("/days");
  EXPECT_EQ(window.folderViews, 1);
  ASSERT_TRUE(spinUntil([&] { return page_->imageManager()->imageSectionCount() == 1; }));
  page_->showdayInfo({0, 0});
  auto* dayPage = page_->dayInfoController();
  ASSERT_NE(dayPage, nullptr);
  const auto day = dayPage->dataModels();
  ASSERT_GE(day.size(), 3u);
  auto dropFromFolder = [&](const KyImagesController::Record& r) {
    auto& files = folders_["/days"];
    files.erase(std::remove(files.begin(), files.end(), r), files.end());
  };

  // The grid under the page keeps out of the toolbar's title while the page shows: the folder posted again
  // unchanged leaves the page's title there.
  std::vector<std::shared_ptr<KyToolbarTitle>> titles;
  platform::NotificationCenter::defaultCenter().addTargetObserver(
      &titles, Ky_ToolbarTitleUpdateNotification, nullptr,
      [&](const platform::Notification& n) { titles.push_back(n.objectAs<KyToolbarTitle>()); });
  dayPage->postToolbarTitle();
  select("/days");
  QTest::qWait(20);
  ASSERT_FALSE(titles.empty());
  for (const auto& t : titles) EXPECT_TRUE(t && t->hasBackButton) << (t ? t->firstTitle : "none");

  const auto trashed = day.front();
  dayPage->collectionView()->setSelectionIndexPaths({{0, 0}});
  dayPage->onDeleteSelectedImageToTrash();
  ASSERT_TRUE(spinUntil([&] { return !dayPage->isDeleting(); }));
  dropFromFolder(trashed);
  select("/days");
  QTest::qWait(20);
  EXPECT_EQ(page_->dayInfoController(), dayPage);
  EXPECT_EQ(dayPage->dataModels().size(), day.size() - 1);
  expectViewMatchesSource("after the trash");

  // A new file in the folder (another program wrote it) leaves the page open.
  auto added = month(1, 2024, 4, "/days");
  folders_["/days"].push_back(added.front());
  select("/days");
  QTest::qWait(20);
  EXPECT_EQ(page_->dayInfoController(), dayPage);
  for (const auto& t : titles) EXPECT_TRUE(t && t->hasBackButton) << (t ? t->firstTitle : "none");
  platform::NotificationCenter::defaultCenter().removeObserver(&titles);
  EXPECT_EQ(window.folderViews, 1);

  dropFromFolder(dayPage->dataModels().front());
  select("/days");
  EXPECT_TRUE(spinUntil([&] { return page_->dayInfoController() == nullptr; }));
  expectViewMatchesSource("after the file went");

  // Under the find page the grid keeps its title out of the toolbar; uncovered, it posts it again.
  std::vector<std::shared_ptr<KyToolbarTitle>> gridTitles;
  platform::NotificationCenter::defaultCenter().addTargetObserver(
      &gridTitles, Ky_ToolbarTitleUpdateNotification, nullptr,
      [&](const platform::Notification& n) { gridTitles.push_back(n.objectAs<KyToolbarTitle>()); });
  window.covered = true;
  select("/days");
  QTest::qWait(20);
  for (const auto& t : gridTitles) EXPECT_FALSE(t && t->hasSortButton) << (t ? t->firstTitle : "none");
  window.covered = false;
  select("/days");
  QTest::qWait(20);
  EXPECT_TRUE(!gridTitles.empty() && gridTitles.back() && gridTitles.back()->hasSortButton);
  platform::NotificationCenter::defaultCenter().removeObserver(&gridTitles);
  page_.reset();  // before the window
}

// The window can go before the grid (the grid is kept until the program's end): the open day page's widgets go
// with the window, and the grid and the page going afterwards touch none of them.
TEST_F(GridPageTest, AnOpenDayOutlivedByTheGridAfterTheWindowWent) {
  folders_["/days"] = month(10, 2024, 3, "/days");
  select("/days");
  ASSERT_TRUE(spinUntil([&] { return page_->imageManager()->imageSectionCount() == 1; }));
  page_->showdayInfo({0, 0});
  ASSERT_NE(page_->dayInfoController(), nullptr);
  for (QWidget* child : host_.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
  page_.reset();
}

TEST_F(GridPageTest, TheCalendarsClickedDayOpensThatDay) {
  kytest::TempHome home;
  folders_["/cal"] = month(40, 2024, 3, "/cal");
  select("/cal");
  ASSERT_TRUE(spinUntil([&] { return page_->imageManager()->imageSectionCount() == 1; }));
  struct Row {
    const char* date;
    bool opens;
    std::size_t count;
  };
  // Days 1-12 hold two records each (40 records over 28 days), later days one.
  const Row rows[] = {{"2024年3月2日", true, 2}, {"2024年3月20日", true, 1}, {"2024年4月2日", false, 0},
                      {"not a date", false, 0}};
  for (const auto& row : rows) {
    EXPECT_EQ(page_->openDayOfDateString(row.date), row.opens) << row.date;
    if (row.opens) {
      ASSERT_NE(page_->dayInfoController(), nullptr);
      EXPECT_EQ(page_->dayInfoController()->dataModels().size(), row.count) << row.date;
      page_->dayInfoController()->onGoBack();
    }
  }
  // Through the pop-up: the clicked day reaches the grid.
  auto* popUp = page_->showCalendarPopUp(nullptr);
  ASSERT_NE(popUp, nullptr);
  popUp->reloadDataWithDate(2024, 3);
  int cell = -1;
  const auto& days = popUp->contentDataSouce();
  for (std::size_t i = 0; i < days.size(); ++i) {
    const auto* d = days[i].asDictionary();
    if (d && d->at("month") == platform::Value(3) && d->at("day") == platform::Value(5)) cell = int(i);
  }
  ASSERT_GE(cell, 0);
  popUp->didSelectItems(*popUp->collectionView(), {{0, cell}});
  ASSERT_NE(page_->dayInfoController(), nullptr);
  EXPECT_EQ(page_->dayInfoController()->dataModels().size(), 2u);
  QTest::qWait(20);  // the closed pop-up goes
}

}  // namespace

// ---- the date label pressed with the mouse, through the window as the windowing system delivers it

#include "Lumarch/Common/KySetting.h"

namespace {

TEST_F(GridPageTest, TheDateLabelPressedWithTheMouseOpensTheDayEveryTime) {
  kytest::TempHome home;
  KySetting::sharedInstance().setImageSetOrderType(5);  // the day view: cells show their day on hover
  folders_["/mouse"] = month(30, 2024, 5, "/mouse");
  select("/mouse");
  ASSERT_TRUE(spinUntil([&] { return page_->imageManager()->imageSectionCount() == 1; }));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host_));
  QWindow* window = host_.windowHandle();
  ASSERT_NE(window, nullptr);
  const auto inWindow = [&](QWidget* w, QPoint p) { return w->mapTo(&host_, p); };

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto* cell = dynamic_cast<KyImageItemViewController*>(page_->collectionView()->itemAtIndexPath({0, 1}));
    ASSERT_NE(cell, nullptr);
    // Into the cell: the date label appears on its bottom edge.
    QTest::mouseMove(window, inWindow(cell, cell->rect().center()));
    ASSERT_TRUE(spinUntil([&] { return cell->bottomHoverButton() && cell->bottomHoverButton()->isVisible(); }));
    KyDayImagesLabel* label = cell->bottomHoverButton();
    const QPoint onLabel = inWindow(label, label->rect().center());
    // Onto the label: still inside the cell, so the label stays under the mouse.
    QTest::mouseMove(window, onLabel);
    QTest::qWait(1);
    ASSERT_EQ(cell->bottomHoverButton(), label);
    ASSERT_TRUE(label->isVisible());
    QTest::mousePress(window, Qt::LeftButton, {}, onLabel);
    QTest::mouseRelease(window, Qt::LeftButton, {}, onLabel);

    auto* dayPage = page_->dayInfoController();
    ASSERT_NE(dayPage, nullptr);
    EXPECT_EQ(dayPage->dataModels(), page_->imageManager()->getDailyImage({0, 1}));
    EXPECT_TRUE(page_->collectionView()->isHidden());
    EXPECT_TRUE(page_->collectionView()->selectionIndexPaths().empty());  // opened, not selected

    // Back to the grid; the label dropped on the way is deleted once the press is over.
    QTest::mouseMove(window, QPoint(2, 2));
    dayPage->onGoBack();
    EXPECT_EQ(page_->dayInfoController(), nullptr);
    EXPECT_FALSE(page_->collectionView()->isHidden());
    QTest::qWait(1);
  }
}

}  // namespace

// ---- the day page's place line, grading a selection, and the fades of opening and folding a month

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVariantAnimation>

#include "Lumarch/Components/FileSystem/Neighbours/KyRecordPlacemark.h"
#include "Lumarch/UserInterface/Shared/KyDotMoreItemViewController.h"
#include "Lumarch/UserInterface/Shared/KyGradeTagButtons.h"
#include "platform/data/UserDefaults.h"

namespace {

std::shared_ptr<platform::Coding> place(const char* name, std::optional<std::string> city) {
  return std::make_shared<KyRecordPlacemark>(std::string(name), std::move(city));
}

TEST(KyImagesControllerPlaceLineTest, CitiesOfTheFirstFivePlaces) {
  struct Case {
    const char* what;
    std::vector<std::shared_ptr<platform::Coding>> places;  // one record each; null: a record without a place
    std::string line;
  };
  const auto beijing = place("Tiananmen", "北京");
  const Case cases[] = {
      {"one city twice, then another", {beijing, place("Wangfujing", "北京"), place("Bund", "上海")}, "北京 · 上海"},
      {"the same place on three records", {beijing, beijing, place("Tiananmen", "北京")}, "北京"},
      {"records without places", {nullptr, place("Bund", "上海"), nullptr}, "上海"},
      {"a place without a city adds no separator",
       {place("Sea", std::nullopt), place("Bund", "上海"), place("Ocean", std::nullopt)}, "上海"},
      {"only the first five places count",
       {place("a", "A"), place("b", "B"), place("c", "C"), place("d", "D"), place("e", "E"), place("f", "F")},
       "A · B · C · D · E"},
      {"five places in one city hide a sixth",
       {place("a", "A"), place("b", "A"), place("c", "A"), place("d", "A"), place("e", "A"), place("f", "F")}, "A"},
      {"no place at all", {nullptr, nullptr}, ""},
  };
  for (const Case& c : cases) {
    Records records = month(int(c.places.size()), 2024, 3);
    for (std::size_t i = 0; i < records.size(); ++i) records[i]->setPlaceMark(c.places[i]);
    EXPECT_EQ(KyImagesController::getLocationString(records), c.line) << c.what;
  }
}

// The day page's header names the places of that day's records, not those the month gathered; opened from a cell
// and from the calendar alike.
TEST_F(GridPageTest, TheDayPageNamesThePlacesOfItsDay) {
  kytest::TempHome home;
  Records all = month(40, 2024, 3, "/places");
  folders_["/places"] = all;
  select("/places");
  ASSERT_TRUE(spinUntil([&] { return page_->imageManager()->imageSectionCount() == 1; }));
  QTest::qWait(10);
  auto* cell = dynamic_cast<KyImageItemViewController*>(page_->collectionView()->itemAtIndexPath({0, 0}));
  ASSERT_NE(cell, nullptr);
  const Records day = page_->imageManager()->getDailyImage({0, 0});
  ASSERT_FALSE(day.empty());
  for (const auto& r : all) r->setPlaceMark(place("Tiananmen", "北京"));  // the rest of the month
  for (const auto& r : day) r->setPlaceMark(nullptr);
  day.back()->setPlaceMark(place("West Lake", "杭州"));
  cell->openDayImages();
  ASSERT_NE(page_->dayInfoController(), nullptr);
  EXPECT_EQ(page_->dayInfoController()->locations(), "杭州");
  page_->dayInfoController()->onGoBack();

  // Days 1 to 12 hold two records each: day 2 is records 1 and 29.
  for (const auto& r : all) r->setPlaceMark(nullptr);
  all[1]->setPlaceMark(place("Tiananmen", "北京"));
  all[29]->setPlaceMark(place("Bund", "上海"));
  all[2]->setPlaceMark(place("Futian", "深圳"));
  ASSERT_TRUE(page_->openDayOfDateString("2024年3月2日"));
  ASSERT_NE(page_->dayInfoController(), nullptr);
  const std::string line = page_->dayInfoController()->locations();
  EXPECT_TRUE(line == "北京 · 上海" || line == "上海 · 北京") << line;
  page_->dayInfoController()->onGoBack();
}

bool showsGood(KyImageItemViewController* cell) {
  auto& tags = cell->tagButtons();
  return tags.hasButtons() && tags.good()->isVisibleTo(cell);
}

// Grading through one cell's menu grades the whole selection: every visible cell whose record changed shows it,
// the pressed one too when it lies outside the selection; a grade set in the viewer shows as well.
TEST_F(GridPageTest, GradingASelectionShowsOnEveryChangedCell) {
  kytest::TempHome home;
  platform::UserDefaults::standardUserDefaults().setInteger(1, "KyRowItemCountKind");  // buttons allowed
  Records all = month(30, 2024, 3, "/grade");
  folders_["/grade"] = all;
  select("/grade");
  ASSERT_TRUE(spinUntil([&] { return page_->imageManager()->imageSectionCount() == 1; }));
  for (const auto& r : all) r->setDelegate(page_);
  QTest::qWait(10);
  std::set<platform::IndexPath> selection;
  for (int i = 0; i < 12; ++i) selection.insert({0, i});
  page_->collectionView()->setSelectionIndexPaths(selection);
  const platform::IndexPath pressed{0, 20};
  QMenu* menu = page_->menuForItem(pressed);
  ASSERT_NE(menu, nullptr);
  menu->popup(page_->view()->mapToGlobal(QPoint(50, 50)));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  const auto buttons = menu->findChildren<QPushButton*>();
  ASSERT_EQ(buttons.size(), 3);
  QTest::mouseClick(buttons[0], Qt::LeftButton);  // good
  menu->hide();
  auto cellAt = [&](int item) {
    return dynamic_cast<KyImageItemViewController*>(page_->collectionView()->itemAtIndexPath({0, item}));
  };
  for (int item = 0; item < 22; ++item) {
    auto* cell = cellAt(item);
    ASSERT_NE(cell, nullptr) << item;
    const bool changed = item < 12 || item == pressed.item;
    EXPECT_EQ(cell->imageModel()->grade(), changed ? 1000 : 0) << item;
    EXPECT_EQ(showsGood(cell), changed) << item;
  }
  // The viewer graded a record and says so.
  auto* other = cellAt(25);
  ASSERT_NE(other, nullptr);
  other->imageModel()->setGrade(1000);
  EXPECT_FALSE(showsGood(other));
  platform::NotificationCenter::defaultCenter().post("Ky_ImageGradeChangedNotification");
  EXPECT_TRUE(showsGood(other));
}

// The "more" tile, clicked: the section opens under a fade of 1 s and folds under one of 0.4 s; the faded picture
// goes when its fade ends and takes no clicks meanwhile.
TEST_F(GridPageTest, OpeningAndFoldingAMonthFade) {
  kytest::TempHome home;
  folders_["/fade"] = month(45, 2024, 3, "/fade");
  select("/fade");
  ASSERT_TRUE(spinUntil([&] { return page_->imageManager()->imageSectionCount() == 1; }));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host_));
  struct Case {
    int tile;
    int shownAfter;
    int fadeMs;
  };
  for (const Case c : {Case{29, 46, 1000}, Case{45, 30, 400}}) {
    SCOPED_TRACE(c.tile);
    page_->collectionView()->scrollToItem({0, c.tile}, platform::CollectionScrollPosition::NearestEdge);
    QTest::qWait(10);
    auto* tile = dynamic_cast<KyDotMoreItemViewController*>(page_->collectionView()->itemAtIndexPath({0, c.tile}));
    ASSERT_NE(tile, nullptr);
    QTest::mouseClick(tile->dotMoreButton(), Qt::LeftButton);
    EXPECT_EQ(page_->imageManager()->imagesCountInSection(0), c.shownAfter);
    auto* fade = page_->view()->findChild<QLabel*>("KySectionFade");
    ASSERT_NE(fade, nullptr);
    EXPECT_TRUE(fade->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(fade->geometry(), page_->collectionView()->geometry());
    const auto animations = fade->findChildren<QVariantAnimation*>();
    ASSERT_EQ(animations.size(), 1);
    EXPECT_EQ(animations.front()->duration(), c.fadeMs);
    EXPECT_EQ(animations.front()->endValue().toFloat(), 0.0f);
    EXPECT_TRUE(spinUntil([&] { return page_->view()->findChild<QLabel*>("KySectionFade") == nullptr; }));
    expectViewMatchesSource("after the fade");
  }
}

}  // namespace

#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyFileSystemClasses.h"
#include "Lumarch/UserInterface/AsyncImageView/KyAsyncImageView.h"
#include "platform/imageio/testsupport/Fixtures.h"

namespace {

// A small JPEG whose EXIF says it was shot on 19 September 2014.
bool writeShotInSeptember2014(const std::filesystem::path& path) {
  if (!platform::imageio::testing::writeJpeg(path, {32, 24, 3, 0})) return false;
  platform::imageio::testing::ExifSpec exif;
  exif.dateTimeOriginal = "2014:09:19 10:20:30";
  return platform::imageio::testing::writeExif(path, exif);
}

TEST_F(GridPageTest, ShotTimeOrderRegroupsAPhotoUnderItsShotMonthOnceItsExifIsRead) {
  kytest::TempHome home;
  KyFileSystemRegisterClasses();
  KyDatabaseManager::sharedDB().reopenForTesting();
  KySetting::sharedInstance().setImageSetOrderType(8);
  // A photo shot in September 2014 and copied today: until its EXIF is read only the copy's date is known.
  const auto folder = std::filesystem::path(home.home()) / "copied";
  std::filesystem::create_directories(folder);
  const auto path = folder / "IMG_0919.jpg";
  ASSERT_TRUE(writeShotInSeptember2014(path));
  folders_[folder.string()] = {std::make_shared<KyImageItemModel>(std::make_shared<KyFSImageItem>(path))};

  select(folder.string());
  const auto firstTitle = [&] {
    const auto set = page_->imageManager()->imageSetForSection(0);
    return set ? set->dateString().value_or("") : std::string();
  };
  // The read runs on a background queue of its own: a generous bound, the loop ends as soon as it is done.
  for (int i = 0; i < 4000 && firstTitle() != "2014年09月"; ++i) QTest::qWait(5);
  ASSERT_EQ(firstTitle(), "2014年09月");
  expectViewMatchesSource("after the shot dates arrived");
  KySetting::sharedInstance().setImageSetOrderType(5);
  KyDatabaseManager::sharedDB().closeForTesting();
}

// A large folder's date look-up starts only once the grid has painted its first screen: it still starts, and the
// photo still moves under its shot month.
TEST_F(GridPageTest, ALargeFolderReadsItsShotDatesOnceItsFirstScreenIsPainted) {
  kytest::TempHome home;
  KyFileSystemRegisterClasses();
  KyDatabaseManager::sharedDB().reopenForTesting();
  KySetting::sharedInstance().setImageSetOrderType(8);
  const auto folder = std::filesystem::path(home.home()) / "large";
  std::filesystem::create_directories(folder);
  const auto path = folder / "IMG_0919.jpg";
  ASSERT_TRUE(writeShotInSeptember2014(path));
  Records records = month(int(KyImageManager::kBackgroundAfterPaintRecords) - 1, 2013, 3, folder.string());
  records.insert(records.begin(), std::make_shared<KyImageItemModel>(std::make_shared<KyFSImageItem>(path)));
  folders_[folder.string()] = records;

  select(folder.string());
  ASSERT_TRUE(spinUntil([&] { return page_->imageManager()->getAllModels().size() == records.size(); }));
  auto hasShotMonth = [&] {
    for (int s = 0; s < page_->imageManager()->imageSectionCount(); ++s)
      if (const auto set = page_->imageManager()->imageSetForSection(s); set && set->dateString() == "2014年09月")
        return true;
    return false;
  };
  for (int i = 0; i < 4000 && !hasShotMonth(); ++i) QTest::qWait(5);
  EXPECT_TRUE(hasShotMonth());
  expectViewMatchesSource("after the shot dates arrived");
  KySetting::sharedInstance().setImageSetOrderType(5);
  KyDatabaseManager::sharedDB().closeForTesting();
}

// A file still being written when the folder was listed: its cell failed to decode it. The folder posted again once
// the write ended (the same file, another size and time) makes that cell ask for its thumbnail again, with the new
// size; the other cell is not asked again. Records kept for a later visit follow the file as well.
TEST_F(GridPageTest, AFileThatChangedOnDiskGetsItsThumbnailAndSizeAgain) {
  kytest::TempHome home;
  KyFileSystemRegisterClasses();
  KyDatabaseManager::sharedDB().reopenForTesting();
  namespace fx = platform::imageio::testing;
  const auto folder = std::filesystem::path(home.home()) / "Pictures";
  const auto whole = std::filesystem::path(home.home()) / "whole.png";
  ASSERT_TRUE(fx::writePng(whole, 64, 48, false));
  const std::string bytes = fx::readAll(whole);
  const auto written = folder / "shot.png", sibling = folder / "old.png";
  fx::writeAll(written, bytes.substr(0, 30));  // the write has only begun
  fx::writeAll(sibling, bytes);
  auto node = std::make_shared<KyFSImageItem>(written);
  const auto siblingNode = std::make_shared<KyFSImageItem>(sibling);
  const std::uint64_t inode = node->iNodeNumber();
  folders_[folder.string()] = {std::make_shared<KyImageItemModel>(node),
                               std::make_shared<KyImageItemModel>(siblingNode)};
  auto post = [&](KyImagesController::FileItems items) {
    KyImagesController::UserInfo info;
    info["path"] = folder.string();
    info["type"] = 101;
    info["node_title"] = std::string("Pictures");
    info["image_models"] = std::move(items);
    page_->updateImages(info, false);
  };
  auto cellOf = [&](const std::string& name) -> KyImageItemViewController* {
    for (auto* item : page_->collectionView()->visibleItems())
      if (auto* cell = dynamic_cast<KyImageItemViewController*>(item); cell && cell->imageModel() &&
                                                                        cell->imageModel()->fileName() == name)
        return cell;
    return nullptr;
  };
  auto shown = [&](const std::string& name) {
    auto* cell = cellOf(name);
    return cell && !cell->imageViewC()->isLoading() && !cell->imageViewC()->contents().isNull();
  };
  post({node, siblingNode});
  ASSERT_TRUE(spinUntil([&] { return shown("shot.png") && shown("old.png"); }));
  ASSERT_TRUE(cellOf("shot.png")->imageViewC()->showsBrokenImage());
  ASSERT_FALSE(cellOf("old.png")->imageViewC()->showsBrokenImage());
  const auto siblingRequests = cellOf("old.png")->imageViewC()->generation();

  fx::writeAll(written, bytes);  // the rest, in place
  std::filesystem::last_write_time(written, std::filesystem::last_write_time(written) + std::chrono::seconds(5));
  node = std::make_shared<KyFSImageItem>(written);
  ASSERT_EQ(node->iNodeNumber(), inode);
  post({node, siblingNode});
  ASSERT_TRUE(spinUntil([&] { return shown("shot.png") && !cellOf("shot.png")->imageViewC()->showsBrokenImage(); }))
      << "the finished file kept the failed thumbnail";
  EXPECT_EQ(cellOf("shot.png")->imageModel()->size(), std::int64_t(bytes.size()));
  EXPECT_EQ(cellOf("shot.png")->imageModel()->fileNode(), node);
  EXPECT_EQ(cellOf("old.png")->imageViewC()->generation(), siblingRequests) << "an unchanged cell was asked again";
  expectViewMatchesSource("after the refresh");

  // Away, the file changes once more; coming back shows it as it is now, not as the kept records knew it.
  folders_["/elsewhere"] = month(1, 2023, 3, "/elsewhere");
  select("/elsewhere");
  ASSERT_TRUE(spinUntil([&] { return page_->imageManager()->getLoadedCurrentPath() == "/elsewhere"; }));
  fx::writeAll(written, bytes + std::string(100, '\0'));
  std::filesystem::last_write_time(written, std::filesystem::last_write_time(written) + std::chrono::seconds(10));
  node = std::make_shared<KyFSImageItem>(written);
  folders_[folder.string()] = {std::make_shared<KyImageItemModel>(node),
                               std::make_shared<KyImageItemModel>(siblingNode)};
  post({node, siblingNode});
  ASSERT_TRUE(spinUntil([&] { return shown("shot.png"); }));
  EXPECT_EQ(cellOf("shot.png")->imageModel()->size(), std::int64_t(bytes.size() + 100));
  KyDatabaseManager::sharedDB().closeForTesting();
}

// The day page open over the grid shows the grid's records: a file of that day that changed on disk shows its new
// record there too, in its place and still selected, and the page stays open.
TEST_F(GridPageTest, TheDayPageOverTheGridFollowsAFileThatChangedOnDisk) {
  kytest::TempHome home;
  const auto first = kysettest::imageNode("a.png", local(2024, 1, 1, 9), 1000);
  const auto second = kysettest::imageNode("b.png", local(2024, 1, 1, 10), 2000);
  folders_["/photos"] = {std::make_shared<KyImageItemModel>(first), std::make_shared<KyImageItemModel>(second)};
  select("/photos");
  ASSERT_TRUE(spinUntil([&] { return page_->imageManager()->imageSectionCount() == 1; }));
  page_->showdayInfo({0, 0});
  auto* dayPage = page_->dayInfoController();
  ASSERT_NE(dayPage, nullptr);
  const auto before = dayPage->dataModels();
  ASSERT_EQ(before.size(), 2u);
  const auto changedAt = before[0]->fileNode() == first ? 0 : 1;
  dayPage->collectionView()->setSelectionIndexPaths({{0, changedAt}});

  const auto grown = kysettest::imageNode("a.png", local(2024, 1, 1, 9), 1500, first->iNodeNumber());
  KyImagesController::UserInfo info;
  info["path"] = std::string("/photos");
  info["type"] = 101;
  info["node_title"] = std::string("photos");
  info["image_models"] = KyImagesController::FileItems{grown, second};
  page_->updateImages(info, false);
  ASSERT_EQ(page_->dayInfoController(), dayPage);
  const auto after = dayPage->dataModels();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[changedAt]->fileNode(), grown);
  EXPECT_EQ(after[changedAt]->size(), 1500);
  EXPECT_EQ(after[1 - changedAt], before[1 - changedAt]) << "the unchanged file kept its record";
  ASSERT_EQ(dayPage->selectedRecords().size(), 1u);
  EXPECT_EQ(dayPage->selectedRecords().front(), after[changedAt]);
  // The grid holds the same new record, which goes back to it when the page closes.
  const auto& held = page_->imageManager()->records();
  EXPECT_NE(std::find(held.begin(), held.end(), after[changedAt]), held.end());
}

// In the size order a file that grew into another size level moves: the sections are built again.
TEST_F(GridPageTest, AFileThatGrewIntoAnotherSizeLevelMovesInTheSizeOrder) {
  kytest::TempHome home;
  KySetting::sharedInstance().setImageSetOrderType(2);
  page_->onSortListTypeChanged();
  const auto small = kysettest::imageNode("a.png", local(2024, 1, 1), 1000);
  const auto other = kysettest::imageNode("b.png", local(2024, 1, 2), 2000);
  folders_["/photos"] = {std::make_shared<KyImageItemModel>(small), std::make_shared<KyImageItemModel>(other)};
  select("/photos");
  ASSERT_TRUE(spinUntil([&] { return page_->imageManager()->imageSectionCount() == 1; }));
  const auto grown = kysettest::imageNode("a.png", local(2024, 1, 1), 3'500'000, small->iNodeNumber());
  KyImagesController::UserInfo info;
  info["path"] = std::string("/photos");
  info["type"] = 101;
  info["node_title"] = std::string("photos");
  info["image_models"] = KyImagesController::FileItems{grown, other};
  page_->updateImages(info, false);
  ASSERT_EQ(page_->imageManager()->imageSectionCount(), 2);
  EXPECT_EQ(page_->imageManager()->imageSetForSection(0)->titleString(), "1 MB~10 MB");
  EXPECT_EQ(page_->imageManager()->getImageModelAtIndexPath({0, 0})->fileNode(), grown);
  expectViewMatchesSource("after the move");
  KySetting::sharedInstance().setImageSetOrderType(5);
}

}  // namespace

// ---- copying whole days from the cell menu, opened by a right click

namespace {

TEST_F(GridPageTest, CopyingTheSelectedDaysIsOfferedOnlyInTheDayView) {
  kytest::TempHome home;
  folders_["/copydays"] = month(30, 2024, 5, "/copydays");
  select("/copydays");
  ASSERT_TRUE(spinUntil([&] { return page_->imageManager()->imageSectionCount() == 1; }));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host_));
  auto rightClick = [&](platform::CollectionView* grid, platform::IndexPath p) -> QMenu* {
    platform::CollectionViewItem* cell = grid->itemAtIndexPath(p);
    if (!cell) return nullptr;
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, cell->mapTo(grid->viewport(), cell->rect().center()));
    QMenu* menu = nullptr;
    spinUntil([&] {
      menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      return menu != nullptr;
    });
    return menu;
  };
  for (const auto& [order, offered] : {std::pair{8, false}, std::pair{5, true}}) {
    SCOPED_TRACE(order);
    KySetting::sharedInstance().setImageSetOrderType(order);
    QMenu* menu = rightClick(page_->collectionView(), {0, 3});
    ASSERT_NE(menu, nullptr);
    QAction* days = menuEntry(menu, KyItemMenuTag::kCopyDays);
    ASSERT_NE(days, nullptr);
    EXPECT_EQ(days->isEnabled(), offered);
    menu->hide();
    QTest::qWait(5);
  }
  // A day page is one day: nothing more to copy by days there.
  page_->showdayInfo({0, 0});
  auto* dayPage = page_->dayInfoController();
  ASSERT_NE(dayPage, nullptr);
  auto* grid = dayPage->view()->findChild<KyImageCollectionView*>();
  ASSERT_NE(grid, nullptr);
  QTest::qWait(10);
  QMenu* menu = rightClick(grid, {0, 0});
  ASSERT_NE(menu, nullptr);
  QAction* days = menuEntry(menu, KyItemMenuTag::kCopyDays);
  ASSERT_NE(days, nullptr);
  EXPECT_FALSE(days->isEnabled());
  menu->hide();
  KySetting::sharedInstance().setImageSetOrderType(8);
}

}  // namespace

#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/UserInterface/Shared/KyVideoItemViewController.h"
#include "Lumarch/UserInterface/Shared/KyToolbarTitle.h"

namespace {

// Ordered by file name, every cell shows its own name under the picture, videos as well as photos, also after the
// cells were reused from the month order; the toolbar says the count once.
TEST_F(GridPageTest, TheNameOrderShowsEachCellsName) {
  kytest::TempHome home;
  Records all = month(3, 2024, 5, "/names");
  auto video = std::make_shared<KyFSVideoItem>();
  video->setFullPath("/names/clip.mp4");
  video->setFileURL("/names/clip.mp4");
  video->setCreatedTime(local(2024, 5, 9));
  all.push_back(std::make_shared<KyImageItemModel>(video));
  auto longName = kysettest::record("IMG_20240509_101500_HDR.jpg", local(2024, 5, 10));
  longName->fileNode()->setFullPath("/names/IMG_20240509_101500_HDR.jpg");
  all.push_back(longName);
  folders_["/names"] = all;
  select("/names");  // the month order first: the cells are then reused
  ASSERT_TRUE(spinUntil([&] { return page_->imageManager()->imageSectionCount() == 1; }));

  std::vector<std::shared_ptr<KyToolbarTitle>> titles;
  platform::NotificationCenter::defaultCenter().addTargetObserver(
      &titles, Ky_ToolbarTitleUpdateNotification, nullptr,
      [&](const platform::Notification& n) { titles.push_back(n.objectAs<KyToolbarTitle>()); });
  KySetting::sharedInstance().setImageSetOrderType(6);
  ASSERT_TRUE(spinUntil([&] { return page_->imageManager()->sortType() == 6; }));
  QTest::qWait(20);
  std::set<std::string> named;
  for (int item = 0; item < 5; ++item) {
    auto* cell = page_->collectionView()->itemAtIndexPath({0, item});
    ASSERT_NE(cell, nullptr) << item;
    QLabel* label = nullptr;
    std::string file;
    if (auto* image = dynamic_cast<KyImageItemViewController*>(cell)) {
      label = image->fileNameLabel();
      file = image->imageModel()->fileName();
    } else if (auto* clip = dynamic_cast<KyVideoItemViewController*>(cell)) {
      label = clip->fileNameLabel();
      file = "clip.mp4";
    }
    ASSERT_NE(label, nullptr) << item;
    EXPECT_FALSE(label->isHidden()) << item;
    const QString shown = label->text().remove(QChar(0x200B));  // break opportunities only
    EXPECT_EQ(shown.toStdString(), file) << item;
    // A long name wraps inside the cell instead of running out of both sides.
    const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 1000),
                                                           Qt::AlignHCenter | Qt::TextWordWrap, label->text());
    EXPECT_LE(needed.width(), label->width()) << file;
    named.insert(shown.toStdString());
  }
  EXPECT_EQ(named.size(), 5u);
  EXPECT_TRUE(named.count("IMG_20240509_101500_HDR.jpg"));
  EXPECT_TRUE(named.count("clip.mp4"));
  ASSERT_FALSE(titles.empty());
  EXPECT_EQ(titles.back()->firstTitle, "共 5 项");
  EXPECT_TRUE(titles.back()->thirdTitle.empty());
  platform::NotificationCenter::defaultCenter().removeObserver(&titles);
  KySetting::sharedInstance().setImageSetOrderType(5);
}

}  // namespace

// ---- the start-up monitor hears of every later showing of the main grid

#include "Lumarch/Common/KyStartupTimeMonitor.h"

namespace {

TEST_F(GridPageTest, EveryLaterShowingOfTheMainGridIsTimed) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host_));
  auto& monitor = KyStartupTimeMonitor::sharedMonitor();
  for (int round = 0; round < 2; ++round) {
    const double before = monitor.stopTime();
    page_->view()->hide();
    QTest::qWait(5);  // the clock moves on
    page_->view()->show();
    EXPECT_GT(monitor.stopTime(), before) << round;
  }
}

}  // namespace

#include <QDropEvent>
#include <QMimeData>

#include "platform/ui/DragAndDrop.h"

namespace {

// A drag from a folder's grid onto a folder of ours moves the files (a target takes Move first), and copies them
// with Ctrl held: the grid offers both inside the program, so Ctrl's narrowing to Copy leaves an offer.
TEST_F(GridPageTest, ADragFromTheGridMovesAndCopiesWithCtrl) {
  kytest::TempHome home;
  folders_["/drag"] = month(2, 2024, 6, "/drag");
  select("/drag");
  ASSERT_TRUE(spinUntil([&] { return page_->imageManager()->imageSectionCount() == 1; }));
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/drag/m6_0.jpg")});
  platform::setDragSourceForTesting(page_->collectionView());
  const struct {
    const char* name;
    Qt::KeyboardModifiers modifiers;
    unsigned offered;
  } rows[] = {
      {"plain drag: move first", Qt::NoModifier, platform::kDragOperationMove | platform::kDragOperationCopy},
      {"ctrl drag: copy", Qt::ControlModifier, platform::kDragOperationCopy},
  };
  for (const auto& row : rows) {
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, row.modifiers);
    const auto info = platform::dropInfoFromEvent(drop, {});
    EXPECT_EQ(info.sourceOperationMask, row.offered) << row.name;
  }
  platform::setDragSourceForTesting(nullptr);
}

}  // namespace

#include "Lumarch/Components/FileSystem/KyLocation.h"

namespace {

// The toolbar names the month in view with its places; they arrive after the month was grouped, and again after a
// regrouping (a photo of the folder deleted elsewhere, or one restored from the trash), and the title takes them
// each time.
TEST_F(GridPageTest, TheToolbarTitleTakesTheMonthsPlacesAfterARegrouping) {
  kytest::TempHome home;
  KySetting::sharedInstance().setImageSetOrderType(5);
  Records all = month(6, 2024, 3, "/trip");
  for (const auto& r : all) {
    r->setImageLocation(std::make_shared<KyLocation>(30.25, 120.16));
    r->setPlaceMark(std::make_shared<KyRecordPlacemark>(std::string("West Lake"), std::optional<std::string>("杭州")));
  }
  folders_["/trip"] = all;
  std::vector<std::shared_ptr<KyToolbarTitle>> titles;
  platform::NotificationCenter::defaultCenter().addTargetObserver(
      &titles, Ky_ToolbarTitleUpdateNotification, nullptr,
      [&](const platform::Notification& n) { titles.push_back(n.objectAs<KyToolbarTitle>()); });
  auto lastPlace = [&] { return titles.empty() || !titles.back() ? std::string() : titles.back()->secondTitle; };
  for (const char* step : {"first showing", "after one photo left the folder", "after it came back"}) {
    SCOPED_TRACE(step);
    if (std::string(step) == "after one photo left the folder") folders_["/trip"] = Records(all.begin() + 1, all.end());
    if (std::string(step) == "after it came back") folders_["/trip"] = all;
    titles.clear();
    select("/trip");
    ASSERT_TRUE(spinUntil([&] { return page_->imageManager()->imageSectionCount() == 1; }));
    EXPECT_TRUE(spinUntil([&] { return lastPlace() == "杭州"; })) << "last title's places: " << lastPlace();
  }
  platform::NotificationCenter::defaultCenter().removeObserver(&titles);
}

// The shown folder posted again while its new load is pending (or cancelled by another workflow, which then
// never calls back) keeps showing what it showed: the page never goes blank with files left.
TEST_F(GridPageTest, TheShownFolderKeepsItsRecordsUntilItsReloadArrives) {
  kytest::TempHome home;
  folders_["/v"] = month(4, 2023, 3, "/v");
  select("/v");
  ASSERT_TRUE(spinUntil([&] { return page_->imageManager()->getAllModels().size() == 4; }));
  page_->collectionView()->setSelectionIndexPaths({{0, 0}});
  page_->deleteSelectedImages();  // the test's trasher moves it at once
  ASSERT_TRUE(spinUntil([&] { return page_->inDeleteCount() == 0; }));
  ASSERT_EQ(page_->imageManager()->getAllModels().size(), 3u);
  holdLoads_ = true;
  folders_["/v"] = page_->imageManager()->getAllModels();  // the folder without the trashed file
  select("/v", true);  // the file-system refresh after the trash
  ASSERT_EQ(held_.size(), 1u);
  QTest::qWait(20);
  EXPECT_EQ(page_->imageManager()->getAllModels().size(), 3u) << "the page emptied while its reload was pending";
  expectViewMatchesSource("while the reload is pending");
  held_[0]();
  ASSERT_TRUE(spinUntil([&] { return page_->imageManager()->getAllModels().size() == 3; }));
  expectViewMatchesSource("after the reload");
  // Another folder does not keep the last one's records while it loads.
  folders_["/w"] = month(2, 2023, 4, "/w");
  select("/w");
  EXPECT_TRUE(page_->imageManager()->getAllModels().empty());
}

// The videos page names the month in view, as a title of its own: the toolbar shows it even after the sidebar
// reported the same row again.
TEST_F(GridPageTest, TheVideosPageTitlesTheMonthInView) {
  kytest::TempHome home;
  makePage(nullptr, KyImageManager::kVideosPageType);
  folders_["halcyra:videos"] = month(5, 2023, 3, "/v");
  std::vector<std::shared_ptr<KyToolbarTitle>> titles;
  platform::NotificationCenter::defaultCenter().addTargetObserver(
      &titles, Ky_ToolbarTitleUpdateNotification, nullptr,
      [&](const platform::Notification& n) { titles.push_back(n.objectAs<KyToolbarTitle>()); });
  select("halcyra:videos", true);
  ASSERT_TRUE(spinUntil([&] { return !titles.empty() && titles.back() && !titles.back()->firstTitle.empty(); }));
  const auto title = titles.back();
  EXPECT_EQ(title->firstTitle, "2023年3月");
  EXPECT_EQ(title->thirdTitle, "5 项");
  bool treeNodeNotChanged = true;
  const auto shown = KyToolbarReadTitle(title.get(), 4, treeNodeNotChanged);
  ASSERT_TRUE(shown) << "the toolbar dropped the month's title";
  EXPECT_EQ(shown->first, "2023年3月");
  platform::NotificationCenter::defaultCenter().removeObserver(&titles);
}

}  // namespace
