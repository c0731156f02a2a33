#pragma once
// The web views' module (libhalcyra-webmap.so in the program's lib/halcyra folder), opened on the first web view so
// that the program starts without the web engine. Both the map page and the login windows reach it through here.
// Safe from any thread.
#include <mutex>
#include <string>

#include "platform/gl/QtGlContext.h"
#include "platform/system/ProgramModule.h"

// The module's entry point `symbol` of type `Fn`, or null when the module or the symbol is missing; `error` (when
// given) then says why, on every call. `family` names the library in that text ("web map", "web view").
template <class Fn>
Fn KyWebModuleEntry(const char* family, const char* symbol, std::string* error) {
  static std::once_flag once;
  static Fn entry = nullptr;
  static std::string loadError;
  std::call_once(once, [&] {
    // The web engine composes through Qt's global share context and looks for it as it loads.
    platform::gl::ensureSharedContext();
    entry = platform::programModuleEntry<Fn>(family, "libhalcyra-webmap.so", symbol, &loadError);
  });
  if (error) *error = loadError;
  return entry;
}
