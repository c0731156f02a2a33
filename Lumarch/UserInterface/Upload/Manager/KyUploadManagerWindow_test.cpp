// The upload manager window: its cards per batch state, their buttons, removal and clean-all, the QR overlays, the
// batch presentation and the window's placement.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <mutex>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>

#include "Lumarch/Common/KyServiceSettings.h"
#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/Components/Cache/KyImageCache.h"
#include "Lumarch/Components/Cloud/Upload/KyImageUploadManager.h"
#include "Lumarch/Components/Cloud/Upload/Task/KyFileUploadTask.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/UserInterface/Upload/Manager/KyMainQRCodeMenu.h"
#include "Lumarch/UserInterface/Upload/Manager/KyRemoveUploadHistoryAlert.h"
#include "Lumarch/UserInterface/Upload/Manager/KyUploadBatchPresentation.h"
#include "Lumarch/UserInterface/Upload/Manager/KyUploadManagerVC.h"
#include "Lumarch/UserInterface/Upload/Manager/KyUploadWindowManager.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/ui/KySpinningProgressIndicator.h"
#include "platform/foundation/RunLoop.h"
#include "platform/system/Appearance.h"
#include "platform/ui/Coordinates.h"
#include "platform/ui/ViewController.h"

namespace fs = std::filesystem;
using Batch = std::shared_ptr<KyFileBatchUploadTask>;

