#include "platform/system/GioLibrary.h"

#include "platform/foundation/SharedLibrary.h"
#include "platform/system/Log.h"

namespace platform {

std::unique_ptr<GioFunctions> GioFunctions::load(const std::string& file, std::string* error) {
  const auto library = SharedLibrary::open("GIO", file, error);
  if (!library) return nullptr;
  auto functions = std::make_unique<GioFunctions>();
#define HALCYRA_GIO_RESOLVE(name) \
  if (!library->resolve(#name, &functions->name, error)) return nullptr;
  HALCYRA_GIO_FUNCTIONS(HALCYRA_GIO_RESOLVE)
#undef HALCYRA_GIO_RESOLVE
  return functions;
}

const GioFunctions* gioLibrary(std::string* error) {
  return loadedLibraryTable<GioFunctions>(
      [](std::string* why) { return GioFunctions::load(GioFunctions::kInstalledLibrary, why); },
      [](const std::string& reason) {
        Log::shared().log(kLogFlagWarning, "desktop applications and volumes are out of reach: " + reason, __FILE__,
                          __func__, __LINE__);
      },
      error);
}

}  // namespace platform
