#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QTest>
#include <filesystem>

#include "Lumarch/Components/FileSystem/KyFSItemUtitlity.h"
#include "Lumarch/Components/Tree/Neighbours/KyOrganisingServices.h"
#include "Lumarch/Components/FileSystem/KyImageSet.h"
#include "Lumarch/Components/FileSystem/KyMigrationManager.h"
#include "Lumarch/Components/FileSystem/Operations/KyWorkflowManager.h"
#include "Lumarch/UserInterface/Shared/KyGradeTagButtons.h"
#include "Lumarch/UserInterface/Shared/testsupport/GridTestFixture.h"
#include "Lumarch/UserInterface/MainGrid/KyImagesController.h"
#include "Lumarch/UserInterface/Shared/KyItemMenu.h"
#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "Lumarch/UserInterface/Organising/KyBadImageAlertController.h"
#include "Lumarch/UserInterface/Organising/KyImageLabelController.h"
#include "Lumarch/UserInterface/Shared/KyTidyCollectionViewItem.h"
#include "Lumarch/UserInterface/Organising/KyTidyPages.h"
#include "Lumarch/UserInterface/Shared/KyToolbarTitle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/system/ByteCountFormatter.h"

namespace {

namespace fs = std::filesystem;
using Records = std::vector<std::shared_ptr<KyImageItemModel>>;

// The file-system model as a test sets it: these images, loaded.
class FakeFilterSource : public KyFileFilterOperation::Source {
 public:
  bool isLoading() const override { return false; }
  KyFileFilterOperation::Files totalImages() const override { return images; }
  KyFileFilterOperation::Files totalVideos() const override { return {}; }
  KyFileFilterOperation::Files images;
};

class KyOrganisingPagesTest : public GridTestFixture {
 protected:
  void SetUp() override {
    GridTestFixture::SetUp();
    KyMigrationManager::setFileTagMigrated(true);  // grades live in the tag store, as after the first launch
    // No confirmation question: the tests confirm every removal.
    platform::UserDefaults::standardUserDefaults().setBool(true, "Preference_DeleteImagesNotPrompt");
    parent_.resize(1000, 700);
  }
  void TearDown() override {
    KyWorkflowManager::sharedManager().workQueue().waitUntilAllOperationsAreFinished();
    platform::RunLoop::main().runUntil([] { return false; }, 0.05);
    KyMigrationManager::setFileTagMigrated(false);
    GridTestFixture::TearDown();
  }
  // A file node with a stored record and a grade written as the pages write it.
  std::shared_ptr<KyFSImageItem> graded(const fs::path& path, std::int64_t grade) {
    auto node = std::make_shared<KyFSImageItem>(path);
    auto record = KyImageItemModel::recordForNode(node);
    record->setGrade(grade);
    node->setFileTag(KyFSItemUtitlity::getFileItemTagWithImageGrade(grade));
    KyDatabaseManager::sharedDB().setObject(record, *record->getIdentifier());
    KyDatabaseManager::sharedDB().waitForQueuedWrites();
    return node;
  }
  static bool spin(const std::function<bool()>& condition) { return platform::RunLoop::main().runUntil(condition, 20); }

