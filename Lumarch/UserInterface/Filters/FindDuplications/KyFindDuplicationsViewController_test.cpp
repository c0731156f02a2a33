/*
 * Tests the page with a real task on files in a temporary folder, while hooks replace the image
 * listing, the file moves and the dialogs. A test clicks or calls a page method, then turns the
 * main run loop until the expected state arrives, and compares views, posted counts and the files
 * left on disk. The library task and the notification centre are shared by the whole process, so
 * SetUp installs a new task and TearDown replaces it and removes the observer. Further tests drive
 * the step buttons, the outline's hover drawing and the photo list without a page.
 */
#include "Lumarch/UserInterface/Filters/FindDuplications/KyFindDuplicationsViewController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <random>
#include <set>

#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FindDuplicatedFiles/FindDuplicatedFileManager.h"
#include "Lumarch/Components/Tree/KyTreeNodeType.h"
#include "Lumarch/UserInterface/Filters/FindDuplications/KyFindDuplicationsLogic.h"
#include "Lumarch/UserInterface/Filters/FindDuplications/KyFindDuplicationsResultViewController.h"
#include "Lumarch/UserInterface/Filters/FindDuplications/KyFindDuplicationsStepViews.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/ui/KySpinningProgressIndicator.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace fs = std::filesystem;

namespace {

// The task's reports and the answers to moves are queued on the main thread, so a test that merely
// blocked would not receive them. The result is false when the limit passes first.
bool runUntil(const std::function<bool()>& condition) { return platform::RunLoop::main().runUntil(condition, 60); }

// Gives each test its own folder and database with six files: photos a and b, each in both P and
// Q, and a third photo twice in R.
class FindDuplicationsPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path() / "lib";
    store_ = std::make_unique<KyDatabaseManager>((dir_.path() / "db").string());
    const std::string a = bytes(3000, 1), b = bytes(4000, 2);
    write("P/a.jpg", a);
    write("Q/a.jpg", a);
    write("P/b.jpg", b);
    write("Q/b.jpg", b);
    // Same length and seed give the same bytes, so R holds a pair within a single folder.
    write("R/c1.jpg", bytes(5000, 3));
    write("R/c2.jpg", bytes(5000, 3));
    parent_.resize(900, 600);
    // The tasks get a raw pointer, so store_ has to outlive them; TearDown replaces the library
    // task before the members are destroyed.
    hooks_.taskEnvironment.store = store_.get();
    // Reports the library as loaded, so that a scan need not wait.
    hooks_.taskEnvironment.isLoading = [] { return false; };
    hooks_.taskEnvironment.imagesFromEDisk = [](const std::string&) { return FindDuplicatedTask::FileList{}; };
    // Reads the folder at each call, so files that a test has added or moved away are taken into
    // account.
    hooks_.taskEnvironment.totalImages = [this] {
      FindDuplicatedTask::FileList out;
      for (const auto& e : fs::recursive_directory_iterator(root_))
        if (e.is_regular_file()) out.push_back(std::make_shared<KyFSImageItem>(e.path()));
      return out;
    };
    hooks_.taskEnvironment.trashFileItems = [this](const FindDuplicatedTask::FileList& items,
                                                   FindDuplicatedTask::Environment::MoveCheck check, auto done) {
      fs::create_directories(dir_.path() / "trash");
      int n = 0;
      FindDuplicatedTask::FileList moved, left;
      for (const auto& i : items) {
        // An item the task's check turns down stays where it is and is handed back in the second
        // list, the one the page tells the user about.
        if (check && !check(*i)) {
          left.push_back(i);
          continue;
        }
        fs::rename(i->fullPath(), dir_.path() / "trash" / std::to_string(++n));
        moved.push_back(i);
      }
      // Queued and not called directly, so the page gets the answer in a later turn of the main
      // queue, after the call that asked for the move has returned.
      platform::DispatchQueue::main().async([done, moved, left] { done(moved, left); });
    };
    // Both ways of deleting share one function, so a test can count the remaining files alike for
    // a library page and a folder page.
    hooks_.taskEnvironment.deleteFileItems = hooks_.taskEnvironment.trashFileItems;
    hooks_.toast = [this](const std::string& text, QWidget*) { toasts_.push_back(text); };
    hooks_.alert = [this](QWidget*, const std::string& message, std::function<void(int)> answer) {
      alerts_.push_back(message);
      // 1000 is the first button, which means consent. It is given inside the call, so the
      // deletion has been requested by the time the page's method returns.
      answer(1000);
    };
    hooks_.deletePrompt = [](QWidget*, long, std::function<void()> confirmed) { confirmed(); };
    hooks_.openViewer = [this](const auto& item, const auto&) { opened_.push_back(item); };
    // A fresh, unstarted library task.
    FindDuplicatedFileManager::sharedInstance().startTask({}, hooks_.taskEnvironment);
    // Registered last, so posted_ holds what the test itself causes.
    counts_ = platform::NotificationCenter::defaultCenter().addObserver(
        Ky_OnFindDupsCountChangeNotification, nullptr, [this](const platform::Notification& n) {
          // The pointer form of any_cast gives null for a value of another type, which is then
          // skipped; a missing "count" entry would throw.
          if (auto* c = std::any_cast<std::string>(&n.userInfo.at("count"))) posted_.push_back(*c);
        });
  }
  void TearDown() override {
    // The observer and the environment's functions capture the fixture. Both are taken out of the
    // shared objects here, before the fixture goes.
    platform::NotificationCenter::defaultCenter().removeObserver(counts_);
    FindDuplicatedFileManager::sharedInstance().startTask({}, FindDuplicatedTask::Environment{});
  }

  // The generator's output is fixed by its seed, so equal arguments give equal contents in every
  // run, which is how the tests make copies.
  static std::string bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
  }
  // Creates missing folders first, as opening a stream does not, and replaces a file that is
  // already there.
  void write(const std::string& rel, const std::string& content) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << content;
  }
  std::vector<std::string> left() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root_))
      if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root_).string());
    // Directory iteration has no fixed order; sorting lets a test compare against a written list.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Declared first and so destroyed last, after store_ has let go of the database inside it.
  kytest::TempDir dir_;
  fs::path root_;
  std::unique_ptr<KyDatabaseManager> store_;
  QWidget parent_;
  KyFindDuplicationsViewController::Hooks hooks_;
  std::vector<std::string> toasts_, alerts_, posted_;
  std::vector<std::shared_ptr<KyFileSystemItem>> opened_;
  platform::NotificationCenter::Token counts_;
};