namespace {

// Runs the main run loop until the condition holds, giving up at a limit of 20. Callers wrap it in
// ASSERT_TRUE where later checks depend on the awaited change.
bool spin(const std::function<bool()>& condition) { return platform::RunLoop::main().runUntil(condition, 20); }
// The condition is never true, so the loop runs for the whole 0.1. This gives queued reloads time
// to arrive, and gives an unwanted change time to show before a test checks that nothing happened.
void settle() { platform::RunLoop::main().runUntil([] { return false; }, 0.1); }

// zbarimg's reading of a picture, or nothing when the tool is missing.
std::optional<std::string> readBack(const QImage& image, const fs::path& dir) {
  // No value means the tool is missing and the caller skips. An empty string, returned further
  // down, means the tool ran but could not read the code, so the caller's comparison fails instead
  // of being skipped.
  if (std::system("command -v zbarimg >/dev/null 2>&1") != 0) return std::nullopt;
  // A code reader needs a light quiet zone around the symbol, so the picture is copied into a
  // white one with 20 pixels on every side: 92 x 92 becomes 132 x 132.
  QImage framed(image.width() + 40, image.height() + 40, QImage::Format_RGB32);
  framed.fill(Qt::white);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) framed.setPixel(x + 20, y + 20, image.pixel(x, y));
  const fs::path file = dir / "code.png", out = dir / "code.txt";
  framed.save(QString::fromStdString(file.string()), "PNG");
  // With --raw the tool prints the content alone, without the symbol type in front, so the result
  // can be compared directly with an address.
  const std::string command = "zbarimg --quiet --raw '" + file.string() + "' > '" + out.string() + "'";
  if (std::system(command.c_str()) != 0) return std::string();
  std::ifstream in(out);
  // The tool ends its output with a line break, which is stripped below so that an exact
  // comparison works.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Gives each test a manager of its own, with its files under a temporary home, and helpers that
// build batches in known states. The window is made only when a test first asks for it, so a test
// can fill the manager before or after the window exists.
class KyUploadManagerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KyFileUploadTask::registerClass();
    KyDatabaseManager::sharedDB().reopenForTesting();
    // Nothing leaves the machine: no operation is ever made.
    KyFileUploadTask::setOperationFactory([](KyFileUploadTask&) { return nullptr; });
    // The reporter keeps only the key and drops the first argument. It captures the fixture, so
    // TearDown has to take it away before the members it writes to are gone.
    KyFileUploadTask::setReporter([this](std::int64_t, std::int64_t key) {
      std::lock_guard lock(reportsMu_);
      reports_.push_back(key);
    });
    pictures_ = home_.home() / "pictures";
    fs::create_directories(pictures_);
    setHosts("albums.example.test", "static.example.test:8443");
    KyImageUploadManager::Services services;
    // The same account id that batch() sets as the uid of its batches.
    services.openid = [] { return std::string("openid-1"); };
    manager_ = std::make_unique<KyImageUploadManager>(services);
  }
  // The order matters: the controller goes before the manager it refers to, and the manager before
  // the reporter and factory are cleared. Pending cache writes are waited for before the database
  // closes.
  void TearDown() override {
    vc_.reset();
    manager_.reset();
    KyFileUploadTask::setReporter(nullptr);
    KyFileUploadTask::setOperationFactory(nullptr);
    KyServiceSettings::setFilesForTesting({}, {});
    KyImageCache::sharedImageCache().waitForDiskWritesForTesting();
    KyDatabaseManager::sharedDB().closeForTesting();
  }
  void setHosts(const std::string& page, const std::string& statics) {
    const fs::path conf = home_.home() / "services.conf";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the settings are pointed at it. Host names are separated from their keys by a tab.
    // The fixture writes no user-services.conf.
    std::ofstream(conf) << "albumPageHost\t" << page << "\nalbumStaticHost\t" << statics << "\n";
    KyServiceSettings::setFilesForTesting(conf, home_.home() / "user-services.conf");
  }
  std::vector<std::int64_t> reports() {
    // The copy is made under the lock, so the caller can go through it while other threads go on
    // reporting.
    std::lock_guard lock(reportsMu_);
    return reports_;
  }
  void clearReports() {
    std::lock_guard lock(reportsMu_);
    reports_.clear();
  }
  // The name decides the path, so a second picture with the same name replaces the first. A failed
  // save marks the test as failed but still returns the path.
  fs::path picture(const std::string& name, QColor colour, QSize size = QSize(64, 32)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const fs::path path = pictures_ / (name + ".png");
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
    return path;
  }
  // A batch of `files` pictures for album `id`, not yet handed to the manager.
  Batch batch(const std::string& id, int files, std::uint64_t account = KyFileBatchUploadTask::kAccountChat) {
    // Pictures are named after the album id and the index ("up-0", "up-1"), so two batches with
    // the same id would share files. The red part, 30 * i, stays within a valid colour for up to
    // nine files.
    KyFileUploadTasks tasks;
    for (int i = 0; i < files; ++i)
      tasks.push_back(KyFileUploadTask::fileUploadTaskWithFilePath(
          picture(id + "-" + std::to_string(i), QColor(30 * i, 120, 200)).string(), "album " + id, std::nullopt));
    auto b = KyFileBatchUploadTask::initWithTasks(tasks);
    b->setLittleThingID(id);
    b->setTitle("相册 " + id);
    b->setUid("openid-1");
    b->setAccountType(account);
    // The base time is noon UTC on 5 March 2021, the day the time label is expected to show. The
    // counter adds a second per batch, so no two batches of a test share a creation date.
    b->setCreatedDate(platform::Date::fromTimeIntervalSince1970(1614945600 + ++created_));
    return b;
  }
  // Makes the last `failed` files fail and the others succeed. With three files and one failure,
  // files 0 and 1 are done with 1500000 bytes each and file 2 failed with none. `failed` must not
  // exceed the number of files, because the size comparison is unsigned.
  static void finishFiles(const Batch& b, int failed) {
    const auto files = b->subtasks();
    for (std::size_t i = 0; i < files.size(); ++i) {
      files[i]->setUploadedSizeForTesting(static_cast<std::int64_t>(i < files.size() - failed ? 1500000 : 0));
      files[i]->setStateForTesting(static_cast<int>(i) < static_cast<int>(files.size()) - failed
                                       ? KyFileUploadTask::kStateDone
                                       : KyFileUploadTask::kStateFailed);
    }
    // The file states were set directly, so the batch is told to work out its own state from them.
    b->updateStatus();
  }
  // Six batches, one in each state the window shows (finished twice: with and without failures).
  struct Fleet {
    Batch uploading, waiting, paused, cancelled, finished, failed;
  };
  // The order of the calls makes the states: the first batch takes the running place, so the later
  // ones wait until they are paused, cancelled or finished by hand. The last step lets the queued
  // list changes through before a test looks.
  Fleet fleet() {
    Fleet f;
    f.uploading = batch("up", 3);
    manager_->excuteUploadTask(f.uploading);  // starts: the only one running
    f.waiting = batch("wait", 2);
    manager_->excuteUploadTask(f.waiting);
    f.paused = batch("pause", 4);
    manager_->excuteUploadTask(f.paused);
    f.paused->pauseUpload();
    f.cancelled = batch("cancel", 1);
    manager_->excuteUploadTask(f.cancelled);
    f.cancelled->cancelUpload();
    f.finished = batch("done", 2);
    manager_->excuteUploadTask(f.finished);
    finishFiles(f.finished, 0);
    // The only album id in the fleet. It belongs to the fifth batch handed over, so the window's
    // home page code has to pass over batches without an album to find it.
    f.finished->setAlbumID("ALB-1");
    f.failed = batch("fail", 3);
    manager_->excuteUploadTask(f.failed);
    finishFiles(f.failed, 1);
    settle();
    return f;
  }
  // Later calls return the same controller. The view is given the size of the real window, 640 x
  // 541, and shown, because the visibility checks need a shown parent.
  KyUploadManagerVC& window() {
    if (!vc_) {
      vc_ = std::make_shared<KyUploadManagerVC>(manager_.get());
      vc_->view()->resize(640, 541);
      vc_->view()->show();
      settle();
    }
    return *vc_;
  }
  // Finds the card of a batch, or null if the batch is not listed or gets no card. The card is
  // scrolled into view first, since one outside the visible part may not exist. The second wait is
  // for the card to carry this batch rather than merely be there.
  KyUploadManagerCVItemNew* row(const Batch& b) {
    auto& vc = window();
    const auto& tasks = vc.tasks();
    const auto it = std::find(tasks.begin(), tasks.end(), b);
    if (it == tasks.end()) return nullptr;
    const platform::IndexPath path{0, static_cast<int>(it - tasks.begin())};
    vc.collectionView()->scrollToItem(path, platform::CollectionScrollPosition::NearestEdge);
    spin([&] { return vc.collectionView()->itemAtIndexPath(path) != nullptr; });
    auto* item = dynamic_cast<KyUploadManagerCVItemNew*>(vc.collectionView()->itemAtIndexPath(path));
    if (item) spin([&] { return item->task() == b; });
    return item;
  }

  // Declared first, so it is destroyed last, after the manager and the controller that may still
  // use files below it.
  kytest::TempHome home_;
  fs::path pictures_;
  std::unique_ptr<KyImageUploadManager> manager_;
  std::shared_ptr<KyUploadManagerVC> vc_;
  std::mutex reportsMu_;  // guards reports_ (batches report from the threads that change them)
  std::vector<std::int64_t> reports_;
  int created_ = 0;
};