  QWidget parent_;
  std::shared_ptr<FakeFilterSource> source_ = std::make_shared<FakeFilterSource>();
};

TEST_F(KyOrganisingPagesTest, GradePageListsItsGradeAndReGradingTheSelectionMovesItAway) {
  auto a = graded(writePicture("a.png", Qt::red), 3000);
  auto b = graded(writePicture("b.png", Qt::blue), 3000);
  auto c = graded(writePicture("c.png", Qt::green), 1000);
  source_->images = {a, b, c};
  auto page = KyImageLabelController::create(&parent_);
  page->setFilterSource(source_);
  page->showLabelType(105);
  ASSERT_TRUE(spin([&] { return !page->isLoading(); }));
  EXPECT_EQ(page->model().totalImageCount(), 2);
  EXPECT_EQ(page->model().firstTitle(), "2 项");
  EXPECT_TRUE(page->collectionView()->placeholderHidden());

  // Picking good on the poor page: the selection becomes good, its tags follow, and it leaves after the reload.
  page->collectionView()->setSelectionIndexPaths({{0, 0}});
  auto chosen = page->recordAt({0, 0});
  ASSERT_TRUE(chosen);
  // The file model's node takes the tag the pages select by (the shared model does that for its own nodes).
  ASSERT_TRUE(chosen->fileNode());
  chosen->fileNode()->setFileTag(1);
  chosen->updateGrade(1000);
  EXPECT_EQ(KyFSItemUtitlity::getFileTagWithINode(chosen->iNodeNumber()), 1);
  ASSERT_TRUE(spin([&] { return !page->isLoading(); }));
  EXPECT_EQ(page->model().totalImageCount(), 1);
}

// A right click on a selection of two on a grade page offers the slide show; it plays the selected images.
TEST_F(KyOrganisingPagesTest, GradePageMenuPlaysTheSelectedImagesAsASlideShow) {
  auto a = graded(writePicture("a.png", Qt::red), 1000);
  auto b = graded(writePicture("b.png", Qt::blue), 1000);
  source_->images = {a, b};
  parent_.resize(900, 600);
  parent_.show();
  auto page = KyImageLabelController::create(&parent_);
  page->view()->setGeometry(parent_.rect());
  page->view()->show();
  page->setFilterSource(source_);
  page->showLabelType(103);
  ASSERT_TRUE(spin([&] { return !page->isLoading(); }));
  std::vector<KyImagesController::Records> played;
  KyImagesController::setSlideShow([&](const KyImagesController::Records& images) { played.push_back(images); });
  KyReportManager::reportManager().clearPendingEventsForTesting();
  page->collectionView()->setSelectionIndexPaths({{0, 0}, {0, 1}});
  ASSERT_TRUE(spin([&] { return !page->collectionView()->visibleItems().empty(); }));
  platform::CollectionViewItem* cell = page->collectionView()->visibleItems().front();
  QWidget* viewport = page->collectionView()->viewport();
  QTest::mouseClick(viewport, Qt::RightButton, {}, cell->mapTo(viewport, cell->rect().center()));
  QMenu* menu = nullptr;
  ASSERT_TRUE(spin([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }));
  QAction* show = nullptr;
  for (QAction* action : menu->actions())
    if (action->data().toInt() == KyItemMenuTag::kSlideShow) show = action;
  ASSERT_TRUE(show && show->isVisible() && show->isEnabled());
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(show).center());
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0].size(), 2u);
  const auto events = KyReportManager::reportManager().pendingEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, 803);
  KyImagesController::setSlideShow(nullptr);
}

