#include "platform/volumes/internal/MountLibrary.h"

#include "platform/foundation/SharedLibrary.h"
#include "platform/system/Log.h"

namespace platform::volumes {

std::unique_ptr<MountFunctions> MountFunctions::load(const std::string& file, std::string* error) {
  const auto library = SharedLibrary::open("libmount", file, error);
  if (!library) return nullptr;
  auto functions = std::make_unique<MountFunctions>();
#define HALCYRA_MOUNT_RESOLVE(name) \
  if (!library->resolve(#name, &functions->name, error)) return nullptr;
  HALCYRA_MOUNT_FUNCTIONS(HALCYRA_MOUNT_RESOLVE)
#undef HALCYRA_MOUNT_RESOLVE
  return functions;
}

const MountFunctions* mountLibrary(std::string* error) {
  return loadedLibraryTable<MountFunctions>(
      [](std::string* why) { return MountFunctions::load(MountFunctions::kInstalledLibrary, why); },
      [](const std::string& reason) {
        Log::shared().log(kLogFlagWarning, "mounted volumes are not watched: " + reason, __FILE__, __func__, __LINE__);
      },
      error);
}

}  // namespace platform::volumes
