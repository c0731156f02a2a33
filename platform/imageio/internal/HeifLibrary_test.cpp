#include "platform/imageio/internal/HeifLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::imageio {
namespace {

TEST(HeifLibraryTest, TheInstalledLibraryResolvesEveryFunction) {
  std::string error;
  const HeifFunctions* h = heif(&error);
  ASSERT_NE(h, nullptr) << error;
#define HALCYRA_EXPECT_RESOLVED(name) EXPECT_NE(h->name, nullptr) << #name;
  HALCYRA_HEIF_FUNCTIONS(HALCYRA_EXPECT_RESOLVED)
#undef HALCYRA_EXPECT_RESOLVED
  // The same table for every caller, and a call through it reaches the library: garbage is no container.
  EXPECT_EQ(heif(), h);
  heif_context* ctx = h->heif_context_alloc();
  ASSERT_NE(ctx, nullptr);
  const char junk[] = "not a heif file at all";
  EXPECT_NE(h->heif_context_read_from_memory_without_copy(ctx, junk, sizeof junk, nullptr).code, heif_error_Ok);
  h->heif_context_free(ctx);
}

TEST(HeifLibraryTest, AMissingLibraryOrFunctionIsNamedInTheError) {
  const struct {
    const char* what;
    std::string file;
    std::string expected;  // a part of the error
  } cases[] = {
      {"no libheif", "libheif.so.0-missing", "libheif library libheif.so.0-missing cannot be loaded"},
      // A library that loads but lacks the functions expected of it (another one in its place).
      {"libz for libheif", "libz.so.1", "libheif function heif_context_alloc is missing from libz.so.1"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(HeifFunctions::load(c.file, &error), nullptr) << c.what;
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
}  // namespace platform::imageio
