/*
 * Checks against the installed libudev that the shared table is complete, is the same object on a
 * second call and can make a context.
 */
#include "platform/capture/internal/UdevLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::capture {
namespace {

TEST(UdevLibraryTest, TheInstalledLibraryResolvesEveryFunctionAndAStandInIsRefused) {
  std::string error;
  const UdevFunctions* u = udevLibrary(&error);
  ASSERT_NE(u, nullptr) << error;
#define HALCYRA_EXPECT_RESOLVED(name) EXPECT_NE(u->name, nullptr) << #name;
  HALCYRA_UDEV_FUNCTIONS(HALCYRA_EXPECT_RESOLVED)
#undef HALCYRA_EXPECT_RESOLVED
  EXPECT_EQ(udevLibrary(), u);
  udev* context = u->udev_new();
  ASSERT_NE(context, nullptr);
  u->udev_unref(context);

  // libz opens but exports no udev_new, the first name in the list, so the lookup fails rather
  // than the opening.
  EXPECT_EQ(UdevFunctions::load("libz.so.1", &error), nullptr);
  EXPECT_NE(error.find("libudev function udev_new is missing from libz.so.1"), std::string::npos) << error;
}

}  // namespace
}  // namespace platform::capture
