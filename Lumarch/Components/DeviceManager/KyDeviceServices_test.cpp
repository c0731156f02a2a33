// Devices on the folder-backed fake camera: discovery, loading sessions on a fake clock, downloads, the image sets
// and the device backup task.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <random>
#include <chrono>
#include <thread>

#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/Components/DeviceManager/KyDeviceImageSet.h"
#include "Lumarch/Components/DeviceManager/KyDeviceLoadManager.h"
#include "Lumarch/Components/DeviceManager/KyDeviceManager.h"
#include "Lumarch/Components/DeviceManager/KyDeviceMediaDownloadManager.h"
#include "Lumarch/Components/DeviceManager/KyFileOperationDeviceSyncTask.h"
#include "Lumarch/Components/FileSystem/Operations/KyFileOperationSession.h"
#include "platform/capture/FakeCamera.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/system/Collation.h"
#include "platform/system/DateFormatter.h"
#include "platform/system/ExtendedAttributes.h"
#include "platform/system/FileTransfer.h"

namespace fs = std::filesystem;
using platform::capture::CameraEntry;
using platform::capture::FakeCameraBackend;
using platform::capture::FileEntry;

namespace {

bool runUntil(const std::function<bool()>& condition, double seconds = 20) {
  return platform::RunLoop::main().runUntil(condition, seconds);
}

std::time_t localTime(int y, int mo, int d, int h = 12) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

void writeFile(const fs::path& p, const std::string& bytes, std::time_t mtime) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
  timespec times[2] = {{mtime, 0}, {mtime, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every name in a folder, hidden ones included.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Records the manager's delegate calls and notifications in one ordered log.
struct Recorder : KyDeviceManagerDelegate {
  std::vector<std::string> log;
  void deviceManagerDidAddedNewDevice(KyDeviceManager&, const std::shared_ptr<KyCameraDevice>& d) override {
    log.push_back("added " + d->name);
  }
  void deviceManagerDidRemovedDevice(KyDeviceManager&, const std::shared_ptr<KyCameraDevice>& d) override {
    log.push_back("removed " + d->name);
  }
};

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    camera_ = home_.home() / "camera";
    KyDeviceMediaDownloadManager::sharedManager().resetForTesting();
  }
  // Plugs the fake camera folder and waits until the manager lists it.
  std::shared_ptr<KyCameraDevice> plug(FakeCameraBackend::Script script = {}) {
    backend_ = FakeCameraBackend::create();
    backend_->plug({"Fake Phone", "usb:001,004"}, camera_, {0x05ac, 0x12a8, "SERIAL1", "Maker"}, script);
    auto& m = KyDeviceManager::sharedManager();
    m.stopDeviceMonitor();
    m.setBackend(backend_);
    m.setDelegate(recorder_);
    m.startDeviceMonitor();
    EXPECT_TRUE(runUntil([&] { return m.devices() && !m.devices()->empty(); }));
    return m.devices() && !m.devices()->empty() ? m.devices()->front() : nullptr;
  }
  void TearDown() override {
    KyDeviceManager::sharedManager().stopDeviceMonitor();
    KyDeviceManager::sharedManager().setBackend(nullptr);
  }

  kytest::TempHome home_;
  fs::path camera_;
  std::shared_ptr<FakeCameraBackend> backend_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

TEST_F(DeviceTest, DiscoveryLoadsTheListAndEjectsInOrder) {
  writeFile(camera_ / "DCIM/100A/IMG_1.JPG", "one", localTime(2019, 4, 3));
  writeFile(camera_ / "DCIM/100A/IMG_2.JPG", "two", localTime(2019, 5, 3));
  std::vector<std::string> statuses;
  int loaded = 0;
  auto& center = platform::NotificationCenter::defaultCenter();
  center.addTargetObserver(this, Ky_OnDeviceLoadStatusNotification, nullptr, [&](const platform::Notification& n) {
    if (auto s = n.objectAs<KyDeviceLoadStatus>(); s && s->status) statuses.push_back(*s->status);
  });
  center.addTargetObserver(this, Ky_OnDeviceLoadedNotification, nullptr, [&](const platform::Notification&) { ++loaded; });
  center.addTargetObserver(this, KyN_DeviceDidInjectedNotification, nullptr,
                           [&](const platform::Notification&) { recorder_->log.push_back("injected"); });
  center.addTargetObserver(this, KyN_DeviceDidEjectedNotification, nullptr,
                           [&](const platform::Notification&) { recorder_->log.push_back("ejected"); });

  auto device = plug();
  ASSERT_TRUE(device);
  EXPECT_EQ(device->UUIDString(), platform::capture::deviceUUIDString({0x05ac, 0x12a8, "SERIAL1", ""}, "usb:9"));
  EXPECT_EQ((recorder_->log), (std::vector<std::string>{"added Fake Phone", "injected"}));
  ASSERT_TRUE(runUntil([&] { return loaded == 1; }));
  auto files = KyDeviceManager::sharedManager().deviceLoadManager()->getMediaFilesWithDevice(device);
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[0]->name(), "IMG_2.JPG");  // newest first
  ASSERT_GE(statuses.size(), 3u);
  EXPECT_EQ(statuses[0], "正在连接设备");
  EXPECT_EQ(statuses[1], "正在准备设备");
  EXPECT_EQ(statuses[2], "正在加载设备资源...");

  // The sidebar's eject: the notification before the delegate; the device leaves the list.
  recorder_->log.clear();
  KyDeviceManager::sharedManager().removeDevice(device);
  EXPECT_EQ((recorder_->log), (std::vector<std::string>{"ejected", "removed Fake Phone"}));
  EXPECT_TRUE(KyDeviceManager::sharedManager().devices()->empty());
  center.removeObserver(this, {}, nullptr);
}

// A stop and a start within one turn of the main queue: what the stopped browser found is not added; the new
// browser adds the device once.
TEST_F(DeviceTest, AStopAndStartInOneTurnAddsTheDeviceOnce) {
  backend_ = FakeCameraBackend::create();
  backend_->plug({"Fake Phone", "usb:001,004"}, camera_, {0x05ac, 0x12a8, "SERIAL1", "Maker"}, {});
  auto& m = KyDeviceManager::sharedManager();
  m.stopDeviceMonitor();
  m.setBackend(backend_);
  m.setDelegate(recorder_);
  m.startDeviceMonitor();
  m.stopDeviceMonitor();  // waits for the first scan, whose finding is then on the main queue
  m.startDeviceMonitor();
  ASSERT_TRUE(runUntil([&] { return m.devices() && !m.devices()->empty(); }));
  runUntil([] { return false; }, 0.3);  // anything else queued lands
  EXPECT_EQ(m.devices()->size(), 1u);
  EXPECT_EQ((recorder_->log), (std::vector<std::string>{"added Fake Phone"}));
}

TEST_F(DeviceTest, UnpluggingRemovesTheDeviceDelegateFirst) {
  writeFile(camera_ / "a.jpg", "a", localTime(2019, 4, 3));
  auto device = plug();
  ASSERT_TRUE(device);
  auto& center = platform::NotificationCenter::defaultCenter();
  center.addTargetObserver(this, KyN_DeviceDidEjectedNotification, nullptr,
                           [&](const platform::Notification&) { recorder_->log.push_back("ejected"); });
  recorder_->log.clear();
  backend_->unplug("usb:001,004");
  KyDeviceManager::sharedManager().rescan();
  ASSERT_TRUE(runUntil([&] { return KyDeviceManager::sharedManager().devices()->empty(); }));
  EXPECT_EQ((recorder_->log), (std::vector<std::string>{"removed Fake Phone", "ejected"}));
  center.removeObserver(this, {}, nullptr);
}

// A clock whose time moves only when the test says.
class ManualClock : public KyDeviceLoadClock {
 public:
  struct Timer {
    double next;
    double interval;
    std::function<void()> fire;
    bool alive = true;
  };
  Handle repeating(double first, double interval, std::function<void()> tick) override {
    auto t = std::make_shared<Timer>(Timer{now + first, interval, std::move(tick)});
    timers.push_back(t);
    return std::shared_ptr<void>(t.get(), [t](void*) { t->alive = false; });
  }
  Handle after(double seconds, std::function<void()> fire) override { return repeating(seconds, 0, std::move(fire)); }
  void advance(double seconds) {
    const double end = now + seconds;
    for (;;) {
      std::shared_ptr<Timer> due;
      for (const auto& t : timers)
        if (t->alive && t->next <= end && (!due || t->next < due->next)) due = t;
      if (!due) break;
      now = due->next;
      if (due->interval > 0) due->next += due->interval;
      else due->alive = false;
      due->fire();
    }
    now = end;
  }
  double now = 0;
  std::vector<std::shared_ptr<Timer>> timers;
};

TEST(DeviceLoadItem, LockedGrowingAndEmptyDevicesOnAFakeClock) {
  auto clock = std::make_shared<ManualClock>();
  std::vector<std::string> statuses;
  int loaded = 0;
  auto& center = platform::NotificationCenter::defaultCenter();
  int owner = 0;
  center.addTargetObserver(&owner, Ky_OnDeviceLoadStatusNotification, nullptr, [&](const platform::Notification& n) {
    if (auto s = n.objectAs<KyDeviceLoadStatus>(); s && s->status) statuses.push_back(*s->status);
  });
  center.addTargetObserver(&owner, Ky_OnDeviceLoadedNotification, nullptr, [&](const platform::Notification&) { ++loaded; });

  // A locked phone: no polling until it is unlocked.
  auto phone = std::make_shared<KyCameraDevice>("phone");
  phone->setFactsForTesting(true, 100, true);
  auto item = KyDeviceLoadItem::initWithCameraDevice(phone, clock);
  item->openDevice();
  EXPECT_EQ(item->loadStatusString(), "请解锁你的设备");
  EXPECT_FALSE(item->isPolling());
  phone->setFactsForTesting(true, 100, false);
  item->deviceAccessRestrictionDidChange(*phone, false);
  EXPECT_EQ(item->loadStatusString(), "正在加载设备资源...");
  EXPECT_TRUE(item->isPolling());

  // The list grows for three seconds, then stays: loaded on the first tick that sees the same count again.
  std::vector<FileEntry> entries;
  for (int second = 1; second <= 3; ++second) {
    entries.push_back({"/", "f" + std::to_string(second) + ".jpg", 1, platform::Date::fromTimeIntervalSince1970(second), "image/jpeg"});
    phone->setMediaFilesForTesting(phone->makeFilesForTesting(entries));
    clock->advance(1);
    EXPECT_EQ(item->loadStatusString(), "正在读取第 " + std::to_string(second) + " 项…");
  }
  EXPECT_EQ(loaded, 0);
  clock->advance(1);
  EXPECT_EQ(loaded, 1);
  EXPECT_FALSE(item->isPolling());
  EXPECT_EQ((*item->mediaFiles())[0]->name(), "f3.jpg");

  // An empty device: polling keeps going until the time-out says so.
  auto empty = std::make_shared<KyCameraDevice>("empty");
  empty->setFactsForTesting(true, 100, false);
  auto emptyItem = KyDeviceLoadItem::initWithCameraDevice(empty, clock);
  emptyItem->openDevice();
  clock->advance(59);
  EXPECT_EQ(emptyItem->loadStatusString(), "正在读取第 1 项…");
  clock->advance(1.5);
  EXPECT_EQ(emptyItem->loadStatusString(), "设备内没有图片 或 设备读取超时");
  EXPECT_EQ(loaded, 1);
  center.removeObserver(&owner, {}, nullptr);
}

// A list that never settles: the time-out delivers the snapshot newest first, as a settled list is.
TEST(DeviceLoadItem, ATimedOutSnapshotIsSortedNewestFirst) {
  auto clock = std::make_shared<ManualClock>();
  int loaded = 0;
  auto& center = platform::NotificationCenter::defaultCenter();
  int owner = 0;
  center.addTargetObserver(&owner, Ky_OnDeviceLoadedNotification, nullptr, [&](const platform::Notification&) { ++loaded; });
  auto camera = std::make_shared<KyCameraDevice>("camera");
  camera->setFactsForTesting(true, 100, false);
  auto item = KyDeviceLoadItem::initWithCameraDevice(camera, clock);
  item->openDevice();
  std::vector<FileEntry> entries;
  for (int second = 1; second <= 60; ++second) {
    // Each new file is older than the last: the device lists them oldest last.
    entries.push_back({"/", "f" + std::to_string(second) + ".jpg", 1,
                       platform::Date::fromTimeIntervalSince1970(1000 - second), "image/jpeg"});
    camera->setMediaFilesForTesting(camera->makeFilesForTesting(entries));
    if (second == 30) std::swap(entries[0], entries[29]);  // and not in order either
    clock->advance(1);
  }
  ASSERT_EQ(loaded, 1);
  EXPECT_FALSE(item->isPolling());
  const auto files = *item->mediaFiles();
  ASSERT_GE(files.size(), 59u);
  for (std::size_t i = 1; i < files.size(); ++i)
    EXPECT_FALSE(files[i]->creationDate() > files[i - 1]->creationDate()) << i;
  center.removeObserver(&owner, {}, nullptr);
}

struct DownloadRecorder : KyDeviceMediaDownloadDelegate {
  std::vector<std::string> done;
  std::vector<std::int64_t> codes;
  void didDownloadFile(KyCameraFile& file, KyDeviceDownloadTask&, const std::optional<platform::Error>& error) override {
    done.push_back(file.cameraPath());
    codes.push_back(error ? error->code : 0);
  }
};

TEST_F(DeviceTest, DownloadsKnowTwinNamesApartAndRetryBusyVideos) {
  writeFile(camera_ / "DCIM/100A/IMG_1.JPG", "first", localTime(2019, 4, 3));
  writeFile(camera_ / "DCIM/101A/IMG_1.JPG", "second!", localTime(2019, 4, 4));
  writeFile(camera_ / "DCIM/100A/MOV_1.MOV", "movie", localTime(2019, 4, 5));
  FakeCameraBackend::Script script;
  script.busyDownloads = 1;  // the first transfer (the video) finds the device busy
  auto device = plug(script);
  ASSERT_TRUE(device);
  ASSERT_TRUE(runUntil([&] { return device->mediaFiles().size() == 3; }));
  std::map<std::string, std::shared_ptr<KyCameraFile>> byPath;
  for (const auto& f : device->mediaFiles()) byPath[f->cameraPath()] = f;

  auto recorder = std::make_shared<DownloadRecorder>();
  auto second = std::make_shared<DownloadRecorder>();
  auto& manager = KyDeviceMediaDownloadManager::sharedManager();
  manager.downloadImageFileTask(KyDeviceDownloadTask::taskForFile(byPath["/DCIM/100A/MOV_1.MOV"], true, recorder));
  manager.downloadImageFileTask(KyDeviceDownloadTask::taskForFile(byPath["/DCIM/100A/IMG_1.JPG"], false, recorder));
  manager.downloadImageFileTask(KyDeviceDownloadTask::taskForFile(byPath["/DCIM/101A/IMG_1.JPG"], false, recorder));
  // The same file again: one transfer, the newer caller hears of it.
  manager.downloadImageFileTask(KyDeviceDownloadTask::taskForFile(byPath["/DCIM/101A/IMG_1.JPG"], false, second));
  ASSERT_TRUE(runUntil([&] { return recorder->done.size() == 2 && second->done.size() == 1; }));
  EXPECT_EQ((recorder->done), (std::vector<std::string>{"/DCIM/100A/IMG_1.JPG", "/DCIM/100A/MOV_1.MOV"}));
  EXPECT_EQ((recorder->codes), (std::vector<std::int64_t>{0, 0}));
  EXPECT_EQ(backend_->downloadCount("usb:001,004"), 4);  // busy video, two images, the video again

  // Two cache copies for the two files of one name, each with its camera date.
  const auto a = byPath["/DCIM/100A/IMG_1.JPG"]->localPath();
  const auto b = byPath["/DCIM/101A/IMG_1.JPG"]->localPath();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(readAll(*a), "first");
  EXPECT_EQ(readAll(*b), "second!");
  struct stat st {};
  ASSERT_EQ(::stat(b->c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, localTime(2019, 4, 4));
  platform::Data attr;
  EXPECT_EQ(platform::ExtendedAttributes::get(*b, "CreationDate", &attr), platform::XattrStatus::kOk);
  // No hidden transfer file is left behind.
  for (const auto& e : fs::recursive_directory_iterator(device->localCachePath()))
    EXPECT_EQ(e.path().filename().string().find(".partial-"), std::string::npos) << e.path();
}

// A cache copy cancelled (its cell reused) while it waits on the device, and asked for again after the device
// dropped it but before that answer reached the main thread: it is copied after all, and the new caller hears so.
TEST_F(DeviceTest, ACopyAskedForAgainAfterTheDeviceDroppedItIsCopiedAfterAll) {
  writeFile(camera_ / "DCIM/100A/IMG_1.JPG", "ahead", localTime(2019, 4, 3));
  writeFile(camera_ / "DCIM/100A/IMG_2.JPG", "shown", localTime(2019, 4, 4));
  writeFile(camera_ / "DCIM/100A/IMG_3.JPG", "behind", localTime(2019, 4, 5));
  FakeCameraBackend::Script script;
  script.holdDownloads = true;
  auto device = plug(script);
  ASSERT_TRUE(device);
  ASSERT_TRUE(runUntil([&] { return device->mediaFiles().size() == 3; }));
  std::map<std::string, std::shared_ptr<KyCameraFile>> byPath;
  for (const auto& f : device->mediaFiles()) byPath[f->cameraPath()] = f;
  const std::string port = "usb:001,004";
  // Polls without turning the main loop, so that answers for the main thread wait there.
  auto waitForDownloads = [&](int n) {
    for (int i = 0; i < 20000 && backend_->downloadCount(port) < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return backend_->downloadCount(port) >= n;
  };

  int endedDirect = 0;
  auto direct = [&](const std::string& path) {
    device->requestDownloadFile(byPath[path], home_.home() / "out", "", false, {},
                                [&](const std::optional<platform::Error>& e) { endedDirect += e ? 100 : 1; });
  };
  direct("/DCIM/100A/IMG_1.JPG");  // holds the device
  ASSERT_TRUE(waitForDownloads(1));
  auto& manager = KyDeviceMediaDownloadManager::sharedManager();
  auto first = std::make_shared<DownloadRecorder>();
  auto task = KyDeviceDownloadTask::taskForFile(byPath["/DCIM/100A/IMG_2.JPG"], false, first);
  manager.downloadImageFileTask(task);
  direct("/DCIM/100A/IMG_3.JPG");  // behind the shown one: once it starts, the shown one was dropped
  task->cancelTask();
  backend_->releaseDownloads(port);
  ASSERT_TRUE(waitForDownloads(2));

  auto again = std::make_shared<DownloadRecorder>();
  manager.downloadImageFileTask(KyDeviceDownloadTask::taskForFile(byPath["/DCIM/100A/IMG_2.JPG"], false, again));
  ASSERT_TRUE(runUntil([&] { return again->done.size() == 1 && endedDirect == 2; }));
  EXPECT_EQ(again->codes, (std::vector<std::int64_t>{0}));
  EXPECT_TRUE(first->done.empty());
  const auto copy = byPath["/DCIM/100A/IMG_2.JPG"]->localPath();
  ASSERT_TRUE(copy);
  EXPECT_EQ(readAll(*copy), "shown");
  EXPECT_EQ(backend_->downloadCount(port), 3);
}

struct SyncRecorder : KyFileOperationDeviceSyncTaskDelegate {
  std::vector<std::int64_t> counts;
  std::vector<platform::Error> failures;
  std::vector<std::size_t> errorsAtReport;
  void fileOperationDeviceSyncTaskDidSyncItemCount(KyFileOperationDeviceSyncTask& t, std::int64_t count,
                                                   std::int64_t) override {
    counts.push_back(count);
    errorsAtReport.push_back(t.errors().size());
  }
  void fileOperationDeviceSyncTaskDidFailedWithError(KyFileOperationDeviceSyncTask&, const platform::Error& e) override {
    failures.push_back(e);
  }
};

struct SessionEnds : KyFileOperationSessionDelegate {
  std::atomic<int> finished{0}, cancelled{0};
  void fileOperationSessionTaskDidBegan(KyFileOperationSession&, KyFileOperationTask&) override {}
  void fileOperationSessionTaskDidFinished(KyFileOperationSession&, KyFileOperationTask&) override { ++finished; }
  void fileOperationSessionTaskDidCancelled(KyFileOperationSession&, KyFileOperationTask&) override { ++cancelled; }
};

std::shared_ptr<KyFileOperationSession> testSession(const std::shared_ptr<SessionEnds>& ends) {
  KyFileOperationSessionConfiguration c;
  c.setQueue(platform::DispatchQueue::serial("test.session"));
  c.setDelegateQueue(platform::DispatchQueue::main());
  return KyFileOperationSession::sessionWithConfiguration(c, ends);
}

// The driver reports every piece it writes and the main thread hears of fewer: never of the whole after the end.
TEST_F(DeviceTest, ADownloadsThinnedProgressEndsWholeBeforeTheCompletion) {
  const std::string bytes(1 << 20, 'x');  // sixteen pieces for the fake camera
  writeFile(camera_ / "DCIM/100A/IMG_1.JPG", bytes, localTime(2019, 4, 3));
  auto device = plug();
  ASSERT_TRUE(device);
  ASSERT_TRUE(runUntil([&] { return device->mediaFiles().size() == 1; }));
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
  std::optional<std::size_t> reportsAtTheEnd;
  device->requestDownloadFile(
      device->mediaFiles().front(), home_.home() / "out", "", false,
      [&](std::uint64_t done, std::uint64_t total) { reports.emplace_back(done, total); },
      [&](const std::optional<platform::Error>& error) {
        EXPECT_FALSE(error);
        reportsAtTheEnd = reports.size();
      });
  ASSERT_TRUE(runUntil([&] { return reportsAtTheEnd.has_value(); }));
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(*reportsAtTheEnd, reports.size());
  EXPECT_EQ(reports.back(), std::make_pair(std::uint64_t{1} << 20, std::uint64_t{1} << 20));
  EXPECT_EQ(readAll(home_.home() / "out" / "IMG_1.JPG"), bytes);
}

// Copies wait for others to share their flush; whatever ends the last download (a cancel on the device, a file gone
// from the camera, a copy already there, a name taken by another file), the ones waiting are named and reported,
// each after its progress ends whole.
TEST_F(DeviceTest, CopiesWaitingToShareAFlushAreNamedWhateverEndsTheLastDownload) {
  struct Case {
    const char* what;
    std::optional<std::string> atTarget;  // what the last file's target already holds
    bool cancelled;
    bool goneFromCamera;
    std::int64_t code;
    const char* lastLandsAs;  // where the last file's bytes are then, if anywhere
    std::size_t names;        // in the folder afterwards
  };
  const std::string last(3000, 'z');
  const Case cases[] = {
      {"cancelled on the device", std::nullopt, true, false, ECANCELED, nullptr, 5},
      {"gone from the camera", std::nullopt, false, true, platform::capture::kErrorFailed, nullptr, 5},
      {"already there", last, false, false, 0, "IMG_5.JPG", 6},
      {"name taken", std::string("other"), false, false, 0, "IMG_5 (2).JPG", 7},
  };
  for (int i = 0; i < 6; ++i)
    writeFile(camera_ / "DCIM/100A" / ("IMG_" + std::to_string(i) + ".JPG"),
              i == 5 ? last : std::string(1000 + 100 * i, static_cast<char>('a' + i)), localTime(2019, 4, 30));
  auto device = plug();
  ASSERT_TRUE(device);
  ASSERT_TRUE(runUntil([&] { return device->mediaFiles().size() == 6; }));
  auto files = device->mediaFiles();
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a->name() < b->name(); });
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path out = home_.home() / ("out" + std::to_string(round++));
    fs::create_directories(out);
    if (c.atTarget) writeFile(out / "IMG_5.JPG", *c.atTarget, localTime(2019, 4, 30));
    const fs::path lastOnCamera = camera_ / "DCIM/100A/IMG_5.JPG";
    if (c.goneFromCamera) fs::rename(lastOnCamera, home_.home() / "IMG_5.JPG");
    std::map<std::string, std::vector<std::pair<std::uint64_t, std::uint64_t>>> reports;
    std::map<std::string, std::int64_t> codes;
    std::map<std::string, std::size_t> reportsAtTheEnd;
    for (const auto& f : files) {
      const std::string name = f->name();
      const bool isLast = name == "IMG_5.JPG";
      device->requestDownloadFile(
          f, out, "", false, [&, name](std::uint64_t done, std::uint64_t total) { reports[name].emplace_back(done, total); },
          [&, name](const std::optional<platform::Error>& error) {
            codes[name] = error ? error->code : 0;
            reportsAtTheEnd[name] = reports[name].size();
          },
          [&c, isLast] { return isLast && c.cancelled; });
    }
    ASSERT_TRUE(runUntil([&] { return codes.size() == 6; }));
    if (c.goneFromCamera) fs::rename(home_.home() / "IMG_5.JPG", lastOnCamera);
    EXPECT_EQ(codes["IMG_5.JPG"], c.code);
    for (const auto& f : files) {
      if (f->name() == "IMG_5.JPG") continue;
      EXPECT_EQ(codes[f->name()], 0) << f->name();
      EXPECT_EQ(readAll(out / f->name()), readAll(camera_ / "DCIM/100A" / f->name())) << f->name();
      ASSERT_FALSE(reports[f->name()].empty()) << f->name();
      EXPECT_EQ(reports[f->name()].back(), std::make_pair(f->fileSize(), f->fileSize())) << f->name();
      EXPECT_EQ(reportsAtTheEnd[f->name()], reports[f->name()].size()) << f->name();
    }
    if (c.lastLandsAs) {
      EXPECT_EQ(readAll(out / c.lastLandsAs), last);
    }
    if (c.atTarget) {
      EXPECT_EQ(readAll(out / "IMG_5.JPG"), *c.atTarget);
    }
    if (!c.atTarget && !c.lastLandsAs) {
      EXPECT_FALSE(fs::exists(out / "IMG_5.JPG"));
    }
    EXPECT_EQ(namesIn(out).size(), c.names);
  }
}

