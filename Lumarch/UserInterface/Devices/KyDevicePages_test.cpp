// The device page and the backup flows on the folder-backed fake camera.
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QTimer>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QImage>
#include <QTest>
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/Components/DeviceManager/KyDeviceLoadManager.h"
#include "Lumarch/Components/DeviceManager/KyDeviceManager.h"
#include "Lumarch/Components/DeviceManager/KyDeviceMediaDownloadManager.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/UserInterface/DayPage/KyImageDayInfoHeaderView.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/UserInterface/Devices/KyBackupChooseSheet.h"
#include "Lumarch/UserInterface/Devices/KyBackupFlows.h"
#include "Lumarch/UserInterface/Devices/KyDeviceCells.h"
#include "Lumarch/UserInterface/Devices/KyDeviceImageController.h"
#include "Lumarch/UserInterface/Devices/KyDevicePageModel.h"
#include "Lumarch/UserInterface/Metadata/KyMetadataWindowController.h"
#include "Lumarch/UserInterface/Shared/KyCollectionHeaderView.h"
#include "Lumarch/UserInterface/Shared/KyImageItemViewController.h"
#include "Lumarch/UserInterface/Shared/KyToolbarNotifications.h"
#include "Lumarch/UserInterface/Shared/KyToolbarTitle.h"
#include "Lumarch/UserInterface/Shared/KyVideoControllerHeader.h"
#include "Lumarch/UserInterface/Shared/KyWindowOpeners.h"
#include "Lumarch/UserInterface/Shared/WkHoverButton.h"
#include "platform/capture/FakeCamera.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/system/ByteCountFormatter.h"
#include "platform/system/Appearance.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Windows.h"

namespace fs = std::filesystem;
using platform::capture::FakeCameraBackend;

