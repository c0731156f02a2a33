/*
 * Drives one album page from the outside, through its public commands, its widgets and the
 * questions its grid asks before selecting, and checks the album, the tasks and the texts that
 * result. The page's outside services are lambdas that take their answers from fixture members and
 * write what they were given into others, so no account, upload or dialog is involved. A test sets
 * the answers, opens a page on an album, acts, and then reads the records. The lambdas answer
 * before they return, which lets the checks follow the action directly without waiting for events.
 */
#include "Lumarch/UserInterface/Upload/UI/KyImageUploadController.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QLabel>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <any>
#include <map>

#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "Lumarch/UserInterface/Shared/testsupport/GridTestFixture.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/system/ByteCountFormatter.h"

namespace {

using platform::IndexPath;
using Records = KyImageUploadController::Records;
using Album = std::shared_ptr<KyPickedLittleThing>;

// Counts departures, so a test can tell one call from none or from a repeated one.
struct Back : KyImageUploadControllerDelegate {
  int backs = 0;
  void goBack() override { ++backs; }
};

// The page receives its own copy of services_ when open() builds it, so replacing a lambda later
// does not reach that page. The lambdas capture the fixture, though: changing loggedIn_,
// chooserAnswer_ or stuck_ takes effect at the next call, even on an open page.
class KyImageUploadControllerTest : public GridTestFixture {
 protected:
  void SetUp() override {
    GridTestFixture::SetUp();
    // The report manager is shared by the whole process; events left by an earlier test would make
    // reported() answer true here.
    KyReportManager::reportManager().clearPendingEventsForTesting();
    host_.resize(1000, 700);
    services_.isLogin = [this] { return loggedIn_; };
    services_.isWkAccountLogin = [this] { return wk_; };
    services_.openid = [] { return std::string("user-1"); };
    // Files whose name starts with "big" need compression.
    services_.makeTask = [](const std::string& path, const std::string& albumName) {
      // rfind with position 0 can only match at the very start, so this is a prefix test:
      // "big1.png" gives 0, while "a.png" gives npos.
      const bool big = std::filesystem::path(path).filename().string().rfind("big", 0) == 0;
      // The size is handed in and not read from the file, so a tiny test picture can count as
      // large: 20000000 brings a task into the chooser, 1000 keeps it out.
      return std::make_shared<KyFileUploadTask>(path, albumName, std::nullopt, big ? 20000000u : 1000u);
    };
    services_.chooseCompression = [this](QWidget*, const KyImageUploadController::CompressSets& sets,
                                         std::function<void(bool, const KyImageUploadController::CompressSets&)> done) {
      // Recorded before the answer, so a cancelled chooser still shows what it was offered.
      offered_ = sets;
      if (!chooserAnswer_) return done(false, {});
      auto left = sets;
      // Works on a copy because the offered sets are const. Dropping tasks keeps the order of the
      // rest, and a set stays in the list even when its last task goes: offered big1, big2, big3
      // with big1 and big3 to keep, it returns one set with big1, big3; with nothing to keep, one
      // set without tasks.
      for (auto& s : left)
        std::erase_if(s.tasks, [this](const auto& t) {
          return std::find(chooserKeep_.begin(), chooserKeep_.end(), std::filesystem::path(t->filePath()).filename()) ==
                 chooserKeep_.end();
        });
      done(true, left);
    };
    services_.excuteUploadTask = [this](const std::shared_ptr<KyFileBatchUploadTask>& b) { batches_.push_back(b); };
    services_.showUploadManager = [this] { ++managerShown_; };
    // Returns no widget, so the counter is the only trace of the request.
    services_.showLoginPanel = [this](QWidget*) -> QWidget* {
      ++loginPanels_;
      return nullptr;
    };
    services_.playSlideShow = [this](const Records& r) { played_.push_back(r); };
    services_.editSlideShow = [this](const Records& r, const Album& a) { edited_.push_back({r, a}); };
    // Confirms at once with every record it was asked about, which takes a delete straight on to
    // the trasher.
    services_.removePrompt = [](QWidget*, const Records& r, std::function<void(Records)> ok) { ok(r); };
    // Moves no file; it only reports which records count as moved. Records are compared by
    // pointer, so stuck_ must hold the very objects that are in the album.
    services_.trasher = [this](const Records& r, std::function<void(Records)> done) {
      Records moved;
      for (const auto& m : r)
        if (std::find(stuck_.begin(), stuck_.end(), m) == stuck_.end()) moved.push_back(m);
      done(moved);
    };
    services_.pickFiles = [this](QWidget*) { return picked_; };
    services_.updateAllFaceLabels = [this] { ++faceLabelUpdates_; };
  }
  void TearDown() override {
    // The page has to go first. back_ and the lists the lambdas write to are declared after page_,
    // so the fixture's destructor would destroy them before the page that still points at them.
    page_.reset();
    GridTestFixture::TearDown();
  }

