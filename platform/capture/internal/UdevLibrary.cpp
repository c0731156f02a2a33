#include "platform/capture/internal/UdevLibrary.h"

#include "platform/foundation/SharedLibrary.h"

namespace platform::capture {

std::unique_ptr<UdevFunctions> UdevFunctions::load(const std::string& file, std::string* error) {
  const auto library = SharedLibrary::open("libudev", file, error);
  if (!library) return nullptr;
  auto functions = std::make_unique<UdevFunctions>();
#define HALCYRA_UDEV_RESOLVE(name) \
  if (!library->resolve(#name, &functions->name, error)) return nullptr;
  HALCYRA_UDEV_FUNCTIONS(HALCYRA_UDEV_RESOLVE)
#undef HALCYRA_UDEV_RESOLVE
  return functions;
}

const UdevFunctions* udevLibrary(std::string* error) {
  // Without libudev there is no hot-plug signal; cameras are still found when the user looks.
  return loadedLibraryTable<UdevFunctions>([](std::string* e) { return UdevFunctions::load("libudev.so.1", e); },
                                           [](const std::string&) {}, error);
}

}  // namespace platform::capture