// Copies waiting to share a flush do not wait for a long transfer behind them: they are named and reported while
// it is held on the device (here in its cancel check, which runs just before the transfer).
TEST_F(DeviceTest, CopiesWaitingToShareAFlushGoBeforeALongTransfer) {
  for (int i = 0; i < 3; ++i)
    writeFile(camera_ / "DCIM/100A" / ("IMG_" + std::to_string(i) + ".JPG"), std::string(1000 + i, 'a'),
              localTime(2019, 4, 30));
  writeFile(camera_ / "DCIM/100A/MOV_0.MOV", std::string(5u << 20, 'm'), localTime(2019, 4, 30));
  auto device = plug();
  ASSERT_TRUE(device);
  ASSERT_TRUE(runUntil([&] { return device->mediaFiles().size() == 4; }));
  auto files = device->mediaFiles();
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a->name() < b->name(); });
  ASSERT_EQ(files.back()->name(), "MOV_0.MOV");
  std::atomic<bool> go{false};
  std::map<std::string, std::int64_t> codes;
  for (const auto& f : files) {
    const std::string name = f->name();
    std::function<bool()> held;
    if (name == "MOV_0.MOV")
      held = [&go] {
        while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return false;
      };
    device->requestDownloadFile(f, home_.home() / "out", "", false, {},
                                [&, name](const std::optional<platform::Error>& e) { codes[name] = e ? e->code : 0; },
                                held);
  }
  const bool smallOnesFirst = runUntil([&] { return codes.size() == 3; }, 5);
  go = true;
  ASSERT_TRUE(runUntil([&] { return codes.size() == 4; }));
  EXPECT_TRUE(smallOnesFirst);
  EXPECT_EQ(codes.count("MOV_0.MOV"), 1u);
  for (const auto& [name, code] : codes) EXPECT_EQ(code, 0) << name;
  EXPECT_EQ(fs::file_size(home_.home() / "out/MOV_0.MOV"), 5u << 20);
}