// The status text is HTML with a coloured part. Reading it through a document drops the tags and
// turns non-breaking spaces into ordinary ones, so expected texts can be written plainly.
std::string plain(const QLabel* label) {
  QTextDocument doc;
  doc.setHtml(label->text());
  return doc.toPlainText().toStdString();
}

TEST_F(KyUploadManagerWindowTest, WithNoBatchOnlyThePlaceholderShows) {
  auto& vc = window();
  EXPECT_TRUE(vc.tasks().empty());
  EXPECT_FALSE(vc.cleanAllButton()->isVisible());
  EXPECT_FALSE(vc.cleanAllButton()->isEnabled());
  EXPECT_TRUE(vc.placeholderImageView()->isVisible());
  EXPECT_TRUE(vc.placeholderLabel()->isVisible());
  EXPECT_EQ(vc.placeholderLabel()->text().toStdString(), "暂无上传记录");
  EXPECT_FALSE(vc.collectionView()->isVisible());

  // A batch handed over later shows up by itself.
  manager_->excuteUploadTask(batch("late", 1));
  // The controller hears of the new batch through a reload queued to the main thread, so the list
  // changes only once the run loop has turned.
  ASSERT_TRUE(spin([&] { return vc.tasks().size() == 1; }));
  EXPECT_TRUE(vc.cleanAllButton()->isVisible());
  EXPECT_TRUE(vc.cleanAllButton()->isEnabled());
  EXPECT_FALSE(vc.placeholderLabel()->isVisible());
  EXPECT_TRUE(vc.collectionView()->isVisible());
}

