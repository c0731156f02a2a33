// The device page and the backup flows on the folder-backed fake camera.
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/Components/DeviceManager/KyDeviceManager.h"
#include "Lumarch/Components/DeviceManager/KyDeviceMediaDownloadManager.h"
#include "Lumarch/UserInterface/Devices/KyBackupChooseSheet.h"
#include "Lumarch/UserInterface/Devices/KyBackupFlows.h"
#include "Lumarch/UserInterface/Devices/KyDeviceImageController.h"
#include "platform/capture/FakeCamera.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "Lumarch/Common/KySetting.h"
#include "platform/ui/CollectionView.h"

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

bool runUntil(const std::function<bool()>& condition) { return platform::RunLoop::main().runUntil(condition, 30); }

TEST(KyBackupChooseModel, GroupsByYearAndMonthNewestFirst) {
  const auto at = [](int y, int m, int d) {
    return std::optional<platform::Date>(platform::Date::fromTimeIntervalSince1970(static_cast<double>(localTime(y, m, d))));
  };
  KyBackupChooseModel model({at(2019, 4, 3), at(2019, 5, 1), std::nullopt, at(2018, 12, 31), at(2019, 4, 20)},
                            {10, 20, 30, 40, 50});
  ASSERT_EQ(model.years().size(), 2u);
  EXPECT_EQ(model.years()[0].title, "2019年");
  ASSERT_EQ(model.years()[0].months.size(), 2u);
  EXPECT_EQ(model.years()[0].months[0].title, "2019年5月");
  EXPECT_EQ(model.years()[0].months[1].bytes, 60u);
  model.years()[0].months[1].checked = true;
  EXPECT_EQ(model.chosenItems(), (std::vector<std::size_t>{0, 4}));
  model.setAll(true);
  EXPECT_EQ(model.chosenItems().size(), 4u);  // the item without a date is never offered

  KyBackupChooseSheet sheet(nullptr, model, "相机", {});
  EXPECT_TRUE(sheet.backupButton()->isEnabled());
  EXPECT_EQ(sheet.tree()->topLevelItemCount(), 2);
}

class DevicePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    camera_ = home_.home() / "camera";
    writeFile(camera_ / "DCIM/100A/IMG_0001.JPG", "april photo", localTime(2019, 4, 3));
    writeFile(camera_ / "DCIM/101A/IMG_0001.JPG", "twin april", localTime(2019, 4, 9));
    writeFile(camera_ / "DCIM/100A/IMG_0002.JPG", "may photo", localTime(2019, 5, 1));
    writeFile(camera_ / "DCIM/100A/MOV_0003.MOV", "may movie", localTime(2019, 5, 2));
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

  // Backing April and May up twice: the second run copies nothing and reports nothing.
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
  ASSERT_EQ(results.size(), 1u);  // the twin cannot take its name in 2019.04
  EXPECT_EQ(results[0].substr(results[0].find('|')), "|1项文件备份失败");

  results.clear();
  const int downloads = backend_->downloadCount("usb:002,007");
  page.onBackupButtonClicked();
  ASSERT_TRUE(runUntil([&] { return !KyBackupFlows::existTaskForDevice(device_->UUIDString()); }));
  EXPECT_EQ(backend_->downloadCount("usb:002,007"), downloads);
  EXPECT_EQ(results.size(), 1u);  // only the same twin again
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

}  // namespace
