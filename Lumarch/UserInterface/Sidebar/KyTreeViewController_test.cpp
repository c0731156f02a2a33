/*
 * Drives a real sidebar controller over a small folder tree on disk and checks what it selects,
 * posts, draws and does to files. The fixture records the selection notifications and the short
 * messages, and most checks read those records, the outline's rows or the disk itself. Rows are
 * rebuilt by work queued on the main loop, so a test that triggers a reload lets the loop run
 * before it looks at rows again. Several tests change state shared by the process, such as the
 * dark appearance, the disk monitor's unmounter, the window openers and the sidebar maker, and put
 * it back before they end.
 */
#include "Lumarch/UserInterface/Sidebar/KyTreeViewController.h"

#include <gtest/gtest.h>

#include <QTest>

#include <QApplication>
#include <QDialog>
#include <QEnterEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <cmath>
#include <map>
#include <vector>

#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/FileSystem/KyFSDirectoryItem.h"
#include "Lumarch/Components/FileSystem/Neighbours/KyDiskMonitor.h"
#include "Lumarch/Components/FileSystem/Operations/KyFileOperationMoveTask.h"
#include "Lumarch/Components/FileSystem/Operations/KyFileOperationSession.h"
#include "Lumarch/Components/Tree/KyTreeCategoryAdapters.h"
#include "Lumarch/Components/Tree/KyTreeController.h"
#include "Lumarch/Components/Tree/KyTreeManager.h"
#include "Lumarch/Components/Tree/testsupport/KyTreeTestSupport.h"
#include "Lumarch/UserInterface/FileOperation/KyFileOperationIndicatorSheetVC.h"
#include "Lumarch/UserInterface/Sidebar/KyTreeCellViews.h"
#include "Lumarch/UserInterface/MainWindow/KyWindowController.h"
#include "Lumarch/UserInterface/Shared/KyWindowOpeners.h"
#include "Lumarch/UserInterface/Sidebar/KySidebarInstaller.h"
#include "Lumarch/UserInterface/Sidebar/KyTreeOutlineView.h"
#include "platform/system/Appearance.h"
#include "platform/ui/DragAndDrop.h"
#include "platform/ui/KyCollectionView.h"
#include "platform/ui/TrackingArea.h"

using namespace KyTreeNodeTypes;
namespace fs = std::filesystem;

namespace {

// Gives each test two common folders, Photos with the sub-folders Trip and Taken, and Other with
// two pictures. The controller runs on a tree manager made here, not on the shared one it would
// take for a null manager.
class KyTreeViewControllerTest : public kytreetest::KyTreeTest {
 protected:
  // The order matters: the files exist before the favourites are loaded and the manager starts,
  // and the observer is in place before the loop first runs, so posts from the queued first reload
  // are recorded. A test that counts posts therefore clears posts_ first or compares with an
  // earlier size.
  void SetUp() override {
    KyTreeTest::SetUp();
    write("Photos/a.jpg");
    write("Photos/Trip/b.jpg");
    write("Photos/Taken/c.jpg");
    write("Other/d.jpg");
    write("Other/e.jpg");
    loadFavourites({root() / "Photos", root() / "Other"});
    treeManager_ = KyTreeManager::create();
    treeManager_->start();
    container_ = std::make_unique<QWidget>();
    container_->resize(240, 700);
    controller_ = std::make_unique<KyTreeViewController>(container_.get(), std::weak_ptr<KyTreeController>(), treeManager_);
    // Replaces the toast, so a test can count the messages shown and can also assert that there
    // were none.
    controller_->showMessage = [this](const std::string& m) { messages_.push_back(m); };
    container_->show();
    token_ = platform::NotificationCenter::defaultCenter().addObserver(
        Ky_TreeSelectedChangedNotification, nullptr, [this](const platform::Notification& n) { posts_.push_back(n); });
    settle();
  }
  // The observer goes first because its block writes to posts_ through this fixture. The
  // controller goes before the container in which it built its views, and background work is
  // drained before the base class cleans up.
  void TearDown() override {
    platform::NotificationCenter::defaultCenter().removeObserver(token_);
    controller_.reset();
    container_.reset();
    treeManager_.reset();
    waitIdle();
    KyTreeTest::TearDown();
  }
  // Lets the queued reloads and restores run.
  void settle() {
    // The predicate is never true, so each round spends its whole time slice on the main loop.
    // Three rounds give work that queues further work, such as a reload followed by a restore, a
    // turn of its own.
    for (int i = 0; i < 3; ++i) {
      QApplication::processEvents();
      platform::RunLoop::main().runUntil([] { return false; }, 0.02);
    }
    // The pending flag is asked of the class, not of one outline. A failed assertion here leaves
    // settle() but not the calling test, which goes on with its next statement.
    ASSERT_TRUE(runUntil([] { return !KyTreeOutlineView::restorePending(); }));
    QApplication::processEvents();
  }
  KyTreeOutlineView& outline() { return *controller_->outlineView(); }
  // Sees just the rows now shown: a folder under a collapsed parent gives -1 until the parent is
  // expanded. A row without a path matches nothing.
  int rowOfPath(const fs::path& p) {
    for (int r = 0; r < outline().numberOfRows(); ++r)
      if (auto* n = outline().nodeAtRow(r); n && n->fullPath() == p.string()) return r;
    return -1;
  }
  // Gives the topmost row of that type, or -1. Folder rows can share a type, so they are looked up
  // by path instead.
  int rowOfType(KyTreeNodeType t) {
    for (int r = 0; r < outline().numberOfRows(); ++r)
      if (auto* n = outline().nodeAtRow(r); n && n->type() == t) return r;
    return -1;
  }
  // Needs at least one recorded post that carries a type; neither is checked here.
  KyTreeNodeType lastType() { return *posts_.back().value<KyTreeNodeType>("type"); }

