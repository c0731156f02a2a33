/*
 * Loads the function tables for libtiff, LibRaw, lcms2, giflib and libwebp, and checks both
 * outcomes of loading. The first test goes through the shared accessors, looks at every pointer in
 * each table and then makes a few cheap calls through them. The second calls each table's load()
 * directly with a chosen file, so a failure there does not go through the accessors. Both need the
 * real libraries installed, and the second also needs libz.so.1, which must open but export none
 * of the wanted names.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/imageio/GifLibrary.h"
#include "platform/imageio/WebpLibrary.h"
#include "platform/imageio/internal/LcmsLibrary.h"
#include "platform/imageio/internal/RawLibrary.h"
#include "platform/imageio/internal/TiffLibrary.h"

namespace platform::imageio {
namespace {

// The tables are checked one after another, and a failed ASSERT leaves the test at once, so one
// absent library also keeps those after it from being checked.
TEST(LateFormatLibrariesTest, TheInstalledLibrariesResolveEveryFunction) {
  std::string error;
  const TiffFunctions* t = tiff(&error);
  // Must be ASSERT, not EXPECT: the macro below dereferences the table, so going on with null
  // would crash instead of printing the error.
  ASSERT_NE(t, nullptr) << error;
// The macro body names the local table variable, here t, so it is defined anew for each library
// and undefined before the next definition.
#define HALCYRA_EXPECT_RESOLVED(name) EXPECT_NE(t->name, nullptr) << #name;
  HALCYRA_TIFF_FUNCTIONS(HALCYRA_EXPECT_RESOLVED)
#undef HALCYRA_EXPECT_RESOLVED
  const RawFunctions* r = libraw(&error);
  ASSERT_NE(r, nullptr) << error;
#define HALCYRA_EXPECT_RESOLVED(name) EXPECT_NE(r->name, nullptr) << #name;
  HALCYRA_RAW_FUNCTIONS(HALCYRA_EXPECT_RESOLVED)
#undef HALCYRA_EXPECT_RESOLVED
  const LcmsFunctions* l = lcms(&error);
  ASSERT_NE(l, nullptr) << error;
#define HALCYRA_EXPECT_RESOLVED(name) EXPECT_NE(l->name, nullptr) << #name;
  HALCYRA_LCMS_FUNCTIONS(HALCYRA_EXPECT_RESOLVED)
#undef HALCYRA_EXPECT_RESOLVED
  const GifFunctions* g = gifLibrary(&error);
  ASSERT_NE(g, nullptr) << error;
#define HALCYRA_EXPECT_RESOLVED(name) EXPECT_NE(g->name, nullptr) << #name;
  HALCYRA_GIF_FUNCTIONS(HALCYRA_EXPECT_RESOLVED)
#undef HALCYRA_EXPECT_RESOLVED
  const WebpFunctions* w = webpLibrary(&error);
  ASSERT_NE(w, nullptr) << error;
#define HALCYRA_EXPECT_RESOLVED(name) EXPECT_NE(w->name, nullptr) << #name;
  // libwebp's names come in two lists, decoding and demuxing, but both are members of the one
  // table, so the same macro serves both.
  HALCYRA_WEBP_DECODE_FUNCTIONS(HALCYRA_EXPECT_RESOLVED)
  HALCYRA_WEBP_DEMUX_FUNCTIONS(HALCYRA_EXPECT_RESOLVED)
#undef HALCYRA_EXPECT_RESOLVED
  // The same tables for every caller, and calls through them reach the libraries (the headers' versions included).
  EXPECT_EQ(gifLibrary(), g);
  EXPECT_EQ(webpLibrary(), w);
  WebPDecoderConfig config;
  // libwebp's init functions return false when the ABI version passed in does not match the
  // library's, so true means header and library agree.
  EXPECT_TRUE(w->WebPInitDecoderConfig(&config));
  WebPAnimDecoderOptions animation;
  EXPECT_TRUE(w->WebPAnimDecoderOptionsInit(&animation));
  const uint8_t notWebp[] = "not a WebP file at all";
  WebPBitstreamFeatures features;
  // The text has no RIFF header and is no bare VP8 stream either, so parsing has to fail with a
  // status.
  EXPECT_NE(w->WebPGetFeatures(notWebp, sizeof notWebp, &features), VP8_STATUS_OK);
  EXPECT_EQ(tiff(), t);
  EXPECT_EQ(libraw(), r);
  EXPECT_EQ(lcms(), l);
  cmsHPROFILE srgb = l->cmsCreate_sRGBProfile();
  ASSERT_NE(srgb, nullptr);
  EXPECT_EQ(l->cmsGetColorSpace(srgb), cmsSigRgbData);
  l->cmsCloseProfile(srgb);
  TIFFOpenOptions* options = t->TIFFOpenOptionsAlloc();
  ASSERT_NE(options, nullptr);
  t->TIFFOpenOptionsFree(options);
  libraw_data_t* raw = r->libraw_init(0);
  ASSERT_NE(raw, nullptr);
  const char junk[] = "not a raw file at all";
  EXPECT_NE(r->libraw_open_buffer(raw, const_cast<char*>(junk), sizeof junk), LIBRAW_SUCCESS);
  // The handle from libraw_init has to be closed even though opening the buffer failed.
  r->libraw_close(raw);
}

TEST(LateFormatLibrariesTest, AMissingLibraryOrFunctionIsNamedInTheError) {
  using Load = bool (*)(const std::string& file, std::string* error);
  // Captures nothing, so it converts to the plain function pointer Load; comparing with nullptr
  // reduces the differing table types to one bool.
  const Load tiffTable = [](const std::string& f, std::string* e) { return TiffFunctions::load(f, e) != nullptr; };
  const Load rawTable = [](const std::string& f, std::string* e) { return RawFunctions::load(f, e) != nullptr; };
  const Load gifTable = [](const std::string& f, std::string* e) { return GifFunctions::load(f, e) != nullptr; };
  // WebpFunctions::load takes two files. This varies the first and keeps the installed demux
  // library, so the failure can only come from the decoder side.
  const Load webpTable = [](const std::string& f, std::string* e) {
    return WebpFunctions::load(f, WebpFunctions::kInstalledDemuxLibrary, e) != nullptr;
  };
  // The reverse: the decoder library is the installed one and the file under test stands in for
  // the demuxer.
  const Load webpDemuxTable = [](const std::string& f, std::string* e) {
    return WebpFunctions::load(WebpFunctions::kInstalledLibrary, f, e) != nullptr;
  };
  const Load lcmsTable = [](const std::string& f, std::string* e) { return LcmsFunctions::load(f, e) != nullptr; };
  const struct {
    const char* what;
    Load load;
    std::string file;
    std::string expected;  // a part of the error
  } cases[] = {
      {"no libtiff", tiffTable, "libtiff.so.0-missing", "libtiff library libtiff.so.0-missing cannot be loaded"},
      {"libz for libtiff", tiffTable, "libz.so.1", "libtiff function TIFFOpenOptionsAlloc is missing from libz.so.1"},
      {"no LibRaw", rawTable, "libraw_r.so.0-missing", "LibRaw library libraw_r.so.0-missing cannot be loaded"},
      {"libz for LibRaw", rawTable, "libz.so.1", "LibRaw function libraw_init is missing from libz.so.1"},
      {"no giflib", gifTable, "libgif.so.0-missing", "giflib library libgif.so.0-missing cannot be loaded"},
      {"libz for giflib", gifTable, "libz.so.1", "giflib function DGifOpen is missing from libz.so.1"},
      {"no libwebp", webpTable, "libwebp.so.0-missing", "libwebp library libwebp.so.0-missing cannot be loaded"},
      {"libz for libwebp", webpTable, "libz.so.1", "libwebp function WebPGetInfo is missing from libz.so.1"},
      {"libz for libwebpdemux", webpDemuxTable, "libz.so.1",
       "libwebp function WebPDemuxInternal is missing from libz.so.1"},
      {"no lcms2", lcmsTable, "liblcms2.so.0-missing", "lcms2 library liblcms2.so.0-missing cannot be loaded"},
      {"libz for lcms2", lcmsTable, "libz.so.1", "lcms2 function cmsSetLogErrorHandler is missing from libz.so.1"},
  };
  for (const auto& c : cases) {
    std::string error;
    const bool loaded = c.load(c.file, &error);
    // The error string is new for each case, so text left by an earlier case cannot satisfy the
    // search below.
    EXPECT_FALSE(loaded) << c.what;
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
}  // namespace platform::imageio