TEST_F(FindDuplicationsPageTest, ScanOpenPairDeleteAndGoBack) {
  auto page = KyFindDuplicationsViewController::initWithParentView(&parent_, hooks_);
  // Qt reports a child as visible only when its window is shown, so the visibility checks need
  // this.
  parent_.show();
  // SetUp left an unstarted library task, which load shows as the start step.
  EXPECT_EQ(page->state(), 0);
  EXPECT_FALSE(page->headerContentView()->isVisible());
  EXPECT_TRUE(page->startViewController()->isVisible());

  page->startViewController()->startButton()->click();
  EXPECT_EQ(page->state(), 1);
  EXPECT_EQ(page->task(), FindDuplicatedFileManager::sharedInstance().task());
  ASSERT_TRUE(runUntil([&] { return page->state() == 2; }));
  // Two copies each of 3000, 4000 and 5000 bytes make 24000, or 23.4KB at 1024 to the KB. Keeping
  // one of each frees 12000, or 11.7KB.
  EXPECT_EQ(page->completeViewController()->titleLabel()->text().toStdString(),
            "发现重复照片 6 张, 占用空间 23.4KB, 可释放 11.7KB");
  // start posts zero before it scans, and finish posts the number of copies.
  EXPECT_EQ(posted_.front(), "0");
  EXPECT_EQ(posted_.back(), "6");
  // A wait of its own is needed because finish sets state 2 first and redraws the rows later. The
  // rows are P, Q and the pair inside R.
  ASSERT_TRUE(runUntil([&] { return page->resultViewController().outlineView()->topLevelItemCount() == 3; }));
  EXPECT_TRUE(page->resultViewController().outlineView()->isVisible());

  // A folder row opens the photos P shares with Q; deleting one keeps its twin.
  auto* outline = page->resultViewController().outlineView();
  // P is looked up by name, so the test does not depend on the order of the rows.
  QTreeWidgetItem* folderRow = nullptr;
  for (int i = 0; i < outline->topLevelItemCount(); ++i)
    if (page->resultViewController().recordOf(outline->topLevelItem(i))->relateFolders &&
        fs::path(*page->resultViewController().recordOf(outline->topLevelItem(i))->folderPath).filename() == "P")
      folderRow = outline->topLevelItem(i);
  ASSERT_NE(folderRow, nullptr);
  // P shares photos with Q alone, which makes one child.
  ASSERT_EQ(folderRow->childCount(), 1);
  page->resultViewController().selectRow(folderRow->child(0));
  EXPECT_EQ(page->mode(), 1);
  auto& list = page->photoListViewController();
  ASSERT_TRUE(runUntil([&] { return list.dataSource() != nullptr; }));
  EXPECT_TRUE(list.view()->isVisible());
  EXPECT_FALSE(page->headerContentView()->isVisible());
  // The list is named after the other folder of the pair, because its copies are the ones on show.
  EXPECT_EQ(list.folderNameLabel()->text().toStdString(), "Q");
  EXPECT_EQ(list.photoCountLabel()->text().toStdString(), "2张");
  ASSERT_EQ(list.collectionView()->numberOfItemsInSection(0), 2);

  list.collectionView()->setSelectionIndexPaths({{0, 0}});
  page->deleteSelectedImages();
  // A new source with one photo shows that the move has finished and that the relation was asked
  // for again.
  ASSERT_TRUE(runUntil([&] { return list.dataSource() && list.dataSource()->dupsPhotos->size() == 1; }));
  // The deletion leaves the page in state 3 until the user goes back.
  EXPECT_EQ(page->state(), 3);
  EXPECT_EQ(left().size(), 5u);
  // Both copies of every photo that had one stay somewhere.
  EXPECT_TRUE(fs::exists(root_ / "P/a.jpg") && fs::exists(root_ / "P/b.jpg"));

  // Back: the outline is recomputed (state 1, then 2), once even when the back report comes twice.
  list.backClicked();
  EXPECT_EQ(page->mode(), 0);
  ASSERT_TRUE(runUntil([&] { return page->state() == 2; }));
  // One photo of P and Q is single now, so two copies of the other and two in R remain.
  EXPECT_EQ(page->task()->dupsCount(), 4);

  // A pair's delete-all asks with the library texts and returns to the outline.
  page->deleteFolderWithFolderRelate(FDRelateModel((root_ / "P").string(), (root_ / "Q").string()));
  // The alert hook answers within the call, so its message is already recorded.
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_EQ(alerts_.front(), "确认删除“Q”与文件夹“P”重复的文件?");
  // State 2 by itself may be the state from before the deletion, so the count is part of the
  // condition. The two copies left are the pair in R.
  ASSERT_TRUE(runUntil([&] { return page->state() == 2 && page->task()->dupsCount() == 2; }));
  // The second folder of the relation loses its copies; P, the first, keeps both files.
  EXPECT_EQ(left(), (std::vector<std::string>{"P/a.jpg", "P/b.jpg", "R/c1.jpg", "R/c2.jpg"}));
}

