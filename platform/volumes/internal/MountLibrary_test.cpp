#include "platform/volumes/internal/MountLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::volumes {
namespace {

TEST(MountLibraryTest, TheInstalledLibraryResolvesEveryFunctionAndAStandInIsRefused) {
  std::string error;
  const MountFunctions* mount = mountLibrary(&error);
  ASSERT_NE(mount, nullptr) << error;
#define HALCYRA_EXPECT_RESOLVED(name) EXPECT_NE(mount->name, nullptr) << #name;
  HALCYRA_MOUNT_FUNCTIONS(HALCYRA_EXPECT_RESOLVED)
#undef HALCYRA_EXPECT_RESOLVED
  EXPECT_EQ(mountLibrary(), mount);
  libmnt_monitor* monitor = mount->mnt_new_monitor();
  ASSERT_NE(monitor, nullptr);
  mount->mnt_unref_monitor(monitor);

  EXPECT_EQ(MountFunctions::load("libz.so.1", &error), nullptr);
  EXPECT_NE(error.find("libmount function mnt_new_monitor is missing from libz.so.1"), std::string::npos) << error;
}

}  // namespace
}  // namespace platform::volumes