// Runs one backup of `files` into `dest` on `session` to its end.
std::pair<std::shared_ptr<KyFileOperationDeviceSyncTask>, std::shared_ptr<SyncRecorder>> runBackup(
    const std::shared_ptr<KyFileOperationSession>& session, const std::shared_ptr<SessionEnds>& ends,
    const std::shared_ptr<KyCameraDevice>& device, const KyCameraDevice::Files& files, const fs::path& dest) {
  auto recorder = std::make_shared<SyncRecorder>();
  auto task = KyFileOperationDeviceSyncTask::create(session, device, files, dest.string());
  task->setDelegate(recorder);
  const int before = ends->finished + ends->cancelled;
  task->resume();
  EXPECT_TRUE(runUntil([&] { return ends->finished + ends->cancelled == before + 1; }));
  return {task, recorder};
}

// Camera files of one name in one month (a camera's next folder numbering from 1 again) each land, the second under
// its own name, also when it has the first one's size but other bytes; a second run adds nothing.
TEST_F(DeviceTest, BackupSortsIntoMonthsAndGivesTwinsTheirOwnNames) {
  writeFile(camera_ / "DCIM/100A/A.JPG", "april", localTime(2019, 4, 30));
  writeFile(camera_ / "DCIM/100A/B.JPG", "may", localTime(2019, 5, 1));
  writeFile(camera_ / "DCIM/101A/A.JPG", "APRIL", localTime(2019, 4, 2));  // the same name and size, other bytes
  writeFile(camera_ / "DCIM/102A/A.JPG", "other april", localTime(2019, 4, 3));
  writeFile(camera_ / "DCIM/103A/A.JPG", "april", localTime(2019, 4, 4));  // the same bytes again
  auto device = plug();
  ASSERT_TRUE(device);
  ASSERT_TRUE(runUntil([&] { return device->mediaFiles().size() == 5; }));
  const fs::path dest = home_.home() / "Backup";
  auto ends = std::make_shared<SessionEnds>();
  auto session = testSession(ends);

  auto [first, r1] = runBackup(session, ends, device, device->mediaFiles(), dest);
  EXPECT_EQ((r1->counts), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(first->errors().empty());
  EXPECT_EQ(readAll(dest / "2019.05/B.JPG"), "may");
  const std::vector<std::string> april = {"A (2).JPG", "A (3).JPG", "A.JPG"};
  ASSERT_EQ(namesIn(dest / "2019.04"), april);
  std::multiset<std::string> copies;
  for (const auto& n : april) copies.insert(readAll(dest / "2019.04" / n));
  EXPECT_EQ(copies, (std::multiset<std::string>{"april", "APRIL", "other april"}));

  // Again: every copy is found under the name it took; nothing new, nothing failed, nothing changed.
  const std::string plain = readAll(dest / "2019.04/A.JPG");
  auto [second, r2] = runBackup(session, ends, device, device->mediaFiles(), dest);
  EXPECT_TRUE(second->errors().empty());
  EXPECT_EQ(r2->counts.size(), 5u);
  EXPECT_EQ(namesIn(dest / "2019.04"), april);
  EXPECT_EQ(namesIn(dest / "2019.05"), std::vector<std::string>{"B.JPG"});
  EXPECT_EQ(readAll(dest / "2019.04/A.JPG"), plain);
}

// A destination that fills part-way: only whole copies get their names; the others fail with the reason (ENOSPC
// where the driver tells, an incomplete copy where it says nothing) and leave nothing behind. A later backup with
// room repairs the copies an earlier version named although cut short, and keeps another file of the name.
TEST_F(DeviceTest, BackupOntoADiskThatFillsNamesOnlyWholeCopies) {
  std::map<std::string, std::string> bytes;
  for (int i = 0; i < 5; ++i) {
    const std::string name = "IMG_000" + std::to_string(i) + ".JPG";
    bytes[name] = std::string(30000, static_cast<char>('a' + i));
    writeFile(camera_ / "DCIM/100A" / name, bytes[name], localTime(2019, 4, 10));
  }
  auto device = plug();
  ASSERT_TRUE(device);
  ASSERT_TRUE(runUntil([&] { return device->mediaFiles().size() == 5; }));
  auto ends = std::make_shared<SessionEnds>();
  auto session = testSession(ends);
  const struct {
    const char* what;
    bool swallowWriteErrors;
    std::int64_t code;
  } cases[] = {{"the driver tells", false, ENOSPC}, {"the driver says nothing", true, EIO}};
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCameraBackend::Script full;
    full.destinationRoom = 70000;  // two copies fit, the third is cut, the last two get nothing
    full.swallowWriteErrors = c.swallowWriteErrors;
    backend_->setScript("usb:001,004", full);
    const fs::path dest = home_.home() / ("Backup" + std::to_string(round++));
    auto [task, recorder] = runBackup(session, ends, device, device->mediaFiles(), dest);
    EXPECT_EQ(recorder->counts.size(), 5u);
    std::vector<std::string> failed;
    for (const auto& e : task->errors()) {
      EXPECT_EQ(e.code, c.code) << e.message;
      failed.push_back(e.userInfo.at(kKyBackupFileNameKey));
    }
    EXPECT_EQ(failed, (std::vector<std::string>{"IMG_0002.JPG", "IMG_0003.JPG", "IMG_0004.JPG"}));
    EXPECT_EQ(namesIn(dest / "2019.04"), (std::vector<std::string>{"IMG_0000.JPG", "IMG_0001.JPG"}));
    for (const auto& n : namesIn(dest / "2019.04")) EXPECT_EQ(readAll(dest / "2019.04" / n), bytes[n]) << n;
  }

  // Room again, and what an earlier version left: two copies cut short under their names, and a file of the
  // last one's name and size that is another photo.
  backend_->setScript("usb:001,004", {});
  const fs::path dest = home_.home() / "Backup1";
  writeFile(dest / "2019.04/IMG_0002.JPG", bytes["IMG_0002.JPG"].substr(0, 10000), localTime(2019, 4, 10));
  writeFile(dest / "2019.04/IMG_0003.JPG", "", localTime(2019, 4, 10));
  const std::string other(30000, 'z');
  writeFile(dest / "2019.04/IMG_0004.JPG", other, localTime(2019, 4, 10));
  auto [task, recorder] = runBackup(session, ends, device, device->mediaFiles(), dest);
  EXPECT_TRUE(task->errors().empty());
  EXPECT_EQ(namesIn(dest / "2019.04"), (std::vector<std::string>{"IMG_0000.JPG", "IMG_0001.JPG", "IMG_0002.JPG",
                                                                 "IMG_0003.JPG", "IMG_0004 (2).JPG", "IMG_0004.JPG"}));
  for (const auto& [name, b] : bytes) {
    if (name != "IMG_0004.JPG") {
      EXPECT_EQ(readAll(dest / "2019.04" / name), b) << name;
    }
  }
  EXPECT_EQ(readAll(dest / "2019.04/IMG_0004 (2).JPG"), bytes["IMG_0004.JPG"]);
  EXPECT_EQ(readAll(dest / "2019.04/IMG_0004.JPG"), other);
}

