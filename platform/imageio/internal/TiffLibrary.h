#pragma once
// libtiff loaded on first use. The program starts without libtiff and the codec libraries it pulls in (JBIG, LERC,
// LZMA, Zstandard, libdeflate): the first TIFF probed or decoded opens it with dlopen and resolves the functions this
// library calls into one table (LibraryTable.h). Only this library includes it (it pulls in libtiff's header, for
// the types and constants).
//
// The library is opened by the SONAME that goes with our header (libtiff 4.5 and later: libtiff.so.6), so the table
// never mixes in an ABI the code was not compiled for.
#include <tiffio.h>

#include <memory>
#include <string>

namespace platform::imageio {

// Every libtiff function this library calls.
#define HALCYRA_TIFF_FUNCTIONS(X)          \
  X(TIFFOpenOptionsAlloc)                  \
  X(TIFFOpenOptionsFree)                   \
  X(TIFFOpenOptionsSetMaxSingleMemAlloc)   \
  X(TIFFOpenOptionsSetErrorHandlerExtR)    \
  X(TIFFOpenOptionsSetWarningHandlerExtR)  \
  X(TIFFClientOpenExt)                     \
  X(TIFFClose)                             \
  X(TIFFGetField)                          \
  X(TIFFGetFieldDefaulted)                 \
  X(TIFFNumberOfDirectories)               \
  X(TIFFRGBAImageOK)                       \
  X(TIFFRGBAImageBegin)                    \
  X(TIFFRGBAImageGet)                      \
  X(TIFFRGBAImageEnd)

// The resolved functions; members are named as libtiff names them (tiff->TIFFClose(tif)).
struct TiffFunctions {
#define HALCYRA_TIFF_MEMBER(name) decltype(&::name) name = nullptr;
  HALCYRA_TIFF_FUNCTIONS(HALCYRA_TIFF_MEMBER)
#undef HALCYRA_TIFF_MEMBER

  // The SONAME of the version our header describes.
  static std::string installedName();

  // Opens `file` and resolves every function. Nothing, with `error` naming the library or function and the
  // loader's reason, when one is missing.
  static std::unique_ptr<TiffFunctions> load(const std::string& file, std::string* error);
};

// The process's table, loaded on the first call (the installed library). Null when libtiff cannot be loaded;
// `error` then gets the reason, the same on every call.
const TiffFunctions* tiff(std::string* error = nullptr);

}  // namespace platform::imageio