namespace {

std::time_t localTime(int y, int mo, int d) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

void writeFile(const fs::path& p, const std::string& bytes, std::time_t mtime) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
  timespec times[2] = {{mtime, 0}, {mtime, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

// The bound only ends a hang: a loaded machine running the sanitizer build can take a while over the fake camera.
bool runUntil(const std::function<bool()>& condition) { return platform::RunLoop::main().runUntil(condition, 120); }

TEST(KyBackupChooseModel, GroupsByYearAndMonthNewestFirst) {
  const auto at = [](int y, int m, int d) {
    return std::optional<platform::Date>(platform::Date::fromTimeIntervalSince1970(static_cast<double>(localTime(y, m, d))));
  };
  KyBackupChooseModel model({at(2019, 4, 3), at(2019, 5, 1), std::nullopt, at(2018, 12, 31), at(2019, 4, 20)},
                            {10, 20, 30, 40, 50});
  ASSERT_EQ(model.years().size(), 2u);
  EXPECT_EQ(model.years()[0].title, "2019");
  ASSERT_EQ(model.years()[0].months.size(), 2u);
  EXPECT_EQ(model.years()[0].months[0].title, "5月");
  EXPECT_EQ(model.years()[0].months[1].bytes, 60u);
  model.years()[0].months[1].checked = true;
  EXPECT_EQ(model.chosenItems(), (std::vector<std::size_t>{0, 4}));
  model.setAll(true);
  EXPECT_EQ(model.chosenItems().size(), 4u);  // the item without a date is never offered

  KyBackupChooseSheet sheet(nullptr, model, "相机", {});
  EXPECT_TRUE(sheet.backupButton()->isEnabled());
  EXPECT_EQ(sheet.tree()->topLevelItemCount(), 2);
}

// The sheet's summary, select-all title and backup button follow the ticked months; figures stand out.
TEST(KyBackupChooseModel, SummaryAndSelectAllFollowTheTickedMonths) {
  const auto at = [](int y, int m, int d) {
    return std::optional<platform::Date>(platform::Date::fromTimeIntervalSince1970(static_cast<double>(localTime(y, m, d))));
  };
  // March 2021 (3 items), December 2020 (2 items): 1,500,000 bytes in all.
  KyBackupChooseModel model({at(2021, 3, 12), at(2021, 3, 3), at(2021, 3, 5), at(2020, 12, 20), at(2020, 12, 1)},
                            {500000, 250000, 250000, 300000, 200000});
  ASSERT_EQ(model.monthCount(), 2u);
  EXPECT_EQ(model.years()[0].months[0].items, (std::vector<std::size_t>{0, 2, 1}));  // newest first
  EXPECT_EQ(KyBackupChooseModel::countText(3), "3项");
  const std::string bytes = platform::formatByteCount(1500000);
  struct Case {
    std::function<void()> change;
    std::string summary, selectAll;
    bool backup;
  };
  const Case cases[] = {
      {[] {}, "请选择要备份的月份", "全选", false},
      {[&] { model.years()[0].months[0].checked = true; }, "已选择 1 个月，包含 3 项，共 " + platform::formatByteCount(1000000) + "。",
       "全选", true},
      {[&] { model.years()[1].months[0].checked = true; }, "已选择 2 个月，包含 5 项，共 " + bytes + "。", "取消全选", true},
      {[&] { model.toggleAll(); }, "请选择要备份的月份", "全选", false},
      {[&] { model.toggleAll(); }, "已选择 2 个月，包含 5 项，共 " + bytes + "。", "取消全选", true},
  };
  for (const auto& c : cases) {
    c.change();
    EXPECT_EQ(model.summary(), c.summary);
    EXPECT_EQ(model.selectAllTitle(), c.selectAll);
    KyBackupChooseSheet sheet(nullptr, model, "", {});
    EXPECT_EQ(sheet.backupButton()->isEnabled(), c.backup);
    EXPECT_EQ(sheet.selectAllButton()->text().toStdString(), c.selectAll);
  }
  EXPECT_EQ(KyBackupChooseSheet::highlightedFigures("共 1.5 MB。"),
            QString::fromUtf8("共 <span style=\"color:#4383ff\">1.5</span> MB。"));

  // Pressing select all in the sheet ticks everything, and hands every item over.
  std::vector<std::size_t> chosen;
  model.setAll(false);
  KyBackupChooseSheet sheet(nullptr, model, "", [&](const std::vector<std::size_t>& c) { chosen = c; });
  sheet.selectAllButton()->click();
  EXPECT_EQ(sheet.selectAllButton()->text().toStdString(), "取消全选");
  EXPECT_EQ(sheet.tree()->topLevelItem(1)->child(0)->checkState(0), Qt::Checked);
  sheet.backupButton()->click();
  EXPECT_EQ(chosen, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  // An empty list: no rows, the plain summary.
  KyBackupChooseSheet empty(nullptr, KyBackupChooseModel({}, {}), "", {});
  EXPECT_EQ(empty.tree()->topLevelItemCount(), 0);
  EXPECT_EQ(empty.summaryLabel()->text().toStdString(), "请选择要备份的月份");
}

class DevicePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    camera_ = home_.home() / "camera";
    writeFile(camera_ / "DCIM/100A/IMG_0001.JPG", "april photo", localTime(2019, 4, 3));
    writeFile(camera_ / "DCIM/101A/IMG_0001.JPG", "twin april", localTime(2019, 4, 9));
    writeFile(camera_ / "DCIM/100A/IMG_0002.JPG", "may photo", localTime(2019, 5, 1));
    writeFile(camera_ / "DCIM/100A/MOV_0003.MOV", "may movie", localTime(2019, 5, 2));
    writeMoreFiles();
    KyDeviceMediaDownloadManager::sharedManager().resetForTesting();
    backend_ = FakeCameraBackend::create();
    backend_->plug({"Fake Camera", "usb:002,007"}, camera_, {0x04a9, 0x3218, "CAM1", ""});
    auto& m = KyDeviceManager::sharedManager();
    m.stopDeviceMonitor();
    m.setBackend(backend_);
    m.startDeviceMonitor();
    ASSERT_TRUE(runUntil([&] { return m.devices() && !m.devices()->empty(); }));
    device_ = m.devices()->front();
  }
  void TearDown() override {
    KyBackupFlows::setChooseFolder({});
    KyBackupFlows::setChooseItems({});
    KyDeviceManager::sharedManager().stopDeviceMonitor();
    KyDeviceManager::sharedManager().setBackend(nullptr);
  }
  virtual void writeMoreFiles() {}
  // The device's file at `cameraPath` once the device listed it, else null.
  std::shared_ptr<KyCameraFile> fileAt(const std::string& cameraPath) {
    if (!runUntil([&] { return device_->mediaFiles().size() == 4; })) return nullptr;
    for (const auto& f : device_->mediaFiles())
      if (f->cameraPath() == cameraPath) return f;
    return nullptr;
  }
  kytest::TempHome home_;
  fs::path camera_;
  std::shared_ptr<FakeCameraBackend> backend_;
  std::shared_ptr<KyCameraDevice> device_;
};

TEST_F(DevicePageTest, LoadsWithStatusFillsMonthsAndBacksUpOnce) {
  QWidget host;
  host.resize(900, 600);
  KyDeviceImageController page(&host);
  page.view()->resize(900, 600);
  host.show();
  page.updateDevice(device_->UUIDString());
  EXPECT_FALSE(page.statusLabel()->text().isEmpty());  // still loading
  ASSERT_TRUE(runUntil([&] { return page.model().status().empty() && page.model().sectionCount() == 2; }))
      << page.model().status() << " " << page.model().sectionCount() << " " << page.model().mediaFiles().size();
  EXPECT_EQ(page.model().mediaFiles().size(), 4u);  // the twin names are two files
  EXPECT_EQ(page.model().sectionTitle(0), "2019年5月");
  EXPECT_EQ(page.model().photoCount(), 3u);
  EXPECT_EQ(page.model().videoCount(), 1u);

  // Shown images are copied into the cache; both twins get their own copy.
  ASSERT_TRUE(runUntil([&] {
    int copied = 0;
    for (const auto& f : page.model().mediaFiles()) copied += f->isImage() && f->localPath() ? 1 : 0;
    return copied == 3;
  }));
  // The day view of the May photo lists that day only; back returns to the months.
  page.openDay({0, 1});
  ASSERT_TRUE(page.model().isDayView());
  EXPECT_EQ(page.model().sectionCount(), 1);
  EXPECT_EQ(page.model().itemCount(0), 1);
  EXPECT_EQ(page.model().sectionTitle(0), "2019年5月1日");
  page.goBack();
  EXPECT_EQ(page.model().sectionCount(), 2);

  page.selectAllImages();
  EXPECT_EQ(page.importButton()->text().toStdString(), "导入所选 4 项到电脑");
  EXPECT_TRUE(page.importButton()->isEnabled());
  const QImage shot = page.view()->grab().toImage();
  EXPECT_FALSE(shot.isNull());

  // Backing April and May up twice: the twin of April takes its own name; the second run adds nothing and reports
  // nothing.
  const fs::path dest = home_.home() / "Backup";
  fs::create_directories(dest);
  KyBackupFlows::setChooseFolder([&](QWidget*) { return std::optional<std::string>(dest.string()); });
  KyBackupFlows::setChooseItems([](QWidget*, const auto& dates, const auto&, const std::string&, auto done) {
    std::vector<std::size_t> all;
    for (std::size_t i = 0; i < dates.size(); ++i) all.push_back(i);
    done(all);
  });
  std::vector<std::string> results;
  KyBackupFlows::setShowResult([&](QWidget*, const std::string& t, const std::string& d) { results.push_back(t + "|" + d); });
  page.onBackupButtonClicked();
  EXPECT_TRUE(KyBackupFlows::existTaskForDevice(device_->UUIDString()));
  ASSERT_TRUE(runUntil([&] { return !KyBackupFlows::existTaskForDevice(device_->UUIDString()); }));
  EXPECT_TRUE(fs::exists(dest / "2019.05/IMG_0002.JPG"));
  EXPECT_TRUE(fs::exists(dest / "2019.05/MOV_0003.MOV"));
  EXPECT_TRUE(fs::exists(dest / "2019.04/IMG_0001.JPG"));
  EXPECT_TRUE(fs::exists(dest / "2019.04/IMG_0001 (2).JPG"));
  EXPECT_TRUE(results.empty()) << results.front();

  page.onBackupButtonClicked();
  ASSERT_TRUE(runUntil([&] { return !KyBackupFlows::existTaskForDevice(device_->UUIDString()); }));
  EXPECT_TRUE(results.empty()) << results.front();
  std::size_t copies = 0;
  for (const auto& e : fs::recursive_directory_iterator(dest)) copies += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(copies, 4u);

  // Onto a disk that is full: the result panel says so and names the files that failed.
  FakeCameraBackend::Script full;
  full.destinationRoom = 0;
  backend_->setScript("usb:002,007", full);
  const fs::path fullDest = home_.home() / "Full";
  fs::create_directories(fullDest);
  KyBackupFlows::setChooseFolder([&](QWidget*) { return std::optional<std::string>(fullDest.string()); });
  page.onBackupButtonClicked();
  ASSERT_TRUE(runUntil([&] { return !KyBackupFlows::existTaskForDevice(device_->UUIDString()); }));
  backend_->setScript("usb:002,007", {});
  ASSERT_EQ(results.size(), 1u);
  const std::string head = "磁盘空间不足|4项文件备份失败：";
  EXPECT_EQ(results[0].substr(0, head.size()), head) << results[0];
  for (const char* name : {"IMG_0001.JPG、", "IMG_0002.JPG", "MOV_0003.MOV"})
    EXPECT_NE(results[0].find(name), std::string::npos) << name << " in " << results[0];
  for (const auto& e : fs::recursive_directory_iterator(fullDest)) EXPECT_FALSE(e.is_regular_file()) << e.path();
  KyBackupFlows::setShowResult({});

  // Deleting the May photo: gone from the camera and the page; its copy lies in the application's trash. The video
  // had no copy: it is copied first, so that it reaches the trash too.
  platform::UserDefaults::standardUserDefaults().setBool(true, "Preference_DeleteImagesNotPrompt");
  page.collectionView()->deselectAll();
  page.collectionView()->selectItems({{0, 0}, {0, 1}}, platform::CollectionScrollPosition::None);
  page.deleteSelectedImages();
  ASSERT_TRUE(runUntil([&] { return page.model().mediaFiles().size() == 2; }));
  EXPECT_FALSE(fs::exists(camera_ / "DCIM/100A/IMG_0002.JPG"));
  EXPECT_FALSE(fs::exists(camera_ / "DCIM/100A/MOV_0003.MOV"));
  const auto trash = KySetting::appTrashPath();
  ASSERT_TRUE(trash);
  std::set<std::string> trashed;
  for (const auto& e : fs::directory_iterator(*trash)) trashed.insert(e.path().filename().string());
  EXPECT_TRUE(trashed.count("IMG_0002.JPG")) << trashed.size();
  EXPECT_TRUE(trashed.count("MOV_0003.MOV")) << trashed.size();
  EXPECT_EQ(page.model().sectionCount(), 1);
}

// The visible menu entries' tags.
std::set<int> visibleTags(QMenu* menu) {
  std::set<int> out;
  for (QAction* a : menu->actions())
    if (!a->isSeparator() && a->isVisible()) out.insert(a->data().toInt());
  delete menu;
  return out;
}

class RecordingPage : public KyDeviceBaseDailyCVItemDelegate {
 public:
  void openDailyImages(const std::shared_ptr<KyCameraFile>& file, platform::IndexPath path) override {
    opened.push_back({file->name(), path});
  }
  void showSectionImages(int section, bool all) override { folds.push_back({section, all}); }
  void onMoveSelectedMediasToTrash() override { ++trashed; }
  std::vector<std::pair<std::string, platform::IndexPath>> opened;
  std::vector<std::pair<int, bool>> folds;
  int trashed = 0;
};

TEST_F(DevicePageTest, CellsGoFromPendingToCopiedAndVideosOnRequest) {
  ASSERT_TRUE(runUntil([&] { return device_->mediaFiles().size() == 4; }));
  std::shared_ptr<KyCameraFile> photo, movie;
  for (const auto& f : device_->mediaFiles()) {
    if (f->cameraPath() == "/DCIM/100A/IMG_0002.JPG") photo = f;
    if (f->cameraPath() == "/DCIM/100A/MOV_0003.MOV") movie = f;
  }
  ASSERT_TRUE(photo && movie);
  RecordingPage page;
  using State = KyDeviceMediaCell::State;

  // An image asks for its copy at binding and shows it once there; the more marker is ignored.
  KyDeviceImageDailyCVItem image;
  image.resize(120, 120);
  image.setICFileItem(std::make_shared<KyICCameraMoreFile>(), &page);
  EXPECT_EQ(image.state(), State::kEmpty);
  image.setICFileItem(photo, &page);
  EXPECT_EQ(image.state(), State::kCopyPending);
  EXPECT_FALSE(image.isModelReady());
  ASSERT_TRUE(runUntil([&] { return image.state() == State::kCopied; }));
  EXPECT_TRUE(image.isModelReady());
  EXPECT_TRUE(visibleTags(image.makeMenu(nullptr, 1, false)).count(kDeviceMenuOpenDefault));
  QMenu* two = image.makeMenu(nullptr, 2, false);
  for (QAction* a : two->actions()) {
    if (a->data().toInt() == kDeviceMenuOneSelected) {
      EXPECT_FALSE(a->isEnabled());
    }
  }
  delete two;
  // With one selected, the information entry opens the metadata window of the copy.
  {
    QMenu* one = image.makeMenu(nullptr, 1, false);
    QAction* info = nullptr;
    for (QAction* a : one->actions())
      if (a->data().toInt() == kDeviceMenuOneSelected) info = a;
    ASSERT_TRUE(info && info->isEnabled());
    EXPECT_EQ(info->text(), QStringLiteral("显示简介"));
    // The fake camera's bytes are no picture: the copy becomes a real one to read.
    ASSERT_TRUE(photo->localPath());
    QImage picture(16, 12, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(photo->localPath()->string()), "JPG"));
    KyMetadataWindowController::registerOpeners();  // as the program does at launch
    info->trigger();
    auto shown = KyMetadataWindowController::sharedInstance(nullptr, nullptr);
    ASSERT_TRUE(shown) << "the metadata window is open";
    shown->close();
    delete one;
    QApplication::processEvents();
  }

  // A video submits nothing at binding: the download button, a menu of its download only.
  KyDeviceVideoDailyCVItem video;
  video.resize(120, 120);
  const int before = backend_->downloadCount("usb:002,007");
  video.setICFileItem(movie, &page);
  EXPECT_EQ(video.state(), State::kNotCopied);
  EXPECT_TRUE(video.downloadButtonVisible());
  EXPECT_FALSE(video.progressVisible());
  EXPECT_EQ(visibleTags(video.makeMenu(nullptr, 1, false)), (std::set<int>{kDeviceMenuDownload}));
  EXPECT_EQ(backend_->downloadCount("usb:002,007"), before);
  EXPECT_FALSE(video.isModelReady());

  // Its download shows the disc and its percent; a progress for another file changes nothing.
  backend_->setScript("usb:002,007", {.holdDownloads = true});
  video.onDownloadVideo();
  EXPECT_EQ(video.state(), State::kDownloading);
  video.didProgress(movie->identity(), 512, 2048);
  EXPECT_EQ(video.progressPercent(), 25);
  video.didProgress(photo->identity(), 1024, 2048);
  EXPECT_EQ(video.progressPercent(), 25);

  // Reused and bound again while the transfer is still registered: it shows the transfer again.
  video.prepareForReuse();
  EXPECT_EQ(video.state(), State::kEmpty);
  video.setICFileItem(movie, &page);
  EXPECT_EQ(video.state(), State::kDownloading);
  backend_->setScript("usb:002,007", {});
  backend_->releaseDownloads("usb:002,007");
  ASSERT_TRUE(runUntil([&] { return video.state() == State::kCopied && !video.durationText().isEmpty(); }));
  EXPECT_TRUE(video.videoIconVisible());
  EXPECT_FALSE(video.downloadButtonVisible());
  EXPECT_FALSE(video.progressVisible());
  EXPECT_TRUE(video.durationText().startsWith("  "));
  const auto copied = visibleTags(video.makeMenu(nullptr, 1, false));
  EXPECT_FALSE(copied.count(kDeviceMenuDownload));
  EXPECT_TRUE(copied.count(kDeviceMenuOpen) && copied.count(kDeviceMenuTrash) && copied.count(kDeviceMenuOpenDay));
  // Removing from the device asks the page, then tells the pages that show selection facts.
  {
    int refreshed = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addTargetObserver(&refreshed, "Ky_ImageSelectInfoChanged", nullptr,
                             [&](const platform::Notification&) { ++refreshed; });
    QMenu* menu = video.makeMenu(nullptr, 1, false);
    for (QAction* a : menu->actions())
      if (a->data().toInt() == kDeviceMenuTrash) a->trigger();
    delete menu;
    EXPECT_EQ(page.trashed, 1);
    EXPECT_EQ(refreshed, 1);
    center.removeObserver(&refreshed);
  }

  // The day view's plain cell opens no day; the month cell opens its file's day by the hover date.
  KyDeviceImageCVItem plain;
  plain.setICFileItem(photo, &page);
  EXPECT_FALSE(visibleTags(plain.makeMenu(nullptr, 1, true)).count(kDeviceMenuOpenDay));
  image.setIndexPath(platform::IndexPath{0, 1});
  KySetting::sharedInstance().setDeviceImageSetOrderType(5);
  image.onMouseHover(true);
  ASSERT_TRUE(image.shownDateLabel());
  EXPECT_EQ(image.shownDateLabel()->dateStr(), "5月1日");
  image.shownDateLabel()->onClick();
  ASSERT_EQ(page.opened.size(), 1u);
  EXPECT_EQ(page.opened[0].first, "IMG_0002.JPG");
  image.onMouseHover(false);
  EXPECT_FALSE(image.shownDateLabel());
  KySetting::sharedInstance().setDeviceImageSetOrderType(2);
  image.onMouseHover(true);
  EXPECT_FALSE(image.shownDateLabel());  // only the month order shows dates
  KySetting::sharedInstance().setDeviceImageSetOrderType(5);
}

// A cell's hover date is its own file's, also when the cell is bound to another file under a resting pointer (a
// reload after a delete reuses the cells).
TEST_F(DevicePageTest, TheHoverDateFollowsTheCellsFile) {
  const auto may = fileAt("/DCIM/100A/IMG_0002.JPG");
  const auto april = fileAt("/DCIM/100A/IMG_0001.JPG");
  ASSERT_TRUE(may && april);
  KySetting::sharedInstance().setDeviceImageSetOrderType(5);
  RecordingPage page;
  QWidget host;
  host.resize(300, 300);
  auto* cell = new KyDeviceImageDailyCVItem;
  cell->setParent(&host);
  cell->setGeometry(10, 10, 120, 120);
  cell->setICFileItem(may, &page);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  QTest::mouseMove(&host, QPoint(200, 200));
  QTest::mouseMove(cell, QPoint(60, 60));
  ASSERT_TRUE(runUntil([&] { return cell->shownDateLabel() != nullptr; }));
  EXPECT_EQ(cell->shownDateLabel()->dateStr(), "5月1日");
  cell->setICFileItem(april, &page);
  ASSERT_TRUE(cell->shownDateLabel());
  EXPECT_EQ(cell->shownDateLabel()->dateStr(), "4月3日");
  QTest::mouseMove(&host, QPoint(200, 200));
  EXPECT_TRUE(runUntil([&] { return cell->shownDateLabel() == nullptr; }));
}

// A video's duration reads over a bright frame: the text has a dark edge, not only the faint strip under it.
TEST_F(DevicePageTest, AVideosDurationReadsOverABrightFrame) {
  const auto movie = fileAt("/DCIM/100A/MOV_0003.MOV");
  ASSERT_TRUE(movie);
  RecordingPage page;
  KyDeviceVideoDailyCVItem cell;
  cell.resize(120, 120);
  cell.setICFileItem(movie, &page);
  QImage white(120, 120, QImage::Format_RGB32);
  white.fill(Qt::white);
  cell.setPicture(movie->identity(), white);
  cell.setDuration(movie->identity(), "00:12");
  const QImage shot = cell.grab().toImage();
  // The band along the bottom: the strip alone darkens white to no less than 178 of 255.
  int darkest = 255;
  for (int y = shot.height() - 26; y < shot.height() - 2; ++y)
    for (int x = shot.width() / 2; x < shot.width() - 2; ++x) darkest = std::min(darkest, qGray(shot.pixel(x, y)));
  EXPECT_LT(darkest, 120);
}

// Delete on a selected cell asks before deleting from the device, as the menu's item does; without a selection
// the key does nothing.
TEST_F(DevicePageTest, DeleteOnASelectedCellAsks) {
  platform::UserDefaults::standardUserDefaults().setBool(false, "Preference_DeleteImagesNotPrompt");
  QWidget host;
  host.resize(600, 500);
  KyDeviceImageController page(&host);
  page.view()->resize(600, 500);
  platform::Windows::makeKeyAndOrderFront(&host);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
  page.updateDevice(device_->UUIDString());
  ASSERT_TRUE(runUntil([&] { return page.model().status().empty() && page.model().sectionCount() == 2; }));
  auto* grid = page.collectionView();
  const auto prompts = [] {
    int n = 0;
    for (QWidget* w : QApplication::allWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text().contains("删除")) ++n;
    return n;
  };
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_Delete);
  QApplication::processEvents();
  EXPECT_EQ(prompts(), 0) << "nothing selected";
  grid->selectItems({{1, 0}}, platform::CollectionScrollPosition::None);
  grid->delegate()->didSelectItems(*grid, {{1, 0}});
  QTest::keyClick(grid, Qt::Key_Delete);
  EXPECT_TRUE(runUntil([&] { return prompts() == 1; }));
  for (QWidget* w : QApplication::allWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) box->reject();
  EXPECT_EQ(device_->mediaFiles().size(), 4u) << "asked, not deleted";
}

