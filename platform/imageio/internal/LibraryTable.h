#pragma once
// The process's table of a library opened on first use (FFmpeg, libheif, libtiff, LibRaw): loaded by the first
// caller, once per process, thread-safely (the others wait for it), and kept until the process ends. A library that
// cannot be loaded is logged once, as a warning saying what cannot be read, and every caller gets the same reason.
// Only this library includes it.
#include <memory>
#include <string>

#include "platform/system/Log.h"

namespace platform::imageio {

// `load(std::string* error)` makes the table (a std::unique_ptr<Functions>, null with `error` set when the library
// cannot be loaded). Each call site is its own table: call it from one function per library.
template <class Functions, class Load>
const Functions* libraryTable(const char* cannotRead, Load load, std::string* error) {
  struct Loaded {
    std::unique_ptr<Functions> functions;
    std::string error;
  };
  static const Loaded* const loaded = [&] {
    auto* l = new Loaded;  // never destroyed: decoders may run on other threads while the process exits
    l->functions = load(&l->error);
    if (!l->functions) {
      Log::shared().log(kLogFlagWarning, std::string(cannotRead) + ": " + l->error, __FILE__, __func__, __LINE__);
    }
    return l;
  }();
  if (!loaded->functions && error != nullptr) *error = loaded->error;
  return loaded->functions.get();
}

}  // namespace platform::imageio
