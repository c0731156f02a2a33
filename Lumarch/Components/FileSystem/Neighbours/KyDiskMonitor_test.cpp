#include "Lumarch/Components/FileSystem/Neighbours/KyDiskMonitor.h"

#include <gtest/gtest.h>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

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

}  // namespace
