#include "platform/capture/Camera.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "platform/capture/FakeCamera.h"
#include "platform/foundation/testsupport/TempDir.h"

namespace fs = std::filesystem;
using namespace platform::capture;

namespace {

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

// The same camera operations on both back ends: the served folder through gphoto2's Directory Browse driver and the
// fake.
class CameraBackends : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    writeFile(dir_.path() / "DCIM/100A/IMG_0001.JPG", "first-jpeg", 1556668800);   // 2019-05-01
    writeFile(dir_.path() / "DCIM/101A/IMG_0001.JPG", "twin-jpeg!!", 1559347200);  // the same name elsewhere
    writeFile(dir_.path() / "DCIM/100A/MOV_0002.MOV", std::string(200000, 'v'), 1556755200);
    writeFile(dir_.path() / "DCIM/100A/notes.txt", "not media", 1556668800);
    if (GetParam()) {
      backend_ = makeGphoto2Backend({dir_.path().string()});
    } else {
      auto fake = FakeCameraBackend::create();
      fake->plug({"Fake", "fake:1"}, dir_.path());
      backend_ = fake;
    }
  }
  platform::testing::TempDir dir_;
  std::shared_ptr<CameraBackend> backend_;
};

TEST_P(CameraBackends, ListsDownloadsAndDeletesMediaKnownByFolderAndName) {
  auto cameras = backend_->detect();
  auto it = std::find_if(cameras.begin(), cameras.end(), [&](const CameraEntry& c) {
    return c.port == "disk:" + dir_.path().string() || c.port == "fake:1";
  });
  ASSERT_NE(it, cameras.end());
  platform::Error error;
  auto connection = backend_->open(*it, &error);
  ASSERT_TRUE(connection) << error.message;
  EXPECT_TRUE(connection->storageAvailable());

  auto files = connection->listFiles(1000, 8, &error);
  std::set<std::string> paths;
  for (const auto& f : files) paths.insert(f.cameraPath());
  EXPECT_EQ(paths, (std::set<std::string>{"/DCIM/100A/IMG_0001.JPG", "/DCIM/101A/IMG_0001.JPG",
                                          "/DCIM/100A/MOV_0002.MOV"}));
  const auto twin = std::find_if(files.begin(), files.end(),
                                 [](const FileEntry& f) { return f.cameraPath() == "/DCIM/101A/IMG_0001.JPG"; });
  ASSERT_NE(twin, files.end());
  EXPECT_EQ(twin->size, 11u);
  ASSERT_TRUE(twin->date);
  EXPECT_EQ(twin->date->timeIntervalSince1970(), 1559347200.0);

  // The bounded walk stops at its file limit.
  EXPECT_EQ(connection->listFiles(2, 8, &error).size(), 2u);

  const fs::path out = dir_.path() / "out.bin";
  const int fd = ::open(out.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  std::uint64_t lastDone = 0;
  ASSERT_TRUE(connection->download(*twin, fd, [&](std::uint64_t done, std::uint64_t) { lastDone = done; }, &error))
      << error.message;
  EXPECT_EQ(::fsync(fd), 0);  // the descriptor stays the caller's
  EXPECT_EQ(::close(fd), 0);
  EXPECT_EQ(readAll(out), "twin-jpeg!!");
  EXPECT_EQ(lastDone, 11u);

  ASSERT_TRUE(connection->deleteFile(*twin, &error)) << error.message;
  EXPECT_FALSE(fs::exists(dir_.path() / "DCIM/101A/IMG_0001.JPG"));
  EXPECT_TRUE(fs::exists(dir_.path() / "DCIM/100A/IMG_0001.JPG"));
}

INSTANTIATE_TEST_SUITE_P(Backends, CameraBackends, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "DirectoryBrowse" : "Fake"; });

TEST(FakeCamera, ScriptsLockBusyAndLossMidTransfer) {
  platform::testing::TempDir dir;
  writeFile(dir.path() / "a.jpg", std::string(1000, 'a'), 1556668800);
  auto fake = FakeCameraBackend::create();
  FakeCameraBackend::Script script;
  script.locked = true;
  script.busyDownloads = 1;
  fake->plug({"Phone", "usb:1"}, dir.path(), {}, script);
  platform::Error error;
  auto c = fake->open({"Phone", "usb:1"}, &error);
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->storageAvailable());
  EXPECT_TRUE(c->listFiles(10, 4, &error).empty());
  fake->setLocked("usb:1", false);
  auto files = c->listFiles(10, 4, &error);
  ASSERT_EQ(files.size(), 1u);

  const fs::path out = dir.path() / "o";
  int fd = ::open(out.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  EXPECT_FALSE(c->download(files[0], fd, {}, &error));
  EXPECT_EQ(error.code, kErrorBusy);
  EXPECT_TRUE(c->download(files[0], fd, {}, &error));
  ::close(fd);

  auto s = script;
  s.locked = false;
  s.busyDownloads = 0;
  s.goneMidTransfer = true;
  fake->setScript("usb:1", s);
  fd = ::open(out.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  EXPECT_FALSE(c->download(files[0], fd, {}, &error));
  ::close(fd);
  EXPECT_EQ(error.code, kErrorDeviceGone);
  EXPECT_TRUE(fake->detect().empty());
}

TEST(CameraUUID, NameBasedOnVendorProductAndSerial) {
  CameraSummary a{0x05ac, 0x12a8, "ABC", ""};
  const std::string u = deviceUUIDString(a, "usb:001,004");
  EXPECT_EQ(u, deviceUUIDString(a, "usb:002,009"));  // another port, the same phone
  EXPECT_EQ(u.size(), 36u);
  EXPECT_EQ(u[14], '5');
  CameraSummary b = a;
  b.serialNumber = "ABD";
  EXPECT_NE(u, deviceUUIDString(b, "usb:001,004"));
  CameraSummary none{};
  EXPECT_NE(deviceUUIDString(none, "disk:/a"), deviceUUIDString(none, "disk:/b"));
}

}  // namespace