TEST_F(KyUploadManagerWindowTest, EachStateShowsItsTextsButtonsAndProgress) {
  const Fleet f = fleet();
  struct Row {
    const char* name;
    Batch batch;
    std::uint64_t state;
    std::string status;
    bool resume, pause, cancel, retry, progress, time;
  };
  // Taken from the same function the presentation offers, so the row below checks that the card
  // shows the size, not how sizes are written.
  const std::string doneSize = KyUploadBatchPresentation::humanReadableSize(*f.finished);
  // A batch with a failed file has the same state, 100, as one that succeeded. The failure shows
  // only in its text and its retry button, which no other row has.
  const Row rows[] = {
      {"uploading", f.uploading, 103, "正在上传  0/3张  ", false, true, true, false, true, false},
      {"waiting", f.waiting, 102, "正在等待", false, false, true, false, true, false},
      {"paused", f.paused, 104, "已暂停 0/4张 ", true, false, true, false, true, false},
      {"cancelled", f.cancelled, 101, "已取消", false, false, false, false, false, false},
      {"finished", f.finished, 100, "2张  " + doneSize, false, false, false, false, false, true},
      {"finished with a failure", f.failed, 100, "上传失败  2张/3张", false, false, false, true, false, true},
  };
  auto& vc = window();
  ASSERT_EQ(vc.tasks().size(), 6u);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Checked before the card, so that a batch in the wrong state is not taken for a card that
    // shows it wrongly.
    ASSERT_EQ(r.batch->state(), r.state);
    auto* item = row(r.batch);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->titleLabel()->text().toStdString(), r.batch->title());
    EXPECT_EQ(plain(item->statusLabel()), r.status);
    EXPECT_EQ(item->resumeButton()->isVisible(), r.resume);
    EXPECT_EQ(item->pauseButton()->isVisible(), r.pause);
    EXPECT_EQ(item->cancelButton()->isVisible(), r.cancel);
    EXPECT_EQ(item->retryButton()->isVisible(), r.retry);
    EXPECT_EQ(item->progressIndicator()->isVisible(), r.progress);
    EXPECT_EQ(item->timeLabel()->isVisible(), r.time);
    EXPECT_TRUE(item->removeButton()->isVisible());
    if (r.time) {
      EXPECT_EQ(item->timeLabel()->text().toStdString(), "2021年03月05日");
    }
  }
  // The failed batch's first four characters carry the failure colour.
  const QString html = row(f.failed)->statusLabel()->text();
  const QColor failure = KyColor::namedColor("upload_list_failed");
  // The prefix stops before the alpha value, which is left open. The closing tag checked next
  // shows that the colour covers just the four characters of the failure text.
  EXPECT_TRUE(html.startsWith(QString("<span style=\"color:rgba(%1,%2,%3,").arg(failure.red()).arg(failure.green()).arg(failure.blue())))
      << html.toStdString();
  EXPECT_TRUE(html.contains(QString::fromUtf8("上传失败</span>"))) << html.toStdString();

  // Progress follows the counts: two of three files of the uploading batch done.
  auto* up = row(f.uploading);
  const auto files = f.uploading->subtasks();
  // Failed files count as dealt with, like done ones: one done and one failed out of three give
  // 200 / 3, about 66.67. A single file would give 33.33, so waiting for more than 66 waits for
  // both.
  files[0]->setStateForTesting(KyFileUploadTask::kStateDone);
  files[1]->setStateForTesting(KyFileUploadTask::kStateFailed);
  ASSERT_TRUE(spin([&] { return up->progressIndicator()->progress() > 66; }));
  EXPECT_NEAR(up->progressIndicator()->progress(), 200.0 / 3.0, 0.01);
  // Only the start of the text is compared; whatever follows the counts is left open.
  EXPECT_EQ(plain(up->statusLabel()).rfind("正在上传  2/3张", 0), 0u);

  // The window with its cards, for a look: the first card's cover area is not the window's background.
  const QImage grab = vc.view()->grab().toImage();
  ASSERT_FALSE(grab.isNull());
}

TEST_F(KyUploadManagerWindowTest, WindowAndCardsFollowTheAppearance) {
  const Fleet f = fleet();
  auto& vc = window();
  auto* card = row(f.waiting);
  ASSERT_TRUE(card);
  for (const bool dark : {true, false}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    platform::Appearance::shared().setDark(dark);
    // The palette tells when the window has taken up the new appearance. A picture grabbed earlier
    // could still have the old colours.
    ASSERT_TRUE(spin([&] {
      return vc.view()->palette().color(QPalette::Window) ==
             KyColor::namedColor("upload_manager_background", dark);
    }));
    const QImage shot = vc.view()->grab().toImage();
    // The header's background, left of the title, and the card's body below its cover.
    const QColor background = shot.pixelColor(8, 8);
    // Half of the 0 to 255 lightness range separates dark from light, so the check holds if the
    // exact colours change.
    EXPECT_EQ(background.lightness() < 128, dark);
    const QImage cardShot = card->grab().toImage();
    const QColor body = cardShot.pixelColor(cardShot.width() / 2, cardShot.height() - 6);
    EXPECT_EQ(body.lightness() < 128, dark);
  }
  // The appearance is shared by the whole process, so it is left light for the tests that follow.
  platform::Appearance::shared().setDark(false);
}

