#include "platform/system/GioLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(GioLibraryTest, TheInstalledLibraryResolvesEveryFunctionAndAStandInIsRefused) {
  std::string error;
  const GioFunctions* gio = gioLibrary(&error);
  ASSERT_NE(gio, nullptr) << error;
#define HALCYRA_EXPECT_RESOLVED(name) EXPECT_NE(gio->name, nullptr) << #name;
  HALCYRA_GIO_FUNCTIONS(HALCYRA_EXPECT_RESOLVED)
#undef HALCYRA_EXPECT_RESOLVED
  EXPECT_EQ(gioLibrary(), gio);
  // GObject's functions come through GIO's own dependencies: a file object made and let go.
  GFile* file = gio->g_file_new_for_path("/");
  ASSERT_NE(file, nullptr);
  gio->g_object_unref(file);

  EXPECT_EQ(GioFunctions::load("libz.so.1", &error), nullptr);
  EXPECT_NE(error.find("GIO function g_object_unref is missing from libz.so.1"), std::string::npos) << error;
}

}  // namespace
}  // namespace platform
