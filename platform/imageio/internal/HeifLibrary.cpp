/*
 * Opens libheif through SharedLibrary and fills a table of its function pointers, which heif()
 * obtains through libraryTable with a loader and the message for a failure.
 */
#include "platform/imageio/internal/HeifLibrary.h"

#include "platform/foundation/SharedLibrary.h"
#include "platform/imageio/internal/LibraryTable.h"


namespace platform::imageio {

std::string HeifFunctions::installedName() {
  // The top byte of the numeric version is the major number: 0x01110600 >> 24 gives 1, hence
  // "libheif.so.1".
  return "libheif.so." + std::to_string(LIBHEIF_NUMERIC_VERSION >> 24);
}

std::unique_ptr<HeifFunctions> HeifFunctions::load(const std::string& file, std::string* error) {
  const auto library = SharedLibrary::open("libheif", file, error);
  if (!library) return nullptr;
  auto functions = std::make_unique<HeifFunctions>();
#define HALCYRA_HEIF_RESOLVE(name) \
  if (!library->resolve(#name, &functions->name, error)) return nullptr;
  HALCYRA_HEIF_FUNCTIONS(HALCYRA_HEIF_RESOLVE)
#undef HALCYRA_HEIF_RESOLVE
  return functions;
}

const HeifFunctions* heif(std::string* error) {
  return libraryTable<HeifFunctions>(
      "HEIF images cannot be read", [](std::string* e) { return HeifFunctions::load(HeifFunctions::installedName(), e); }, error);
}

}  // namespace platform::imageio