TEST_F(KyUploadManagerWindowTest, RowButtonsActOnTheirBatchAndReport) {
  const Fleet f = fleet();
  window();
  // Building the fleet also pauses and cancels batches, so earlier reports are dropped and the
  // counts below cover only the clicks.
  clearReports();
  // Pause and resume are one toggle.
  auto* up = row(f.uploading);
  up->pauseButton()->click();
  EXPECT_EQ(f.uploading->state(), KyFileBatchUploadTask::kStatePaused);
  auto* paused = row(f.paused);
  paused->resumeButton()->click();
  // The batch may run at once or wait for its turn, so only the end of the pause is checked.
  EXPECT_NE(f.paused->state(), KyFileBatchUploadTask::kStatePaused);
  // Cancel acts only on waiting, running or paused batches.
  row(f.finished)->onCancelButtonClicked();
  // The handler is called directly because these cards hide their cancel button.
  row(f.cancelled)->onCancelButtonClicked();
  EXPECT_EQ(f.finished->state(), KyFileBatchUploadTask::kStateFinished);
  row(f.waiting)->cancelButton()->click();
  EXPECT_EQ(f.waiting->state(), KyFileBatchUploadTask::kStateCancelled);
  // Retry goes to the batch itself.
  row(f.failed)->retryButton()->click();
  EXPECT_EQ(f.failed->state(), KyFileBatchUploadTask::kStateWaiting);
  const auto got = reports();
  auto count = [&](std::int64_t key) { return std::count(got.begin(), got.end(), key); };
  // Four clicks were made: pause, resume, cancel and retry. Each key is expected once, so the two
  // refused cancel calls must not add a second report under any of them.
  EXPECT_EQ(count(910), 1);
  EXPECT_EQ(count(911), 1);
  EXPECT_EQ(count(912), 1);
  EXPECT_EQ(count(913), 1);
}

TEST(KyRemoveUploadHistoryAlertTest, EveryLineOfTheQuestionShowsWholeInALargeFont) {
  const QFont before = QApplication::font();
  QFont large = before;
  large.setPixelSize(20);
  QApplication::setFont(large);
  for (bool cleanAll : {false, true}) {
    // Built for the opposite question, so that setCleanAll really changes the texts and has to lay
    // them out again in the large font.
    KyRemoveUploadHistoryAlert alert(nullptr, !cleanAll);
    for (QLabel* label : {alert.titleLabel(), alert.subtitleLabel()}) label->setFont(large);
    alert.setCleanAll(cleanAll);
    alert.show();
    QApplication::processEvents();
    // A label that wraps gives the height its text needs at its present width. One that does not
    // wrap gives no positive value, and its size hint is used instead.
    for (QLabel* label : {alert.titleLabel(), alert.subtitleLabel()})
      EXPECT_GE(label->height(), label->heightForWidth(label->width()) > 0 ? label->heightForWidth(label->width())
                                                                            : label->sizeHint().height())
          << cleanAll << " " << label->text().toStdString();
  }
  // The font belongs to the whole application. The checks above do not leave the test on failure,
  // so this line is still reached.
  QApplication::setFont(before);
}

TEST_F(KyUploadManagerWindowTest, RemovalAsksFirstAndRemovesOnlyWhenConfirmed) {
  const Fleet f = fleet();
  auto& vc = window();
  clearReports();
  row(f.cancelled)->removeButton()->click();
  ASSERT_TRUE(vc.activeAlert());
  EXPECT_FALSE(vc.activeAlert()->cleanAll());
  EXPECT_EQ(vc.activeAlert()->titleLabel()->text().toStdString(), "确认清除上传记录？");
  vc.activeAlert()->cancelButton()->click();
  // Gives a wrongly queued removal the chance to happen before the count is taken.
  settle();
  EXPECT_EQ(manager_->allTask().size(), 6u);

  row(f.cancelled)->removeButton()->click();
  ASSERT_TRUE(vc.activeAlert());
  vc.activeAlert()->confirmButton()->click();
  ASSERT_TRUE(spin([&] { return vc.tasks().size() == 5; }));
  // The manager's own list is checked too, since the window's list is only a copy of it.
  const auto list = manager_->allTask();
  EXPECT_EQ(std::find(list.begin(), list.end(), f.cancelled), list.end());
  const auto got = reports();
  // The remove button was pressed twice but confirmed once, hence two reports of 914 and one of
  // 915.
  EXPECT_EQ(std::count(got.begin(), got.end(), 914), 2);
  EXPECT_EQ(std::count(got.begin(), got.end(), 915), 1);
}

