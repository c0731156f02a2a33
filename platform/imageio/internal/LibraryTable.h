#pragma once
// The process's table of a library opened on first use (FFmpeg, libheif, libtiff, LibRaw): loaded by the first
// caller, once per process, thread-safely (the others wait for it), and kept until the process ends. A library that
// cannot be loaded is logged once, as a warning saying what cannot be read, and every caller gets the same reason.
// Only this library includes it.
#include <string>

#include "platform/foundation/SharedLibrary.h"
#include "platform/system/Log.h"

namespace platform::imageio {

// `load(std::string* error)` makes the table (a std::unique_ptr<Functions>, null with `error` set when the library
// cannot be loaded). Each call site is its own table: call it from one function per library.
template <class Functions, class Load>
const Functions* libraryTable(const char* cannotRead, Load load, std::string* error) {
  return loadedLibraryTable<Functions>(
      load,
      [cannotRead](const std::string& reason) {
        Log::shared().log(kLogFlagWarning, std::string(cannotRead) + ": " + reason, __FILE__, __func__, __LINE__);
      },
      error);
}

}  // namespace platform::imageio
