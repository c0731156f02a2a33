/*
 * Checks the FFmpeg table against the libraries installed on the machine, so it needs them
 * present. One test goes through ffmpeg() and the shared table, one calls load() with altered
 * names to see its errors, and one compares the file names with the headers' versions.
 */
#include "platform/imageio/internal/FFmpegLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::imageio {
namespace {

TEST(FFmpegLibraryTest, TheInstalledLibrariesResolveEveryFunction) {
  std::string error;
  const FFmpegFunctions* av = ffmpeg(&error);
  ASSERT_NE(av, nullptr) << error;
// Expands to one check for each entry of the function list, so a newly listed function is covered
// without a change here.
#define HALCYRA_EXPECT_RESOLVED(library, name) EXPECT_NE(av->name, nullptr) << #name;
  HALCYRA_FFMPEG_FUNCTIONS(HALCYRA_EXPECT_RESOLVED)
#undef HALCYRA_EXPECT_RESOLVED
  // The same table for every caller, and a call through it reaches the library.
  EXPECT_EQ(ffmpeg(), av);
  // 3 ticks of 1/10 s are 0.3 s, which is 300 ticks of 1/1000 s.
  EXPECT_EQ(av->av_rescale_q(3, AVRational{1, 10}, AVRational{1, 1000}), 300);
}

TEST(FFmpegLibraryTest, AMissingLibraryOrFunctionIsNamedInTheError) {
  const FFmpegLibraryNames installed = FFmpegLibraryNames::installed();
  const struct {
    const char* what;
    // The name that the case replaces; the other four stay as installed.
    std::string FFmpegLibraryNames::*slot;
    std::string file;
    std::string expected;  // a part of the error
  } cases[] = {
      {"no libavutil", &FFmpegLibraryNames::avutil, "libavutil.so.0-missing",
       "FFmpeg library libavutil.so.0-missing cannot be loaded"},
      {"no libswscale", &FFmpegLibraryNames::swscale, "libswscale.so.0-missing",
       "FFmpeg library libswscale.so.0-missing cannot be loaded"},
      {"no libavcodec", &FFmpegLibraryNames::avcodec, "libavcodec.so.0-missing",
       "FFmpeg library libavcodec.so.0-missing cannot be loaded"},
      {"no libavformat", &FFmpegLibraryNames::avformat, "libavformat.so.0-missing",
       "FFmpeg library libavformat.so.0-missing cannot be loaded"},
      // A library that loads but lacks the functions expected of it (another one in its place).
      {"libavutil for libavformat", &FFmpegLibraryNames::avformat, installed.avutil,
       "FFmpeg function avformat_open_input is missing from " + installed.avutil},
  };
  // load() is called directly, so these failures stay out of the table that ffmpeg() shares. In
  // the last case the avutil, swresample, swscale and avcodec entries resolve first, which makes
  // avformat_open_input, the first avformat entry, the one reported.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FFmpegLibraryNames names = installed;
    names.*c.slot = c.file;
    std::string error;
    EXPECT_EQ(FFmpegFunctions::load(names, &error), nullptr);
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
}

TEST(FFmpegLibraryTest, TheInstalledNamesAreTheHeadersMajorVersions) {
  const FFmpegLibraryNames names = FFmpegLibraryNames::installed();
  EXPECT_EQ(names.avutil, "libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR));
  EXPECT_EQ(names.swscale, "libswscale.so." + std::to_string(LIBSWSCALE_VERSION_MAJOR));
  EXPECT_EQ(names.avcodec, "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR));
  EXPECT_EQ(names.avformat, "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR));
}

}  // namespace
}  // namespace platform::imageio