// The progress panel counts down and fills; with bytes, the byte line; it floats without a close button, the result
// panel with one.
TEST(KyBackupPanels, ProgressLinesBarAndWindows) {
  bool cancelled = false;
  KyBackupProgressPanel folder("Backup", 4, 0, false, [&] { cancelled = true; });
  EXPECT_EQ(folder.progressText().toStdString(), "0/4项");
  EXPECT_EQ(folder.describeText().toStdString(), "正在将4个项目拷贝到“Backup”");
  folder.updateCount(1, 4);
  EXPECT_EQ(folder.progressText().toStdString(), "1/4项");
  EXPECT_EQ(folder.barValue(), 25);
  EXPECT_EQ(folder.describeText().toStdString(), "正在将3个项目拷贝到“Backup”");
  const Qt::WindowFlags flags = folder.window()->windowFlags();
  EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
  folder.window()->findChild<QPushButton*>("cancelButton")->click();
  EXPECT_TRUE(cancelled);

  KyBackupProgressPanel device("Backup", 10, 8000000, true, {});
  device.updateBytes(2000000, 8000000, 500000);
  const auto f = [](std::int64_t n) { return platform::formatByteCount(n); };
  EXPECT_EQ(device.progressText().toStdString(), f(2000000) + "/" + f(8000000) + " - (" + f(500000) + "/s)");
  EXPECT_EQ(device.barValue(), 25);
  device.updateBytes(0, 0, 0);
  EXPECT_EQ(device.barValue(), 0);

  QDialog* result = KyShowBackupResultPanel(nullptr, "", "");
  EXPECT_EQ(result->findChild<QLabel*>("titleLabel")->text().toStdString(), "备份失败");
  EXPECT_EQ(result->findChild<QLabel*>("detailLabel")->text().toStdString(), "备份时发生错误");
  EXPECT_TRUE(result->windowFlags() & Qt::WindowCloseButtonHint);
  result->close();
}

