/*
 * Fills a table of minizip's function pointers at run time, all or nothing: minizipLibrary gives
 * loadedLibraryTable a loader built on MinizipFunctions::load and a callback that logs the reason
 * for a failure.
 */
#include "platform/system/internal/MinizipLibrary.h"

#include "platform/foundation/SharedLibrary.h"
#include "platform/system/Log.h"

namespace platform::internal {

std::unique_ptr<MinizipFunctions> MinizipFunctions::load(const std::string& file, std::string* error) {
  const auto library = SharedLibrary::open("minizip", file, error);
  if (!library) return nullptr;
  auto functions = std::make_unique<MinizipFunctions>();
// Each list entry supplies both the symbol's text (#name) and the member that receives its
// address, so the two cannot drift apart. The first unresolved name returns null and discards the
// partly filled table.
#define HALCYRA_MINIZIP_RESOLVE(name) \
  if (!library->resolve(#name, &functions->name, error)) return nullptr;
  HALCYRA_MINIZIP_FUNCTIONS(HALCYRA_MINIZIP_RESOLVE)
#undef HALCYRA_MINIZIP_RESOLVE
  return functions;
}

const MinizipFunctions* minizipLibrary(std::string* error) {
  return loadedLibraryTable<MinizipFunctions>(
      [](std::string* why) { return MinizipFunctions::load(MinizipFunctions::kInstalledLibrary, why); },
      [](const std::string& reason) {
        Log::shared().log(kLogFlagWarning, "zip archives cannot be read or written: " + reason, __FILE__, __func__,
                          __LINE__);
      },
      error);
}

}  // namespace platform::internal
