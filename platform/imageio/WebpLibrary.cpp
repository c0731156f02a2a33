/*
 * Opens the two WebP libraries, decoder first, and fills one table of function pointers from the
 * two macro lists, giving up at the first library or function that is missing.
 */
#include "platform/imageio/WebpLibrary.h"

#include "platform/foundation/SharedLibrary.h"
#include "platform/imageio/internal/LibraryTable.h"

namespace platform::imageio {

std::unique_ptr<WebpFunctions> WebpFunctions::load(const std::string& file, const std::string& demuxFile,
                                                   std::string* error) {
  const auto library = SharedLibrary::open("libwebp", file, error);
  if (!library) return nullptr;
  const auto demux = SharedLibrary::open("libwebp", demuxFile, error);
  if (!demux) return nullptr;
  auto functions = std::make_unique<WebpFunctions>();
// The name serves twice: as the string looked up in the library and as the member that receives
// the address. A failed lookup returns from load() itself, and the unique_ptr frees the
// half-filled table.
#define HALCYRA_WEBP_RESOLVE(name) \
  if (!library->resolve(#name, &functions->name, error)) return nullptr;
  HALCYRA_WEBP_DECODE_FUNCTIONS(HALCYRA_WEBP_RESOLVE)
#undef HALCYRA_WEBP_RESOLVE
#define HALCYRA_WEBP_RESOLVE(name) \
  if (!demux->resolve(#name, &functions->name, error)) return nullptr;
  HALCYRA_WEBP_DEMUX_FUNCTIONS(HALCYRA_WEBP_RESOLVE)
#undef HALCYRA_WEBP_RESOLVE
  return functions;
}

const WebpFunctions* webpLibrary(std::string* error) {
  return libraryTable<WebpFunctions>(
      "WebP pictures cannot be read",
      [](std::string* e) {
        return WebpFunctions::load(WebpFunctions::kInstalledLibrary, WebpFunctions::kInstalledDemuxLibrary, e);
      },
      error);
}

}  // namespace platform::imageio