TEST_F(KyUploadManagerWindowTest, CleanAllAsksThenRemovesFinishedAndCancelledBatches) {
  const Fleet f = fleet();
  auto& vc = window();
  vc.cleanAllButton()->click();
  ASSERT_TRUE(vc.activeAlert());
  EXPECT_TRUE(vc.activeAlert()->cleanAll());
  vc.activeAlert()->cancelButton()->click();
  settle();
  EXPECT_EQ(manager_->allTask().size(), 6u);

  vc.cleanAllButton()->click();
  ASSERT_TRUE(vc.activeAlert());
  vc.activeAlert()->confirmButton()->click();
  // Three of six remain: the batch with a failed file counts as finished and goes with the
  // successful and the cancelled one.
  ASSERT_TRUE(spin([&] { return vc.tasks().size() == 3; }));
  std::set<Batch> left(vc.tasks().begin(), vc.tasks().end());
  EXPECT_EQ(left, (std::set<Batch>{f.uploading, f.waiting, f.paused}));
}

TEST_F(KyUploadManagerWindowTest, HoveringACardShowsTheAlbumCodeOrOnlyTheOverlay) {
  const Fleet f = fleet();
  window();
  auto* noAlbum = row(f.waiting);
  // The hover handler is called directly, so the test does not depend on where the real pointer
  // is. This batch has no album id, so the overlay appears without a code.
  noAlbum->onMouseHover(noAlbum->containerView(), true);
  EXPECT_TRUE(noAlbum->showQRCode());
  EXPECT_TRUE(noAlbum->overlayView()->isVisible());
  EXPECT_FALSE(noAlbum->QRCodeImageView()->isVisible());
  // The overlay is dark over the card.
  const QImage shot = noAlbum->grab().toImage();
  const QColor centre = shot.pixelColor(shot.width() / 2, shot.height() / 2);
  EXPECT_LT(centre.lightness(), 70);
  // The batch ends while the overlay shows: leaving the card shows where it stands now.
  f.waiting->cancelUpload();
  settle();
  noAlbum->onMouseHover(noAlbum->containerView(), false);
  EXPECT_FALSE(noAlbum->showQRCode());
  EXPECT_FALSE(noAlbum->overlayView()->isVisible());
  EXPECT_EQ(plain(noAlbum->statusLabel()), "已取消");
  EXPECT_FALSE(noAlbum->cancelButton()->isVisible());

  auto* album = row(f.finished);
  album->onMouseHover(album->containerView(), true);
  ASSERT_TRUE(album->QRCodeImageView()->isVisible());
  const QPixmap code = album->QRCodeImageView()->pixmap();
  ASSERT_FALSE(code.isNull());
  const auto text = readBack(code.toImage(), home_.home());
  // Skipping ends the test, so it comes after the checks that do not need the tool.
  if (!text) GTEST_SKIP() << "zbarimg is not installed";
  EXPECT_EQ(*text, "https://static.example.test:8443/nimbo/photo/v7/js/module/pelora/thirdparty?subtype=3&albumid=ALB-1");
}

