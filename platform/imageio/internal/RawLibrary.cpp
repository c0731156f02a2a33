/*
 * Builds the LibRaw function table by opening the SONAME computed from the header's version
 * numbers and looking up each listed function, giving up at the first failure.
 */
#include "platform/imageio/internal/RawLibrary.h"

#include "platform/foundation/SharedLibrary.h"
#include "platform/imageio/internal/LibraryTable.h"

namespace platform::imageio {

std::string RawFunctions::installedName() {
  // Current minus age, as libtool numbers the file: 23 and 3 would give libraw_r.so.20.
  return "libraw_r.so." + std::to_string(LIBRAW_SHLIB_CURRENT - LIBRAW_SHLIB_AGE);
}

std::unique_ptr<RawFunctions> RawFunctions::load(const std::string& file, std::string* error) {
  const auto library = SharedLibrary::open("LibRaw", file, error);
  if (!library) return nullptr;
  auto functions = std::make_unique<RawFunctions>();
#define HALCYRA_RAW_RESOLVE(name) \
  if (!library->resolve(#name, &functions->name, error)) return nullptr;
  // One lookup with an early return per listed function.
  HALCYRA_RAW_FUNCTIONS(HALCYRA_RAW_RESOLVE)
#undef HALCYRA_RAW_RESOLVE
  return functions;
}

const RawFunctions* libraw(std::string* error) {
  return libraryTable<RawFunctions>(
      "camera RAW images cannot be read",
      [](std::string* e) { return RawFunctions::load(RawFunctions::installedName(), e); }, error);
}

}  // namespace platform::imageio