TEST(KyDeviceDotMoreItem, TextFontAndFold) {
  struct Case {
    int width, points;
  };
  for (const Case c : {Case{60, 12}, {100, 12}, {109, 12}, {110, 13}, {150, 17}})
    EXPECT_EQ(KyDeviceDotMoreItem::fontSizeForWidth(c.width), c.points) << c.width;
  EXPECT_EQ(KyDeviceDotMoreItem::textFor(29, 45), "45 项");
  EXPECT_EQ(KyDeviceDotMoreItem::textFor(45, 45), "收起");

  RecordingPage page;
  KyDeviceDotMoreItem tile;
  tile.setDotMoreText("45 项", 150);
  EXPECT_EQ(tile.fontPointSize(), 17);
  tile.onClickDotMoreButton();  // no delegate yet: nothing
  tile.setDelegate(&page);
  tile.setIndexPath(platform::IndexPath{3, 29});
  tile.onClickDotMoreButton();
  tile.setIndexPath(platform::IndexPath{3, 45});
  tile.onClickDotMoreButton();
  EXPECT_EQ(page.folds, (std::vector<std::pair<int, bool>>{{3, true}, {3, false}}));
  tile.prepareForReuse();
  tile.onClickDotMoreButton();
  EXPECT_EQ(page.folds.size(), 2u);

  // The background follows a change of the desktop's appearance.
  EXPECT_EQ(tile.backColor(), QColor(0, 0, 0, 12));
  platform::Appearance::shared().setDark(true);
  EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return tile.backColor() == QColor("#444444"); }, 10));
  platform::Appearance::shared().setDark(false);
  EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return tile.backColor() == QColor(0, 0, 0, 12); }, 10));
}

TEST(KyDevicePageModel, GeometryByOrderAndView) {
  struct Case {
    unsigned order;
    bool day;
    double width;
    int rows;
    double edge, first, header, bottom;
  };
  // (width − 60 − scroll bar − (rows × 3 − 3)) / rows, floored.
  for (const Case c : {Case{5, false, 900, 6, 135, 44, 44, 26}, {2, false, 900, 6, 135, 70, 50, 0},
                       {6, false, 1000, 10, 90, 70, 50, 0}, {5, true, 900, 6, 135, 65, 65, 0},
                       {5, false, 100, 10, 40, 44, 44, 26}}) {
    const auto g = KyDevicePageModel::geometry(c.order, c.day, c.width, c.rows, 12);
    EXPECT_EQ(g.itemEdge, c.edge) << c.order << c.day << c.width;
    EXPECT_EQ(g.firstHeaderHeight, c.first);
    EXPECT_EQ(g.headerHeight, c.header);
    EXPECT_EQ(g.insets.bottom, c.bottom);
    EXPECT_EQ(g.insets.left, 27);
    EXPECT_EQ(g.spacing, 3);
  }
}