TEST_F(KyOrganisingPagesTest, DeleteAllCountsOnlyWhatMovedAndShowsItsSummary) {
  auto a = graded(writePicture("a.png", Qt::red), 3000);
  // A file that cannot be moved (here: gone before the move) is not counted and keeps its grade.
  auto b = graded(writePicture("b.png", Qt::blue), 3000);
  source_->images = {a, b};
  auto page = KyImageLabelController::create(&parent_);
  page->setFilterSource(source_);
  page->showLabelType(105);
  ASSERT_TRUE(spin([&] { return !page->isLoading(); }));
  ASSERT_EQ(page->model().totalImageCount(), 2);
  const std::int64_t aBytes = static_cast<std::int64_t>(fs::file_size(a->fullPath()));
  fs::remove(b->fullPath());
  page->onClickDeleteAll();
  ASSERT_TRUE(spin([&] { return page->alertController() != nullptr; }));
  EXPECT_FALSE(fs::exists(a->fullPath()));
  auto* panel = page->alertController();
  EXPECT_EQ(panel->itemCount()->text(), "1");
  const auto text = QString::fromStdString(platform::formatByteCount(aBytes)).split(' ');
  EXPECT_EQ(panel->sizeNumber()->text(), text.value(0));
  EXPECT_EQ(page->model().totalImageCount(), 1);
  EXPECT_EQ(KyFSItemUtitlity::getFileTagWithINode(b->iNodeNumber()), 4);  // not moved: still poor
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  EXPECT_FALSE(KyImageItemModel::storedRecordForKey(a->iNodeIdentifier()));  // gone with the move
  EXPECT_EQ(KyFSItemUtitlity::getFileTagWithINode(a->iNodeNumber()), 0);
  // The file that stayed is named, as the duplicates page names its own.
  QMessageBox* told = nullptr;
  for (QWidget* w : QApplication::allWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) told = box;
  ASSERT_NE(told, nullptr);
  EXPECT_TRUE(told->text().startsWith(QString::fromUtf8("1 项没有删除"))) << told->text().toStdString();
  EXPECT_EQ(told->informativeText(), QStringLiteral("b.png"));
  told->reject();
}

TEST_F(KyOrganisingPagesTest, SummaryPanelSitsCentredAlongTheTopAndSplitsItsSize) {
  QWidget host;
  host.resize(1000, 700);
  auto* panel = new KyBadImageAlertController(&host, 12, "3.5 MB");
  // The platform's bottom-left origin (290, 580) is the top edge here.
  EXPECT_EQ(panel->geometry(), QRect(290, 0, 420, 120));
  EXPECT_EQ(panel->itemCount()->text(), "12");
  EXPECT_EQ(panel->sizeNumber()->text(), "3.5");
  EXPECT_EQ(panel->sizeUnit()->text(), "MB");
  panel->themeChanged(false);
  EXPECT_EQ(panel->itemCount()->palette().color(QPalette::WindowText), QColor(0, 124, 247));
  panel->themeChanged(true);
  EXPECT_EQ(panel->itemCount()->palette().color(QPalette::WindowText), QColor(255, 255, 255, 204));
  panel->doneButton()->click();
  EXPECT_TRUE(host.findChildren<KyBadImageAlertController*>().isEmpty());  // the page is left as it was
  auto* orphan = new KyBadImageAlertController(nullptr, 1, "10");
  EXPECT_EQ(orphan->geometry().topLeft(), QPoint(-210, -120));
  EXPECT_EQ(orphan->sizeNumber()->text(), "10");
  delete orphan;
}

TEST_F(KyOrganisingPagesTest, LargeImagesPageListsLargestFirstAndTrashTakesThemOut) {
  auto file = [this](const std::string& name, std::uintmax_t bytes) {
    const auto p = writePicture(name, Qt::red);
    fs::resize_file(p, bytes);
    return std::make_shared<KyFSImageItem>(p);
  };
  source_->images = {file("exact.png", 6000000), file("big.png", 6000001), file("bigger.png", 9000000)};
  auto page = KyImageTidyViewController::create(&parent_);
  page->setFilterSource(source_);
  page->config();
  ASSERT_TRUE(spin([&] { return page->list().count() == 2; }));
  EXPECT_FALSE(page->isSpinning());
  EXPECT_EQ(page->list().at(0)->fileName(), "bigger.png");
  page->collectionView()->setSelectionIndexPaths({{0, 0}});
  EXPECT_EQ(*page->isSelectAll(), false);
  EXPECT_TRUE(*page->toggleSelectAll());
  page->collectionView()->setSelectionIndexPaths({{0, 1}});
  int counts = 0;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      "Ky_LargeFileCountChangedNotification", nullptr, [&](const platform::Notification&) { ++counts; });
  page->deleteSelectedImages();
  ASSERT_TRUE(spin([&] { return page->list().count() == 1; }));
  EXPECT_EQ(counts, 1);
  EXPECT_EQ(page->list().at(0)->fileName(), "bigger.png");
  platform::NotificationCenter::defaultCenter().removeObserver(token);
}