// Copies as on a file system without O_TMPFILE, for as long as it lives.
struct NamedCopiesOnly {
  NamedCopiesOnly() { KyCameraDevice::setUnnamedFilesAllowedForTesting(false); }
  ~NamedCopiesOnly() { KyCameraDevice::setUnnamedFilesAllowedForTesting(true); }
};

// Where files cannot be made without a name (exFAT and NTFS through FUSE have no O_TMPFILE), copies are written
// under the platform's hidden temporaries, and only two of them are made ahead of the downloads.
TEST_F(DeviceTest, WithoutUnnamedFilesOnlyAFewCopiesWaitAheadOfTheirDownload) {
  for (int i = 0; i < 20; ++i)
    writeFile(camera_ / "DCIM/100A" / ("IMG_" + std::to_string(1000 + i) + ".JPG"), std::string(5000 + i, 'x'),
              localTime(2019, 4, 30));
  FakeCameraBackend::Script script;
  script.holdDownloads = true;
  auto device = plug(script);
  ASSERT_TRUE(device);
  ASSERT_TRUE(runUntil([&] { return device->mediaFiles().size() == 20; }));
  NamedCopiesOnly named;
  const fs::path month = home_.home() / "Backup/2019.04";
  auto hidden = [&] {
    std::size_t n = 0;
    for (const auto& name : namesIn(month)) n += name[0] == '.' ? 1 : 0;
    return n;
  };
  auto ends = std::make_shared<SessionEnds>();
  auto task = KyFileOperationDeviceSyncTask::create(testSession(ends), device, device->mediaFiles(),
                                                    (home_.home() / "Backup").string());
  task->resume();
  // The first transfer is held: its copy and the two made ahead exist, the other seventeen wait for their turn.
  EXPECT_TRUE(runUntil([&] {
    return backend_->downloadCount("usb:001,004") == 1 && device->copiesWaitingForTheirFileForTesting() == 17 &&
           hidden() == 3;
  })) << hidden() << " hidden, " << device->copiesWaitingForTheirFileForTesting() << " waiting";
  backend_->releaseDownloads("usb:001,004");
  ASSERT_TRUE(runUntil([&] { return ends->finished == 1; }));
  EXPECT_TRUE(task->errors().empty());
  EXPECT_EQ(namesIn(month).size(), 20u);
  EXPECT_EQ(hidden(), 0u);
}