  // The id is the same for every album made here; the chooser test expects it back as
  // littleThingID.
  Album album(Records items, std::string title = "海边") {
    return std::make_shared<KyPickedLittleThing>(
        std::move(items), "album-1", KyPickedLittleThing::kTypeGroupPhotos,
        KyPickedLittleThing::Info{{"title", platform::Value(title)}, {"subTitle", platform::Value("2026年夏")}});
  }
  // Replaces the page of an earlier call, so a reference returned before must not be used
  // afterwards. back_ is not reset: its count runs on over all pages of a test.
  KyImageUploadController& open(const Album& a) {
    page_ = KyImageUploadController::initWithParentView(&host_, a, services_);
    page_->setUploadDelegate(&back_);
    host_.show();
    page_->grid()->resize(1000, 580);
    return *page_;
  }
  // A click on the grid item, as the grid proposes it.
  void click(std::set<IndexPath> paths) {
    auto* grid = page_->grid();
    // The page's answer decides what the grid selects, and an empty answer selects nothing. In
    // upload mode the ticking happens inside this question, which is why ticks can change while
    // the grid's selection stays empty.
    const auto taken = grid->delegate()->shouldSelectItems(*grid, std::move(paths));
    if (!taken.empty()) grid->selectItems(taken, platform::CollectionScrollPosition::None);
  }
  // Keeps the order of the tasks, so comparing the result checks the order as well as the content.
  std::vector<std::string> names(const KyFileUploadTasks& tasks) {
    std::vector<std::string> out;
    for (const auto& t : tasks) out.push_back(std::filesystem::path(t->filePath()).filename().string());
    return out;
  }
  // Tells only that such an event is pending, not how often. It stays true until the pending
  // events are cleared, so a check for a missing event must come before the action that reports
  // it, or after a clearing.
  bool reported(std::int64_t key) {
    for (const auto& e : KyReportManager::reportManager().pendingEvents())
      if (e.protocol == 9200 && e.key == key) return true;
    return false;
  }
  // Null when the grid has no item there or the item is of another class, so check it before the
  // first use.
  KyImageUploadItemViewController* cell(int item) {
    return dynamic_cast<KyImageUploadItemViewController*>(page_->grid()->itemAtIndexPath({0, item}));
  }

