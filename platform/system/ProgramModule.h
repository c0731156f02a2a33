#pragma once
// The program's own module libraries (lib/halcyra/lib*.so beside the program), each opened on its first use instead
// of at start, so that what it pulls in (the web engine, the camera drivers) stays out of the program's start. One
// opener for all of them: a module is opened at most once per process and never closed, so resolved entry points
// stay valid. Safe from any thread.
#include <filesystem>
#include <string>

#include "platform/foundation/SharedLibrary.h"

namespace platform {

// Where the module `file` is: the program's lib/halcyra folder (beside bin/, as installed and as built).
std::filesystem::path programModulePath(const char* file);
// The same for the program at `executable`: helper services in libexec/halcyra open the program's modules too.
std::filesystem::path programModulePathForExecutable(const std::filesystem::path& executable, const char* file);

// The entry point `symbol` of the module `file` (a file name in the program's lib/halcyra folder), or null when the
// module cannot be opened or lacks the symbol; `error` (when given) then says why, naming the library as `family`
// ("web map", "camera"). A module that failed to open is not tried again. `binding` is how its first open binds
// it (SharedLibrary::Binding).
void* programModuleEntry(const char* family, const char* file, const char* symbol, std::string* error,
                         SharedLibrary::Binding binding = SharedLibrary::Binding::kNow);

// The same, as the entry point's function type.
template <class Fn>
Fn programModuleEntry(const char* family, const char* file, const char* symbol, std::string* error,
                      SharedLibrary::Binding binding = SharedLibrary::Binding::kNow) {
  return reinterpret_cast<Fn>(programModuleEntry(family, file, symbol, error, binding));
}

}  // namespace platform
