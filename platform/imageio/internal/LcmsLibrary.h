#pragma once
// lcms2 loaded on first use: the program starts without it, and the first embedded colour profile applied opens it
// with dlopen and resolves the functions this library calls into one table (LibraryTable.h). Only this library
// includes it (it pulls in lcms2's header, for the types and constants).
#include <lcms2.h>

#include <memory>
#include <string>

namespace platform::imageio {

// Every lcms2 function this library calls.
#define HALCYRA_LCMS_FUNCTIONS(X) \
  X(cmsSetLogErrorHandler)        \
  X(cmsGetProfileInfoASCII)       \
  X(cmsOpenProfileFromMem)        \
  X(cmsGetColorSpace)             \
  X(cmsCloseProfile)              \
  X(cmsCreate_sRGBProfile)        \
  X(cmsCreateTransform)           \
  X(cmsDeleteTransform)           \
  X(cmsDoTransform)

// The resolved functions; members are named as lcms2 names them (lcms->cmsCloseProfile(p)).
struct LcmsFunctions {
#define HALCYRA_LCMS_MEMBER(name) decltype(&::name) name = nullptr;
  HALCYRA_LCMS_FUNCTIONS(HALCYRA_LCMS_MEMBER)
#undef HALCYRA_LCMS_MEMBER

  static constexpr const char* kInstalledLibrary = "liblcms2.so.2";

  // Opens `file` and resolves every function. Nothing, with `error` naming the library or function and the
  // loader's reason, when one is missing.
  static std::unique_ptr<LcmsFunctions> load(const std::string& file, std::string* error);
};

// The process's table, loaded on the first call (the installed library). Null when lcms2 cannot be loaded: colour
// profiles are then not applied. `error` then gets the reason, the same on every call.
const LcmsFunctions* lcms(std::string* error = nullptr);

}  // namespace platform::imageio