// The device remembers the backup folders it made; one removed since (the whole backup, or one month) is made again.
TEST_F(DeviceTest, BackupFoldersRemovedSinceTheLastBackupAreMadeAgain) {
  writeFile(camera_ / "DCIM/100A/A.JPG", "april", localTime(2019, 4, 30));
  writeFile(camera_ / "DCIM/100A/B.JPG", "may", localTime(2019, 5, 1));
  auto device = plug();
  ASSERT_TRUE(device);
  ASSERT_TRUE(runUntil([&] { return device->mediaFiles().size() == 2; }));
  const fs::path dest = home_.home() / "Backup";
  auto ends = std::make_shared<SessionEnds>();
  auto session = testSession(ends);
  for (const fs::path removed : {dest, dest / "2019.05", fs::path()}) {
    SCOPED_TRACE(removed.string());
    auto task = KyFileOperationDeviceSyncTask::create(session, device, device->mediaFiles(), dest.string());
    const int before = ends->finished + ends->cancelled;
    task->resume();
    ASSERT_TRUE(runUntil([&] { return ends->finished + ends->cancelled == before + 1; }));
    EXPECT_TRUE(task->errors().empty());
    EXPECT_EQ(readAll(dest / "2019.04/A.JPG"), "april");
    EXPECT_EQ(readAll(dest / "2019.05/B.JPG"), "may");
    if (!removed.empty()) fs::remove_all(removed);
  }
}

