#pragma once
// The web views' module (libhalcyra-webmap.so in the program's lib/halcyra folder), opened on the first web view so
// that the program starts without the web engine. Both the map page and the login windows reach it through here.
// Safe from any thread; the module is opened once per entry point and process.
#include <mutex>
#include <string>

#include "platform/foundation/SharedLibrary.h"
#include "platform/system/Bundle.h"

// The module's entry point `symbol` of type `Fn`, or null when the module or the symbol is missing; `error` (when
// given) then says why, on every call. `family` names the library in that text ("web map", "web view").
template <class Fn>
Fn KyWebModuleEntry(const char* family, const char* symbol, std::string* error) {
  static std::once_flag once;
  static Fn entry = nullptr;
  static std::string loadError;
  std::call_once(once, [&] {
    const auto file = platform::Bundle::main().bundlePath() / "lib" / "halcyra" / "libhalcyra-webmap.so";
    auto library = platform::SharedLibrary::open(family, file.string(), &loadError);
    if (library) library->resolve(symbol, &entry, &loadError);
  });
  if (error) *error = loadError;
  return entry;
}