TEST_F(DevicePageTest, SelectionTextsTitleAndDrag) {
  QWidget host;
  host.resize(600, 500);
  KyDeviceImageController page(&host);
  page.view()->resize(600, 500);
  host.show();
  std::vector<std::shared_ptr<KyToolbarTitle>> titles;
  std::vector<platform::NotificationCenter::UserInfo> selections;
  auto& center = platform::NotificationCenter::defaultCenter();
  int token = 0;
  // The observers capture this test's locals: they go with them, however the test ends.
  const std::shared_ptr<void> observing(nullptr, [&](void*) { center.removeObserver(&token, {}, nullptr); });
  center.addTargetObserver(&token, Ky_ToolbarTitleUpdateNotification, nullptr, [&](const platform::Notification& n) {
    titles.push_back(n.objectAs<KyToolbarTitle>());
  });
  center.addTargetObserver(&token, "Ky_UpdateImagesSelectedNotification", nullptr,
                           [&](const platform::Notification& n) { selections.push_back(n.userInfo); });
  page.updateDevice(device_->UUIDString());
  ASSERT_TRUE(runUntil([&] { return page.model().status().empty() && page.model().sectionCount() == 2; }));
  ASSERT_FALSE(titles.empty());
  EXPECT_EQ(titles.back()->firstTitle, "Fake Camera");
  EXPECT_FALSE(titles.back()->hasBackButton);
  EXPECT_TRUE(titles.back()->hasSortButton);

  // The import button is as wide as its whole title, whatever the count.
  const auto fits = [&] {
    const QPushButton* b = page.importButton();
    return b->width() >= b->fontMetrics().horizontalAdvance(b->text());
  };
  QApplication::processEvents();
  EXPECT_TRUE(fits());
  struct Case {
    std::set<platform::IndexPath> selected;
    std::size_t count;
    std::uint64_t bytes;
    std::string type;
  };
  // Sections, newest first: May (the movie, the photo), April (the twins); sizes are the fake files' byte counts.
  for (const Case& c : {Case{{}, 0, 0, "video"}, Case{{{1, 0}}, 1, 10, "image"}, Case{{{0, 0}}, 1, 9, "video"},
                        Case{{{0, 0}, {0, 1}, {9, 9}}, 2, 18, "file"}}) {
    const auto r = page.model().selectionReport(c.selected);
    EXPECT_EQ(r.count, c.count);
    EXPECT_EQ(r.bytes, c.bytes);
    EXPECT_EQ(r.type, c.type);
  }
  // A month's button asks for all or for the folded list: the same request twice keeps it so.
  {
    KyDevicePageModel months;
    months.setMediaFiles(page.model().mediaFiles(),
                         static_cast<unsigned>(KySetting::sharedInstance().deviceImageSetOrderType()));
    ASSERT_GT(months.sectionCount(), 0);
    for (bool all : {true, true, false, false}) {
      months.showSectionImages(0, all);
      EXPECT_EQ(months.root()->childrenImageSets()[0]->showAll(), all);
    }
    months.showSectionImages(99, true);  // no such month: nothing
  }
  page.selectAllImages();
  QApplication::processEvents();
  EXPECT_EQ(page.importButton()->text().toStdString(), "导入所选 4 项到电脑");
  EXPECT_TRUE(fits());
  ASSERT_FALSE(selections.empty());
  EXPECT_EQ(std::any_cast<std::int64_t>(selections.back().at("selected_images_count")), 4);
  EXPECT_EQ(std::any_cast<std::string>(selections.back().at("selected_type")), "file");
  EXPECT_TRUE(std::any_cast<bool>(selections.back().at("external_device")));
  // Emptying the selection hands the keyboard back from the sidebar, once.
  int masks = 0;
  center.addTargetObserver(&masks, "Ky_MaskTreeViewFirstResponderNotification", nullptr,
                           [&](const platform::Notification&) { ++masks; });
  // A click on the grid beside the items, twice: the second finds nothing left to deselect.
  QWidget* viewport = static_cast<QAbstractScrollArea*>(page.collectionView())->viewport();
  const QPoint empty(viewport->width() - 2, viewport->height() - 2);
  QTest::mouseClick(viewport, Qt::LeftButton, {}, empty);
  QApplication::processEvents();
  QTest::mouseClick(viewport, Qt::LeftButton, {}, empty);
  QApplication::processEvents();
  EXPECT_EQ(masks, 1);
  EXPECT_EQ(std::any_cast<std::string>(selections.back().at("selected_type")), "video");
  center.removeObserver(&masks);
  page.selectAllImages();
  QApplication::processEvents();

  // One copied photo: the bar gets its copy's record, marked as a device's file.
  ASSERT_TRUE(runUntil([&] {
    for (const auto& f : page.model().mediaFiles())
      if (f->isImage() && !f->localPath()) return false;
    return true;
  }));
  page.collectionView()->deselectAll();
  page.collectionView()->selectItems({{1, 0}}, platform::CollectionScrollPosition::None);
  page.collectionView()->delegate()->didSelectItems(*page.collectionView(), {{1, 0}});
  ASSERT_TRUE(selections.back().count("selected_image_model"));
  const auto record = std::any_cast<std::shared_ptr<KyImageItemModel>>(selections.back().at("selected_image_model"));
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->isExternalDeviceFile());
  EXPECT_EQ(record->filePath(), *page.model().item({1, 0})->localPath());

  // Drags and copies carry the copies: a copied photo may be dragged, the movie without a copy may not.
  auto* grid = page.collectionView();
  QApplication::processEvents();
  EXPECT_TRUE(grid->delegate()->canDragItems(*grid, {{1, 0}}));
  const auto dragged = grid->delegate()->pasteboardItem(*grid, {1, 0});
  ASSERT_TRUE(dragged);
  EXPECT_EQ(dragged->value, page.model().item({1, 0})->localPath()->string());
  EXPECT_FALSE(grid->delegate()->canDragItems(*grid, {{0, 0}, {1, 0}}));
  EXPECT_FALSE(grid->delegate()->pasteboardItem(*grid, {0, 0}));

  // The day view: its date with a back button in the toolbar; the toolbar's back returns to the months.
  page.openDay({0, 1});
  ASSERT_TRUE(page.model().isDayView());
  EXPECT_TRUE(titles.back()->hasBackButton);
  EXPECT_EQ(titles.back()->firstTitle, page.model().dayTitle());
  auto delegate = titles.back()->delegate.lock();
  ASSERT_TRUE(delegate);
  EXPECT_TRUE(delegate->onGoBack());
  EXPECT_FALSE(page.model().isDayView());
  EXPECT_FALSE(titles.back()->hasBackButton);
}

// The section headers by grouping: a month's header unfolds a long month, the other orders get the plain title
// header, and the day view's header carries back, select-all and import in place of the toolbox.
class DevicePageLongMonthTest : public DevicePageTest {
 protected:
  void writeMoreFiles() override {
    for (int i = 0; i < 31; ++i)
      writeFile(camera_ / "DCIM/102A" / ("MAR_" + std::to_string(100 + i) + ".JPG"), "march " + std::to_string(i),
                localTime(2019, 3, 1 + i % 28));
  }
};

