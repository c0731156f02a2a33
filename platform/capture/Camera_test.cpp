/*
 * Checks the capture interface against real files in temporary folders. The parameterized tests
 * run the same steps on the gphoto2 back end and on the fake, which keeps the two in agreement;
 * the remaining tests cover EXIF dating in served folders, the fake's scripted faults and the
 * device UUID. File times are set by hand, so expected dates are exact numbers.
 */
#include "platform/capture/Camera.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <ctime>
#include <fstream>
#include <map>
#include <set>

#include "platform/capture/FakeCamera.h"
#include "platform/foundation/testsupport/TempDir.h"

namespace fs = std::filesystem;
using namespace platform::capture;

namespace {

// Creates missing parent folders, writes the bytes and then sets both file times to mtime.
void writeFile(const fs::path& p, const std::string& bytes, std::time_t mtime) {
  fs::create_directories(p.parent_path());
  // The temporary stream is closed at the end of this statement. The times have to be set after
  // that, or the final flush would replace them with the present.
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
  // The tree holds two files of the same name in different folders, a movie and a text file that a
  // listing must leave out.
  void SetUp() override {
    writeFile(dir_.path() / "DCIM/100A/IMG_0001.JPG", "first-jpeg", 1556668800);   // 2019-05-01
    writeFile(dir_.path() / "DCIM/101A/IMG_0001.JPG", "twin-jpeg!!", 1559347200);  // the same name elsewhere
    writeFile(dir_.path() / "DCIM/100A/MOV_0002.MOV", std::string(200000, 'v'), 1556755200);
    writeFile(dir_.path() / "DCIM/100A/notes.txt", "not media", 1556668800);
    // The parameter picks the back end: true serves the folder through gphoto2, false plugs it
    // into the fake.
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
  // Picks the camera by port, as gphoto2 may also find real devices attached to the machine.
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
  // Comparing sets ignores the listing order. Both IMG_0001.JPG files must appear, and notes.txt
  // must not.
  EXPECT_EQ(paths, (std::set<std::string>{"/DCIM/100A/IMG_0001.JPG", "/DCIM/101A/IMG_0001.JPG",
                                          "/DCIM/100A/MOV_0002.MOV"}));
  const auto twin = std::find_if(files.begin(), files.end(),
                                 [](const FileEntry& f) { return f.cameraPath() == "/DCIM/101A/IMG_0001.JPG"; });
  ASSERT_NE(twin, files.end());
  // "twin-jpeg!!" is 11 bytes long and its namesake "first-jpeg" 10, so the size also shows that
  // the right twin was found.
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
  // The namesake in the other folder must survive: deletion goes by folder and name together.
  EXPECT_TRUE(fs::exists(dir_.path() / "DCIM/100A/IMG_0001.JPG"));
}

// A destination that refuses writes fails the download with the refusal, whatever the driver does with it: a full
// disk (/dev/full answers every write with ENOSPC), and one that stops taking bytes part-way (a file-size limit:
// EFBIG past 64 KiB), where nothing is written after the refusal.
TEST_P(CameraBackends, ARefusedWriteFailsTheDownload) {
  // 300000 bytes is well above the 64 KiB limit set below, so the download is cut part-way.
  writeFile(dir_.path() / "DCIM/100A/BIG_0001.JPG", std::string(300000, 'b'), 1556668800);
  auto cameras = backend_->detect();
  ASSERT_FALSE(cameras.empty());
  platform::Error error;
  auto connection = backend_->open(cameras.back(), &error);
  ASSERT_TRUE(connection) << error.message;
  FileEntry big;
  for (const auto& f : connection->listFiles(1000, 8, &error))
    if (f.name == "BIG_0001.JPG") big = f;
  // big keeps its size of 0 when the listing lacks the file, so this also catches a missing entry.
  ASSERT_EQ(big.size, 300000u);

  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  // Cleared so that an error left by an earlier call cannot satisfy the checks that follow.
  error = {};
  EXPECT_FALSE(connection->download(big, full, {}, &error));
  ::close(full);
  EXPECT_EQ(error.domain, platform::Error::kPosixDomain);
  EXPECT_EQ(error.code, ENOSPC) << error.message;

  const fs::path out = dir_.path() / "cut.bin";
  const int fd = ::open(out.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  struct rlimit was {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
  // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
  // write() fail with EFBIG instead.
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit cut = was;
  // Only the soft limit is lowered; the hard one stays, so the old value can be restored without
  // privileges.
  cut.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &cut), 0);
  error = {};
  // The result is kept and checked only after the limit and the signal handler are back, so that a
  // failed check does not leave them changed for later tests.
  const bool ok = connection->download(big, fd, {}, &error);
  ::setrlimit(RLIMIT_FSIZE, &was);
  ::signal(SIGXFSZ, oldHandler);
  ::close(fd);
  EXPECT_FALSE(ok);
  EXPECT_EQ(error.code, EFBIG) << error.message;
  // In the fake the first 64 KiB chunk fits exactly and the second write fails at the limit, so
  // the file must not grow beyond 65536 bytes.
  EXPECT_LE(fs::file_size(out), 64u * 1024);
}

// The names replace the default index in the test's name, so a failure shows which back end it
// came from.
INSTANTIATE_TEST_SUITE_P(Backends, CameraBackends, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "DirectoryBrowse" : "Fake"; });

// A JPEG carrying the EXIF shot date `when` ("yyyy:MM:dd HH:mm:ss"): the sample's bytes with an APP1 segment of
// IFD0 -> Exif IFD -> DateTimeOriginal after its start marker.
std::string jpegShotAt(const std::string& when) {
  const std::string sample = readAll(CAPTURE_TEST_JPEG);
  // The TIFF header: "II" for little-endian, the mark 42 ('*' and a zero byte) and the offset of
  // IFD0, 8. The length is given because the literal contains null bytes.
  std::string tiff("II*\0\x08\0\0\0", 8);
  // Low byte first, as "II" demands.
  const auto u16 = [&](unsigned v) { tiff += static_cast<char>(v & 0xff), tiff += static_cast<char>(v >> 8); };
  const auto u32 = [&](unsigned v) { u16(v & 0xffff), u16(v >> 16); };
  // An IFD with one entry takes 2 bytes of count, 12 of entry and 4 of next offset, 18 in all.
  // IFD0 starts at 8, so the Exif IFD is at 26 and the text after it at 44.
  u16(1), u16(0x8769), u16(4), u32(1), u32(26), u32(0);                            // IFD0: the Exif IFD at 26
  u16(1), u16(0x9003), u16(2), u32(static_cast<unsigned>(when.size() + 1)), u32(44), u32(0);  // its date at 44
  tiff += when, tiff += '\0';
  // The segment length counts its own two bytes and the six of "Exif\0\0", but not the marker. A
  // 19-character date gives a TIFF part of 44 + 20 = 64 bytes and a length of 72.
  const std::size_t length = 2 + 6 + tiff.size();
  std::string app1 = "\xff\xe1";
  // JPEG lengths are high byte first, unlike the TIFF data inside.
  app1 += static_cast<char>(length >> 8), app1 += static_cast<char>(length & 0xff);
  app1 += std::string("Exif\0\0", 6) + tiff;
  // The first two bytes are the start marker, which must stay in front of the new segment.
  return sample.substr(0, 2) + app1 + sample.substr(2);
}

// A served folder's photos are dated by when they were taken (EXIF), not by when they were copied there; files
// without a shot date keep their file time.
TEST(DirectoryBrowse, DatesServedPhotosByTheirShotDate) {
  platform::testing::TempDir dir;
  // The three file times differ by 100 seconds, so a fallback to the wrong file's time would show.
  writeFile(dir.path() / "DCIM/IMG_0001.JPG", jpegShotAt("2019:03:07 10:20:30"), 1700000000);
  writeFile(dir.path() / "DCIM/IMG_0002.JPG", jpegShotAt("0000:00:00 00:00:00"), 1700000100);
  writeFile(dir.path() / "DCIM/IMG_0003.JPG", readAll(CAPTURE_TEST_JPEG), 1700000200);
  auto backend = makeGphoto2Backend({dir.path().string()});
  platform::Error error;
  auto connection = backend->open({"Directory Browse", "disk:" + dir.path().string()}, &error);
  ASSERT_TRUE(connection) << error.message;
  std::map<std::string, double> dates;
  for (const auto& f : connection->listFiles(100, 4, &error))
    if (f.date) dates[f.name] = f.date->timeIntervalSince1970();
  std::tm shot{};
  shot.tm_year = 119, shot.tm_mon = 2, shot.tm_mday = 7, shot.tm_hour = 10, shot.tm_min = 20, shot.tm_sec = 30;
  shot.tm_isdst = -1;
  // The expected value goes through mktime as well, so the test holds in any time zone. A missing
  // file would read as 0 here and fail.
  EXPECT_EQ(dates["IMG_0001.JPG"], static_cast<double>(std::mktime(&shot)));
  EXPECT_EQ(dates["IMG_0002.JPG"], 1700000100.0);  // a camera without a clock wrote zeros
  EXPECT_EQ(dates["IMG_0003.JPG"], 1700000200.0);
}

// Takes one fake phone through its faults in turn: locked, busy for one download, then lost during
// a transfer.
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
  // A locked phone lists nothing although its session is open and the folder has a file.
  EXPECT_TRUE(c->listFiles(10, 4, &error).empty());
  fake->setLocked("usb:1", false);
  auto files = c->listFiles(10, 4, &error);
  ASSERT_EQ(files.size(), 1u);

