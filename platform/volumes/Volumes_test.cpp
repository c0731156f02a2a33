#include "platform/volumes/Volumes.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/foundation/testsupport/TempDir.h"
#include "platform/volumes/testsupport/FakeUDisks2.h"

namespace fs = std::filesystem;
using namespace platform::volumes;

namespace {

// A /sys with the block devices the mount table below names.
void link(const fs::path& sys, const std::string& devno, const std::string& devicePath, const std::string& model = {}) {
  fs::create_directories(sys / "dev/block");
  const fs::path dev = sys / devicePath;
  fs::create_directories(dev);
  if (!model.empty()) {
    fs::create_directories(dev.parent_path() / "device");
    std::ofstream(dev.parent_path() / "device/model") << model << "  \n";
  }
  fs::create_symlink(fs::relative(dev, sys / "dev/block"), sys / "dev/block" / devno);
}

const char* kMountInfo =
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "40 22 0:45 / /mnt/nas rw - nfs4 nas:/photos rw\n"
    "41 22 8:17 / /media/me/CAMERA\\040CARD rw,nosuid shared:9 - vfat /dev/sdb1 rw\n"
    "42 22 8:18 / /media/me/STICK ro,nosuid - exfat /dev/sdb2 ro\n"
    "43 22 179:1 / /media/me/SD rw - vfat /dev/mmcblk0p1 rw\n"
    "44 22 7:3 / /media/me/image rw - iso9660 /dev/loop3 ro\n"
    "45 22 8:17 / /srv/bind rw - vfat /dev/sdb1 rw\n"
    "garbage line\n";

TEST(Volumes, MountTableAndSysTellUsbCardsAndImagesApart) {
  platform::testing::TempDir dir;
  const fs::path sys = dir.path();
  link(sys, "8:2", "devices/pci0000:00/ata1/host0/block/sda/sda2", "SSD");
  link(sys, "8:17", "devices/pci0000:00/usb2/2-1/host6/block/sdb/sdb1", "Flash Drive");
  link(sys, "8:18", "devices/pci0000:00/usb2/2-1/host6/block/sdb/sdb2", "Flash Drive");
  link(sys, "179:1", "devices/platform/mmc0/mmc_host/mmc0/mmc0:0001/block/mmcblk0/mmcblk0p1");
  link(sys, "7:3", "devices/virtual/block/loop3");

  const auto volumes = removableVolumes(kMountInfo, sys);
  ASSERT_EQ(volumes.size(), 4u);  // the root disk, the network share and the bind mount are not listed
  EXPECT_EQ(volumes[0].mountPoint, "/media/me/CAMERA CARD");
  EXPECT_EQ(volumes[0].bsdName, "sdb1");
  EXPECT_EQ(volumes[0].protocol, Protocol::kUSB);
  EXPECT_EQ(volumes[0].deviceModel, "Flash Drive");
  EXPECT_EQ(volumes[1].bsdName, "sdb2");  // two partitions, two volumes
  EXPECT_TRUE(volumes[1].readOnly);
  EXPECT_EQ(volumes[2].protocol, Protocol::kSecureDigital);
  EXPECT_EQ(volumes[3].protocol, Protocol::kDiskImage);
  EXPECT_EQ(volumes[3].deviceModel, "Disk Image");
}

TEST(Volumes, UnmountWithoutUdisksFailsWithAReason) {
  platform::Error error;
  EXPECT_FALSE(unmount("/media/none", &error, "unix:path=/nonexistent/bus"));
  EXPECT_FALSE(error.message.empty());
}

// Unmounting asks udisks2 (here a stand-in on a private bus) for the file system at the mount point: done, refused
// with udisks2's reason, or not known at all.
TEST(Unmount, AsksUDisks2AndHandsBackItsRefusal) {
  platform::volumes::testing::FakeUDisks2 udisks;
  ASSERT_FALSE(udisks.busAddress().empty()) << "no private D-Bus";
  udisks.addMount("sdb1", "/media/me/CAMERA CARD");
  udisks.addMount("sdc1", "/media/me/STICK");
  udisks.setBusy("sdc1", true);

  platform::Error error;
  EXPECT_TRUE(unmount("/media/me/CAMERA CARD", &error, udisks.busAddress())) << error.message;
  EXPECT_EQ(udisks.mountPoints(), (std::vector<std::string>{"/media/me/STICK"}));

  EXPECT_FALSE(unmount("/media/me/STICK", &error, udisks.busAddress()));
  EXPECT_NE(error.message.find("target is busy"), std::string::npos) << error.message;
  EXPECT_EQ(udisks.mountPoints(), (std::vector<std::string>{"/media/me/STICK"}));

  EXPECT_FALSE(unmount("/media/me/GONE", &error, udisks.busAddress()));
  EXPECT_NE(error.message.find("/media/me/GONE"), std::string::npos) << error.message;
  EXPECT_EQ(udisks.unmountCalls(), (std::vector<std::string>{"sdb1", "sdc1"}));  // nothing asked for the unknown
}

}  // namespace