  std::shared_ptr<KyTreeManager> treeManager_;
  std::unique_ptr<QWidget> container_;
  std::unique_ptr<KyTreeViewController> controller_;
  std::vector<platform::Notification> posts_;
  std::vector<std::string> messages_;
  platform::NotificationCenter::Token token_;
};

TEST_F(KyTreeViewControllerTest, RowsSelectionAndBroadcast) {
  // Row 0 the root, row 1 the first category, row 2 its first folder (no Photos library here).
  EXPECT_EQ(outline().nodeAtRow(0)->type(), kRoot);
  EXPECT_EQ(outline().nodeAtRow(1)->type(), kCommonFolders);
  EXPECT_EQ(outline().nodeAtRow(2)->fullPath(), (root() / "Photos").string());
  EXPECT_EQ(outline().selectedRow(), 2) << "the default row is selected after the first reload";

  // Drops what the first reload posted, so the counts below start from zero.
  posts_.clear();
  outline().selectRow(rowOfType(kFilters));
  EXPECT_TRUE(posts_.empty()) << "a category cannot be selected";
  outline().selectRow(rowOfType(kVideos));
  ASSERT_EQ(posts_.size(), 1u);
  EXPECT_EQ(lastType(), kVideos);
  EXPECT_EQ(posts_.back().userInfo.size(), 1u) << "a page row posts its type alone";

  outline().selectRow(rowOfPath(root() / "Other"));
  ASSERT_EQ(posts_.size(), 2u);
  const auto& folder = posts_.back();
  EXPECT_EQ(*folder.value<std::string>("path"), (root() / "Other").string());
  // The two models are d.jpg and e.jpg, written to Other in SetUp.
  EXPECT_EQ(folder.value<std::vector<std::shared_ptr<KyFileSystemItem>>>("image_models")->size(), 2u);
  EXPECT_EQ(*folder.value<std::string>("node_title"), "Other");
  // value() gives a pointer, so this line and the next check that the keys are absent. A key
  // present with the value false would fail them.
  EXPECT_FALSE(folder.value<bool>("external_disk"));
  EXPECT_FALSE(folder.value<bool>("photo_library"));

  outline().selectRow(outline().selectedRow());
  EXPECT_EQ(posts_.size(), 2u) << "selecting the selected row again posts nothing";
  platform::NotificationCenter::defaultCenter().post(Ky_NeedUpdateSelectedNodeNotification);
  ASSERT_EQ(posts_.size(), 3u) << "changed folder contents post the selection again";
  EXPECT_EQ(*posts_.back().value<std::string>("path"), (root() / "Other").string());

  // The row is chosen by the type in the user info, and its post arrives before this call returns:
  // nothing runs the loop before the check below.
  platform::NotificationCenter::defaultCenter().post(Ky_GotoTreeNodeNotification, nullptr, {{"type", kPlaces}});
  EXPECT_EQ(lastType(), kPlaces);

  // The devices category: a click selects it and posts nothing, a right click posts its type.
  const std::size_t before = posts_.size();
  outline().selectRow(rowOfType(kDevices));
  EXPECT_EQ(outline().selectedRow(), rowOfType(kDevices));
  EXPECT_EQ(posts_.size(), before);
  controller_->outlineView()->setFocus();
  // The press is built by hand and sent to the viewport, so it carries the row's centre both in
  // viewport and in global coordinates.
  QMouseEvent right(QEvent::MouseButtonPress, outline().rectOfRow(rowOfType(kDevices)).center(),
                    outline().viewport()->mapToGlobal(outline().rectOfRow(rowOfType(kDevices)).center()),
                    Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  controller_->favorMenu()->setProperty("test", true);
  int hideTips = 0;
  // The block counts into a local variable by reference, so the observer has to be removed before
  // the test returns.
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      "KyNotificationsHideGuideTips", nullptr, [&](const platform::Notification&) { ++hideTips; });
  QApplication::sendEvent(outline().viewport(), &right);
  // The row was already selected by the click above, so this one post comes from the right press
  // and not from a change of selection.
  ASSERT_EQ(posts_.size(), before + 1);
  EXPECT_EQ(lastType(), kDevices);
  // Only a left press hides the guide tip (and what lies over the page area with it); a right press opens a
  // menu whose command may open such a page.
  EXPECT_EQ(hideTips, 0);
  // A whole click, press and release, raises the count by one: the tip is hidden once per click.
  QTest::mouseClick(outline().viewport(), Qt::LeftButton, {}, outline().rectOfRow(rowOfType(kVideos)).center());
  EXPECT_EQ(hideTips, 1);
  platform::NotificationCenter::defaultCenter().removeObserver(token);
}

// With the same rows before and after, the row number is enough to find the selection again. The
// second half covers target rows that cannot be selected.
TEST_F(KyTreeViewControllerTest, ReloadRestoresTheSelectionByRow) {
  const int seven = 7;
  outline().selectRowDirectly(seven);
  const KyTreeNodeType typeAtSeven = outline().nodeAtRow(seven)->type();
  std::vector<KyTreeNodeType> rowsBefore;
  for (int r = 0; r < outline().numberOfRows(); ++r) rowsBefore.push_back(outline().nodeAtRow(r)->type());
  int newSourceReloads = 0;
  // The hook runs before a reload and counts into a local variable by reference, so it is cleared
  // once the count is complete.
  outline().willReloadData = [&] { ++newSourceReloads; };
  controller_->createDataSource();
  // The reload and the expansion are queued, so without this wait the rows would be read before
  // the new source is in place.
  settle();
  outline().willReloadData = nullptr;
  EXPECT_EQ(newSourceReloads, 1) << "a new data source reloads the rows once";
  std::vector<KyTreeNodeType> rowsAfter;
  for (int r = 0; r < outline().numberOfRows(); ++r) rowsAfter.push_back(outline().nodeAtRow(r)->type());
  EXPECT_EQ(rowsAfter, rowsBefore) << "the categories are expanded as before";
  EXPECT_EQ(outline().selectedRow(), seven);
  EXPECT_EQ(outline().nodeAtRow(seven)->type(), typeAtSeven);

  // The target row is where the restore puts the selection. Setting it by hand stands for a reload
  // after which that row holds a category.
  outline().setTargetRow(rowOfType(kFilters));
  outline().reloadDataWithSelectedState();
  settle();
  EXPECT_EQ(outline().selectedRow(), 2) << "a category in the target row gives row 2";

  int reloads = 0;
  outline().willReloadData = [&] { ++reloads; };
  // Row 0 is the root, another row that gives way to row 2. The two requests follow each other
  // without a turn of the loop, so the second finds the first still pending.
  outline().setTargetRow(0);
  outline().reloadDataWithSelectedState();
  outline().reloadDataWithSelectedState();
  settle();
  EXPECT_EQ(reloads, 1) << "a second request before the restore does nothing";
  EXPECT_EQ(outline().selectedRow(), 2);
  outline().willReloadData = nullptr;
}

// A folder that appears above the selection (a new common folder) moves its rows down; the selection stays on its
// node: 差 stays 差, a folder stays that folder.
TEST_F(KyTreeViewControllerTest, ANewFolderAboveKeepsTheSelectedNode) {
  // The folders are made first but not yet added as favourites, so they have no rows when the
  // clicks below are made.
  write("Pictures/f.jpg");
  write("More/g.jpg");
  // Clicks with the mouse, so the selection takes the user's path through the view. The last check
  // makes sure that the click landed before the rows are moved.
  const auto clickRow = [&](int row) {
    ASSERT_GE(row, 0);
    QTest::mouseClick(outline().viewport(), Qt::LeftButton, Qt::NoModifier, outline().rectOfRow(row).center());
    settle();
    ASSERT_EQ(outline().selectedRow(), row);
  };
  // A changed setting reaches the rows through queued work, so this waits until the folder has a
  // row and then lets the selection be restored.
  const auto addFavourite = [&](const fs::path& folder) {
    settings_->addFavorPaths({folder.string()});
    ASSERT_TRUE(runUntil([&] {
      QApplication::processEvents();
      return rowOfPath(folder) >= 0;
    }));
    settle();
  };
  clickRow(rowOfType(kPoor));
  const int before = outline().selectedRow();
  addFavourite(root() / "Pictures");
  // If the selected type was at row n and one row is inserted above it, row n now holds what was
  // at n - 1. A restore by number alone would land on that neighbour, so the next check compares
  // the type and not the row.
  EXPECT_GT(rowOfType(kPoor), before) << "the rows below the new folder moved";
  EXPECT_EQ(outline().nodeAtRow(outline().selectedRow())->type(), kPoor);
  EXPECT_EQ(lastType(), kPoor);

  clickRow(rowOfType(kVideos));
  addFavourite(root() / "More");
  EXPECT_EQ(outline().nodeAtRow(outline().selectedRow())->type(), kVideos);
}

// The root takes row 0, so child i is at row i + 1: the places row made at 500 is row 501, and the
// picks row made at 1100 is row 1101.
TEST_F(KyTreeViewControllerTest, SelectByTypeSearchesTheFirstThousandRows) {
  KyTreeNodeAdapter::List rows;
  for (int i = 0; i < 1200; ++i) {
    KyTreeNodeType t = kLargeImages;
    if (i == 500) t = kPlaces;
    if (i == 1100) t = kPicks;
    rows.push_back(KyTreeNodeAdapter::create(t));
  }
  // The children are put straight under the root, in place of the categories. The plain reload and
  // the explicit expansion then show 1200 children and the root, 1201 rows.
  controller_->rootNode()->setChildren(rows);
  outline().reloadData();
  outline().expandItem(controller_->rootNode());
  ASSERT_EQ(outline().numberOfRows(), 1201);
  // A search that finds nothing leaves no row selected; it does not fall back to row 2 as a
  // restore does.
  outline().selectItemWithNodeType(kPicks);
  EXPECT_EQ(outline().selectedRow(), -1) << "row 1101 lies beyond the searched rows";
  outline().selectItemWithNodeType(kPlaces);
  EXPECT_EQ(outline().selectedRow(), 501);
}

TEST_F(KyTreeViewControllerTest, DropsMoveFromOurGridsAndCopyOtherwise) {
  // A private session with a serial queue runs one block at a time, so the cancel case below can
  // hold a task back by putting a block ahead of it. Its delegate calls come on the main queue,
  // which the test runs while it waits.
  auto session = KyFileOperationSession::sessionWithConfiguration(
      [] {
        KyFileOperationSessionConfiguration c;
        c.setQueue(platform::DispatchQueue::serial("sidebar-drop-test"));
        c.setDelegateQueue(platform::DispatchQueue::main());
        return c;
      }(),
      manager_);
  controller_->setFileOperationSession(session);
  KyCollectionView grid;
  // Plays one drop as a drag would: validate first, and accept when an operation was allowed. The
  // pasteboard data ends with this call while the task runs on, so acceptDrop has to have read the
  // files by the time it returns.
  const auto drop = [&](const fs::path& target, std::vector<fs::path> files, unsigned mask, QWidget* source) {
    std::vector<platform::PasteboardItem> items;
    for (const auto& f : files) items.push_back(platform::PasteboardItem::fileUrl(f.string()));
    std::unique_ptr<QMimeData> data(platform::makeDragMimeData(items));
    platform::DropInfo info;
    info.data = data.get();
    // The source widget tells our own drags from others: the grid stands for one of ours, null for
    // another program.
    info.source = source;
    info.sourceOperationMask = mask;
    // The node is looked up again for each drop, because an earlier move or copy may have led to
    // rebuilt rows.
    auto* node = outline().nodeAtRow(rowOfPath(target));
    const unsigned validated = controller_->validateDrop(info, node);
    const bool accepted = validated != platform::kDragOperationNone && controller_->acceptDrop(info, node);
    return std::make_pair(validated, accepted);
  };
  // The controller lets go of its sheet when the operation ends, so a null sheet is the sign to
  // wait for. The background work is then drained before the disk is checked.
  const auto finish = [&] {
    ASSERT_TRUE(runUntil([&] { return !controller_->progressSheet(); }));
    waitIdle();
  };
  const unsigned both = platform::kDragOperationCopy | platform::kDragOperationMove;
  const fs::path photos = root() / "Photos", other = root() / "Other";

  // From our grid offering Move: moved, with the sheet up while it runs.
  auto [op, taken] = drop(other, {photos / "a.jpg"}, both, &grid);
  EXPECT_EQ(op, platform::kDragOperationMove);
  EXPECT_TRUE(taken);
  // The sheet is there as soon as the drop is accepted, before the loop has run, so its title can
  // be read at once.
  ASSERT_TRUE(controller_->progressSheet());
  EXPECT_EQ(controller_->progressSheet()->titleString(), "正在将 1 个项目移动到“Other”");
  finish();
  EXPECT_FALSE(fs::exists(photos / "a.jpg"));
  EXPECT_TRUE(fs::exists(other / "a.jpg"));
  EXPECT_FALSE(controller_->fileMoveTask());

  // Narrowed to Copy, or from another program offering Copy: copied, the original stays.
  std::tie(op, taken) = drop(photos, {other / "d.jpg"}, platform::kDragOperationCopy, &grid);
  EXPECT_TRUE(taken);
  EXPECT_NE(controller_->progressSheet()->titleString().find("拷贝到"), std::string::npos);
  finish();
  std::tie(op, taken) = drop(photos, {other / "e.jpg"}, both, nullptr);
  // The mask offers both operations, but without our grid as the source the choice falls on copy
  // and the original stays.
  EXPECT_EQ(op, platform::kDragOperationCopy);
  EXPECT_TRUE(taken);
  finish();
  for (const char* name : {"d.jpg", "e.jpg"}) {
    EXPECT_TRUE(fs::exists(photos / name)) << name;
    EXPECT_TRUE(fs::exists(other / name)) << name;
  }
  // Another program offering only Move is refused; files already in the folder start nothing.
  EXPECT_EQ(drop(photos, {other / "a.jpg"}, platform::kDragOperationMove, nullptr).first, platform::kDragOperationNone);
  // The drop is still accepted when there is nothing to do: d.jpg has been in Photos since the
  // copy above. The missing sheet shows that no task was started.
  EXPECT_TRUE(drop(photos, {photos / "d.jpg"}, both, &grid).second);
  EXPECT_FALSE(controller_->progressSheet());

  // Cancel while the task waits its turn: the sheet closes, both tasks go, nothing moves.
  std::atomic<bool> release{false};
  // Occupies the session's serial queue until release is set, so the task of the next drop cannot
  // begin. The flag is atomic because the main thread sets it while the queue's thread reads it.
  session->configuration().queue().async([&] {
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  drop(other, {photos / "d.jpg"}, both, &grid);
  ASSERT_TRUE(controller_->progressSheet());
  // Holds a reference of its own, because the cancel makes the controller drop the sheet while the
  // sheet's own method is still running.
  auto sheet = controller_->progressSheet();
  sheet->onCancelButtonClicked();
  EXPECT_FALSE(controller_->progressSheet());
  EXPECT_FALSE(controller_->fileMoveTask());
  EXPECT_FALSE(controller_->fileCopyTask());
  // The queue is freed after the cancel. The cancelled task now gets its turn, and the extra wait
  // below gives a wrong move time to show on disk.
  release = true;
  waitIdle();
  runUntil([] { return false; }, 0.2);
  EXPECT_TRUE(fs::exists(photos / "d.jpg")) << "a task cancelled before its turn moves nothing";
}

// A refused eject says so in an alert that stays until read: the whole title with the volume's name, and the
// reason in words (the system's own text where it is none we know).
TEST_F(KyTreeViewControllerTest, ARefusedEjectSaysWhyInAnAlert) {
  // Covers the kinds of answer: a busy disk and a missing permission get words of their own, an
  // unreachable service gets words followed by the system's text in brackets, and an unknown text
  // passes through unchanged.
  const struct {
    const char* system;
    const char* shown;
  } reasons[] = {
      {"Error unmounting /dev/sdb1: target is busy", "有程序正在使用这个磁盘上的文件。请关闭这些文件后再试。"},
      {"Not authorized to perform operation", "没有推出这个磁盘的权限。"},
      {"Could not connect: No such file or directory",
       "系统的磁盘服务没有应答，请稍后再试。（Could not connect: No such file or directory）"},
      {"Something else", "Something else"},
  };
  // The domain and the code are the same for each row, so the reason has to be picked from the
  // text.
  for (const auto& r : reasons)
    EXPECT_EQ(KyTreeViewController::ejectFailureReason(platform::Error("udisks", -1, r.system)), r.shown) << r.system;

  auto& monitor = KyDiskMonitor::sharedInstance();
  monitor.setUnmounter([](const std::string&, platform::Error* error) {
    *error = platform::Error("org.freedesktop.UDisks2", -1, "Could not connect: No such file or directory");
    return false;
  });
  KyDisk disk{root() / "stick", "旅行照片备份盘", nullptr};
  disk.bsdName = "sdz1";
  auto node = KyDiskTreeNodeAdapter::initWithExternalDisk(disk);
  container_->activateWindow();
  controller_->onEjectDisk(*node);
  QMessageBox* shown = nullptr;
  // The alert does not have to be up when the eject call returns, so the loop runs until a visible
  // message box is found among the application's widgets.
  ASSERT_TRUE(runUntil([&] {
    QApplication::processEvents();
    for (QWidget* w : QApplication::allWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) shown = box;
    return shown != nullptr;
  }));
  EXPECT_EQ(shown->text(), QString::fromUtf8("无法推出“旅行照片备份盘”"));
  // Only the start is compared, since the system's own text follows in brackets.
  EXPECT_TRUE(shown->informativeText().startsWith(QString::fromUtf8("系统的磁盘服务没有应答")));
  EXPECT_TRUE(messages_.empty()) << "no toast";
  shown->reject();
  monitor.setUnmounter({});
}

TEST_F(KyTreeViewControllerTest, MenusRenameAndNewFolder) {
  const fs::path photos = root() / "Photos";
  // Prepares the row's menu without popping it up and returns the tags of its visible actions in
  // menu order. Hidden actions stay in the menu and are skipped; a row without a menu gives an
  // empty list.
  const auto visibleTags = [&](int row) {
    std::vector<int> tags;
    if (!controller_->showMenuForRow(row, QPoint(), false)) return tags;
    for (QAction* a : controller_->favorMenu()->actions())
      if (a->isVisible()) tags.push_back(a->data().toInt());
    return tags;
  };
  // A common folder shows 1103 and neither 1104 nor 1105; the sub-folder further down shows those
  // two and not 1103.
  EXPECT_EQ(visibleTags(rowOfPath(photos)), (std::vector<int>{1101, 1102, 1103, 1106}));
  EXPECT_TRUE(visibleTags(rowOfType(kVideos)).empty());
  EXPECT_TRUE(visibleTags(rowOfType(kFilters)).empty());

  // Trip has no row until its parent is expanded.
  outline().expandItem(outline().nodeAtRow(rowOfPath(photos)));
  const int tripRow = rowOfPath(photos / "Trip");
  ASSERT_GT(tripRow, 0);
  EXPECT_EQ(visibleTags(tripRow), (std::vector<int>{1101, 1102, 1104, 1105, 1106}));
  // Asking for the menu also moved the selection to Trip. The commands below work on the selected
  // row, so this is what they will rename.
  EXPECT_EQ(outline().selectedRow(), tripRow);

  // Rename in place: a taken name is refused and said; a new one renames.
  controller_->onFolderRename();
  auto* cell = dynamic_cast<KyTreeTextCellView*>(outline().viewAtColumn(0, tripRow));
  ASSERT_TRUE(cell);
  ASSERT_TRUE(cell->renameTextField() && cell->renameTextField()->isVisible());
  {
    // The field is opaque and the title is not drawn under it: with the text cleared, nothing dark shows in the
    // field but its cursor.
    QLineEdit* field = cell->renameTextField();
    field->setText(QString());
    QApplication::processEvents();
    const QImage shot = cell->grab().toImage();
    // The field's rectangle is cut to the picture, so no pixel is read outside it.
    const QRect box = field->geometry() & shot.rect();
    int dark = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x) dark += QColor(shot.pixel(x, y)).lightness() < 128;
    // Leaves room for a cursor just under two pixels wide over the whole height: a field 20 pixels
    // high may have up to 39 dark pixels. A title showing through would have more.
    EXPECT_LT(dark, box.height() * 2) << "the old title shows through the field";
  }
  // Taken exists since SetUp, so this name collides. Both folders must keep their files, and one
  // message tells the user.
  cell->renameTextField()->setText("Taken");
  cell->controlTextDidEndEditing(true);
  EXPECT_TRUE(fs::exists(photos / "Trip/b.jpg"));
  EXPECT_TRUE(fs::exists(photos / "Taken/c.jpg"));
  ASSERT_EQ(messages_.size(), 1u);
  controller_->onFolderRename();
  cell->renameTextField()->setText("Holiday");
  cell->controlTextDidEndEditing(true);
  EXPECT_TRUE(fs::exists(photos / "Holiday/b.jpg"));
  waitIdle();
  settle();

  // A new sub-folder is made, selected by its path and opened for renaming.
  outline().selectRow(rowOfPath(photos));
  const auto before = fs::directory_iterator(photos);
  controller_->onCreateNewFolder();
  std::string made;
  // The new folder's name is not known here, so it is found by elimination: Trip is now Holiday,
  // and Taken is the other directory in Photos. The folder is on disk as soon as the command
  // returns.
  for (const auto& e : fs::directory_iterator(photos))
    if (e.is_directory() && e.path().filename() != "Holiday" && e.path().filename() != "Taken") made = e.path().string();
  ASSERT_FALSE(made.empty());
  // The row of the new folder appears and is selected later than the folder itself, once the rows
  // have caught up with the disk.
  ASSERT_TRUE(runUntil([&] {
    auto* n = outline().nodeAtRow(outline().selectedRow());
    return n && n->fullPath() == made;
  }, 10));
  // The cell is fetched again for the new row, since the one used for the renames belonged to
  // another row.
  auto* newCell = dynamic_cast<KyTreeTextCellView*>(outline().viewAtColumn(0, outline().selectedRow()));
  ASSERT_TRUE(newCell);
  EXPECT_TRUE(newCell->renameTextField() && newCell->renameTextField()->isVisible());
  waitIdle();
}

// A short count leaves the name the room it does not need; a name that still does not fit offers its whole text.
TEST(KyTreeCellViewsTest, ShortCountsLeaveTheNameRoomAndACutNameShowsWhole) {
  KyTreeImageAndTextCellView cell;
  cell.resize(200, 30);
  cell.setMemoryInfo("3");
  const QFontMetrics metrics(cell.textFont());
  // With 40 pixels kept for the count, the title would have 200 - 23 - 8 - 40 = 129. The name
  // grows letter by letter until it is just wider than that, so it fits only if the count "3"
  // takes less.
  std::string name = "Trip";
  while (metrics.horizontalAdvance(QString::fromStdString(name)) <= 200 - 23 - 8 - 40) name += "a";
  cell.setText(name);  // wider than a fixed 40 for the count left
  EXPECT_FALSE(cell.isTitleCut()) << cell.titleRect().width();
  cell.setText(name + std::string(40, 'b'));
  EXPECT_TRUE(cell.isTitleCut());
  cell.setMemoryInfo("");
  // An empty count takes no room, so the title gets 200 - 23 - 8 = 169 pixels, even though the
  // long name is still cut.
  EXPECT_EQ(cell.titleRect().width(), 200 - 23 - 8);
}

TEST_F(KyTreeViewControllerTest, RowPicturesSelectedHoverDarkAndLight) {
  auto node = KyTreeNodeAdapter::create(kGood);
  // Renders a fresh row over a plain window colour and samples one pixel at half height, well to
  // the right. The appearance is set first, because it is shared by the process and the row draws
  // by it.
  const auto pixel = [&](bool selected, bool hover, bool dark) {
    platform::Appearance::shared().setDark(dark);
    KyTreeTableRowView row;
    row.setNodeAdapter(node.get());
    row.resize(200, 30);
    row.setSelected(selected);
    if (hover) {
      // The enter event is sent straight to the row, so the result does not depend on where the
      // real pointer is.
      QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
      QApplication::sendEvent(&row, &enter);
    }
    QImage image(200, 30, QImage::Format_ARGB32);
    image.fill(dark ? QColor(40, 40, 40) : QColor(236, 236, 236));
    row.render(&image);
    return image.pixelColor(150, 15);
  };
  const QColor lightPlain = pixel(false, false, false), lightHover = pixel(false, true, false),
               lightSelected = pixel(true, false, false);
  const QColor darkPlain = pixel(false, false, true), darkSelected = pixel(true, false, true);
  // In light mode the row gets darker from plain to hover to selected; in dark mode the selected
  // row gets lighter than the plain one.
  EXPECT_LT(lightHover.lightness(), lightPlain.lightness());
  EXPECT_LT(lightSelected.lightness(), lightHover.lightness());
  EXPECT_GT(darkSelected.lightness(), darkPlain.lightness());

  // The title draws dark on light and light on dark.
  const auto titleInk = [&](bool dark) {
    platform::Appearance::shared().setDark(dark);
    KyTreeImageAndTextCellView cell;
    cell.resize(200, 30);
    cell.setAdapter(node.get());
    QImage image(200, 30, QImage::Format_ARGB32);
    image.fill(dark ? QColor(40, 40, 40) : QColor(236, 236, 236));
    cell.render(&image);
    int extreme = dark ? 0 : 255;
    for (int x = 23; x < 80; ++x)
      for (int y = 0; y < 30; ++y)
        extreme = dark ? std::max(extreme, image.pixelColor(x, y).lightness())
                       : std::min(extreme, image.pixelColor(x, y).lightness());
    return extreme;
  };
  // The grey backgrounds are at 236 and 40, so a value under 100 or over 150 can come only from
  // something drawn on them.
  EXPECT_LT(titleInk(false), 100);
  EXPECT_GT(titleInk(true), 150);
  // The appearance outlives the test, so it is set back to light.
  platform::Appearance::shared().setDark(false);

  // The drop feedback replaces the backdrop.
  KyTreeTableRowView row;
  row.setNodeAdapter(node.get());
  row.resize(200, 30);
  // Selected and drop target are both set, so the colour below shows which of the two wins.
  row.setSelected(true);
  row.setDropTarget(true);
  QImage image(200, 30, QImage::Format_ARGB32);
  row.render(&image);
  EXPECT_EQ(image.pixelColor(100, 15), QColor(35, 130, 245));
  // The metadata panel's rows: flat grey while selected.
  KyOutlineViewCell info;
  info.resize(100, 20);
  info.setSelected(true);
  QImage infoImage(100, 20, QImage::Format_ARGB32);
  infoImage.fill(Qt::white);
  info.render(&infoImage);
  EXPECT_EQ(infoImage.pixelColor(50, 10), QColor(240, 240, 240));
  // Categories never draw the backdrop.
  auto category = KyTreeNodeAdapter::create(kDevices);
  KyTreeTableRowView devices;
  devices.setNodeAdapter(category.get());
  // Selected on purpose: the type of the node, not the state of the row, keeps the backdrop away.
  devices.setSelected(true);
  EXPECT_FALSE(devices.backdropShown());
}

TEST_F(KyTreeViewControllerTest, FoldersDroppedOnTheOverlayBecomeCommonFolders) {
  fs::create_directories(root() / "New");
  write("file.jpg");
  // A plain file alone is refused, but one folder among the dropped items is enough for the drag
  // to be taken.
  EXPECT_EQ(KyTreeDragVeiw::draggingEntered({(root() / "file.jpg").string()}), platform::kDragOperationNone);
  EXPECT_EQ(KyTreeDragVeiw::draggingEntered({(root() / "file.jpg").string(), (root() / "New").string()}),
            platform::kDragOperationCopy);
  // The folder comes before the file, so a file added by mistake would be last in the list and
  // fail the next check.
  EXPECT_TRUE(KyTreeDragVeiw::performDragOperation({(root() / "New").string(), (root() / "file.jpg").string()}));
  const auto favourites = settings_->favorPaths();
  EXPECT_EQ(favourites.back(), (root() / "New").string());
  // Two favourites come from SetUp and one from this drop.
  EXPECT_EQ(favourites.size(), 3u) << "only the folder was added";
  waitIdle();
}

TEST_F(KyTreeViewControllerTest, LinkFooterKeepsOneHoverArea) {
  // The footer was already built with the sidebar. Each further update has to replace its hover
  // area or keep it, or the count would grow.
  for (int i = 0; i < 3; ++i) controller_->updateMacLink();
  EXPECT_EQ(platform::TrackingArea::trackingAreas(controller_->macLink()).size(), 1u);
  EXPECT_EQ(controller_->macLink()->text().toStdString(), KyTreeViewController::macLinkTitle());
  // rfind from position 0 can match only at the start, so 0 means that the title begins with this
  // text.
  EXPECT_EQ(KyTreeViewController::macLinkTitle().rfind("更多精品 ", 0), 0u);
}

// A reload that puts the selection back on the same folder posts the folder's files again, marked as such (the
// window keeps its find page or day page); choosing a folder is a new selection.
TEST_F(KyTreeViewControllerTest, AReloadPuttingTheSelectionBackRepostsTheFolder) {
  // A missing key counts as not reposted, so an ordinary selection need not carry it.
  const auto reposted = [](const platform::Notification& n) {
    const bool* r = n.value<bool>("reposted");
    return r && *r;
  };
  outline().selectRow(rowOfPath(root() / "Photos"));
  settle();
  ASSERT_FALSE(posts_.empty());
  EXPECT_FALSE(reposted(posts_.back()));
  // Cleared so that what is found next can come only from the reload.
  posts_.clear();
  outline().reloadDataWithSelectedState();
  settle();
  ASSERT_FALSE(posts_.empty());
  EXPECT_TRUE(reposted(posts_.back()));
  EXPECT_EQ(*posts_.back().value<std::string>("path"), (root() / "Photos").string());
  posts_.clear();
  outline().selectRow(rowOfPath(root() / "Other"));
  settle();
  ASSERT_FALSE(posts_.empty());
  EXPECT_FALSE(reposted(posts_.back()));
}

TEST_F(KyTreeViewControllerTest, TheMainWindowFollowsTheSelection) {
  // Has to come before the window is made, because the window builds its sidebar through the maker
  // set here.
  KySidebarInstaller::install(treeManager_);
  {
    // The window hands the application's folder tree to its sidebar.
    const auto tree = KyTreeController::create();
    KyWindowController window({}, tree);
    ASSERT_NE(KySidebarInstaller::controllerOf(window), nullptr);
    EXPECT_EQ(KySidebarInstaller::controllerOf(window)->treeController().lock(), tree);
    auto* container = window.window()->findChild<QWidget*>("KySidebar");
    ASSERT_TRUE(container);
    auto* outlineView = container->findChild<KyTreeOutlineView*>();
    ASSERT_TRUE(outlineView);
    settle();
    // Searches the window's own outline; the fixture's helpers look at the fixture's sidebar,
    // which is alive at the same time.
    const auto rowOf = [&](KyTreeNodeType t) {
      for (int r = 0; r < outlineView->numberOfRows(); ++r)
        if (outlineView->nodeAtRow(r)->type() == t) return r;
      return -1;
    };
    outlineView->selectRow(rowOf(kPeople));
    EXPECT_EQ(window.currentType(), static_cast<int>(kPeople));
    EXPECT_NE(window.currentPageView(), nullptr);
    // A folder's files posted again (they changed on disk) do not switch pages; a folder chosen does.
    platform::NotificationCenter::defaultCenter().post(
        Ky_TreeSelectedChangedNotification, nullptr,
        std::map<std::string, std::any>{{"type", kSubFolder}, {"path", std::string("/x")}, {"reposted", true}});
    EXPECT_EQ(window.currentType(), static_cast<int>(kPeople));
    outlineView->selectRow(2);
    // A folder has no page of its own: the type goes to -1 and the page view to null, which leaves
    // the grid in view.
    EXPECT_EQ(window.currentType(), -1) << "a folder row shows the folder grid";
    EXPECT_EQ(window.currentPageView(), nullptr);

    // The folder menu's commands reach what the duplicates and device pages register: with this window and the
    // selected folder.
    const auto folder = outlineView->nodeAtRow(2)->fullPath();
    ASSERT_TRUE(folder);
    std::vector<std::pair<KyMainWindowHost*, std::string>> duplicates;
    // Both openers are registered for the whole process and write to local variables by reference,
    // so they are cleared as soon as the two commands have run.
    KyMainWindowHost::setFolderDuplicatesOpener(
        [&](KyMainWindowHost& w, const std::string& path) { duplicates.emplace_back(&w, path); });
    std::vector<std::optional<std::string>> backups;
    KyWindowOpeners::shared().backupFolder = [&](KyTreeNodeAdapter& node, QWidget*) {
      backups.push_back(node.fullPath());
    };
    KySidebarInstaller::controllerOf(window)->findDupsAction();
    KySidebarInstaller::controllerOf(window)->onBackup();
    KyMainWindowHost::setFolderDuplicatesOpener(nullptr);
    KyWindowOpeners::shared().backupFolder = nullptr;
    ASSERT_EQ(duplicates.size(), 1u);
    EXPECT_EQ(duplicates[0].first, &window);
    EXPECT_EQ(duplicates[0].second, *folder);
    EXPECT_EQ(backups, std::vector<std::optional<std::string>>{folder});
  }
  // The maker set by install outlives the window, so it is cleared here and later windows do not
  // get this sidebar.
  KyWindowController::setSidebarMaker(nullptr);

  platform::Notification camera;
  // For the pages the user info is turned into strings: the type becomes its number in decimal and
  // the camera object its name.
  camera.userInfo = {{"type", kCamera}, {"camera", std::make_shared<KyCameraDevice>("iPhone")}};
  EXPECT_EQ(KySidebarInstaller::pageUserInfo(camera),
            (std::map<std::string, std::string>{{"type", "108"}, {"camera", "iPhone"}}));
  // The devices row has a page, while an external disk and a sub-folder are shown in the folder
  // grid and switch nothing.
  EXPECT_TRUE(KySidebarInstaller::switchesPage(kDevices));
  EXPECT_FALSE(KySidebarInstaller::switchesPage(kExternalDisk));
  EXPECT_FALSE(KySidebarInstaller::switchesPage(kSubFolder));
}

}  // namespace

namespace {

// The group photos row's title carries a backspace in front of its name: the row draws the name alone, never the
// font's box for a control character.
TEST_F(KyTreeViewControllerTest, ControlCharactersInATitleAreNotDrawn) {
  auto groupPhotos = std::make_shared<KyFaceClusterTreeNodeAdapter>(kGroupPhotos);
  ASSERT_EQ(groupPhotos->title(), std::string("\b合照集"));
  // The text is set after the adapter and so replaces the adapter's title, and the count is
  // emptied. Two pictures of the same adapter can then differ only by their text.
  const auto drawn = [](KyTreeNodeAdapter* adapter, const std::string& text) {
    KyTreeImageAndTextCellView cell;
    cell.resize(200, 30);
    cell.setAdapter(adapter);
    cell.setText(text);
    cell.setMemoryInfo("");
    QImage image(200, 30, QImage::Format_ARGB32);
    image.fill(QColor(236, 236, 236));
    cell.render(&image);
    return image;
  };
  EXPECT_EQ(drawn(groupPhotos.get(), "\b合照集"), drawn(groupPhotos.get(), "合照集"));
  // Without this the comparison above would also hold if no text were drawn at all.
  EXPECT_NE(drawn(groupPhotos.get(), "合照集"), drawn(groupPhotos.get(), "")) << "the name itself is drawn";
}

// Grabs of the sidebar's rows, light and dark: every row with a picture draws it, rows of different pictures never
// look alike (the grades, the trash and the pages each have their own), each picture changes with the appearance,
// and the folders' disclosure triangles are drawn again for the new appearance.
TEST_F(KyTreeViewControllerTest, GrabsShowADistinctPictureForEachKindOfRowInBothAppearances) {
  // Collects the picture at the left of each row by its icon name. The first row of a name is
  // kept, so folders that share a picture count once and are not compared with each other.
  const auto icons = [&] {
    std::map<std::string, QImage> byName;
    for (int r = 0; r < outline().numberOfRows(); ++r) {
      auto* cell = dynamic_cast<KyTreeImageAndTextCellView*>(outline().viewAtColumn(0, r));
      auto* node = outline().nodeAtRow(r);
      // Rows without a picture are left out, and so are cells too low to hold the 17 pixel square.
      if (!cell || !node || node->nodeIcon().empty() || cell->height() < 17) continue;
      const QImage shot = cell->grab().toImage();
      const qreal dpr = shot.devicePixelRatio();
      // The square is centred in the height: a cell 30 high gives floor(15 - 8.5) = 6. The grab is
      // in device pixels, so at a ratio of 2 the part copied is 34 by 34 from (0, 12).
      const QRect icon(0, int(std::floor(cell->height() / 2.0 - 8.5)), 17, 17);
      byName.emplace(node->nodeIcon(), shot.copy(QRect(icon.topLeft() * dpr, icon.size() * dpr)));
    }
    return byName;
  };
  // Counts the nearly opaque pixels, so faint edges alone do not pass for a picture.
  const auto ink = [](const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y).alpha() > 200;
    return n;
  };
  platform::Appearance::shared().setDark(false);
  settle();
  const auto light = icons();
  ASSERT_GE(light.size(), 8u) << "the pages and folders of the default sidebar";
  // Each pair is compared once, as the inner loop starts after the current entry.
  for (auto a = light.begin(); a != light.end(); ++a) {
    SCOPED_TRACE(a->first);
    EXPECT_GT(ink(a->second), 15) << "a picture is drawn, not a blank";
    for (auto b = std::next(a); b != light.end(); ++b) EXPECT_NE(a->second, b->second) << "alike: " << b->first;
  }

  const int folder = rowOfPath(root() / "Photos");
  ASSERT_GE(folder, 0);
  // Photos has sub-folders and therefore a disclosure triangle. It lies outside the cell, so it is
  // grabbed from the viewport.
  const QRect triangle = outline().frameOfOutlineCellAtRow(folder);
  ASSERT_FALSE(triangle.isEmpty());
  const QImage lightTriangle = outline().viewport()->grab(triangle).toImage();

  platform::Appearance::shared().setDark(true);
  // Taken with no turn of the loop after the switch: the cells must draw by the new appearance at
  // once, while the triangle below is given time.
  const auto dark = icons();
  for (const auto& [name, image] : light) {
    SCOPED_TRACE(name);
    ASSERT_EQ(dark.count(name), 1u);
    EXPECT_NE(dark.at(name), image) << "the picture follows the appearance";
  }
  // The theme change reaches the sidebar through the main queue.
  EXPECT_TRUE(runUntil([&] { return outline().viewport()->grab(triangle).toImage() != lightTriangle; }));
  // Back to light for the tests that follow, with a wait so that the queued theme change runs
  // while the sidebar still exists.
  platform::Appearance::shared().setDark(false);
  settle();
}

}  // namespace
