#pragma once
// giflib loaded on first use: programs start without it, and the first GIF probed or decoded opens it with dlopen
// and resolves the functions its readers call into one table, once per process. Used by this library's GIF codec
// and probe and by the story engine's picture decoder; it pulls in giflib's header, for the types and constants.
#include <gif_lib.h>

#include <memory>
#include <string>

namespace platform::imageio {

// Every giflib function the readers call.
#define HALCYRA_GIF_FUNCTIONS(X) \
  X(DGifOpen)                    \
  X(DGifCloseFile)               \
  X(DGifGetRecordType)           \
  X(DGifGetImageDesc)            \
  X(DGifGetLine)                 \
  X(DGifGetExtension)            \
  X(DGifGetExtensionNext)        \
  X(DGifGetCode)                 \
  X(DGifGetCodeNext)             \
  X(DGifExtensionToGCB)

// The resolved functions; members are named as giflib names them (gif->DGifCloseFile(file, &error)).
struct GifFunctions {
#define HALCYRA_GIF_MEMBER(name) decltype(&::name) name = nullptr;
  HALCYRA_GIF_FUNCTIONS(HALCYRA_GIF_MEMBER)
#undef HALCYRA_GIF_MEMBER

  // The SONAME of the version our header describes.
  static std::string installedName();

  // Opens `file` and resolves every function. Nothing, with `error` naming the library or function and the
  // loader's reason, when one is missing.
  static std::unique_ptr<GifFunctions> load(const std::string& file, std::string* error);
};

// The process's table, loaded on the first call (the installed library). Null when giflib cannot be loaded (logged
// once: GIF images then cannot be read); `error` then gets the reason, the same on every call.
const GifFunctions* gifLibrary(std::string* error = nullptr);

// The loaded table, for the calls that follow a file opened through it.
inline const GifFunctions& giflib() { return *gifLibrary(); }

}  // namespace platform::imageio
