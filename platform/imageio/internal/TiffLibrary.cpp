/*
 * Builds the libtiff function table by opening a fixed SONAME and looking up each listed function,
 * giving up at the first failure.
 */
#include "platform/imageio/internal/TiffLibrary.h"

#include "platform/foundation/SharedLibrary.h"
#include "platform/imageio/internal/LibraryTable.h"

// The open options (TIFFOpenOptionsAlloc) came with 4.5, together with the SONAME's step to 6.
static_assert(TIFFLIB_AT_LEAST(4, 5, 0) && TIFFLIB_MAJOR_VERSION == 4, "libtiff 4.5 or a later 4.x is needed");

namespace platform::imageio {

// Written out because the header's major version is 4, not 6; it has to change together with the
// assertion above.
std::string TiffFunctions::installedName() { return "libtiff.so.6"; }

std::unique_ptr<TiffFunctions> TiffFunctions::load(const std::string& file, std::string* error) {
  const auto library = SharedLibrary::open("libtiff", file, error);
  if (!library) return nullptr;
  auto functions = std::make_unique<TiffFunctions>();
// The same token gives the symbol to look up and the member to fill.
#define HALCYRA_TIFF_RESOLVE(name) \
  if (!library->resolve(#name, &functions->name, error)) return nullptr;
  HALCYRA_TIFF_FUNCTIONS(HALCYRA_TIFF_RESOLVE)
#undef HALCYRA_TIFF_RESOLVE
  return functions;
}

const TiffFunctions* tiff(std::string* error) {
  return libraryTable<TiffFunctions>(
      "TIFF images cannot be read",
      [](std::string* e) { return TiffFunctions::load(TiffFunctions::installedName(), e); }, error);
}

}  // namespace platform::imageio