TEST_F(DeviceTest, BackupCancelledEarlyOrByDeviceLossFreesTheSession) {
  writeFile(camera_ / "x.jpg", std::string(100000, 'x'), localTime(2019, 4, 30));
  writeFile(camera_ / "y.jpg", std::string(100000, 'y'), localTime(2019, 4, 30));
  FakeCameraBackend::Script script;
  script.holdDownloads = true;
  auto device = plug(script);
  ASSERT_TRUE(device);
  ASSERT_TRUE(runUntil([&] { return device->mediaFiles().size() == 2; }));
  auto ends = std::make_shared<SessionEnds>();
  auto session = testSession(ends);

  // Cancelled before its turn: main() returns at once.
  auto early = KyFileOperationDeviceSyncTask::create(session, device, device->mediaFiles(), (home_.home() / "B").string());
  early->cancel();
  early->resume();
  ASSERT_TRUE(runUntil([&] { return ends->cancelled == 1; }));
  EXPECT_EQ(backend_->downloadCount("usb:001,004"), 0);

  // Lost in the middle of the first file, with the second queued behind it: one failure, the task cancelled.
  auto recorder = std::make_shared<SyncRecorder>();
  auto task = KyFileOperationDeviceSyncTask::create(session, device, device->mediaFiles(), (home_.home() / "B").string());
  task->setDelegate(recorder);
  task->resume();
  ASSERT_TRUE(runUntil([&] { return backend_->downloadCount("usb:001,004") == 1; }));
  backend_->unplug("usb:001,004");
  KyDeviceManager::sharedManager().rescan();  // the browser notices the camera is gone
  ASSERT_TRUE(runUntil([&] { return ends->cancelled == 2; }));
  backend_->releaseDownloads("usb:001,004");
  ASSERT_TRUE(runUntil([&] { return !KyDeviceMediaDownloadManager::sharedManager().currentTask(); }));
  ASSERT_EQ(recorder->failures.size(), 1u);
  EXPECT_EQ(recorder->failures[0].code, -1000);
  EXPECT_EQ(recorder->failures[0].message, "失去设备连接");
  EXPECT_FALSE(fs::exists(home_.home() / "B/2019.04/y.jpg"));
}

// A cancel in the middle of the first file: the copies lined up behind it on the device are not transferred.
TEST_F(DeviceTest, ACancelledBackupTransfersNoFileBeyondTheOneInProgress) {
  for (int i = 0; i < 12; ++i)
    writeFile(camera_ / "DCIM/100A" / ("IMG_" + std::to_string(i) + ".JPG"), std::string(1000 + i, 'x'),
              localTime(2019, 4, 30));
  FakeCameraBackend::Script script;
  script.holdDownloads = true;
  auto device = plug(script);
  ASSERT_TRUE(device);
  ASSERT_TRUE(runUntil([&] { return device->mediaFiles().size() == 12; }));
  auto ends = std::make_shared<SessionEnds>();
  auto task = KyFileOperationDeviceSyncTask::create(testSession(ends), device, device->mediaFiles(),
                                                    (home_.home() / "B").string());
  task->resume();
  ASSERT_TRUE(runUntil([&] { return backend_->downloadCount("usb:001,004") == 1; }));
  task->cancel();
  ASSERT_TRUE(runUntil([&] { return ends->cancelled == 1; }));
  backend_->releaseDownloads("usb:001,004");
  ASSERT_TRUE(runUntil([&] { return !KyDeviceMediaDownloadManager::sharedManager().currentTask(); }));
  EXPECT_EQ(backend_->downloadCount("usb:001,004"), 1);
  std::size_t placed = 0;
  for (const auto& e : fs::recursive_directory_iterator(home_.home() / "B"))
    if (e.is_regular_file()) ++placed;
  EXPECT_LE(placed, 1u);
}

// The backup of a child process killed at random moments: whatever carries its final name holds all its bytes.
// The child is this program again, running only the test below with the folders named in its environment.
constexpr const char* kBackupChildEnv = "HALCYRA_TEST_BACKUP_CHILD";
// Set: the child copies as on a file system without O_TMPFILE.
constexpr const char* kBackupNamedEnv = "HALCYRA_TEST_BACKUP_NAMED";

TEST_F(DeviceTest, BackupChildCopiesEverything) {
  const char* root = std::getenv(kBackupChildEnv);
  if (!root) GTEST_SKIP() << "run by BackupKilledAtRandomPointsLeavesOnlyWholeFiles";
  std::optional<NamedCopiesOnly> named;
  if (std::getenv(kBackupNamedEnv)) named.emplace();
  // As the program does: the folders its hidden temporaries go into are listed for the next start's sweep.
  platform::setTransferFolderList(fs::path(root) / "transfer-folders");
  camera_ = fs::path(root) / "camera";
  auto device = plug();
  ASSERT_TRUE(device);
  const std::size_t count = std::distance(fs::directory_iterator(camera_ / "DCIM/100A"), fs::directory_iterator());
  ASSERT_TRUE(runUntil([&] { return device->mediaFiles().size() == count; }));
  auto ends = std::make_shared<SessionEnds>();
  auto task = KyFileOperationDeviceSyncTask::create(testSession(ends), device, device->mediaFiles(),
                                                    (fs::path(root) / "Backup").string());
  task->resume();
  ASSERT_TRUE(runUntil([&] { return ends->finished + ends->cancelled == 1; }, 120));
}

// Backs up into `root`/Backup in children killed at random moments, then runs one to its end. `namedCopies`: the
// children copy as on a file system without O_TMPFILE, and what the killed ones left under hidden names is swept
// at the next start.
void backupKilledAtRandomPoints(const fs::path& root, bool namedCopies) {
  std::mt19937 rng(52);
  std::map<std::string, std::string> source;  // name -> bytes
  for (int i = 0; i < 60; ++i) {
    const std::string name = "IMG_" + std::to_string(1000 + i) + ".JPG";
    std::string bytes(std::uniform_int_distribution<int>(1, 1536 * 1024)(rng), '\0');
    std::mt19937_64 fill(rng());
    for (std::size_t at = 0; at < bytes.size(); at += 8) {
      const std::uint64_t word = fill();
      std::memcpy(bytes.data() + at, &word, std::min<std::size_t>(8, bytes.size() - at));
    }
    writeFile(root / "camera/DCIM/100A" / name, bytes, localTime(2019, 1 + i % 3, 10));
    source[name] = std::move(bytes);
  }
  const fs::path backup = root / "Backup";
  auto placed = [&] {
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(backup, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_regular_file() && it->path().filename().string()[0] != '.') files.push_back(it->path());
    return files;
  };
  auto spawnChild = [&] {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kBackupChildEnv) + "=" + root.string());
    if (namedCopies) env.push_back(std::string(kBackupNamedEnv) + "=1");
    // A killed child cannot remove its home: it makes it in ours.
    fs::create_directories(root / "tmp");
    std::erase_if(env, [](const std::string& e) { return e.rfind("TMPDIR=", 0) == 0; });
    env.push_back("TMPDIR=" + (root / "tmp").string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=DeviceTest.BackupChildCopiesEverything";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    return pid;
  };
  auto hidden = [&] {
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(backup, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_regular_file() && it->path().filename().string()[0] == '.') files.push_back(it->path());
    return files;
  };
  const int probe = ::open(root.c_str(), O_TMPFILE | O_RDWR, 0600);
  const bool unnamedFiles = probe >= 0 && !namedCopies;
  if (probe >= 0) ::close(probe);
  auto checkWhole = [&](const std::string& when) {
    for (const auto& p : placed()) {
      const auto it = source.find(p.filename().string());
      ASSERT_NE(it, source.end()) << when << ": " << p;
      std::string bytes(fs::file_size(p), '\0');
      std::ifstream(p, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      EXPECT_TRUE(bytes == it->second) << when << ": " << p << " is not whole";
    }
  };

  for (int round = 0; round < 6; ++round) {
    const std::size_t before = placed().size();
    if (before >= source.size()) break;
    // Killed once a random number of further files carry their names, a random moment later.
    const std::size_t target = before + std::uniform_int_distribution<std::size_t>(0, 12)(rng);
    const auto pause = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 500)(rng));
    const pid_t pid = spawnChild();
    ASSERT_GT(pid, 0);
    int status = 0;
    bool exited = false;
    while (placed().size() < target) {
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        exited = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (!exited) {
      std::this_thread::sleep_for(pause);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    checkWhole("after kill " + std::to_string(round));
    // Where the file system makes files without a name, a killed backup leaves no hidden part-copy behind.
    if (unnamedFiles) {
      EXPECT_EQ(hidden(), std::vector<fs::path>{}) << "after kill " << round;
    }
  }
  // The next start sweeps what the killed runs left under hidden names, before any backup writes there again.
  platform::setTransferFolderList(root / "transfer-folders");
  platform::sweepStaleTransferPartials();
  platform::setTransferFolderList({});
  EXPECT_EQ(hidden(), std::vector<fs::path>{}) << "after the start's sweep";
  // A last run to its end completes the backup from what the killed ones left.
  const pid_t pid = spawnChild();
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  checkWhole("after the last run");
  EXPECT_EQ(placed().size(), source.size());
  EXPECT_EQ(hidden(), std::vector<fs::path>{}) << "after the last run";
}