// Every row's count is the photos its list opens, each once, and its size what deleting them frees; the header
// tells the space of all copies from the space a clean-up can free.
TEST_F(FindDuplicationsPageTest, EachRowSaysWhatItOpensAndWhatDeletingItFrees) {
  // With SetUp's files this makes four copies of a, three of b and three of R's photo: 12000 +
  // 12000 + 15000 = 39000 bytes, or 38.1KB. All but one copy of each come to 9000 + 8000 + 10000 =
  // 27000, or 26.4KB.
  const std::string a = bytes(3000, 1), b = bytes(4000, 2);
  write("P/a2.jpg", a);  // P holds a twice: a same-folder row, and two of P's photos twin with Q and S
  write("S/a.jpg", a);
  write("S/b.jpg", b);
  write("R/c3.jpg", bytes(5000, 3));
  auto page = KyFindDuplicationsViewController::initWithParentView(&parent_, hooks_);
  parent_.show();
  page->startViewController()->startButton()->click();
  ASSERT_TRUE(runUntil([&] { return page->state() == 2; }));
  // 10 copies of 3 photos: all but one copy of each can go.
  EXPECT_EQ(page->completeViewController()->titleLabel()->text().toStdString(),
            "发现重复照片 10 张, 占用空间 38.1KB, 可释放 26.4KB");
  auto& result = page->resultViewController();
  auto* outline = result.outlineView();
  ASSERT_TRUE(runUntil([&] { return outline->topLevelItemCount() == 5; }));  // P, Q and S, P=P, R=R
  struct Row {
    FDRelateModel relate;
    std::string desc, size;
  };
  std::vector<Row> rows;
  // Gives an empty text for a column without such a cell, so a row that lacks one fails the later
  // comparison instead of crashing the test.
  auto text = [&](QTreeWidgetItem* item, int column) {
    auto* cell = dynamic_cast<KyFDResultFolderCell*>(outline->itemWidget(item, column));
    return cell ? cell->fullTitle().toStdString() : std::string();
  };
  // Takes a row before its children and works at any depth.
  std::function<void(QTreeWidgetItem*)> collect = [&](QTreeWidgetItem* item) {
    rows.push_back({FDRelateModel::initWithFolderModel(*result.recordOf(item)), text(item, 2), text(item, 3)});
    for (int i = 0; i < item->childCount(); ++i) collect(item->child(i));
  };
  for (int i = 0; i < outline->topLevelItemCount(); ++i) collect(outline->topLevelItem(i));
  // Five top rows, plus two children each for P, Q and S, which share photos with one another; the
  // two same-folder rows have none.
  ASSERT_EQ(rows.size(), 11u);
  auto& list = page->photoListViewController();
  for (const auto& row : rows) {
    const std::string name = *row.relate.primaryPath + " / " + row.relate.relatePath.value_or("-");
    // Keeping the old source alive also keeps its address from being used again, so a different
    // pointer does mean a new answer.
    const auto before = list.dataSource();
    page->didselectRowWithFolderRelate(row.relate);
    ASSERT_TRUE(runUntil([&] { return list.dataSource() && list.dataSource() != before; })) << name;
    // A set of paths, since a photo can occur in several groups and must count once: P/a.jpg has
    // twins in both Q and S.
    std::set<std::string> opened;
    auto take = [&](const FDFolderModel& f) {
      for (const auto& photo : f.dupsPhotos.value_or(FDFolderModel::FileList{})) opened.insert(photo->fullPathText());
    };
    // A row may open photos of its own or groups of them, so both places are gathered.
    if (list.dataSource()->dupsPhotos) take(*list.dataSource());
    for (const auto& g : list.dataSource()->relateFolders.value_or(FDFolderModel::FolderList{})) take(*g);
    std::int64_t bytes = 0;
    for (const auto& path : opened) bytes += static_cast<std::int64_t>(fs::file_size(path));
    const std::string count = std::to_string(opened.size());
    // The spaces around the number keep a count of 1 from matching inside 11.
    EXPECT_NE(row.desc.find(" " + count + " 张重复照片"), std::string::npos) << name << ": " << row.desc;
    EXPECT_EQ(list.photoCountLabel()->text().toStdString(), count + "张") << name;
    EXPECT_EQ(row.size, KyFDLogic::sizeTextForBytes(bytes)) << name;
    list.backClicked();
    // Nothing was deleted, so the page goes back without computing the outline again and state 2
    // holds throughout.
    ASSERT_TRUE(runUntil([&] { return page->mode() == 0 && page->state() == 2; })) << name;
  }
}