// The screenshots page over the collector: a rescan that adds a screenshot keeps the clicked one selected, and
// after the page's screenshots went to the trash the select button stays while the collector still lists them.
TEST_F(KyOrganisingPagesTest, ScreenShotsKeepTheirSelectionOverARescan) {
  std::vector<std::shared_ptr<KyFSImageItem>> images;
  for (const char* name : {"shot-a.png", "shot-b.png", "shot-c.png"})
    images.push_back(std::make_shared<KyFSImageItem>(writePicture(name, Qt::blue)));
  auto& collector = KyScreenShotDataManager::sharedManager();
  collector.prepareWork([](const std::shared_ptr<KyFSImageItem>& node) { return KyImageItemModel::recordForNode(node); },
                        [&] { return images; });
  collector.scan();
  std::vector<std::shared_ptr<KyToolbarTitle>> titles;
  auto& center = platform::NotificationCenter::defaultCenter();
  const auto token = center.addObserver(Ky_ToolbarTitleUpdateNotification, nullptr, [&](const platform::Notification& n) {
    titles.push_back(std::static_pointer_cast<KyToolbarTitle>(n.objectRef));
  });
  auto page = KyScreenShotViewController::create(&parent_);
  page->view()->setGeometry(parent_.rect());
  parent_.show();
  // A scan handed to the page stops when the page is shown again and when it is left.
  for (bool leaving : {false, true}) {
    auto scan = std::make_shared<KyScreenShotWorkflow>();
    page->setWorkflow(scan);
    if (leaving) {
      page->viewDidDisappear();
    } else {
      page->config();
    }
    EXPECT_TRUE(scan->isCanceled()) << leaving;
  }
  page->config();
  ASSERT_EQ(page->list().count(), 3u);
  auto* grid = page->collectionView();
  QApplication::processEvents();
  // The count and size show once, in the toolbar's title row: no header over the grid says them again.
  ASSERT_FALSE(titles.empty());
  EXPECT_EQ(titles.back()->firstTitle, "3 项");
  EXPECT_EQ(page->header(), nullptr);
  EXPECT_EQ(grid->supplementaryView(platform::kCollectionElementKindSectionHeader, {0, 0}), nullptr);
  auto* cell = grid->itemAtIndexPath({0, 1});
  ASSERT_TRUE(cell);
  QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
  ASSERT_EQ(grid->selectionIndexPaths(), (std::set<platform::IndexPath>{{0, 1}}));

  images.insert(images.begin(), std::make_shared<KyFSImageItem>(writePicture("shot-new.png", Qt::blue)));
  collector.scan();
  ASSERT_TRUE(spin([&] { return page->list().count() == 4; }));
  ASSERT_EQ(grid->selectionIndexPaths(), (std::set<platform::IndexPath>{{0, 2}}));
  EXPECT_EQ(page->list().at(2)->fileName(), "shot-b.png");

  grid->selectAll();
  page->deleteSelectedImages();
  ASSERT_TRUE(spin([&] { return page->list().count() == 0; }));
  ASSERT_FALSE(titles.empty());
  EXPECT_EQ(titles.back()->firstTitle, "");
  EXPECT_TRUE(titles.back()->hasSelectButton) << "the collector still lists them until its next scan";
  center.removeObserver(token);
  images.clear();
  collector.scan();
}