TEST(DeviceBackupKill, BackupKilledAtRandomPointsLeavesOnlyWholeFiles) {
  kytest::TempHome home;
  for (const bool namedCopies : {false, true}) {
    SCOPED_TRACE(namedCopies ? "hidden temporaries" : "unnamed files");
    backupKilledAtRandomPoints(home.home() / (namedCopies ? "kill-named" : "kill"), namedCopies);
  }
}

TEST(DeviceSyncSpeed, FiveSecondWindowOverFive) {
  auto device = std::make_shared<KyCameraDevice>("d");
  auto task = KyFileOperationDeviceSyncTask::create(nullptr, device, {}, "/tmp");
  double now = 100;
  task->setClockForTesting([&] { return platform::Date::fromTimeIntervalSince1970(now); });
  auto files = device->makeFilesForTesting({{"/", "a.jpg", 10, {}, "image/jpeg"}, {"/", "b.jpg", 10, {}, "image/jpeg"}});
  auto t = KyDeviceDownloadTask::taskForFile(files[0], false, {});
  task->didDownloadingForFile(*files[0], *t, 4000000, 0);
  task->didDownloadingForFile(*files[0], *t, 6000000, 0);   // +2,000,000
  task->didDownloadingForFile(*files[1], *t, 4000000, 0);   // another file starts from 0
  now = 103;
  task->updateDonwloadSpeed();
  EXPECT_EQ(task->downloadSpeed(), 2000000);
  EXPECT_EQ(task->processedFileSize(), 10000000u);
  now = 109;
  task->updateDonwloadSpeed();
  EXPECT_EQ(task->downloadSpeed(), 0);
  task->didDownloadingForFile(*files[1], *t, 4000009, 0);
  task->updateDonwloadSpeed();
  EXPECT_EQ(task->downloadSpeed(), 1);
}

// The image sets.
KyDeviceImageSet::Files filesAt(const std::shared_ptr<KyCameraDevice>& d,
                                const std::vector<std::tuple<std::string, std::time_t, std::uint64_t>>& specs) {
  std::vector<FileEntry> entries;
  for (const auto& [name, t, size] : specs)
    entries.push_back({"/DCIM", name, size, platform::Date::fromTimeIntervalSince1970(static_cast<double>(t)), ""});
  return d->makeFilesForTesting(entries);
}

TEST(DeviceImageSets, MonthsSizesTypesAndNames) {
  auto d = KyCameraDevice::create(nullptr, {"m", "p"}, "U", "d", nullptr);
  auto files = filesAt(d, {{"b.JPG", localTime(2019, 3, 5), 1500000},
                           {"a.jpeg", localTime(2019, 3, 5), 0},
                           {"c.png", localTime(2019, 1, 9), 12000000000ULL},
                           {"img10.heic", localTime(2018, 12, 31), 500},
                           {"IMG2.mov", localTime(2019, 3, 1), 1000000}});
  auto months = KyDeviceImageSetFactory::buildImageSetWithModels(files, 5);
  ASSERT_EQ(months->childrenCount(), 3u);
  EXPECT_EQ(months->childrenImageSets()[0]->titleString(), "2019年3月");
  EXPECT_EQ(months->childrenImageSets()[2]->titleString(), "2018年12月");
  const auto& march = months->childrenImageSets()[0]->images();
  EXPECT_EQ(march[0]->name(), "a.jpeg");  // equal dates by name
  EXPECT_EQ(march[2]->name(), "IMG2.mov");

  auto sizes = KyDeviceImageSetFactory::buildImageSetWithModels(files, 2);
  std::vector<std::string> titles;
  for (const auto& s : sizes->childrenImageSets()) titles.push_back(s->titleString());
  EXPECT_EQ(titles, (std::vector<std::string>{"1 MB~10 MB", "0 MB~1 MB"}));  // 0 bytes and 12 GB in none

  auto types = KyDeviceImageSetFactory::buildImageSetWithModels(files, 3);
  titles.clear();
  for (const auto& s : types->childrenImageSets()) titles.push_back(s->titleString());
  EXPECT_EQ(titles, (std::vector<std::string>{"PNG", "JPG", "MOV", "其他"}));

  auto names = KyDeviceImageSetFactory::buildImageSetWithModels(files, 6);
  ASSERT_EQ(names->childrenCount(), 1u);
  EXPECT_FALSE(names->childrenImageSets()[0]->showImageCount());
  EXPECT_EQ(names->childrenImageSets()[0]->titleString(), "共 5 项");
  std::vector<std::string> order;
  for (const auto& f : names->childrenImageSets()[0]->images()) order.push_back(f->name());
  EXPECT_LT(std::find(order.begin(), order.end(), "IMG2.mov"), std::find(order.begin(), order.end(), "img10.heic"));

  EXPECT_FALSE(KyDeviceImageSetFactory::buildImageSetWithModels({}, 5));
  EXPECT_FALSE(KyDeviceImageSetFactory::buildImageSetWithModels(files, 4));
}

// The day and year kinds: their dates in their own formats, a day's last item, a year's covers.
TEST(DeviceImageSets, DayAndYearSetsTellTheirDates) {
  auto d = KyCameraDevice::create(nullptr, {"m", "p"}, "U", "d", nullptr);
  auto files = filesAt(d, {{"b.JPG", localTime(2019, 3, 5), 10}, {"a.JPG", localTime(2019, 3, 5), 10},
                           {"c.JPG", localTime(2019, 3, 6), 10}});
  const auto day = platform::Date::fromTimeIntervalSince1970(static_cast<double>(localTime(2019, 3, 5)));
  KyDeviceDailyImageSet oldestFirst(files, 1, day);
  EXPECT_EQ(oldestFirst.dayString(), "2019年3月5日");
  EXPECT_EQ(oldestFirst.timeString(), "2019年3月5日");
  EXPECT_EQ(oldestFirst.dailyImage()->name(), "c.JPG");
  EXPECT_TRUE(oldestFirst.coverImages().empty());
  EXPECT_TRUE(oldestFirst.showImageCount());
  EXPECT_EQ(KyDeviceDailyImageSet({}, 0, day).dailyImage(), nullptr);

  auto months = KyDeviceImageSetFactory::buildImageSetWithModels(files, 5);
  ASSERT_TRUE(months);
  const auto* march = months->childrenImageSets()[0].get();
  EXPECT_EQ(march->timeString(), "2019年3月");
  EXPECT_EQ(march->timeStringWithFormat("yyyy年M月d日"), "2019年3月1日");
  KyDeviceYearlyImageSet year(months->childrenImageSets(), day);
  EXPECT_EQ(year.yearString(), "2019年");
  EXPECT_EQ(year.childrenCount(), 1u);
  EXPECT_EQ(year.coverImagesCount(), 0u);
  EXPECT_FALSE(year.showImageCount());
  EXPECT_EQ(KyDeviceImageSet::traverseImageSet(year).size(), 3u);
  EXPECT_EQ(KyDeviceImageSet(files, 2).timeString(), "");
}

