/*
 * Opens the giflib shared library by name and fills a table with the addresses of its functions;
 * gifLibrary hands that loader to libraryTable together with the message for a failure.
 */
#include "platform/imageio/GifLibrary.h"

#include "platform/foundation/SharedLibrary.h"
#include "platform/imageio/internal/LibraryTable.h"

// DGifOpen's error argument and DGifCloseFile's came with 5.0, together with the SONAME's step to 7.
static_assert(GIFLIB_MAJOR == 5, "giflib 5.x is needed");

namespace platform::imageio {

std::string GifFunctions::installedName() { return "libgif.so.7"; }

std::unique_ptr<GifFunctions> GifFunctions::load(const std::string& file, std::string* error) {
  const auto library = SharedLibrary::open("giflib", file, error);
  if (!library) return nullptr;
  auto functions = std::make_unique<GifFunctions>();
// For DGifOpen this expands to a resolve of "DGifOpen" into functions->DGifOpen. The first name
// that fails returns null, so a partly filled table is not handed out.
#define HALCYRA_GIF_RESOLVE(name) \
  if (!library->resolve(#name, &functions->name, error)) return nullptr;
  HALCYRA_GIF_FUNCTIONS(HALCYRA_GIF_RESOLVE)
#undef HALCYRA_GIF_RESOLVE
  return functions;
}

const GifFunctions* gifLibrary(std::string* error) {
  return libraryTable<GifFunctions>(
      "GIF images cannot be read", [](std::string* e) { return GifFunctions::load(GifFunctions::installedName(), e); },
      error);
}

}  // namespace platform::imageio