TEST_F(DevicePageLongMonthTest, HeadersFollowTheGroupingAndTheDayHeaderCarriesItsButtons) {
  KySetting::sharedInstance().setDeviceImageSetOrderType(5);
  QWidget host;
  host.resize(900, 700);
  KyDeviceImageController page(&host);
  page.view()->resize(900, 700);
  host.show();
  page.updateDevice(device_->UUIDString());
  ASSERT_TRUE(runUntil([&] { return page.model().status().empty() && page.model().sectionCount() == 3; }))
      << page.model().mediaFiles().size();
  auto* grid = page.collectionView();
  const auto headerAt = [&](int section) {
    QApplication::processEvents();
    return grid->supplementaryView(platform::kCollectionElementKindSectionHeader, {section, 0});
  };

  // Months: May's header has no button (2 items); March's unfolds its 31 photos and folds them again.
  auto* may = dynamic_cast<KyVideoControllerHeader*>(headerAt(0));
  ASSERT_NE(may, nullptr);
  EXPECT_EQ(may->sectionTitle()->text().toStdString(), "2019年5月");
  EXPECT_FALSE(may->openAllButton()->isVisible());
  auto* march = dynamic_cast<KyVideoControllerHeader*>(headerAt(2));
  ASSERT_NE(march, nullptr);
  EXPECT_EQ(march->sectionImagesCount()->text().toStdString(), "31 项");
  ASSERT_TRUE(march->openAllButton()->isVisible());
  EXPECT_EQ(page.model().itemCount(2), 30);
  // A May item selected stays selected while March unfolds; March's own selection goes with its cells.
  grid->selectItems({{0, 0}, {2, 3}}, platform::CollectionScrollPosition::None);
  QTest::mouseClick(march->openAllButton(), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_TRUE(page.model().root()->childrenImageSets()[2]->showAll());
  EXPECT_EQ(page.model().itemCount(2), 32);
  EXPECT_EQ(grid->selectionIndexPaths(), (std::set<platform::IndexPath>{{0, 0}}));
  grid->deselectAll();
  march = dynamic_cast<KyVideoControllerHeader*>(headerAt(2));
  ASSERT_NE(march, nullptr);
  EXPECT_TRUE(march->showSectionAll());
  QTest::mouseClick(march->openAllButton(), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(page.model().itemCount(2), 30);

  // By name: one section under the plain header, titled with the count and showing none beside it.
  KySetting::sharedInstance().setDeviceImageSetOrderType(6);
  QApplication::processEvents();
  auto* byName = dynamic_cast<KySortFileSectoinHerder*>(headerAt(0));
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(byName->sortSectionTitle()->text().toStdString(), "共 35 项");
  EXPECT_TRUE(byName->sortSectionImagesCount()->text().isEmpty());
  KySetting::sharedInstance().setDeviceImageSetOrderType(5);
  QApplication::processEvents();

  // The day of the May photo: "M月d日", its count, the import button shown but idle, no toolbox.
  page.openDay({0, 1});
  ASSERT_TRUE(page.model().isDayView());
  QApplication::processEvents();
  auto* day = dynamic_cast<KyImageDayInfoHeaderView*>(headerAt(0));
  ASSERT_NE(day, nullptr);
  EXPECT_EQ(day->dateTextField()->text().toStdString(), "5月1日");
  EXPECT_EQ(day->countTextField()->text().toStdString(), "1 项");
  EXPECT_FALSE(day->locationTextField()->isVisible());
  EXPECT_FALSE(page.importButton()->isVisible());
  QPushButton* import = day->importDeviceButton();
  ASSERT_TRUE(import->isVisible());
  EXPECT_FALSE(import->isEnabled());
  EXPECT_EQ(import->text().toStdString(), "导入所选 0 项到电脑");
  EXPECT_EQ(day->selectAllButton()->text().toStdString(), "选择全部");

  struct Step {
    const char* name;
    std::function<void()> act;
    const char* selectAll;
    const char* importTitle;
    bool importEnabled;
  } steps[] = {
      {"select-all button", [&] { QTest::mouseClick(day->selectAllButton(), Qt::LeftButton); }, "取消全选",
       "导入所选 1 项到电脑", true},
      {"select-all button again", [&] { QTest::mouseClick(day->selectAllButton(), Qt::LeftButton); }, "选择全部",
       "导入所选 0 项到电脑", false},
      {"clicking the only item",
       [&] {
         auto* cell = grid->itemAtIndexPath({0, 0});
         ASSERT_NE(cell, nullptr);
         QWidget* viewport = static_cast<QAbstractScrollArea*>(grid)->viewport();
         QTest::mouseClick(viewport, Qt::LeftButton, {}, cell->mapTo(viewport, cell->rect().center()));
       },
       "取消选择", "导入所选 1 项到电脑", true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    QApplication::processEvents();
    EXPECT_EQ(day->selectAllButton()->text().toStdString(), step.selectAll);
    EXPECT_EQ(import->text().toStdString(), step.importTitle);
    EXPECT_EQ(import->isEnabled(), step.importEnabled);
  }
  // The header's back button returns to the months and their toolbox.
  QTest::mouseClick(day->backButton(), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_FALSE(page.model().isDayView());
  EXPECT_TRUE(page.importButton()->isVisible());
}

// The destination panel opens in the user's Pictures folder (the home folder without one), never in the
// process's working folder.
TEST(KyBackupFlowsDestination, PanelOpensInPicturesElseHome) {
  kytest::TempHome home;
  const fs::path pictures = home.home() / "Pictures";
  EXPECT_EQ(KyBackupFlows::destinationPanelStartFolder(), home.home()) << "no Pictures folder yet";
  fs::create_directories(pictures);
  EXPECT_EQ(KyBackupFlows::destinationPanelStartFolder(), pictures);

  // The program's own panel shows that folder; cancelling it chooses nothing.
  QString shown;
  QTimer::singleShot(0, [&] {
    auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!panel) return;
    shown = panel->directory().absolutePath();
    panel->reject();
  });
  EXPECT_FALSE(KyBackupFlows::defaultChooseFolder()(nullptr).has_value());
  EXPECT_EQ(fs::path(shown.toStdString()), pictures);
}

}  // namespace

// A video whose copy cannot be made: its own camera folder's cache folder is taken by a plain file.
class DevicePageBlockedVideoTest : public DevicePageTest {
 protected:
  void writeMoreFiles() override { writeFile(camera_ / "DCIM/102B/MOV_0009.MOV", "blocked movie", localTime(2019, 5, 3)); }
  std::optional<platform::IndexPath> pathOf(const KyDevicePageModel& model, const std::string& cameraPath) {
    for (int s = 0; s < model.sectionCount(); ++s)
      for (int i = 0; i < model.itemCount(s); ++i)
        if (auto f = model.item({s, i}); f && f->cameraPath() == cameraPath) return platform::IndexPath{s, i};
    return std::nullopt;
  }
  static QMessageBox* visibleAlert(const QString& text) {
    for (QWidget* w : QApplication::allWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text().contains(text)) return box;
    return nullptr;
  }
};

// Deleting the day's last file returns the toolbar to the device (no back button, the sort button on again); a video
// whose copy did not arrive stays on the device and counts as a failure.
TEST_F(DevicePageBlockedVideoTest, AVideoWithoutItsCopyStaysOnTheDeviceAndTheLastOfADayReturnsTheToolbar) {
  platform::UserDefaults::standardUserDefaults().setBool(true, "Preference_DeleteImagesNotPrompt");
  QWidget host;
  host.resize(900, 600);
  KyDeviceImageController page(&host);
  page.view()->resize(900, 600);
  host.show();
  std::vector<std::shared_ptr<KyToolbarTitle>> titles;
  std::vector<long> viewTypes;
  auto& center = platform::NotificationCenter::defaultCenter();
  int token = 0;
  // The observers capture this test's locals: they go with them, however the test ends.
  const std::shared_ptr<void> observing(nullptr, [&](void*) { center.removeObserver(&token, {}, nullptr); });
  center.addTargetObserver(&token, Ky_ToolbarTitleUpdateNotification, nullptr, [&](const platform::Notification& n) {
    titles.push_back(n.objectAs<KyToolbarTitle>());
  });
  center.addTargetObserver(&token, Ky_OnDeviceChangeViewTypeNotification, nullptr,
                           [&](const platform::Notification& n) { viewTypes.push_back(*n.objectAs<long>()); });
  page.updateDevice(device_->UUIDString());
  ASSERT_TRUE(runUntil([&] { return page.model().status().empty() && page.model().mediaFiles().size() == 5; }));
  std::shared_ptr<KyCameraFile> blocked;
  for (const auto& f : page.model().mediaFiles())
    if (f->cameraPath() == "/DCIM/102B/MOV_0009.MOV") blocked = f;
  ASSERT_TRUE(blocked);
  fs::create_directories(blocked->cachePath().parent_path().parent_path());
  writeFile(blocked->cachePath().parent_path(), "not a folder", localTime(2020, 1, 1));

  // The day of the May photo holds that photo alone: deleting it leaves the day.
  ASSERT_TRUE(runUntil([&] {
    auto p = pathOf(page.model(), "/DCIM/100A/IMG_0002.JPG");
    return p && page.model().item(*p)->localPath();
  }));
  page.openDay(*pathOf(page.model(), "/DCIM/100A/IMG_0002.JPG"));
  ASSERT_TRUE(page.model().isDayView());
  ASSERT_TRUE(titles.back()->hasBackButton);
  ASSERT_EQ(viewTypes.back(), 1);
  page.collectionView()->selectItems({{0, 0}}, platform::CollectionScrollPosition::None);
  page.deleteSelectedImages();
  ASSERT_TRUE(runUntil([&] { return page.model().mediaFiles().size() == 4; }));
  EXPECT_FALSE(fs::exists(camera_ / "DCIM/100A/IMG_0002.JPG"));
  EXPECT_FALSE(page.model().isDayView());
  EXPECT_FALSE(titles.back()->hasBackButton);
  EXPECT_EQ(titles.back()->firstTitle, "Fake Camera");
  EXPECT_EQ(viewTypes.back(), 0);

  // The blocked video and the copied twin photo: the photo goes, the video stays where it is, counted as failed.
  ASSERT_TRUE(runUntil([&] {
    auto p = pathOf(page.model(), "/DCIM/101A/IMG_0001.JPG");
    return p && page.model().item(*p)->localPath();
  }));
  const auto video = pathOf(page.model(), "/DCIM/102B/MOV_0009.MOV");
  ASSERT_TRUE(video);
  page.collectionView()->deselectAll();
  page.collectionView()->selectItems({*video, *pathOf(page.model(), "/DCIM/101A/IMG_0001.JPG")},
                                     platform::CollectionScrollPosition::None);
  page.deleteSelectedImages();
  ASSERT_TRUE(runUntil([&] { return visibleAlert(QString::fromUtf8("删除失败")) != nullptr; }));
  EXPECT_EQ(visibleAlert(QString::fromUtf8("删除失败"))->text().toStdString(), "1项文件删除失败");
  EXPECT_FALSE(blocked->localPath());
  EXPECT_TRUE(fs::exists(camera_ / "DCIM/102B/MOV_0009.MOV"));
  EXPECT_FALSE(fs::exists(camera_ / "DCIM/101A/IMG_0001.JPG"));
  EXPECT_EQ(page.model().mediaFiles().size(), 3u);
  EXPECT_TRUE(pathOf(page.model(), "/DCIM/102B/MOV_0009.MOV"));
  EXPECT_EQ(device_->mediaFiles().size(), 3u);
  visibleAlert(QString::fromUtf8("删除失败"))->close();
}

// A photo opens in the viewer with the page's downloaded photos in the page's order (videos and photos without a
// copy left out); in the day view, the day's photos only.
TEST_F(DevicePageTest, OpeningAPhotoPagesThroughTheDownloadedPhotosInPageOrder) {
  struct Opened {
    std::shared_ptr<KyImageItemModel> model;
    KyWindowOpeners::Records models;
  };
  std::vector<Opened> opened;
  auto saved = KyWindowOpeners::shared().openViewer;
  KyWindowOpeners::shared().openViewer = [&](const std::shared_ptr<KyImageItemModel>& m, bool quickLook,
                                             const KyWindowOpeners::Records& models) {
    EXPECT_FALSE(quickLook);
    opened.push_back({m, models});
  };
  QWidget host;
  host.resize(900, 600);
  KyDeviceImageController page(&host);
  page.view()->resize(900, 600);
  host.show();
  page.updateDevice(device_->UUIDString());
  ASSERT_TRUE(runUntil([&] { return page.model().status().empty() && page.model().sectionCount() == 2; }));
  ASSERT_TRUE(runUntil([&] {
    for (const auto& f : page.model().mediaFiles())
      if (f->isImage() && !f->localPath()) return false;
    return true;
  }));
  const auto copyOf = [&](const std::string& cameraPath) {
    for (const auto& f : page.model().mediaFiles())
      if (f->cameraPath() == cameraPath) return *f->localPath();
    return fs::path();
  };
  const auto paths = [](const KyWindowOpeners::Records& records) {
    std::vector<fs::path> out;
    for (const auto& r : records) out.push_back(r->filePath());
    return out;
  };
  auto* grid = page.collectionView();
  // May: the movie, then the photo; April: the twin of the 9th, then that of the 3rd.
  ASSERT_EQ(page.model().item({0, 1})->cameraPath(), "/DCIM/100A/IMG_0002.JPG");
  grid->delegate()->didDoubleClickItem(*grid, {0, 1});
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].model->filePath(), copyOf("/DCIM/100A/IMG_0002.JPG"));
  EXPECT_TRUE(opened[0].model->isExternalDeviceFile());
  EXPECT_EQ(paths(opened[0].models),
            (std::vector<fs::path>{copyOf("/DCIM/100A/IMG_0002.JPG"), copyOf("/DCIM/101A/IMG_0001.JPG"),
                                   copyOf("/DCIM/100A/IMG_0001.JPG")}));
  ASSERT_FALSE(opened[0].models.empty());
  EXPECT_EQ(opened[0].models[0], opened[0].model) << "the opened record is the list's";

  // The menu's "打开" does the same; in the day of the 3rd of April only that day's photo is listed.
  page.openDay({1, 1});
  ASSERT_TRUE(page.model().isDayView());
  auto* cell = dynamic_cast<KyDeviceMediaCell*>(grid->itemAtIndexPath({0, 0}));
  ASSERT_TRUE(cell);
  QMenu* menu = cell->makeMenu(grid, 1, true);
  for (QAction* a : menu->actions())
    if (a->data().toInt() == kDeviceMenuOpen) a->trigger();
  delete menu;
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(paths(opened[1].models), (std::vector<fs::path>{copyOf("/DCIM/100A/IMG_0001.JPG")}));
  KyWindowOpeners::shared().openViewer = saved;
}