  QWidget host_;
  KyImageUploadController::Services services_;
  std::shared_ptr<KyImageUploadController> page_;
  Back back_;
  bool loggedIn_ = true;
  bool wk_ = true;
  bool chooserAnswer_ = true;
  // File names, not paths. Left empty while chooserAnswer_ is true, it means a chooser confirmed
  // with every task unticked.
  std::vector<std::string> chooserKeep_;
  // Stays empty when the page never opened the chooser, which is how a test recognises that case.
  KyImageUploadController::CompressSets offered_;
  std::vector<std::shared_ptr<KyFileBatchUploadTask>> batches_;
  int managerShown_ = 0;
  int loginPanels_ = 0;
  int faceLabelUpdates_ = 0;
  std::vector<Records> played_;
  std::vector<std::pair<Records, Album>> edited_;
  Records stuck_;  // records whose file the trash could not move
  std::vector<std::filesystem::path> picked_;
};

TEST_F(KyImageUploadControllerTest, UploadModeNeedsALoginAndOpensThePanelOtherwise) {
  loggedIn_ = false;
  auto& page = open(album({picture("a.png"), picture("b.png")}));
  // Selected beforehand so that the check for an empty selection after entering proves something.
  page.grid()->setSelectionIndexPaths({{0, 1}});
  page.onUploadOrConfirmButtonClicked();
  EXPECT_EQ(loginPanels_, 1);
  EXPECT_FALSE(page.uploadModeEnabled());
  EXPECT_FALSE(reported(904));
  EXPECT_EQ(page.uploadOrConfirmButton()->text().toStdString(), "上传图片");

  loggedIn_ = true;
  // The same button enters the mode and later confirms it; the account is asked again at each
  // press, so no new page is needed.
  page.onUploadOrConfirmButtonClicked();
  EXPECT_EQ(loginPanels_, 1);
  EXPECT_TRUE(page.uploadModeEnabled());
  EXPECT_TRUE(reported(904));
  EXPECT_TRUE(page.grid()->selectionIndexPaths().empty()) << "entering clears the grid selection";
  EXPECT_EQ(page.uploadOrConfirmButton()->text().toStdString(), "确认上传");
  EXPECT_FALSE(page.uploadOrConfirmButton()->isEnabled()) << "nothing ticked yet";
  EXPECT_FALSE(page.cancelButton()->isHidden());
  EXPECT_FALSE(page.selectAllOrNotButton()->isHidden());
  EXPECT_TRUE(page.playButton()->isHidden());
  EXPECT_TRUE(page.cloudAlbumButton()->isHidden());
  EXPECT_TRUE(page.countTextField()->isHidden());

  // Only the notification is posted; loggedIn_ stays true, so the next press can enter again
  // without a login panel.
  platform::NotificationCenter::defaultCenter().post(KyNLogoutSuccess);
  EXPECT_FALSE(page.uploadModeEnabled()) << "a logout ends upload mode";
  page.onUploadOrConfirmButtonClicked();
  EXPECT_TRUE(page.uploadModeEnabled());

  page.onCancelButtonClicked();
  EXPECT_FALSE(page.uploadModeEnabled());
  EXPECT_TRUE(page.cancelButton()->isHidden());
  EXPECT_FALSE(page.playButton()->isHidden());
  EXPECT_EQ(page.uploadOrConfirmButton()->text().toStdString(), "上传图片");
  EXPECT_TRUE(page.uploadOrConfirmButton()->isEnabled());
}

TEST_F(KyImageUploadControllerTest, ClicksTickImagesOnlyAndKeepTheTasksInTickingOrder) {
  auto a = picture("a.png"), b = picture("b.png"), c = picture("c.png");
  auto v = video("v.png", "00:05");
  auto more = moreRecord();
  // Grid positions from here on: 0 a, 1 the video, 2 b, 3 c, 4 the placeholder. The added photo
  // follows at 5, behind the album's own items.
  auto& page = open(album({a, v, b, c, more}));
  picked_ = {writePicture("added.png", Qt::blue)};
  page.addImageFromPicker();
  ASSERT_EQ(page.dataModels().size(), 6u);
  ASSERT_EQ(page.littleThing()->imageModels().size(), 5u) << "added photos are not the album's";

  page.onUploadOrConfirmButtonClicked();
  ASSERT_NE(cell(0), nullptr);
  EXPECT_TRUE(cell(0)->showCheckBox());
  EXPECT_EQ(cell(0)->checkBoxImageName(), "backup_cb_off");
  EXPECT_FALSE(cell(5)->showCheckBox()) << "an added photo cannot be ticked";
  // The video is looked up through the plain grid item: it must have no check box widget at all,
  // while the added photo has an upload cell that merely does not show its box.
  EXPECT_EQ(page.grid()->itemAtIndexPath({0, 1})->findChild<QLabel*>("checkBox"), nullptr) << "videos show none";

  // The later image is ticked first to tell the two containers apart: the paths are a set sorted
  // by position (0, 3), the tasks keep the order of the clicks (c, a).
  click({{0, 3}});
  click({{0, 0}});
  click({{0, 1}});  // the video
  click({{0, 4}});  // the placeholder
  click({{0, 5}});  // the added photo
  EXPECT_EQ(page.uploadSelectedPaths(), (std::set<IndexPath>{{0, 0}, {0, 3}}));
  EXPECT_EQ(names(page.tasks()), (std::vector<std::string>{"c.png", "a.png"}));
  EXPECT_EQ(cell(0)->checkBoxImageName(), "backup_cb_on");
  EXPECT_TRUE(page.grid()->selectionIndexPaths().empty()) << "ticks are not the grid's selection";
  EXPECT_TRUE(page.uploadOrConfirmButton()->isEnabled());

  // A proposal of several paths extends the ticks: position 0 is ticked already and stays, only b
  // at 2 is new and goes to the end.
  click({{0, 0}, {0, 2}});  // extending over a ticked image keeps it
  EXPECT_EQ(names(page.tasks()), (std::vector<std::string>{"c.png", "a.png", "b.png"}));
  // A single ticked path is a toggle instead. Removing c from c, a, b leaves the others in their
  // order.
  click({{0, 3}});  // a click on a ticked image unticks it
  EXPECT_EQ(names(page.tasks()), (std::vector<std::string>{"a.png", "b.png"}));
  EXPECT_EQ(cell(3)->checkBoxImageName(), "backup_cb_off");

  const std::int64_t bytes = *a->size() + *b->size();
  std::string size = platform::formatByteCount(bytes);
  std::erase_if(size, [](char ch) { return ch == ' '; });
  const std::string info = page.selectInfoTextField()->text().toStdString();
  EXPECT_EQ(info.rfind("已选择2项   共", 0), 0u) << info;
  // The search starts behind the prefix because the prefix itself contains three blanks.
  EXPECT_EQ(info.find(' ', std::string("已选择2项   共").size()), std::string::npos) << "no blank in the size: " << info;

  // Tick-all ticks the three images; a second press unticks everything.
  page.selectAllOrNot();
  EXPECT_EQ(page.uploadSelectedPaths(), (std::set<IndexPath>{{0, 0}, {0, 2}, {0, 3}}));
  EXPECT_EQ(names(page.tasks()), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
  EXPECT_EQ(page.selectAllOrNotButton()->text().toStdString(), "取消全选");
  page.selectAllOrNot();
  EXPECT_TRUE(page.uploadSelectedPaths().empty());
  EXPECT_TRUE(page.tasks().empty());
  EXPECT_EQ(page.selectAllOrNotButton()->text().toStdString(), "选择全部");
  EXPECT_FALSE(page.uploadOrConfirmButton()->isEnabled());

  page.onCancelButtonClicked();
  EXPECT_FALSE(cell(0)->showCheckBox());
}

// With nothing tickable, zero ticks equal zero tickable images; that must not count as "all
// ticked", so the button keeps its select-all text.
TEST_F(KyImageUploadControllerTest, AnAlbumOfVideosTicksNothing) {
  auto& page = open(album({video("v1.png", "00:01"), video("v2.png", "00:02")}));
  page.onUploadOrConfirmButtonClicked();
  page.selectAllOrNot();
  EXPECT_TRUE(page.tasks().empty());
  EXPECT_EQ(page.selectAllOrNotButton()->text().toStdString(), "选择全部");
  EXPECT_FALSE(page.uploadOrConfirmButton()->isEnabled());
}

TEST_F(KyImageUploadControllerTest, ConfirmingHandsOneBatchToTheManager) {
  // One run of the upload from ticking to hand-over. An empty batch stands for "nothing handed
  // over" and switches the checks below to that case.
  struct Row {
    const char* name;
    bool wk;
    std::vector<const char*> files;        // ticked in this order
    bool answer;                            // the chooser's
    std::vector<std::string> keep;          // left ticked in the chooser
    std::vector<std::string> offered;       // what the chooser listed (empty: no chooser)
    std::vector<std::string> batch;         // empty: none handed over
    bool stillInUploadMode;
  };
  // In the third row a needs no compression and passes the chooser by, while big1, big2 and big3
  // are offered. With big2 unticked there, the batch is a, big1, big3: the images without
  // compression come first, although big1 was ticked before a.
  const Row rows[] = {
      {"no compression: no chooser, ticking order", true, {"b.png", "a.png"}, true, {}, {}, {"b.png", "a.png"}, false},
      {"chat account", false, {"a.png"}, true, {}, {}, {"a.png"}, false},
      {"chooser lists only the big ones; others first", true, {"big1.png", "a.png", "big2.png", "big3.png"}, true,
       {"big1.png", "big3.png"}, {"big1.png", "big2.png", "big3.png"}, {"a.png", "big1.png", "big3.png"}, false},
      {"chooser confirmed with nothing left", true, {"big1.png", "big2.png"}, true, {}, {"big1.png", "big2.png"}, {},
       false},
      {"chooser cancelled keeps the ticks", true, {"big1.png", "a.png"}, false, {}, {"big1.png"}, {}, true},
  };
  // All rows share one fixture, so the recorded calls and pending events are cleared each time;
  // otherwise a row that hands over nothing would see the batch of the row before.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    batches_.clear();
    offered_.clear();
    managerShown_ = 0;
    KyReportManager::reportManager().clearPendingEventsForTesting();
    wk_ = row.wk;
    chooserAnswer_ = row.answer;
    chooserKeep_ = row.keep;
    Records items;
    for (const char* f : {"a.png", "b.png", "big1.png", "big2.png", "big3.png"}) items.push_back(picture(f));
    auto& page = open(album(items));
    page.onUploadOrConfirmButtonClicked();
    for (const char* f : row.files) {
      const auto it = std::find_if(items.begin(), items.end(), [&](const auto& m) { return m->filePath().filename() == f; });
      // The position in items is the grid position. A row may name only files from the list above:
      // an unknown name would give 5, one past the last item.
      click({{0, int(it - items.begin())}});
    }
    page.onUploadOrConfirmButtonClicked();
    // Looks at the first set only; a single album is open, so its images are expected in one set.
    EXPECT_EQ(offered_.empty() ? std::vector<std::string>{} : names(offered_.front().tasks), row.offered);
    if (!offered_.empty()) {
      EXPECT_EQ(offered_.front().title, "海边");
      EXPECT_EQ(offered_.front().littleThingID, "album-1");
    }
    if (row.batch.empty()) {
      EXPECT_TRUE(batches_.empty());
      EXPECT_EQ(managerShown_, 0);
      EXPECT_FALSE(reported(905));
    } else {
      ASSERT_EQ(batches_.size(), 1u);
      EXPECT_EQ(names(batches_[0]->subTasks()), row.batch);
      EXPECT_EQ(batches_[0]->accountType(), row.wk ? 10u : 20u);
      EXPECT_EQ(batches_[0]->uid(), "user-1");
      EXPECT_EQ(batches_[0]->littleThing(), page.littleThing());
      EXPECT_EQ(managerShown_, 1);
      EXPECT_TRUE(reported(905));
    }
    EXPECT_EQ(page.uploadModeEnabled(), row.stillInUploadMode);
    if (row.stillInUploadMode) {
      // The list is written out for the one cancelled row. Another row that stays in upload mode
      // would need its expected tasks in the table.
      EXPECT_EQ(names(page.tasks()), (std::vector<std::string>{"big1.png", "a.png"}));
    }
  }
}

TEST_F(KyImageUploadControllerTest, OnlyRecordsTheTrashMovedLeaveTheAlbum) {
  auto a = picture("a.png"), b = picture("b.png"), c = picture("c.png"), d = picture("d.png");
  auto& page = open(album({a, b, c, d}));
  EXPECT_EQ(page.countTextField()->text().toStdString(), "4项");
  // a and c are selected but c cannot be moved, so only a may leave: four items become three, with
  // c still between b and d.
  stuck_ = {c};
  page.grid()->setSelectionIndexPaths({{0, 0}, {0, 2}});
  page.deleteSelectedImages();
  EXPECT_EQ(page.littleThing()->imageModels(), (Records{b, c, d}));
  EXPECT_EQ(page.dataModels(), (Records{b, c, d}));
  EXPECT_EQ(page.countTextField()->text().toStdString(), "3项");
  EXPECT_TRUE(page.grid()->isSelectable());
  EXPECT_EQ(back_.backs, 0);

  stuck_.clear();
  // The positions have moved up after the first delete: 0, 1 and 2 are now b, c and d, the whole
  // album.
  page.grid()->setSelectionIndexPaths({{0, 0}, {0, 1}, {0, 2}});
  page.deleteSelectedImages();
  EXPECT_TRUE(page.littleThing()->imageModels().empty());
  // One call in total over both deletes: the refresh belongs to emptying the album, not to each
  // removal.
  EXPECT_EQ(faceLabelUpdates_, 1);
  EXPECT_EQ(back_.backs, 1) << "an emptied album leaves the page";
}

TEST_F(KyImageUploadControllerTest, SlideShowsGetTheSelectedImagesAndThePlayButtonTheAlbum) {
  auto a = picture("a.png"), b = picture("b.png");
  auto v = video("v.png", "00:07");
  auto& page = open(album({a, v, b}));
  page.grid()->setSelectionIndexPaths({{0, 1}});
  page.onSlideShowSelectedImages();
  EXPECT_TRUE(played_.empty()) << "a video alone plays nothing";
  EXPECT_FALSE(reported(803));

  page.grid()->setSelectionIndexPaths({{0, 0}, {0, 1}, {0, 2}});
  page.onSlideShowSelectedImages();
  ASSERT_EQ(played_.size(), 1u);
  // The video between the two images is skipped and the grid's order kept.
  EXPECT_EQ(played_[0], (Records{a, b}));
  EXPECT_TRUE(reported(803));

  page.playButtonClicked();
  ASSERT_EQ(edited_.size(), 1u);
  // The editor gets the album as it is, video included, unlike the slide show of a selection.
  EXPECT_EQ(edited_[0].first, (Records{a, v, b}));
  EXPECT_EQ(edited_[0].second, page.littleThing());

  // The make-cover command: an image's inode, or a video's when it has no image node.
  page.changeCoverImage(b);
  EXPECT_EQ(page.littleThing()->iNodeNumber(), b->fileNode()->iNodeNumber());
  page.changeCoverImage(v);
  EXPECT_EQ(page.littleThing()->iNodeNumber(), v->videoNode()->iNodeNumber());
  // Guards the check above, which would also pass if both numbers were zero.
  EXPECT_NE(v->videoNode()->iNodeNumber(), 0u);
}

TEST_F(KyImageUploadControllerTest, SelectionInfoAndMenuGradesFollowTheGridSelection) {
  std::vector<std::map<std::string, std::any>> infos;
  // The address of infos serves as the observer's identity; the same pointer removes it at the
  // end.
  platform::NotificationCenter::defaultCenter().addTargetObserver(
      &infos, "Ky_UpdateImagesSelectedNotification", nullptr,
      [&](const platform::Notification& n) { infos.push_back(n.userInfo); });
  auto a = picture("a.png"), b = picture("b.png"), c = picture("c.png"), d = picture("d.png");
  auto& page = open(album({a, b, c, d}));
  page.grid()->setSelectionIndexPaths({{0, 1}});
  ASSERT_FALSE(infos.empty());
  // any_cast needs the exact stored type: a count stored as a plain int would throw here instead
  // of comparing.
  EXPECT_EQ(std::any_cast<std::int64_t>(infos.back().at("selected_images_count")), 1);
  EXPECT_EQ(std::any_cast<std::string>(infos.back().at("selected_type")), "image");
  EXPECT_EQ(std::any_cast<std::shared_ptr<KyImageItemModel>>(infos.back().at("selected_image_model")), b);
  page.grid()->setSelectionIndexPaths({{0, 1}, {0, 2}, {0, 3}});
  EXPECT_EQ(std::any_cast<std::int64_t>(infos.back().at("selected_images_count")), 3);
  // The record itself is sent only for a single selection; with three selected the key must be
  // absent, not null.
  EXPECT_EQ(infos.back().count("selected_image_model"), 0u);

  // A grade chosen in one item's menu grades the whole selection; with nothing selected only that item.
  b->setGrade(1000);
  // b carries the new grade already and is part of the selection b, c, d, so the page passes 1000
  // on to c and d. a is not selected and stays at 0.
  page.updateImageModelGrade(b);
  EXPECT_EQ(c->grade(), 1000);
  EXPECT_EQ(d->grade(), 1000);
  EXPECT_EQ(a->grade(), 0);
  page.grid()->setSelectionIndexPaths({});
  a->setGrade(3000);
  page.updateImageModelGrade(a);
  EXPECT_EQ(b->grade(), 1000);

  // Upload mode posts no selection info.
  page.onUploadOrConfirmButtonClicked();
  // Counted after entering, so whatever the switch itself posts does not disturb the comparison;
  // only the click is measured.
  const auto posted = infos.size();
  click({{0, 0}});
  EXPECT_EQ(infos.size(), posted);
  // The callback writes into a local vector by reference, so it must be unregistered before that
  // vector goes out of scope.
  platform::NotificationCenter::defaultCenter().removeObserver(&infos);
}

TEST_F(KyImageUploadControllerTest, TheTitleIsTrimmedRefusedWhenBlankAndCutWhenTooWide) {
  auto& page = open(album({picture("a.png")}));
  page.littleThing()->setTitle("");
  // The title was changed on the album alone; the field follows only when the header is set up
  // again.
  page.setupHeaderBox();
  EXPECT_TRUE(page.dateTextField()->text().isEmpty());

  page.littleThing()->setTitle("旧标题");
  // Blanks trim to nothing, so the album keeps its title and the field is put back to it.
  page.dateTextField()->setText("   ");
  page.modifyDateTextFieldValueAndSave();
  EXPECT_EQ(page.littleThing()->title(), "旧标题");
  EXPECT_EQ(page.dateTextField()->text().toStdString(), "旧标题");

  page.dateTextField()->setText("  新的标题 \n");
  page.modifyDateTextFieldValueAndSave();
  EXPECT_EQ(page.littleThing()->title(), "新的标题");

  const std::string wide(200, 'W');
  page.dateTextField()->setText(QString::fromStdString(wide));
  page.modifyDateTextFieldValueAndSave();
  const std::string cut = page.littleThing()->title();
  EXPECT_LT(cut.size(), wide.size());
  EXPECT_GT(cut.size(), 0u);
  // Together with the next check this pins the cut to the longest text that fits: the result
  // measures at most 521 points and one more W brings it over 519. The one point either way allows
  // for rounding.
  EXPECT_LE(KyImageUploadController::getStringSizeWithString(cut, 36).width(), 520.0 + 1);
  EXPECT_GT(KyImageUploadController::getStringSizeWithString(cut + "W", 36).width(), 520.0 - 1);
  EXPECT_TRUE(KyImageUploadController::getStringSizeWithString("", 36).isEmpty());
}

TEST_F(KyImageUploadControllerTest, AClickOnTheHeaderSavesTheTitleAsShown) {
  const std::string wide(200, 'W');
  auto& page = open(album({picture("a.png")}, wide));
  page.setupHeaderBox();
  const std::string shown = page.dateTextField()->text().toStdString();
  ASSERT_LT(shown.size(), wide.size());
  // Setting up the header shortens only what the field shows. The album keeps all 200 letters
  // until a commit takes over the shown text.
  EXPECT_EQ(page.littleThing()->title(), wide) << "shown cut, saved only on a commit";
  auto* header = page.view()->findChild<QWidget*>("trackingHeaderView");
  ASSERT_TRUE(header);
  // Half-way across and three pixels above the lower edge. The check that no child lies there
  // makes sure the click reaches the header itself and not a button or field.
  const QPoint blank(header->width() / 2, header->height() - 3);
  ASSERT_EQ(header->childAt(blank), nullptr);
  QTest::mouseClick(header, Qt::LeftButton, {}, blank);
  EXPECT_EQ(page.littleThing()->title(), shown);

  QTest::mouseClick(page.dateTextField(), Qt::LeftButton);
  // Typing over a full selection replaces the old title instead of adding to it.
  page.dateTextField()->selectAll();
  QTest::keyClicks(page.dateTextField(), "Lake");
  QTest::mouseClick(header, Qt::LeftButton, {}, blank);
  EXPECT_EQ(page.littleThing()->title(), "Lake");
  EXPECT_FALSE(page.dateTextField()->hasFocus());
}

TEST_F(KyImageUploadControllerTest, TheWholeDateRangeShowsBesideTheCount) {
  auto a = album({picture("a.png")});
  a->setSubTitle("2024年5月1日-2024年5月3日");
  auto& page = open(a);
  host_.resize(1200, 700);
  // The header is set up again after the resize so that it is laid out for the new width.
  page.view()->resize(1200, 700);
  page.setupHeaderBox();
  QLabel* subtitle = page.dateNewTextFiled();
  QLabel* count = page.countTextField();
  EXPECT_GE(subtitle->width(), QFontMetricsF(subtitle->font()).horizontalAdvance(subtitle->text()));
  // QRect::right() is the last pixel inside the label (x + width - 1), so the count may start
  // right behind the subtitle but not overlap it.
  EXPECT_GE(count->x(), subtitle->geometry().right());
}

TEST_F(KyImageUploadControllerTest, BackLeavesUploadModeAndTellsTheMemoriesPage) {
  auto& page = open(album({picture("a.png"), picture("b.png")}));
  page.onUploadOrConfirmButtonClicked();
  click({{0, 0}});
  // Pressed with an image ticked: going back must also drop the mode and its tasks, or they would
  // meet the next album on this reused page.
  page.onBackButtonClicked();
  EXPECT_FALSE(page.uploadModeEnabled());
  EXPECT_TRUE(page.tasks().empty());
  EXPECT_TRUE(page.view()->isHidden());
  EXPECT_EQ(back_.backs, 1);

  // The same page for the next album.
  auto other = album({picture("c.png")}, "山里");
  // Back only hid the view; the reset has to show it again and refill grid, title and count from
  // the new album.
  page.resetWithParentView(&host_, other);
  EXPECT_FALSE(page.view()->isHidden());
  EXPECT_EQ(page.view()->parentWidget(), &host_);
  EXPECT_EQ(page.dataModels().size(), 1u);
  EXPECT_EQ(page.dateTextField()->text().toStdString(), "山里");
  EXPECT_EQ(page.countTextField()->text().toStdString(), "1项");
  // An album without items keeps the count text it had.
  page.resetWithParentView(&host_, album({}, "空"));
  page.setupHeaderBox();
  EXPECT_EQ(page.countTextField()->text().toStdString(), "1项");
}

}  // namespace
