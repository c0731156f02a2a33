// The recently-deleted page on a fixed clock: purge and days left, the summary, deleting for ever.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <fstream>
#include <map>
#include <set>

#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/UserInterface/RecentlyDeleted/KyDeviceTrashController.h"
#include "Lumarch/UserInterface/RecentlyDeleted/KyTrashRules.h"
#include "platform/data/UserDefaults.h"

namespace {

// Seconds in a day, so the cases below can be written as ages in days and subtracted from a fixed
// clock.
constexpr double kDay = 86400;
constexpr double kNow2024 = 1718000000;  // June 2024
constexpr double kNow2040 = 2222380800;  // June 2040, past the 32-bit seconds

TEST(KyTrashRulesTest, PurgeAndDaysLeft) {
  struct Case {
    const char* what;
    double now;
    double trashed;  // 0: no stamp
    bool purged;
    const char* left;
  };
  // Expected days are 30 less the whole days elapsed, any part of a day dropped. 29.99 days is
  // 2591136 seconds, which holds 29 whole days and so reads "1 天", while 31 days gives -1. Purging
  // starts at exactly 30 days, the same moment the text reaches 0.
  const Case cases[] = {
      {"no stamp counts from now", kNow2024, 0, false, "30 天"},
      {"ten hours", kNow2024, kNow2024 - 10 * 3600, false, "30 天"},
      {"29.99 days", kNow2024, kNow2024 - 29.99 * kDay, false, "1 天"},
      {"29 days 23 hours", kNow2024, kNow2024 - 29 * kDay - 23 * 3600, false, "1 天"},
      {"exactly 30 days", kNow2024, kNow2024 - 30 * kDay, true, "0 天"},
      {"2040, five days", kNow2040, kNow2040 - 5 * kDay, false, "25 天"},
      {"2040, 31 days", kNow2040, kNow2040 - 31 * kDay, true, "-1 天"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KyTrashRules::shouldPurge(c.trashed, c.now), c.purged) << c.what;
    EXPECT_EQ(KyTrashRules::leftTimeString(c.trashed, c.now), c.left) << c.what;
  }
}

TEST(KyTrashRulesTest, SizeText) {
  // 20000 bytes is 0.02 MB and an empty total is 0, and both are lifted to the 0.1 MB minimum.
  // 1023 MB stays under the switch at 1024, while 1500 MB is divided by 1024, giving 1.46, printed
  // as "1.5 GB".
  const std::pair<std::int64_t, const char*> cases[] = {
      {20000, "0.1 MB"}, {0, "0.1 MB"}, {2500000, "2.5 MB"}, {1500000000, "1.5 GB"}, {1023000000, "1023.0 MB"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(KyTrashRules::sizeString(bytes), text) << bytes;
  EXPECT_EQ(KyTrashRules::countString(3), "3 项");
}

class TrashPageTest : public ::testing::Test {
 protected:
  // Makes a real one-byte file in the temporary trash folder and a node for it. A negative age
  // records no trash time at all, which is how a test gets a file without a stamp; an age of 0
  // would still record one, equal to now.
  std::shared_ptr<KyFSImageItem> file(const std::string& name, double trashedAgoDays) {
    const auto path = home_.home() / "trash" / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "x";
    auto node = std::make_shared<KyFSImageItem>(path);
    node->setFullPath(path);
    node->setFileURL(path);
    // The number is derived from the file's name and not read from the disk, so the same name
    // gives the same number within a run and different names will normally differ.
    node->setINodeNumber(std::filesystem::hard_link_count(path) + std::hash<std::string>()(name) % 100000 + 10);
    if (trashedAgoDays >= 0) times_[path.string()] = kNow2024 - trashedAgoDays * kDay;
    return node;
  }

  // Replaces each outside effect of the page with the fixture's members. The lambdas hold the
  // fixture's address and read items_, times_ and refused_ when they are called, so a test fills
  // these before it creates the page, and the page must not outlive the fixture.
  KyDeviceTrashController::Services services() {
    KyDeviceTrashController::Services s;
    s.trashItems = [this] { return items_; };
    s.trashTime = [this](const KyFileSystemItem& i) {
      auto it = times_.find(i.fullPath().string());
      // 0 is the value the rules take as "no trash time", so a file missing from the map counts
      // from now.
      return it == times_.end() ? 0.0 : it->second;
    };
    s.now = [] { return kNow2024; };
    // Sorts the paths by file name into refused and deleted and leaves the disk untouched. `done`
    // is called before this returns, and gets just the refused paths, as the page expects from the
    // real service.
    s.deleteForever = [this](const std::vector<std::string>& paths,
                             KyDeviceTrashController::Services::DeleteDone done) {
      std::vector<std::string> stayed;
      for (const auto& p : paths)
        (refused_.count(std::filesystem::path(p).filename().string()) ? stayed : deleted_).push_back(p);
      if (done) done(stayed);
    };
    s.rereadTrash = [] {};
    // Confirms at once, as if the user had agreed, and notes how many files the prompt was asked
    // about. A test can thus check both that a prompt came and that it came once.
    s.deletePrompt = [this](QWidget*, long count, std::function<void()> ok) {
      prompted_.push_back(count);
      ok();
    };
    return s;
  }

  kytest::TempHome home_;
  KyDeviceTrashController::Items items_;
  std::map<std::string, double> times_;
  std::vector<std::string> deleted_;
  std::set<std::string> refused_;  // names the system Trash does not take
  std::vector<long> prompted_;
};

// One load meets each kind of file: no stamp, due at exactly 30 days, not quite due, fresh, and
// one whose file is missing from the disk.
TEST_F(TrashPageTest, LoadPurgesAndShowsDaysLeft) {
  items_ = {file("nostamp.jpg", -1), file("old.jpg", 30), file("almost.jpg", 29.99), file("fresh.jpg", 0.4)};
  auto gone = file("gone.jpg", 1);
  // The node stays in the trash list although its file has gone. The page has to leave it out of
  // the grid, and must not send its path to be deleted either.
  std::filesystem::remove(gone->fullPath());
  items_.push_back(gone);

  QWidget host;
  host.resize(900, 600);
  auto page = KyDeviceTrashController::create(&host, nullptr, services());
  page->pageView()->setGeometry(host.rect());
  host.show();
  // Runs the event loop so that the grid is laid out; itemAtIndexPath below needs items that are
  // already shown.
  QTest::qWait(20);

  std::vector<std::string> names;
  for (const auto& m : page->currentImages()) names.push_back(m->fileName());
  // The survivors keep the order of the trash list, and the index paths used further down rely on
  // that.
  EXPECT_EQ(names, (std::vector<std::string>{"nostamp.jpg", "almost.jpg", "fresh.jpg"}));
  ASSERT_EQ(deleted_.size(), 1u);
  EXPECT_EQ(std::filesystem::path(deleted_[0]).filename(), "old.jpg");
  EXPECT_EQ(page->calculateLeftTimeStringWithModel(page->currentImages()[0]), "30 天");
  EXPECT_EQ(page->calculateLeftTimeStringWithModel(page->currentImages()[1]), "1 天");
  EXPECT_EQ(page->calculateLeftTimeStringWithModel(nullptr), "");
  EXPECT_TRUE(page->topBox()->isVisible());
  EXPECT_EQ(page->trashCount()->text(), "3 项");
  // Three files of one byte each come to far less than 0.1 MB, so the minimum is shown.
  EXPECT_EQ(page->deviceSize()->text(), "0.1 MB");
  // The shown items carry their texts.
  auto* item = dynamic_cast<KyLocalTrashCollectionViewItem*>(page->collectionView()->itemAtIndexPath({0, 1}));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->timeLabel()->text(), "1 天");
  const QImage shot = page->pageView()->grab().toImage();
  EXPECT_FALSE(shot.isNull());

  // Deleting for ever: two chosen, both leave the list and go to the system Trash.
  deleted_.clear();
  // Items 0 and 2 are nostamp.jpg and fresh.jpg, so almost.jpg is the one that remains. Choosing
  // items that aren't adjacent shows that removing one does not shift the index of the other.
  page->deleteItems({{0, 0}, {0, 2}});
  // The page changes its list back on the main queue, so the test must keep the event loop turning
  // while it waits. It polls up to 300 times at 5 ms, about 1.5 seconds, and fails if the list has
  // not shrunk by then.
  ASSERT_TRUE([&] {
    for (int i = 0; i < 300 && page->currentImages().size() != 1; ++i) QTest::qWait(5);
    return page->currentImages().size() == 1;
  }());
  EXPECT_EQ(prompted_, std::vector<long>{2});
  EXPECT_EQ(deleted_.size(), 2u);
  EXPECT_EQ(page->trashCount()->text(), "1 项");
}

// Deleting for ever and the purge take a file's stored record (its grade, its place) only once the file has gone:
// a file the system Trash refused stays in the trash with its record.
TEST_F(TrashPageTest, AFileThatStaysKeepsItsRecord) {
  // Two files are young enough to be listed and two are due for the purge, and in each pair the
  // system Trash refuses one. Both ways of deleting are therefore tried with both outcomes.
  items_ = {file("gone.jpg", 1), file("stays.jpg", 2), file("old-stays.jpg", 31), file("old-gone.jpg", 40)};
  refused_ = {"stays.jpg", "old-stays.jpg"};
  std::map<std::string, std::string> keys;
  for (const auto& item : items_) {
    // Every file needs a record before the page exists, or a missing record at the end would prove
    // nothing. The keys are kept because the final lookup goes by key and not by node.
    ASSERT_NE(KyImageItemModel::recordForNode(item), nullptr);
    keys[item->fullPath().filename().string()] = item->iNodeIdentifier();
  }
  // Record writes are queued; waiting here makes sure they are stored before the page starts its
  // purge.
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  QWidget host;
  host.resize(900, 600);
  auto page = KyDeviceTrashController::create(&host, nullptr, services());
  host.show();
  // Just gone.jpg and stays.jpg are listed. old-stays.jpg is due, so it is not shown even though
  // the system Trash refused it.
  ASSERT_EQ(page->currentImages().size(), 2u);
  page->deleteItems({{0, 0}, {0, 1}});
  // The two deletions are old-gone.jpg from the purge and gone.jpg from the call above. Refused
  // files never enter deleted_, so two is the final count.
  ASSERT_TRUE([&] {
    for (int i = 0; i < 300 && deleted_.size() != 2; ++i) QTest::qWait(5);
    return deleted_.size() == 2;
  }());
  // Removing a record may be a queued write as well, so the queue is emptied before the records
  // are looked up.
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  for (const auto& [name, has] : std::map<std::string, bool>{
           {"gone.jpg", false}, {"stays.jpg", true}, {"old-stays.jpg", true}, {"old-gone.jpg", false}})
    EXPECT_EQ(KyImageItemModel::storedRecordForKey(keys[name]) != nullptr, has) << name;
}

TEST_F(TrashPageTest, MenuPutsBackOnlyWithAFormerFolderAndEmptiesAll) {
  auto known = file("known.jpg", 1);
  // Only this file gets a recorded former place; the other one is left without, which must disable
  // its put-back command.
  known->setTrashFromFolder((home_.home() / "Pictures").string());
  items_ = {known, file("unknown.jpg", 2)};
  QWidget host;
  host.resize(900, 600);
  auto page = KyDeviceTrashController::create(&host, nullptr, services());
  page->pageView()->setGeometry(host.rect());
  host.show();
  QTest::qWait(20);
  // Finds a menu command by its exact title, null when the menu has none.
  auto actionOf = [](QMenu* menu, const char* title) -> QAction* {
    for (QAction* a : menu->actions())
      if (a->text() == QString::fromUtf8(title)) return a;
    return nullptr;
  };
  for (int i = 0; i < 2; ++i) {
    auto* item = dynamic_cast<KyLocalTrashCollectionViewItem*>(page->collectionView()->itemAtIndexPath({0, i}));
    ASSERT_NE(item, nullptr);
    QMenu* menu = item->menu();
    // The expectation follows the item's file name and not its position, so the check holds
    // whatever order the grid shows.
    const bool hasFolder = item->itemModel()->fileName() == "known.jpg";
    EXPECT_EQ(actionOf(menu, "放回原处")->isEnabled(), hasFolder) << i;
  }
  // "清空废纸篓" on one item deletes every listed item.
  auto* item = dynamic_cast<KyLocalTrashCollectionViewItem*>(page->collectionView()->itemAtIndexPath({0, 0}));
  actionOf(item->menu(), "清空废纸篓")->trigger();
  ASSERT_TRUE([&] {
    for (int i = 0; i < 300 && !page->currentImages().empty(); ++i) QTest::qWait(5);
    return page->currentImages().empty();
  }());
  // The prompt counts 2 although the command came from a single item: emptying works on the whole
  // list and asks once for all of it.
  EXPECT_EQ(prompted_, std::vector<long>{2});
  EXPECT_FALSE(page->topBox()->isVisible());
}

TEST_F(TrashPageTest, PuttingBackOntoATakenPlaceLeavesTheFileInTheTrashAndSaysWhich) {
  const auto pictures = home_.home() / "Pictures";
  std::filesystem::create_directories(pictures);
  // The former place of taken.jpg is already occupied by another file, with contents of its own
  // that can be compared afterwards.
  std::ofstream(pictures / "taken.jpg") << "the user's newer file";
  auto taken = file("taken.jpg", 1);
  // The recorded place is the full path including the file name, the same path the alert has to
  // mention.
  taken->setTrashFromFolder((pictures / "taken.jpg").string());
  auto free = file("free.jpg", 1);
  free->setTrashFromFolder((pictures / "free.jpg").string());
  items_ = {taken, free};
  QWidget host;
  host.resize(900, 600);
  auto page = KyDeviceTrashController::create(&host, nullptr, services());
  page->pageView()->setGeometry(host.rect());
  host.show();
  QTest::qWait(20);
  ASSERT_EQ(page->currentImages().size(), 2u);

  // "放回原处" from an item's menu, with both selected.
  page->selectAllImages();
  auto* item = dynamic_cast<KyLocalTrashCollectionViewItem*>(page->collectionView()->itemAtIndexPath({0, 0}));
  ASSERT_NE(item, nullptr);
  QAction* putBack = nullptr;
  for (QAction* a : item->menu()->actions())
    if (a->text() == QStringLiteral("放回原处")) putBack = a;
  ASSERT_NE(putBack, nullptr);
  putBack->trigger();

  // There is no waiting after the trigger: the files must have been moved, and the alert created,
  // by the time the command returns.
  EXPECT_TRUE(std::filesystem::exists(pictures / "free.jpg"));
  EXPECT_TRUE(std::filesystem::exists(home_.home() / "trash" / "taken.jpg")) << "safe in the trash";
  // Unchanged contents prove that the put-back did not overwrite the newer file.
  EXPECT_EQ(kytest::readFile(pictures / "taken.jpg"), "the user's newer file");
  // The alert belongs to the page's window, which is `host` here, so it can be found among its
  // children. One box is expected for the whole batch, not one per file.
  const auto boxes = host.findChildren<QMessageBox*>();
  ASSERT_EQ(boxes.size(), 1) << "the user is told";
  const std::string text = boxes[0]->text().toStdString();
  EXPECT_NE(text.find((pictures / "taken.jpg").string()), std::string::npos) << text;
  EXPECT_EQ(text.find("free.jpg"), std::string::npos) << text;
  // The text must begin with the number of files that stayed, 1, and not with the 2 that were
  // asked for.
  EXPECT_EQ(text.rfind("1 项", 0), 0u) << text;
}

TEST(KyDeviceTrashControllerTest, FailureTextListsTenPathsAndCountsTheRest) {
  std::vector<std::string> stayed;
  // Twelve paths, 0 to 9 to be listed and 10 and 11 only counted, which gives the "另外 2 项" at the
  // end.
  for (int i = 0; i < 12; ++i) stayed.push_back("/p/" + std::to_string(i) + ".jpg");
  const std::string text = KyDeviceTrashController::recoverFailureMessage(stayed);
  EXPECT_EQ(text.rfind("12 项", 0), 0u);
  // The leading line break checks that even the tenth path stands on a line of its own.
  EXPECT_NE(text.find("\n/p/9.jpg"), std::string::npos);
  EXPECT_EQ(text.find("/p/10.jpg"), std::string::npos);
  EXPECT_NE(text.find("另外 2 项"), std::string::npos);
}

// With no items the summary bar is hidden and the grid's placeholder takes over. Emptying the
// trash then has no index paths to work on.
TEST_F(TrashPageTest, EmptyTrashHidesTheSummary) {
  QWidget host;
  host.resize(600, 400);
  auto page = KyDeviceTrashController::create(&host, nullptr, services());
  host.show();
  EXPECT_FALSE(page->topBox()->isVisible());
  EXPECT_FALSE(page->collectionView()->placeholderHidden());
  EXPECT_TRUE(page->cleanAllIndexPaths().empty());
}

}  // namespace

TEST(KyDeviceTrushVideoCollectionViewItemTest, ShowsTheDurationBandOnlyForAPlayableVideo) {
  kytest::TempHome home;
  const auto path = home.home() / "clip.mov";
  // The contents are no movie, so no duration can be read from them; the test sets the duration
  // text on the model itself.
  std::ofstream(path) << "not really a movie";
  auto node = std::make_shared<KyFSVideoItem>(path);
  node->setFullPath(path);
  node->setFileURL(path);
  auto model = std::make_shared<KyImageItemModel>(node);
  KyDeviceTrushVideoCollectionViewItem item;
  item.resize(120, 150);
  model->setVideoTime(std::string("00:12"));
  item.setImageWithImageModel(model);
  EXPECT_TRUE(item.canPlay());
  EXPECT_EQ(item.durationLabel()->text().toStdString(), "00:12");
  // isHidden is asked instead of isVisible because the item is never put on screen, where
  // isVisible would be false for every child.
  EXPECT_FALSE(item.videoInfo()->isHidden());
  EXPECT_FALSE(item.videoIcon()->isHidden());

  // "----" stands in the place of a duration and makes the video unplayable, so the band that
  // showed "00:12" on the same item must be hidden again.
  model->setVideoTime(std::string("----"));
  item.setImageWithImageModel(model);
  EXPECT_FALSE(item.canPlay());
  EXPECT_TRUE(item.videoInfo()->isHidden());

  // An item taken for reuse must carry nothing over from its last video, or the next file would
  // briefly show a wrong duration or a video mark.
  item.prepareForReuse();
  EXPECT_TRUE(item.durationLabel()->text().isEmpty());
  EXPECT_TRUE(item.videoIcon()->isHidden());
}