TEST_F(KyOrganisingPagesTest, TidyCellsShowSizeTagsBadgeAndMoreText) {
  KyImageTidyCollectionViewItem cell;
  cell.resize(120, 145);
  auto r = picture("p.png");
  cell.setImageWithImageModel(r);
  EXPECT_EQ(cell.sizeLabel()->text(), "0.1 MB");
  // Ungraded: the hover shows both tags; a good tag click grades good and keeps only that tag.
  setRowItemCountKind(1);
  cell.onMouseHover(true);
  EXPECT_TRUE(cell.tagButtons().hasButtons() && cell.tagButtons().good()->isVisibleTo(&cell));
  cell.onTagButtonClicked();
  EXPECT_EQ(r->grade(), 1000);
  EXPECT_FALSE(cell.tagButtons().poor()->isVisibleTo(&cell));
  cell.onTagButtonClicked();
  EXPECT_EQ(r->grade(), 0);
  // A medium record shows no tag; the smallest thumbnails mark a good one small, with nothing to click.
  r->setGrade(2000);
  cell.updateTagButton();
  EXPECT_FALSE(cell.tagButtons().good()->isVisibleTo(&cell));
  setRowItemCountKind(0);
  r->setGrade(1000);
  cell.updateTagButton();
  EXPECT_TRUE(cell.tagButtons().good()->isVisibleTo(&cell));
  EXPECT_EQ(cell.tagButtons().good()->size(), QSize(KyGradeTagButtons::kMarkSize, KyGradeTagButtons::kMarkSize));
  EXPECT_TRUE(cell.tagButtons().good()->testAttribute(Qt::WA_TransparentForMouseEvents));
  setRowItemCountKind(1);

  // The grade row of the menu grades through the record's page (the whole selection there).
  auto graded = picture("m.png");
  cell.setImageWithImageModel(graded);
  ASSERT_NE(cell.contextMenu(), nullptr);
  ASSERT_NE(cell.labelMenuView(), nullptr);
  delegate_->calls.clear();
  QMenu* menu = cell.contextMenu();
  menu->popup(QPoint(100, 100));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  QToolButton* good = cell.labelMenuView()->goodButton();
  const QPoint at = good->mapTo(menu, good->rect().center());
  QTest::mouseMove(menu->windowHandle(), at);
  QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, at);
  EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"grade"}));
  EXPECT_EQ(graded->grade(), 1000);
  EXPECT_FALSE(menu->isVisible());

  for (auto [kind, name] : std::vector<std::pair<int, const char*>>{
           {0, "videoIcon_small"}, {1, "videoIcon_middle"}, {2, "videoIcon_big"}, {3, "videoIcon_bigger"}, {7, "videoIcon_middle"}})
    EXPECT_EQ(KyVideoTidyCollectionViewItem::videoIconNameForKind(kind), name);

  // A duration that cannot be read hides the strip; a late answer for an earlier record changes nothing.
  KyVideoTidyCollectionViewItem video;
  auto v = GridTestFixture::video("v.png", std::nullopt);
  auto w = GridTestFixture::video("w.png", std::string("00:07"));
  video.setImageWithImageModel(v);
  video.durationArrived(v, "----");
  EXPECT_FALSE(video.canPlay());
  video.setImageWithImageModel(w);
  video.durationArrived(v, "01:00");
  EXPECT_FALSE(video.canPlay());
  video.durationArrived(w, "00:07");
  EXPECT_TRUE(video.canPlay());
  EXPECT_EQ(video.timeinfoNew()->text(), "00:07");
  // The size as the desktop writes it; the menu shares like the image cell's.
  auto sized = GridTestFixture::video("s.png", std::string("00:03"));
  sized->videoNode()->setFileSize(500000);
  video.setImageWithImageModel(sized);
  EXPECT_EQ(video.sizeLabel()->text(), "500 KB");
  QMenu* videoMenu = video.contextMenu();
  ASSERT_NE(videoMenu, nullptr);
  bool shares = false;
  for (QAction* a : videoMenu->actions()) shares = shares || (a->data().toInt() == KyTidyMenuTag::kShare && a->menu());
  EXPECT_TRUE(shares);
  video.prepareForReuse();
  EXPECT_FALSE(video.canPlay());
  EXPECT_TRUE(video.sizeLabel()->text().isEmpty());

  const std::pair<int, int> fonts[] = {{100, 12}, {101, 12}, {110, 13}, {150, 17}, {250, 27}};
  for (auto [width, points] : fonts) EXPECT_EQ(KyDotMoreTidyCollectionViewItem::fontSizeForWidth(width), points);
  struct More : KyImageTidyCollectionViewItemDelegate {
    std::vector<std::pair<int, bool>> calls;
    void showSectionImages(int section, bool all) override { calls.emplace_back(section, all); }
  } more;
  KyDotMoreTidyCollectionViewItem tile;
  tile.setDelegate(&more);
  tile.setIndexPathOfItem(platform::IndexPath{2, 29});
  tile.onMoreButtonClicked();
  tile.setIndexPathOfItem(platform::IndexPath{2, 45});
  tile.onMoreButtonClicked();
  EXPECT_EQ(more.calls, (std::vector<std::pair<int, bool>>{{2, true}, {2, false}}));
}