  const fs::path out = dir.path() / "o";
  int fd = ::open(out.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  EXPECT_FALSE(c->download(files[0], fd, {}, &error));
  EXPECT_EQ(error.code, kErrorBusy);
  // busyDownloads was 1 and the refused attempt used it up, so the same call now succeeds. The
  // refusal wrote nothing, so the descriptor is still at 0.
  EXPECT_TRUE(c->download(files[0], fd, {}, &error));
  ::close(fd);

  auto s = script;
  s.locked = false;
  s.busyDownloads = 0;
  s.goneMidTransfer = true;
  // Replaces the whole script, so the lock and busy count are cleared explicitly in the copy.
  fake->setScript("usb:1", s);
  fd = ::open(out.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  // All 1000 bytes arrive in one read and pass the halfway mark of 500, so the camera is lost
  // before anything is written.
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
  // Index 14 follows 8 digits, a hyphen, 4 digits and a hyphen: it is the version digit.
  EXPECT_EQ(u[14], '5');
  CameraSummary b = a;
  b.serialNumber = "ABD";
  EXPECT_NE(u, deviceUUIDString(b, "usb:001,004"));
  CameraSummary none{};
  // With no serial number the port takes its place, so two ports give two identifiers.
  EXPECT_NE(deviceUUIDString(none, "disk:/a"), deviceUUIDString(none, "disk:/b"));
}

}  // namespace
