#include <gtest/gtest.h>

#include <string>

#include "platform/imageio/internal/RawLibrary.h"
#include "platform/imageio/internal/TiffLibrary.h"

namespace platform::imageio {
namespace {

TEST(LateFormatLibrariesTest, TheInstalledLibrariesResolveEveryFunction) {
  std::string error;
  const TiffFunctions* t = tiff(&error);
  ASSERT_NE(t, nullptr) << error;
#define HALCYRA_EXPECT_RESOLVED(name) EXPECT_NE(t->name, nullptr) << #name;
  HALCYRA_TIFF_FUNCTIONS(HALCYRA_EXPECT_RESOLVED)
#undef HALCYRA_EXPECT_RESOLVED
  const RawFunctions* r = libraw(&error);
  ASSERT_NE(r, nullptr) << error;
#define HALCYRA_EXPECT_RESOLVED(name) EXPECT_NE(r->name, nullptr) << #name;
  HALCYRA_RAW_FUNCTIONS(HALCYRA_EXPECT_RESOLVED)
#undef HALCYRA_EXPECT_RESOLVED
  // The same tables for every caller, and calls through them reach the libraries.
  EXPECT_EQ(tiff(), t);
  EXPECT_EQ(libraw(), r);
  TIFFOpenOptions* options = t->TIFFOpenOptionsAlloc();
  ASSERT_NE(options, nullptr);
  t->TIFFOpenOptionsFree(options);
  libraw_data_t* raw = r->libraw_init(0);
  ASSERT_NE(raw, nullptr);
  const char junk[] = "not a raw file at all";
  EXPECT_NE(r->libraw_open_buffer(raw, const_cast<char*>(junk), sizeof junk), LIBRAW_SUCCESS);
  r->libraw_close(raw);
}

TEST(LateFormatLibrariesTest, AMissingLibraryOrFunctionIsNamedInTheError) {
  const struct {
    const char* what;
    bool tiffTable;
    std::string file;
    std::string expected;  // a part of the error
  } cases[] = {
      {"no libtiff", true, "libtiff.so.0-missing", "libtiff library libtiff.so.0-missing cannot be loaded"},
      {"libz for libtiff", true, "libz.so.1", "libtiff function TIFFOpenOptionsAlloc is missing from libz.so.1"},
      {"no LibRaw", false, "libraw_r.so.0-missing", "LibRaw library libraw_r.so.0-missing cannot be loaded"},
      {"libz for LibRaw", false, "libz.so.1", "LibRaw function libraw_init is missing from libz.so.1"},
  };
  for (const auto& c : cases) {
    std::string error;
    const bool loaded = c.tiffTable ? TiffFunctions::load(c.file, &error) != nullptr
                                    : RawFunctions::load(c.file, &error) != nullptr;
    EXPECT_FALSE(loaded) << c.what;
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
}  // namespace platform::imageio
