#include "Lumarch/Components/FileSystem/Neighbours/KyDiskMonitor.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/volumes/testsupport/FakeUDisks2.h"

namespace {

using platform::volumes::Protocol;
using platform::volumes::Volume;

struct Log : KyDiskMonitorDelegate {
  std::vector<std::string> events;
  void diskMonitorDidAddedNewDisk(KyDiskMonitor&, const KyDisk& d) override { events.push_back("+" + d.mountedName); }
  void diskMonitorDidRemovedDisk(KyDiskMonitor&, const KyDisk& d) override { events.push_back("-" + d.mountedName); }
};

TEST(KyDiskMonitor, FollowsTheMountTableAndKeepsADiskWhoseUnmountIsRefused) {
  KyDiskMonitor& m = KyDiskMonitor::sharedInstance();
  std::vector<Volume> volumes;
  m.setVolumeSource([&] { return volumes; });
  bool refuse = true;
  m.setUnmounter([&](const std::string&, platform::Error* error) {
    if (refuse) *error = platform::Error("org.freedesktop.UDisks2", -1, "target is busy");
    return !refuse;
  });
  auto log = std::make_shared<Log>();
  m.setDelegate(log);
  m.startMonitor();
  int removedPosts = 0, writablePosts = 0;
  auto& center = platform::NotificationCenter::defaultCenter();
  center.addTargetObserver(&removedPosts, "diskRemoved", nullptr, [&](const platform::Notification&) { ++removedPosts; });
  center.addTargetObserver(&writablePosts, "writableDiskArrived", nullptr,
                           [&](const platform::Notification&) { ++writablePosts; });

  volumes = {{"sdb1", "/media/me/STICK", "Flash", Protocol::kUSB, false},
             {"sdb2", "/media/me/RO", "Flash", Protocol::kUSB, true},
             {"loop3", "/media/me/image", "Disk Image", Protocol::kDiskImage, true}};
  m.refreshVolumes();
  ASSERT_EQ(m.mountedDisks().size(), 2u);  // the disk image is never listed
  EXPECT_EQ(m.mountedDisks()[0].mountedName, "STICK");
  ASSERT_TRUE(m.mountedDisks()[0].diskRootItem);
  EXPECT_EQ(log->events, (std::vector<std::string>{"+STICK", "+RO"}));
  EXPECT_EQ(writablePosts, 1);

  // A refused unmount keeps the disk and says why.
  std::optional<platform::Error> answer;
  bool answered = false;
  m.eject(m.mountedDisks()[0], [&](const std::optional<platform::Error>& e) {
    answer = e;
    answered = true;
  });
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return answered; }, 20));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->message, "target is busy");
  EXPECT_EQ(m.mountedDisks().size(), 2u);

  refuse = false;
  answered = false;
  m.eject(m.mountedDisks()[0], [&](const std::optional<platform::Error>& e) {
    answer = e;
    answered = true;
  });
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return answered; }, 20));
  EXPECT_FALSE(answer);
  ASSERT_EQ(m.mountedDisks().size(), 1u);
  EXPECT_EQ(removedPosts, 1);

  // Unmounted by someone else: it leaves the list too.
  volumes.clear();
  m.refreshVolumes();
  EXPECT_TRUE(m.mountedDisks().empty());
  EXPECT_EQ(log->events.back(), "-RO");
  center.removeObserver(&removedPosts, {}, nullptr);
  center.removeObserver(&writablePosts, {}, nullptr);
  m.setVolumeSource({});
  m.setUnmounter({});
}

// Ejecting through udisks2 (a stand-in on a private bus): a stick plugged in is listed, its unmount makes it leave
// the list and the mount table; a busy card stays, with udisks2's reason.
TEST(KyDiskMonitor, EjectsThroughUDisks2) {
  platform::volumes::testing::FakeUDisks2 udisks;
  ASSERT_FALSE(udisks.busAddress().empty()) << "no private D-Bus";
  const std::map<std::string, std::string> devices = {{"/media/me/STICK", "sdb1"}, {"/media/me/CARD", "mmcblk0p1"}};
  KyDiskMonitor& m = KyDiskMonitor::sharedInstance();
  // The mount table is what udisks2 still has mounted.
  m.setVolumeSource([&] {
    std::vector<Volume> out;
    for (const auto& point : udisks.mountPoints()) out.push_back({devices.at(point), point, "Flash", Protocol::kUSB, false});
    return out;
  });
  const std::string bus = udisks.busAddress();
  m.setUnmounter([bus](const std::string& point, platform::Error* error) {
    return platform::volumes::unmount(point, error, bus);
  });
  auto log = std::make_shared<Log>();
  m.setDelegate(log);
  m.startMonitor();

  udisks.addMount("sdb1", "/media/me/STICK");
  m.refreshVolumes();
  udisks.addMount("mmcblk0p1", "/media/me/CARD");
  udisks.setBusy("mmcblk0p1", true);
  m.refreshVolumes();
  ASSERT_EQ(m.mountedDisks().size(), 2u);
  EXPECT_EQ(log->events, (std::vector<std::string>{"+STICK", "+CARD"}));

  const auto eject = [&](const std::string& name) {
    std::optional<platform::Error> answer;
    bool answered = false;
    for (const auto& disk : m.mountedDisks())
      if (disk.mountedName == name)
        m.eject(disk, [&](const std::optional<platform::Error>& e) {
          answer = e;
          answered = true;
        });
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return answered; }, 20)) << name;
    return answer;
  };
  const auto busy = eject("CARD");
  ASSERT_TRUE(busy);
  EXPECT_NE(busy->message.find("target is busy"), std::string::npos) << busy->message;
  EXPECT_EQ(m.mountedDisks().size(), 2u);

  EXPECT_FALSE(eject("STICK"));
  m.refreshVolumes();  // the mount table agrees: the stick stays gone
  ASSERT_EQ(m.mountedDisks().size(), 1u);
  EXPECT_EQ(m.mountedDisks()[0].mountedName, "CARD");
  EXPECT_EQ(log->events.back(), "-STICK");
  EXPECT_EQ(udisks.unmountCalls(), (std::vector<std::string>{"mmcblk0p1", "sdb1"}));

  udisks.setBusy("mmcblk0p1", false);
  EXPECT_FALSE(eject("CARD"));
  m.refreshVolumes();
  EXPECT_TRUE(m.mountedDisks().empty());
  m.setVolumeSource({});
  m.setUnmounter({});
}

}  // namespace
