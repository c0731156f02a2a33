/*
 * Builds the table of FFmpeg functions: installed() forms the file names from the headers' version
 * macros, load() opens those files and fills a new table, and ffmpeg() passes load() with the
 * installed names to libraryTable.
 */
#include "platform/imageio/internal/FFmpegLibrary.h"

#include "platform/foundation/SharedLibrary.h"
#include "platform/imageio/internal/LibraryTable.h"

// Two steps are needed because # does not expand its argument. With one, the file name would end
// in the text LIBAVUTIL_VERSION_MAJOR; with two, a major of 57 gives "57", which joins the literal
// before it as "libavutil.so.57".
#define HALCYRA_FFMPEG_STRING2(x) #x
#define HALCYRA_FFMPEG_STRING(x) HALCYRA_FFMPEG_STRING2(x)

namespace platform::imageio {

FFmpegLibraryNames FFmpegLibraryNames::installed() {
  return {
      .avutil = "libavutil.so." HALCYRA_FFMPEG_STRING(LIBAVUTIL_VERSION_MAJOR),
      .swscale = "libswscale.so." HALCYRA_FFMPEG_STRING(LIBSWSCALE_VERSION_MAJOR),
      .swresample = "libswresample.so." HALCYRA_FFMPEG_STRING(LIBSWRESAMPLE_VERSION_MAJOR),
      .avcodec = "libavcodec.so." HALCYRA_FFMPEG_STRING(LIBAVCODEC_VERSION_MAJOR),
      .avformat = "libavformat.so." HALCYRA_FFMPEG_STRING(LIBAVFORMAT_VERSION_MAJOR),
  };
}

std::unique_ptr<FFmpegFunctions> FFmpegFunctions::load(const FFmpegLibraryNames& names, std::string* error) {
  // Each library before the ones that depend on it, so a missing one is named as itself.
  const auto avutil = SharedLibrary::open("FFmpeg", names.avutil, error);
  if (!avutil) return nullptr;
  const auto swscale = SharedLibrary::open("FFmpeg", names.swscale, error);
  if (!swscale) return nullptr;
  const auto swresample = SharedLibrary::open("FFmpeg", names.swresample, error);
  if (!swresample) return nullptr;
  const auto avcodec = SharedLibrary::open("FFmpeg", names.avcodec, error);
  if (!avcodec) return nullptr;
  const auto avformat = SharedLibrary::open("FFmpeg", names.avformat, error);
  if (!avformat) return nullptr;
  auto functions = std::make_unique<FFmpegFunctions>();
// `library` selects one of the local variables above, so their names must match the first column
// of HALCYRA_FFMPEG_FUNCTIONS. The first function that fails to resolve drops the half-filled
// table.
#define HALCYRA_FFMPEG_RESOLVE(library, name) \
  if (!library->resolve(#name, &functions->name, error)) return nullptr;
  HALCYRA_FFMPEG_FUNCTIONS(HALCYRA_FFMPEG_RESOLVE)
#undef HALCYRA_FFMPEG_RESOLVE
  return functions;
}

const FFmpegFunctions* ffmpeg(std::string* error) {
  return libraryTable<FFmpegFunctions>(
      "movies cannot be read", [](std::string* e) { return FFmpegFunctions::load(FFmpegLibraryNames::installed(), e); }, error);
}

}  // namespace platform::imageio