// Back from a photo list with photos selected: the main window's bottom bar and the toolbar's delete button,
// which follow the selection report, hear that nothing is selected any more. Both lists lay the overlay scroller
// over a view that scrolls itself.
TEST_F(FindDuplicationsPageTest, BackFromThePhotoListClearsTheSelectionReport) {
  std::vector<std::int64_t> reported;
  const auto token = platform::NotificationCenter::defaultCenter().addObserver(
      "Ky_UpdateImagesSelectedNotification", nullptr, [&](const platform::Notification& n) {
        // Notifications without a count of this type are passed over.
        if (const auto* count = n.value<std::int64_t>("selected_images_count")) reported.push_back(*count);
      });
  auto page = KyFindDuplicationsViewController::initWithParentView(&parent_, hooks_);
  parent_.show();
  page->startViewController()->startButton()->click();
  ASSERT_TRUE(runUntil([&] { return page->state() == 2; }));
  auto& result = page->resultViewController();
  // The scroll view must hold the outline itself and follow its bar, while the outline's own bar
  // stays hidden so that two are not drawn.
  EXPECT_EQ(result.listScrollView()->widget(), result.outlineView());
  EXPECT_EQ(result.listScrollView()->followedBar(), result.outlineView()->verticalScrollBar());
  EXPECT_EQ(result.outlineView()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

  page->didselectRowWithFolderRelate(FDRelateModel((root_ / "P").string(), (root_ / "Q").string()));
  auto& list = page->photoListViewController();
  ASSERT_TRUE(runUntil([&] { return list.dataSource() != nullptr; }));
  EXPECT_EQ(list.scrollView()->followedBar(), list.collectionView()->verticalScrollBar());
  EXPECT_EQ(list.collectionView()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  list.collectionView()->setSelectionIndexPaths({{0, 0}, {0, 1}});
  // The selection was set by code, so the report is asked for by hand.
  list.updateSelectedInfo();
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.back(), 2);
  list.backClicked();
  EXPECT_EQ(page->mode(), 0);
  EXPECT_EQ(reported.back(), 0);
  // The observer writes to a local vector and must be gone before that vector is.
  platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(FindDuplicationsPageTest, RefusalsWhileScanningAndCancel) {
  // A library that stays in loading holds the scan in state 1, so the refusal can be tested
  // without a race against its end.
  hooks_.taskEnvironment.isLoading = [] { return true; };
  // A short wait between polls lets the task notice the cancel quickly.
  hooks_.taskEnvironment.loadingPollSeconds = 0.01;
  FindDuplicatedFileManager::sharedInstance().startTask({}, hooks_.taskEnvironment);
  auto page = KyFindDuplicationsViewController::initWithParentView(&parent_, hooks_);
  page->start();
  // The relation need not exist: the click is refused before the task is asked.
  page->didselectRowWithFolderRelate(FDRelateModel("/x", std::nullopt));
  EXPECT_EQ(toasts_, std::vector<std::string>{"计算过程中无法操作"});
  EXPECT_EQ(page->mode(), 0);
  page->progressViewController()->cancelButton()->click();
  // The button is disabled within the click itself, before the task has answered.
  EXPECT_FALSE(page->progressViewController()->cancelButton()->isEnabled());
  ASSERT_TRUE(runUntil([&] { return page->state() == 2; }));
  EXPECT_EQ(page->completeViewController()->titleLabel()->text().toStdString(), "扫描已取消，未发现重复照片");
  // Shown this late because the checks before it do not look at visibility, while the next two do.
  parent_.show();
  EXPECT_TRUE(page->clearAnimationViewController()->isVisible());
  EXPECT_FALSE(page->resultViewController().view()->isVisible());
}

TEST_F(FindDuplicationsPageTest, FolderPageLeavesLibraryTaskAlone) {
  auto library = FindDuplicatedFileManager::sharedInstance().task();
  // Attached first, so that the later checks can show the folder page did not take over its place
  // as the library task's delegate.
  auto libraryPage = KyFindDuplicationsViewController::initWithParentView(&parent_, hooks_);
  const auto postedBefore = posted_.size();
  auto folder = KyFindDuplicationsViewController::initWithParentView(&parent_, (root_ / "R").string(), hooks_);
  // A folder page starts its scan while it is being made, so no click is needed.
  EXPECT_EQ(folder->state(), 1);
  EXPECT_NE(folder->task(), library);
  ASSERT_TRUE(runUntil([&] { return folder->state() == 2; }));
  EXPECT_FALSE(library->canceled());
  EXPECT_EQ(library->delegate().get(), libraryPage.get());
  EXPECT_EQ(FindDuplicatedFileManager::sharedInstance().task(), library);
  // The sidebar's count is the library's: a folder's scan leaves it alone.
  EXPECT_EQ(posted_.size(), postedBefore);
  // Only R's pair was scanned; its delete-all asks with the for-ever texts.
  EXPECT_EQ(folder->task()->dupsCount(), 2);
  // Naming R on both sides stands for the pair inside one folder. One copy goes and the other
  // stays, which leaves five of the six files.
  folder->pvCDeleteAllWithModel(FDRelateModel((root_ / "R").string(), (root_ / "R").string()));
  EXPECT_EQ(alerts_.back(), "*永久*删除“R”中“R”文件夹重复的文件?");
  // State 2 already holds from the scan, so the count has to reach zero as well before the
  // deletion is known to be over.
  ASSERT_TRUE(runUntil([&] { return folder->state() == 2 && folder->task()->dupsCount() == 0; }));
  EXPECT_EQ(left().size(), 5u);
}

TEST_F(FindDuplicationsPageTest, StepButtonsReportUsage) {
  std::vector<std::int64_t> keys;
  KyFDSetUsageReporter([&](std::int64_t key) { keys.push_back(key); });
  KyFindDuplicationsStartViewController start;
  KyFindDuplicationsProgressViewController progress;
  KyFindDuplicationsCompleteViewController complete;
  QPushButton* pressed = nullptr;
  progress.cancelButtonClickedBlock = [&](QPushButton* b) { pressed = b; };
  start.startButton()->click();
  progress.cancelButton()->click();
  complete.reScanButton()->click();
  // The reporter captures a local vector, so it is cleared before the test ends.
  KyFDSetUsageReporter({});
  EXPECT_EQ(keys, (std::vector<std::int64_t>{609, 610, 611}));
  // The block is handed the very button that was clicked; the page relies on this to disable it.
  EXPECT_EQ(pressed, progress.cancelButton());
}

// Checks both the colour drawn under the pointer and the enter and leave calls, with one row in
// the view.
TEST(KyOutlineView, HoverBackgroundLeavesRightEdgePlain) {
  KyOutlineView outline;
  outline.resize(400, 200);
  outline.setStyleSheet("QTreeWidget { background: white; }");
  auto* item = new QTreeWidgetItem(&outline);
  // A row 50 high puts the point 20, 20 inside it and the sampled pixels at y 25 in its middle.
  item->setSizeHint(0, QSize(60, 50));
  outline.show();
  QApplication::processEvents();
  int entered = 0, left = 0;
  outline.mouseInHandler = [&](QTreeWidgetItem*) { ++entered; };
  outline.mouseOutHandler = [&](QTreeWidgetItem*) { ++left; };
  const QPoint inside(20, 20);
  // The event is made by hand, so the test does not depend on where the real pointer is.
  QMouseEvent move(QEvent::MouseMove, QPointF(inside), QPointF(outline.viewport()->mapToGlobal(inside)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(outline.viewport(), &move);
  ASSERT_EQ(outline.hoveredItem(), item);
  const QImage shot = outline.viewport()->grab().toImage();
  const int w = outline.viewport()->width();
  // The hover colour is there 5 pixels from the left and 35 from the right but missing 10 from the
  // right, so the plain edge begins between those last two.
  EXPECT_EQ(shot.pixelColor(5, 25).rgb(), KyOutlineView::hoverColor(false).rgb());
  EXPECT_EQ(shot.pixelColor(w - 35, 25).rgb(), KyOutlineView::hoverColor(false).rgb());
  EXPECT_NE(shot.pixelColor(w - 10, 25).rgb(), KyOutlineView::hoverColor(false).rgb());
  QEvent leave(QEvent::Leave);
  // The move went to the viewport, while the leave goes to the outline itself.
  QApplication::sendEvent(&outline, &leave);
  EXPECT_EQ(entered, 1);
  EXPECT_EQ(left, 1);
  EXPECT_EQ(outline.hoveredItem(), nullptr);
}

}  // namespace

namespace {

// Takes the page's place as the photo list's delegate and records back reports and deletions, so
// the list can be tested without a task or files.
class ListRequests : public KyFDPhotoVCDelegate {
 public:
  int backs = 0;
  std::vector<std::pair<FDRelateModel, FileList>> deletions;
  void pVCBackButtonClicked() override { ++backs; }
  void pvCDeleteAllWithModel(const FDRelateModel&) override {}
  void pvcPreviewPhotoModelWithModel(const std::shared_ptr<KyFileSystemItem>&, const FileList&) override {}
  void pvCDeleteItemsWithModel(const FDRelateModel& relate, const FileList& items) override {
    deletions.emplace_back(relate, items);
  }
};

// Builds what a row with several relations opens: one group per count, so {40, 2} gives Q0 with 40
// photos and Q1 with 2. The paths need not exist on disk. A count of 0 gives an empty group that a
// test can fill itself.
std::shared_ptr<FDFolderModel> groups(std::vector<int> counts) {
  auto s = std::make_shared<FDFolderModel>();
  s->folderPath = "/p/P";
  // The outer model gets groups but no photos of its own, so the list has to take its contents
  // from the groups.
  s->relateFolders = FDFolderModel::FolderList{};
  for (std::size_t g = 0; g < counts.size(); ++g) {
    auto r = std::make_shared<FDFolderModel>();
    r->folderPath = "/p/Q" + std::to_string(g);
    r->relatePath = "/p/P";
    r->dupsPhotos = FDFolderModel::FileList{};
    for (int i = 0; i < counts[g]; ++i)
      r->dupsPhotos->push_back(std::make_shared<KyFSImageItem>(fs::path(*r->folderPath) / (std::to_string(i) + ".jpg")));
    s->relateFolders->push_back(r);
  }
  return s;
}

}  // namespace

TEST(KyFDPhotoList, FoldingSelectionReportAndRequests) {
  KyFDPhotoListViewController list;
  list.view()->resize(800, 600);
  ListRequests requests;
  list.setDelegate(&requests);
  list.setDataSource(groups({40, 2}));
  list.reloadDatas();
  // The label counts the photos of both groups, including those folded away.
  EXPECT_EQ(list.photoCountLabel()->text().toStdString(), "42张");
  auto& grid = *list.collectionView();
  // A folded group shows 29 photos and the more cell at index 29. Unfolded it has 40 photos and
  // the collapse cell at index 40, which makes 41.
  ASSERT_EQ(grid.numberOfItemsInSection(0), 30);
  std::vector<std::pair<std::int64_t, std::size_t>> reports;  // count, models
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      "Ky_UpdateImagesSelectedNotification", nullptr, [&](const platform::Notification& n) {
        const auto count = std::any_cast<std::int64_t>(n.userInfo.at("selected_images_count"));
        const auto& models =
            std::any_cast<const std::vector<std::shared_ptr<KyImageItemModel>>&>(n.userInfo.at("seleced_itemArray"));
        reports.emplace_back(count, models.size());
      });
  // The more cell alone unfolds the group without a report; the collapse cell folds it again.
  grid.setSelectionIndexPaths({{0, 29}});
  // Setting the selection by code is followed by the delegate call that a click would bring.
  list.didSelectItems(grid, {{0, 29}});
  EXPECT_EQ(grid.numberOfItemsInSection(0), 41);
  grid.setSelectionIndexPaths({{0, 40}});
  list.didSelectItems(grid, {{0, 40}});
  EXPECT_EQ(grid.numberOfItemsInSection(0), 30);
  // Neither the more cell nor the collapse cell is a photo, so choosing one alone must not be
  // announced as a selection.
  EXPECT_TRUE(reports.empty());
  // One photo: a report of one with its record.
  grid.setSelectionIndexPaths({{1, 0}});
  list.didSelectItems(grid, {{1, 0}});
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports.back(), std::make_pair(std::int64_t{1}, std::size_t{1}));
  // Select all of a folded 40-photo group and delete: the 29 shown photos and the other group's 2; the more cell
  // counts in the report but brings no photo.
  grid.selectAll();
  list.updateSelectedInfo();
  // 30 cells of the folded group and 2 of the other make 32 in the count, while the more cell has
  // no record, which leaves 31.
  EXPECT_EQ(reports.back(), std::make_pair(std::int64_t{32}, std::size_t{31}));
  list.deleteSelectItems();
  ASSERT_EQ(requests.deletions.size(), 1u);
  EXPECT_EQ(requests.deletions.front().first.primaryPath, "/p/P");
  // The list spans several groups, so the request names P and no second folder.
  EXPECT_FALSE(requests.deletions.front().first.relatePath);
  EXPECT_EQ(requests.deletions.front().second.size(), 31u);
  // Back: the list empties and the page hears it twice.
  list.backClicked();
  // This double report is why the page's back handler must cope with being called twice.
  EXPECT_EQ(requests.backs, 2);
  EXPECT_EQ(list.folderNameLabel()->text().toStdString(), "");
  platform::NotificationCenter::defaultCenter().removeObserver(token);
}

namespace {

// Quick Look as the viewer fills it: images by their extension; the panel's items are written down.
struct RecordingQuickLook : KyQuickLookPresenter {
  int viewers = 0;
  std::vector<std::string> panel;
  // By extension alone, so the .mov file counts as no image and the selection goes to the panel.
  bool isImageFile(const std::string& path) const override { return fs::path(path).extension() == ".jpg"; }
  void openViewer(KyCollectionView&, const std::vector<platform::IndexPath>&) override { ++viewers; }
  void showPanel(KyCollectionView& view) override {
    // Cleared first, so the list holds what the latest call showed. An item without a path is
    // recorded as "?" and would fail the comparison.
    panel.clear();
    for (int i = 0; i < view.numberOfPreviewItems(); ++i) panel.push_back(view.previewItemAtIndex(i).value_or("?"));
  }
};

}  // namespace

// Folding a group by a click on its more cell rebuilds that group only; the space key on a selection holding a
// video shows every selected file in the Quick Look panel.
TEST(KyFDPhotoList, FoldingKeepsOtherGroupsAndQuickLookTakesAnyFile) {
  KyFDPhotoListViewController list;
  // Tall enough for cells of both groups to exist at once, since the test looks up one in each.
  list.view()->resize(900, 2400);
  list.view()->show();
  QTemporaryDir dir;
  const fs::path photo = fs::path(dir.path().toStdString()) / "0.jpg", clip = fs::path(dir.path().toStdString()) / "clip.mov";
  // The photo is a real JPEG; the clip needs no valid contents, as it is told apart by its type
  // and extension.
  ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(QString::fromStdString(photo.string()), "JPG"));
  std::ofstream(clip) << "not a picture";
  // The second group starts empty and is then given the two files on disk, one image and one
  // video.
  auto source = groups({40, 0});
  *(*source->relateFolders)[1]->dupsPhotos = {std::make_shared<KyFSImageItem>(photo), std::make_shared<KyFSVideoItem>(clip)};
  list.setDataSource(source);
  list.reloadDatas();
  auto& grid = *list.collectionView();
  QApplication::processEvents();
  // Cell pointers are kept to tell a cell that survived from an equal one made anew.
  platform::CollectionViewItem* other = grid.itemAtIndexPath({1, 0});
  platform::CollectionViewItem* more = grid.itemAtIndexPath({0, 29});
  ASSERT_TRUE(other && more);
  // A real click on the cell, so the whole way from the mouse to the unfolding is covered.
  QTest::mouseClick(more, Qt::LeftButton, {}, more->rect().center());
  QApplication::processEvents();
  ASSERT_EQ(grid.numberOfItemsInSection(0), 41);
  EXPECT_EQ(grid.itemAtIndexPath({1, 0}), other) << "the other group keeps its cells";

  auto& services = KyCollectionView::services();
  // The services are shared by all collection views and the presenter is a local, so the old
  // pointer must be put back. An ASSERT between the two steps would return early and skip that.
  const auto saved = services.quickLook;
  RecordingQuickLook quickLook;
  services.quickLook = &quickLook;
  grid.setSelectionIndexPaths({{1, 0}, {1, 1}});
  // A key event needs the grid to have the focus, as in the running program.
  grid.setFocus();
  QTest::keyClick(&grid, Qt::Key_Space);
  // With a video selected the image viewer must stay closed, and the panel gets both files in the
  // order of selection.
  EXPECT_EQ(quickLook.viewers, 0);
  EXPECT_EQ(quickLook.panel, (std::vector<std::string>{photo.string(), clip.string()}));
  services.quickLook = saved;
}