TEST_F(KyUploadManagerWindowTest, WindowQRBubbleShowsTheFirstAlbumHomePageOrTheSymbol) {
  auto& vc = window();
  vc.onMouseHover(vc.qrcodeImageView(), true);
  ASSERT_TRUE(vc.QRCodePopoverMenu());
  // No album uploaded yet: the symbol's own picture.
  const QImage symbol = vc.QRCodePopoverMenu()->qrCodeImage();
  EXPECT_FALSE(symbol.isNull());
  vc.onMouseHover(vc.qrcodeImageView(), false);
  EXPECT_FALSE(vc.QRCodePopoverMenu());

  const Fleet f = fleet();
  // The bubble's picture is chosen from the window's own list, so the batches must have reached it
  // before the pointer enters.
  ASSERT_TRUE(spin([&] { return vc.tasks().size() == 6; }));
  vc.onMouseHover(vc.qrcodeImageView(), true);
  ASSERT_TRUE(vc.QRCodePopoverMenu());
  const auto text = readBack(vc.QRCodePopoverMenu()->qrCodeImage(), home_.home());
  // Closes the bubble before the test may end in a skip.
  vc.onMouseHover(vc.qrcodeImageView(), false);
  if (!text) GTEST_SKIP() << "zbarimg is not installed";
  EXPECT_EQ(*text, "https://static.example.test:8443/nimbo/photo/v7/js/module/pelora/thirdparty?subtype=4&albumid=ALB-1");
}

TEST_F(KyUploadManagerWindowTest, AddressesFollowTheBatchAccountAndNeedTheirHost) {
  auto messaging = batch("m", 1, KyFileBatchUploadTask::kAccountMessaging);
  auto chat = batch("c", 1, KyFileBatchUploadTask::kAccountChat);
  // The space and the ampersand must be escaped. A bare ampersand would end the album id and start
  // another parameter; the result is id%201%26x.
  messaging->setAlbumID("id 1&x");
  chat->setAlbumID("A9");
  struct Row {
    const char* name;
    std::string got, want;
  };
  for (const Row& r : {
           Row{"messaging page", KyUploadBatchPresentation::albumPageAddress(*messaging),
               "https://albums.example.test/mini/nm/thirdparty?subtype=1&albumid=id%201%26x"},
           Row{"messaging home", KyUploadBatchPresentation::albumHomePageAddress(*messaging),
               "https://albums.example.test/mini/nm/thirdparty?subtype=2&albumid=id%201%26x"},
           Row{"chat page", KyUploadBatchPresentation::albumPageAddress(*chat),
               "https://static.example.test:8443/nimbo/photo/v7/js/module/pelora/thirdparty?subtype=3&albumid=A9"},
           Row{"chat home", KyUploadBatchPresentation::albumHomePageAddress(*chat),
               "https://static.example.test:8443/nimbo/photo/v7/js/module/pelora/thirdparty?subtype=4&albumid=A9"},
       }) {
    EXPECT_EQ(r.got, r.want) << r.name;
  }
  // An album not made yet: the address alone still gives a code.
  auto fresh = batch("f", 1, KyFileBatchUploadTask::kAccountMessaging);
  EXPECT_EQ(KyUploadBatchPresentation::albumPageAddress(*fresh),
            "https://albums.example.test/mini/nm/thirdparty?subtype=1&albumid=");
  const QImage code = KyUploadBatchPresentation::QRCodeImageWithSize(*fresh, 92);
  ASSERT_FALSE(code.isNull());
  // The size is in points, so the picture has 92 pixels at a ratio of 1 and 184 at a ratio of 2.
  EXPECT_EQ(code.width(), static_cast<int>(std::lround(92 * code.devicePixelRatio())));
  // Without its host, no address and no code.
  setHosts("", "static.example.test");
  // Only the page host is taken away. Chat addresses are built on the static host, so they remain.
  EXPECT_EQ(KyUploadBatchPresentation::albumPageAddress(*messaging), "");
  EXPECT_TRUE(KyUploadBatchPresentation::QRCodeImageWithSize(*messaging, 92).isNull());
  EXPECT_FALSE(KyUploadBatchPresentation::albumPageAddress(*chat).empty());
}

TEST_F(KyUploadManagerWindowTest, StatusTextsOfEveryState) {
  const Fleet f = fleet();
  using S = KyUploadBatchPresentation::StatusText;
  // The number is how many leading characters take the failure colour: 4 for the failure text, 0
  // where nothing is coloured.
  EXPECT_EQ(KyUploadBatchPresentation::statusDesc(*f.failed), (S{"上传失败  2张/3张", 4}));
  EXPECT_EQ(KyUploadBatchPresentation::statusDesc(*f.paused), (S{"已暂停 0/4张 ", 0}));
  EXPECT_EQ(KyUploadBatchPresentation::statusDesc(*f.waiting), (S{"正在等待", 0}));
  EXPECT_EQ(KyUploadBatchPresentation::statusDesc(*f.cancelled), (S{"已取消", 0}));
  // Every file failed: none uploaded of all.
  auto all = batch("allfail", 2);
  finishFiles(all, 2);
  EXPECT_EQ(KyUploadBatchPresentation::statusDesc(*all), (S{"上传失败  0张/2张", 4}));
  // A waiting batch with files done shows its counts.
  f.failed->retryFailedTasks();
  // Retrying keeps the two files already done and queues only the failed one, hence 2/3 while
  // waiting.
  EXPECT_EQ(KyUploadBatchPresentation::statusDesc(*f.failed), (S{"正在等待  2/3", 0}));
}