// The cells' menus share by e-mail: the selection's copies, or the cell's own copy; a video without a copy
// offers only its download.
TEST_F(DevicePageTest, TheCellsMenusShareTheSelectedCopiesByEmail) {
  const fs::path bin = home_.home() / "bin";
  const fs::path log = home_.home() / "xdg-email.log";
  fs::create_directories(bin);
  {
    std::ofstream script(bin / "xdg-email");
    script << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << log.string() << ".part' && mv '"
           << log.string() << ".part' '" << log.string() << "'\n";
  }
  fs::permissions(bin / "xdg-email", fs::perms::owner_all);
  const std::string savedPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (bin.string() + ":" + savedPath).c_str(), 1);

  QWidget host;
  host.resize(900, 600);
  KyDeviceImageController page(&host);
  page.view()->resize(900, 600);
  host.show();
  page.updateDevice(device_->UUIDString());
  ASSERT_TRUE(runUntil([&] { return page.model().status().empty() && page.model().sectionCount() == 2; }));
  ASSERT_TRUE(runUntil([&] {
    for (const auto& f : page.model().mediaFiles())
      if (f->isImage() && !f->localPath()) return false;
    return true;
  }));
  auto* grid = page.collectionView();
  grid->selectItems({{1, 0}, {1, 1}}, platform::CollectionScrollPosition::None);
  auto* cell = dynamic_cast<KyDeviceMediaCell*>(grid->itemAtIndexPath({1, 0}));
  ASSERT_TRUE(cell);
  QMenu* menu = cell->makeMenu(grid, 2, false);
  QAction* share = nullptr;
  for (QAction* a : menu->actions())
    if (a->data().toInt() == kDeviceMenuShare) share = a;
  ASSERT_TRUE(share);
  EXPECT_EQ(share->text().toStdString(), "分享");
  EXPECT_TRUE(share->isVisible());
  ASSERT_TRUE(share->menu());
  ASSERT_EQ(share->menu()->actions().size(), 1);
  share->menu()->actions().first()->trigger();
  delete menu;
  ASSERT_TRUE(runUntil([&] { return fs::exists(log); }));
  std::set<std::string> attached;
  {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
      if (line != "--attach") attached.insert(line);
  }
  EXPECT_EQ(attached, (std::set<std::string>{page.model().item({1, 0})->localPath()->string(),
                                             page.model().item({1, 1})->localPath()->string()}));

  // The movie has no copy: no share entry among what is shown.
  auto* movie = dynamic_cast<KyDeviceMediaCell*>(grid->itemAtIndexPath({0, 0}));
  ASSERT_TRUE(movie);
  EXPECT_EQ(visibleTags(movie->makeMenu(grid, 1, false)), (std::set<int>{kDeviceMenuDownload}));
  setenv("PATH", savedPath.c_str(), 1);
}

// Many months: enough to scroll.
class DevicePageManyMonthsTest : public DevicePageTest {
 protected:
  void writeMoreFiles() override {
    for (int month = 1; month <= 12; ++month)
      for (int i = 0; i < 12; ++i)
        writeFile(camera_ / "DCIM/103C" / ("Y18_" + std::to_string(month * 100 + i) + ".JPG"), "y18",
                  localTime(2018, month, 1 + i));
    writeFile(other_ / "DCIM/100B/IMG_9000.JPG", "other camera", localTime(2020, 1, 1));
  }
  void SetUp() override {
    other_ = home_.home() / "other";
    DevicePageTest::SetUp();
  }
  fs::path other_;
};

