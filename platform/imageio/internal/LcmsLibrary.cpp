/*
 * Builds a table of lcms2 function pointers from the shared library at run time and gives the
 * process one shared copy.
 */
#include "platform/imageio/internal/LcmsLibrary.h"

#include "platform/foundation/SharedLibrary.h"
#include "platform/imageio/internal/LibraryTable.h"

// Checks the header at compile time, not the library opened later; lcms2 2.16, for example,
// defines 2160.
static_assert(LCMS_VERSION >= 2000 && LCMS_VERSION < 3000, "lcms2 2.x is needed");

namespace platform::imageio {

std::unique_ptr<LcmsFunctions> LcmsFunctions::load(const std::string& file, std::string* error) {
  const auto library = SharedLibrary::open("lcms2", file, error);
  if (!library) return nullptr;
  auto functions = std::make_unique<LcmsFunctions>();
// One name serves as both symbol and member, and the first failure discards the partly filled
// table.
#define HALCYRA_LCMS_RESOLVE(name) \
  if (!library->resolve(#name, &functions->name, error)) return nullptr;
  HALCYRA_LCMS_FUNCTIONS(HALCYRA_LCMS_RESOLVE)
#undef HALCYRA_LCMS_RESOLVE
  // Damaged profiles are our input, not news.
  functions->cmsSetLogErrorHandler(nullptr);
  return functions;
}

const LcmsFunctions* lcms(std::string* error) {
  return libraryTable<LcmsFunctions>(
      "colour profiles cannot be applied",
      [](std::string* e) { return LcmsFunctions::load(LcmsFunctions::kInstalledLibrary, e); }, error);
}

}  // namespace platform::imageio