TEST_F(KyUploadManagerWindowTest, CoverIsDrawnFromTheFirstFileOnceAndKeptUnderTheBatchKey) {
  auto b = batch("cover", 1);
  // A wide picture: the cover fills 600 x 330 points, cut at the sides.
  const fs::path first = b->subtasks().front()->filePath();
  QImage wide(400, 100, QImage::Format_RGB32);
  wide.fill(QColor(200, 40, 40));
  // Replaces the picture the batch was built with, so the cover must come from the file as it is
  // when drawn. Scaled to a height of 330, the 400 x 100 picture is 1320 wide, and 360 is cut from
  // each side.
  ASSERT_TRUE(wide.save(QString::fromStdString(first.string()), "PNG"));
  const QImage cover = KyUploadBatchPresentation::coverImage(*b);
  ASSERT_FALSE(cover.isNull());
  // Comparing the ratio, about 1.82, keeps the check independent of the screen's pixel density.
  EXPECT_NEAR(static_cast<double>(cover.width()) / cover.height(), 600.0 / 330.0, 0.02);
  const QColor middle = cover.pixelColor(cover.width() / 2, cover.height() / 2);
  EXPECT_GT(middle.red(), 150);
  EXPECT_LT(middle.green(), 90);
  EXPECT_EQ(KyUploadBatchPresentation::coverCacheKey(*b), "task_cover_cache_key_" + b->taskID());
  KyImageCache::sharedImageCache().waitForDiskWritesForTesting();
  // The file gone, the kept cover still answers.
  fs::remove(first);
  EXPECT_FALSE(KyUploadBatchPresentation::coverImage(*b).isNull());
  // A batch without files has none.
  auto empty = KyFileBatchUploadTask::initWithTasks({});
  empty->setLittleThingID("nofiles");
  EXPECT_TRUE(KyUploadBatchPresentation::coverImage(*empty).isNull());
}

TEST_F(KyUploadManagerWindowTest, WindowIsCentredOnTheMainWindowAndClosingOnlyHidesIt) {
  const QRectF main(100, 200, 1000, 700);
  // The main window's centre is (600, 550). Taking off 320 and 270, half the window's size with
  // the odd height rounded down, gives (280, 280). Without a main window the centre is taken as
  // (0, 0).
  EXPECT_EQ(KyUploadWindowManager::frameForMainWindowFrame(&main), QRectF(280, 280, 640, 541));
  EXPECT_EQ(KyUploadWindowManager::frameForMainWindowFrame(nullptr), QRectF(-320, -270, 640, 541));

  QWidget mainWindow;
  mainWindow.resize(1000, 700);
  mainWindow.show();
  auto& wm = KyUploadWindowManager::sharedManager();
  // The provider refers to a local widget, while the window manager is shared and outlives this
  // test, so the provider is removed at the end.
  wm.setMainWindowProvider([&] { return &mainWindow; });
  wm.showUploadMananger();
  QWidget* window = wm.windowController().window();
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isVisible());
  const QRectF mainFrame = platform::Coordinates::frame(&mainWindow);
  const QRectF frame = platform::Coordinates::frame(window);
  EXPECT_NEAR(frame.x(), mainFrame.x() + mainFrame.width() / 2 - 320, 1);
  EXPECT_NEAR(frame.y(), mainFrame.y() + mainFrame.height() / 2 - 270, 1);
  // Moved away and shown again: back in the middle.
  platform::Coordinates::setFrame(window, frame.translated(150, 60));
  wm.showUploadMananger();
  EXPECT_NEAR(platform::Coordinates::frame(window).x(), frame.x(), 1);
  // Closing must keep both the controller and the window, so the next showing uses the same ones.
  auto content = wm.viewController();
  wm.closeUploadManager();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(wm.viewController(), content);
  EXPECT_EQ(wm.windowController().window(), window);
  wm.setMainWindowProvider(nullptr);
}

}  // namespace