// Each grouping against the plain way of making it (stable sorts over the files themselves), on many files whose
// dates, sizes and names often tie: equal names by the file-name order (case, width, composition), names that are
// prefixes of others, long and non-ASCII names.
TEST(DeviceImageSets, GroupingsMatchPlainStableSorts) {
  auto d = KyCameraDevice::create(nullptr, {"m", "p"}, "U", "d", nullptr);
  const std::vector<std::string> stems = {"IMG_1", "img_1", "IMG_10", "IMG_2", "a", "ab", "abc", "A", "照片2",
                                          "照片10", "caf\xC3\xA9", "cafe\xCC\x81", "ＩＭＧ_1", "a-b", "a b",
                                          std::string(90, 'x') + "9", std::string(90, 'x') + "10", ""};
  const std::vector<std::string> exts = {".JPG", ".jpg", ".png", ".MOV", ".heic", ".gif", "", ".tif"};
  std::mt19937 rng(5);
  std::vector<std::tuple<std::string, std::time_t, std::uint64_t>> specs;
  for (int i = 0; i < 400; ++i)
    specs.emplace_back(stems[rng() % stems.size()] + exts[rng() % exts.size()],
                       localTime(2018 + static_cast<int>(rng() % 3), 1 + static_cast<int>(rng() % 12), 1 + static_cast<int>(rng() % 28)) +
                           static_cast<std::time_t>(rng() % 2) * 3600,
                       std::uint64_t{1} << (rng() % 34));
  const auto files = filesAt(d, specs);
  auto flat = [](const std::shared_ptr<KyDeviceImageSet>& root) { return KyDeviceImageSet::traverseImageSet(*root); };

  auto byDate = files;
  std::stable_sort(byDate.begin(), byDate.end(), [](const auto& a, const auto& b) {
    if (a->creationDate() != b->creationDate()) return a->creationDate() > b->creationDate();
    return a->name() < b->name();
  });
  EXPECT_EQ(flat(KyDeviceImageSetFactory::buildImageSetWithModels(files, 5)), byDate);

  auto bySize = files;
  std::stable_sort(bySize.begin(), bySize.end(), [](const auto& a, const auto& b) { return a->fileSize() > b->fileSize(); });
  KyDeviceImageSet::Files sizes;
  for (int level = 6; level >= 0; --level)
    for (const auto& f : bySize)
      if (KyDeviceImageSetFactory::sizeLevelOf(f->fileSize()) == static_cast<unsigned>(level)) sizes.push_back(f);
  EXPECT_EQ(flat(KyDeviceImageSetFactory::buildImageSetWithModels(files, 2)), sizes);

  KyDeviceImageSet::Files types;
  auto remaining = files;
  for (unsigned t = 0; t < 12; ++t)
    std::erase_if(remaining, [&](const auto& f) {
      if (f->fileExtension() != KyDeviceFileTypeImageSet::kyFileTypeStr(t)) return false;
      types.push_back(f);
      return true;
    });
  types.insert(types.end(), remaining.begin(), remaining.end());
  EXPECT_EQ(flat(KyDeviceImageSetFactory::buildImageSetWithModels(files, 3)), types);

  auto byName = files;
  std::stable_sort(byName.begin(), byName.end(),
                   [](const auto& a, const auto& b) { return platform::compareFileNames(a->name(), b->name()) < 0; });
  EXPECT_EQ(flat(KyDeviceImageSetFactory::buildImageSetWithModels(files, 6)), byName);
}

TEST(DeviceImageSets, MonthCoversSpreadOverDaysAndFoldAtThirty) {
  auto d = KyCameraDevice::create(nullptr, {"m", "p"}, "U", "d", nullptr);
  struct Case {
    int files;
    int days;
    std::size_t shown;
    bool marker;
  };
  for (const Case c : {Case{30, 30, 30, false}, Case{31, 31, 30, true}, Case{40, 2, 30, true}}) {
    std::vector<std::tuple<std::string, std::time_t, std::uint64_t>> specs;
    for (int i = 0; i < c.files; ++i)
      specs.push_back({"f" + std::to_string(i), localTime(2019, 5, 1 + (i % c.days), 1 + i / c.days), 10});
    auto root = KyDeviceImageSetFactory::buildImageSetWithModels(filesAt(d, specs), 5);
    auto month = root->childrenImageSets()[0];
    const auto shown = month->modelImages();
    EXPECT_EQ(shown.size(), c.shown) << c.files;
    EXPECT_EQ(shown.back()->isMoreMarker(), c.marker) << c.files;
    if (c.days == 2) {
      int newer = 0;
      for (const auto& f : shown)
        if (!f->isMoreMarker() && KyDeviceImageSetFactory::monthStart(f->creationDate()) ==
                                      KyDeviceImageSetFactory::monthStart(f->creationDate()) &&
            f->creationDate().timeIntervalSince1970() >= static_cast<double>(localTime(2019, 5, 2, 0)))
          ++newer;
      EXPECT_EQ(newer, 15);  // 15 from the newer day, 14 from the older
    }
    month->setShowAll(true);
    EXPECT_EQ(month->modelImages().size(), static_cast<std::size_t>(c.files) + 1);
  }
  // Deleting down to 30 files unfolds the month; deleting all drops it.
  std::vector<std::tuple<std::string, std::time_t, std::uint64_t>> specs;
  for (int i = 0; i < 40; ++i) specs.push_back({"g" + std::to_string(i), localTime(2019, 6, 1 + i % 28), 10});
  auto files = filesAt(d, specs);
  auto root = KyDeviceImageSetFactory::buildImageSetWithModels(files, 5);
  root->removeImageModels(KyDeviceImageSet::Files(files.begin(), files.begin() + 10));
  EXPECT_EQ(root->childrenImageSets()[0]->modelImages().size(), 30u);
  EXPECT_FALSE(root->childrenImageSets()[0]->modelImages().back()->isMoreMarker());
  root->removeImageModels(files);
  EXPECT_EQ(root->childrenCount(), 0u);
}

TEST(DeviceNames, HostileNamesBecomeOneSafeComponent) {
  const std::pair<std::string, std::string> cases[] = {
      {"../../etc/passwd", ".._.._etc_passwd"}, {"..", "file"}, {".", "file"}, {"", "file"},
      {std::string("a\0b", 3), "a_b"},          {"ok.jpg", "ok.jpg"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(KyDeviceNames::safeComponent(in), out);
  EXPECT_LE(KyDeviceNames::safeComponent(std::string(300, 'x')).size(), 200u);
  // A camera folder that climbs still lands below the device cache folder.
  auto d = KyCameraDevice::create(nullptr, {"m", "p"}, "U/../..", "../evil", nullptr);
  auto f = d->makeFilesForTesting({{"/../../..", "../x.jpg", 1, {}, "image/jpeg"}})[0];
  const auto path = f->cachePath().lexically_normal().string();
  EXPECT_EQ(path.rfind(KyDeviceNames::cacheRoot().string(), 0), 0u) << path;
}

}  // namespace