TEST_F(KyOrganisingPagesTest, GrabsShowThePanelInBothAppearancesTheStripAndTheHoveredGrade) {
  // The summary panel: black at 10 % over white in light appearance, at 50 % in dark.
  QWidget host;
  host.resize(1000, 700);
  auto* panel = new KyBadImageAlertController(&host, 3, "3 MB");
  panel->themeChanged(false);
  const QImage light = panel->grab().toImage();
  panel->themeChanged(true);
  const QImage dark = panel->grab().toImage();
  const QPoint corner(10, 110);  // inside the panel, clear of its texts and button
  EXPECT_GT(qGray(light.pixel(corner)), qGray(dark.pixel(corner)) + 60);

  // The duration strip darkens towards the bottom of the cover.
  KyVideoTidyCollectionViewItem cell;
  cell.resize(160, 185);
  auto v = video("strip.png", std::string("00:07"));
  cell.setImageWithImageModel(v);
  ASSERT_TRUE(spin([&] { return cell.canPlay(); }));  // the duration is read off the main thread
  ASSERT_TRUE(cell.videoInfo()->isVisibleTo(&cell));
  const QImage strip = cell.videoInfo()->grab().toImage();
  EXPECT_LT(qGray(strip.pixel(strip.width() - 2, strip.height() - 1)), qGray(strip.pixel(strip.width() - 2, 0)));
  {
    // The duration reads over a white frame: on a dark badge of its own, wide enough for the whole text.
    QLabel* duration = cell.timeinfoNew();
    ASSERT_GT(duration->width(), 0);
    QImage over(duration->size(), QImage::Format_ARGB32);
    over.fill(Qt::white);
    duration->render(&over);
    int darkest = 255;
    for (int y = 0; y < over.height(); ++y)
      for (int x = 0; x < over.width(); ++x) darkest = std::min(darkest, QColor(over.pixel(x, y)).lightness());
    EXPECT_LT(darkest, 120) << "a shade behind the digits";
    EXPECT_GE(duration->width(), QFontMetrics(duration->font()).horizontalAdvance(duration->text()) + 8);
  }

  // The hovered grade button draws its hover picture.
  KyLabelMenuView row;
  row.resize(211, 70);
  row.setItemModel(picture("h.png"));
  const QImage plain = row.goodButton()->grab().toImage();
  row.hoverButton(0, true);
  const QImage hovered = row.goodButton()->grab().toImage();
  EXPECT_NE(plain, hovered);
  EXPECT_EQ(row.buttonImageName(0), "menu_good_hover");
}

class FakeVideoSource : public KyVideoSource {
 public:
  bool isLoading() const override { return false; }
  Videos totalVideos() const override { return videos; }
  Videos totalBigVideos() const override { return videos; }
  Videos videos;
};

