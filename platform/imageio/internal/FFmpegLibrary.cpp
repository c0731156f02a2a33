#include "platform/imageio/internal/FFmpegLibrary.h"

#include <dlfcn.h>

#include "platform/system/Log.h"

namespace platform::imageio {
namespace {

#define HALCYRA_FFMPEG_STRING2(x) #x
#define HALCYRA_FFMPEG_STRING(x) HALCYRA_FFMPEG_STRING2(x)

std::string loaderReason() {
  const char* reason = ::dlerror();
  return reason != nullptr ? reason : "unknown reason";
}

struct Handles {
  void* avutil = nullptr;
  void* swscale = nullptr;
  void* avcodec = nullptr;
  void* avformat = nullptr;
};

}  // namespace

FFmpegLibraryNames FFmpegLibraryNames::installed() {
  return {
      .avutil = "libavutil.so." HALCYRA_FFMPEG_STRING(LIBAVUTIL_VERSION_MAJOR),
      .swscale = "libswscale.so." HALCYRA_FFMPEG_STRING(LIBSWSCALE_VERSION_MAJOR),
      .avcodec = "libavcodec.so." HALCYRA_FFMPEG_STRING(LIBAVCODEC_VERSION_MAJOR),
      .avformat = "libavformat.so." HALCYRA_FFMPEG_STRING(LIBAVFORMAT_VERSION_MAJOR),
  };
}

std::unique_ptr<FFmpegFunctions> FFmpegFunctions::load(const FFmpegLibraryNames& names, std::string* error) {
  auto fail = [error](const std::string& message) {
    if (error != nullptr) *error = message;
    return nullptr;
  };
  Handles handles;
  // Each library before the ones that depend on it, so a missing one is named as itself.
  for (auto [handle, file] : {std::pair{&handles.avutil, &names.avutil}, std::pair{&handles.swscale, &names.swscale},
                              std::pair{&handles.avcodec, &names.avcodec},
                              std::pair{&handles.avformat, &names.avformat}}) {
    // Never closed: the table's pointers stay valid for the rest of the process.
    *handle = ::dlopen(file->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (*handle == nullptr) return fail("FFmpeg library " + *file + " cannot be loaded: " + loaderReason());
  }
  auto functions = std::make_unique<FFmpegFunctions>();
#define HALCYRA_FFMPEG_RESOLVE(library, name)                                                                    \
  ::dlerror();                                                                                                   \
  functions->name = reinterpret_cast<decltype(&::name)>(::dlsym(handles.library, #name));                       \
  if (functions->name == nullptr) {                                                                              \
    return fail("FFmpeg function " #name " is missing from " + names.library + ": " + loaderReason());          \
  }
  HALCYRA_FFMPEG_FUNCTIONS(HALCYRA_FFMPEG_RESOLVE)
#undef HALCYRA_FFMPEG_RESOLVE
  return functions;
}

const FFmpegFunctions* ffmpeg(std::string* error) {
  struct Loaded {
    std::unique_ptr<FFmpegFunctions> functions;
    std::string error;
  };
  // Made once, by the first caller; the others wait for it.
  static const Loaded* const loaded = [] {
    auto* l = new Loaded;  // never destroyed: decoders may run on other threads while the process exits
    l->functions = FFmpegFunctions::load(FFmpegLibraryNames::installed(), &l->error);
    if (!l->functions) {
      Log::shared().log(kLogFlagWarning, "movies cannot be read: " + l->error, __FILE__, __func__, __LINE__);
    }
    return l;
  }();
  if (!loaded->functions && error != nullptr) *error = loaded->error;
  return loaded->functions.get();
}

}  // namespace platform::imageio