// The overview keeps its place: back from a day, and per device; a new order starts at the top; a new column
// count keeps the selection, and keeps it in view.
TEST_F(DevicePageManyMonthsTest, TheOverviewKeepsItsScrollPosition) {
  QWidget host;
  host.resize(700, 450);
  KyDeviceImageController page(&host);
  page.view()->resize(700, 450);
  host.show();
  page.updateDevice(device_->UUIDString());
  ASSERT_TRUE(runUntil([&] { return page.model().status().empty() && page.model().mediaFiles().size() == 148; }));
  auto* grid = page.collectionView();
  const auto top = [&] { return static_cast<int>(grid->visibleRect().y); };
  grid->scrollToPoint({0, 1234});
  ASSERT_EQ(top(), 1234) << "the grid is long enough";

  // A day far down, and back: exactly where it was.
  const auto visible = grid->indexPathsForVisibleItems();
  ASSERT_FALSE(visible.empty());
  page.openDay(*visible.rbegin());
  ASSERT_TRUE(page.model().isDayView());
  EXPECT_EQ(top(), 0);
  page.goBack();
  EXPECT_EQ(top(), 1234);

  // Another camera, and back: its own place, then this one's again.
  backend_->plug({"Other Camera", "usb:002,009"}, other_, {0x04a9, 0x3219, "CAM2", ""});
  auto& m = KyDeviceManager::sharedManager();
  m.rescan();
  std::shared_ptr<KyCameraDevice> other;
  ASSERT_TRUE(runUntil([&] {
    if (const auto all = m.devices())
      for (const auto& d : *all)
        if (d->name == "Other Camera") other = d;
    return other != nullptr;
  }));
  ASSERT_TRUE(runUntil([&] {
    auto files = m.deviceLoadManager()->getMediaFilesWithDevice(other);
    return files && files->size() == 1 && !m.deviceLoadManager()->itemForDevice(other)->isPolling();
  }));
  page.updateDevice(other);
  EXPECT_EQ(page.model().mediaFiles().size(), 1u);
  EXPECT_EQ(top(), 0);
  page.updateDevice(device_);
  EXPECT_EQ(page.model().mediaFiles().size(), 148u);
  EXPECT_EQ(top(), 1234);

  // A new column count: the selected file far down stays selected and comes into view.
  const platform::IndexPath far{page.model().sectionCount() - 1, 0};
  grid->selectItems({far}, platform::CollectionScrollPosition::None);
  grid->scrollToPoint({0, 0});
  const auto farFile = page.model().item(far);
  const auto columns = KySetting::sharedInstance().imageRowCount();
  KySetting::sharedInstance().setImageRowCount(columns == 4 ? 6 : 4);
  platform::NotificationCenter::defaultCenter().post(Ky_UpdateRowItemCountNotification);
  EXPECT_EQ(grid->selectionIndexPaths(), (std::set<platform::IndexPath>{far}));
  EXPECT_EQ(page.model().item(far), farFile);
  const QRect cellRect = grid->viewportRectForItem(far);
  EXPECT_TRUE(static_cast<QAbstractScrollArea*>(grid)->viewport()->rect().intersects(cellRect)) << top();
  KySetting::sharedInstance().setImageRowCount(columns);

  // A new order starts at the top, and so does the way back from a day in it.
  grid->scrollToPoint({0, 700});
  ASSERT_EQ(top(), 700);
  const auto order = KySetting::sharedInstance().deviceImageSetOrderType();
  KySetting::sharedInstance().setDeviceImageSetOrderType(6);
  EXPECT_EQ(top(), 0);
  KySetting::sharedInstance().setDeviceImageSetOrderType(order);
  platform::NotificationCenter::defaultCenter().post(Ky_UpdateRowItemCountNotification);
}

// The no-device page: its placement and fonts by size, its one-second animation played once, and its background
// by appearance.
TEST(KyDeviceUnlinkedController, PlacementAnimationAndAppearance) {
  struct Case {
    double w, h;
    QRectF image;
    double offset, spacing, bigFont, smallFont;
  };
  const double s = std::min(500.0f / 850.0f, 700.0f / 1050.0f);
  const Case cases[] = {
      {1100, 900, QRectF(185, 900 - 220 - 560, 730, 560), -110, 35, 22, 14},
      {1050, 850, QRectF(160, 850 - 195 - 560, 730, 560), -110, 35, 22, 14},  // the scaled branch with s = 1
      {700, 500, QRectF((700 - 730 * s) / 2, 500 - (500 - 460 * s) / 2 - 560 * s, 730 * s, 560 * s), (2 - s) * -110,
       25, 18, 12},
  };
  for (const auto& c : cases) {
    const auto g = KyDeviceUnlinkedController::geometryFor(c.w, c.h);
    EXPECT_NEAR(g.image.x(), c.image.x(), 1e-3) << c.w;
    EXPECT_NEAR(g.image.y(), c.image.y(), 1e-3) << c.w;
    EXPECT_NEAR(g.image.width(), c.image.width(), 1e-3) << c.w;
    EXPECT_NEAR(g.image.height(), c.image.height(), 1e-3) << c.w;
    EXPECT_NEAR(g.bigTextOffset, c.offset, 1e-3) << c.w;
    EXPECT_EQ(g.textSpacing, c.spacing) << c.w;
    EXPECT_EQ(g.bigFontSize, c.bigFont) << c.w;
    EXPECT_EQ(g.smallFontSize, c.smallFont) << c.w;
  }
  EXPECT_TRUE(KyImages::hasImage("device_unlinked"));
  for (int n = 1; n <= 50; ++n) EXPECT_TRUE(KyImages::hasImage("dynamic_" + std::to_string(n))) << n;

  QWidget host;
  host.resize(1100, 900);
  KyDeviceUnlinkedController page(&host);
  page.view()->resize(1100, 900);
  host.show();
  EXPECT_EQ(page.frameName(), "dynamic_2");  // the first step at once
  std::vector<std::string> frames{page.frameName()};
  ASSERT_TRUE(runUntil([&] {
    if (frames.back() != page.frameName()) frames.push_back(page.frameName());
    return !page.isAnimating();
  }));
  EXPECT_EQ(page.frameName(), "dynamic_50");
  EXPECT_EQ(page.count(), 51);
  EXPECT_TRUE(std::find(frames.begin(), frames.end(), "dynamic_1") == frames.end());
  EXPECT_TRUE(std::find(frames.begin(), frames.end(), "dynamic_28") == frames.end()) << "replaced in its pass";
  EXPECT_FALSE(page.dynamicView()->pixmap().isNull());
  QApplication::processEvents();
  EXPECT_EQ(page.backgroundView()->geometry(), QRect(185, 120, 730, 560));
  EXPECT_EQ(page.dynamicView()->geometry(), page.backgroundView()->geometry());
  EXPECT_EQ(page.bigTextField()->font().pointSizeF(), 22);
  EXPECT_EQ(page.smallTextField()->font().pointSizeF(), 14);
  EXPECT_GT(page.bigTextField()->geometry().top(), 450);  // below the middle
  EXPECT_GT(page.smallTextField()->geometry().top(), page.bigTextField()->geometry().top());
  page.view()->resize(700, 500);
  QApplication::processEvents();
  EXPECT_EQ(page.bigTextField()->font().pointSizeF(), 18);
  EXPECT_EQ(page.smallTextField()->font().pointSizeF(), 12);

  // The dark form of the picture, and the dark page behind it.
  const QImage light = page.backgroundView()->pixmap().toImage();
  page.themeChanged(true);
  EXPECT_NE(page.backgroundView()->pixmap().toImage(), light);
  EXPECT_EQ(page.backgroundColor(), QColor(17, 17, 17));
  EXPECT_EQ(page.view()->grab().toImage().pixelColor(2, 2), QColor(17, 17, 17));
  page.themeChanged(false);
  EXPECT_EQ(page.view()->grab().toImage().pixelColor(2, 2), QColor(Qt::white));
}
