#pragma once
// LibRaw (its thread-safe build) loaded on first use. The program starts without binding its megabyte of C++: the
// first camera RAW or DNG probed or decoded opens it with dlopen and resolves the functions this library calls into
// one table (LibraryTable.h). Only this library includes it (it pulls in
// LibRaw's header, for the types and constants).
//
// The library is opened by the SONAME of the version our header belongs to (libraw_r.so.20 for 0.20), so the table
// never mixes in an ABI the code was not compiled for.
#include <libraw/libraw.h>

#include <memory>
#include <string>

namespace platform::imageio {

// Every LibRaw function this library calls.
#define HALCYRA_RAW_FUNCTIONS(X)  \
  X(libraw_init)                  \
  X(libraw_close)                 \
  X(libraw_open_buffer)           \
  X(libraw_open_file)             \
  X(libraw_unpack)                \
  X(libraw_unpack_thumb)          \
  X(libraw_dcraw_process)         \
  X(libraw_dcraw_make_mem_image)  \
  X(libraw_dcraw_make_mem_thumb)  \
  X(libraw_dcraw_clear_mem)

// The resolved functions; members are named as LibRaw names them (raw->libraw_init(0)).
struct RawFunctions {
#define HALCYRA_RAW_MEMBER(name) decltype(&::name) name = nullptr;
  HALCYRA_RAW_FUNCTIONS(HALCYRA_RAW_MEMBER)
#undef HALCYRA_RAW_MEMBER

  // The SONAME of the version our header describes.
  static std::string installedName();

  // Opens `file` and resolves every function. Nothing, with `error` naming the library or function and the
  // loader's reason, when one is missing.
  static std::unique_ptr<RawFunctions> load(const std::string& file, std::string* error);
};

// The process's table, loaded on the first call (the installed library). Null when LibRaw cannot be loaded;
// `error` then gets the reason, the same on every call.
const RawFunctions* libraw(std::string* error = nullptr);

}  // namespace platform::imageio