TEST_F(KyOrganisingPagesTest, LongVideosListLargestFirstOpenByTheirPathAndLeaveWhenTrashed) {
  auto clip = [this](const std::string& name, std::uintmax_t bytes) {
    const auto p = dir_ / name;
    std::ofstream(p) << "x";
    fs::resize_file(p, bytes);
    return std::make_shared<KyFSVideoItem>(p);
  };
  auto source = std::make_shared<FakeVideoSource>();
  source->videos = {clip("a%20b.mp4", 100000001), clip("c%25d.mov", 300000000)};
  auto page = KyBigVideoViewController::create(&parent_);
  page->setVideoSource(source);
  page->config();
  ASSERT_TRUE(spin([&] { return page->list().count() == 2; }));
  EXPECT_FALSE(page->isSpinning());
  EXPECT_EQ(page->list().at(0)->fileName(), "c%25d.mov");
  std::vector<fs::path> opened;
  KyBigVideoViewController::setOpenerForTesting([&](const fs::path& p) { opened.push_back(p); });
  page->onOpenImageWithModel(page->list().at(1));
  page->onOpenImageWithModel(page->list().at(0));
  KyBigVideoViewController::setOpenerForTesting(nullptr);
  EXPECT_EQ(opened, (std::vector<fs::path>{dir_ / "a%20b.mp4", dir_ / "c%25d.mov"}));
  page->collectionView()->setSelectionIndexPaths({{0, 0}});
  page->deleteSelectedImages();
  ASSERT_TRUE(spin([&] { return page->list().count() == 1; }));  // gone from the grid at once
  EXPECT_EQ(page->list().at(0)->fileName(), "a%20b.mp4");
}

}  // namespace

// ---- the grade pages' own header and flow layout

#include "Lumarch/UserInterface/Organising/KyImageLabelHeader.h"

namespace {

class HeaderRecorder : public KyImageLabelHeaderDelegate {
 public:
  void onSelectButtonClick() override { log.push_back("select"); }
  void onClickDeleteAll() override { log.push_back("delete all"); }
  std::vector<std::string> log;
};

TEST(KyImageLabelHeader, ShowsTheGradesIconCountAndDeleteAllOnlyForPoor) {
  KyImageLabelHeader header;
  HeaderRecorder recorder;
  header.setDelegate(&recorder);
  header.resize(600, 40);
  header.show();
  struct Case {
    unsigned type;
    const char* icon;
    bool deleteAll;
  };
  for (const Case& c : {Case{103, "label_title_good", false}, Case{105, "bad_smaller_selected", true},
                        Case{104, "label_title_normal", false}}) {
    header.updateIconWithType(c.type, 12, "3.4 MB");
    EXPECT_EQ(header.iconName(), c.icon) << c.type;
    EXPECT_EQ(header.deleteAll()->isVisible(), c.deleteAll) << c.type;
    EXPECT_EQ(header.headerTitleCount()->text().toStdString(), "12 项");
    EXPECT_EQ(header.headerTitleMemory()->text().toStdString(), "3.4 MB");
    EXPECT_EQ(header.headerButton()->text().toStdString(), "选择全部");
  }
  header.updateIconWithType(999, 3, "1 KB");  // another type keeps the icon
  EXPECT_EQ(header.iconName(), "label_title_normal");
  header.updateIconWithType(105, 3, "1 KB");
  EXPECT_EQ(header.deleteAll()->text().toStdString(), "删除全部");
  QTest::mouseClick(header.deleteAll(), Qt::LeftButton);
  QTest::mouseClick(header.headerButton(), Qt::LeftButton);
  EXPECT_EQ(recorder.log, (std::vector<std::string>{"delete all", "select"}));
  EXPECT_EQ(header.deleteAll()->property("imageName").toString().toStdString(), "deleteAll_normal");
  header.updateSelectButtonTitle("取消全部");
  EXPECT_EQ(header.headerButton()->text().toStdString(), "取消全部");
}

}  // namespace
