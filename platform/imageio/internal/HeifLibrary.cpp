#include "platform/imageio/internal/HeifLibrary.h"

#include "platform/foundation/SharedLibrary.h"
#include "platform/system/Log.h"


namespace platform::imageio {

std::string HeifFunctions::installedName() {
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
  struct Loaded {
    std::unique_ptr<HeifFunctions> functions;
    std::string error;
  };
  // Made once, by the first caller; the others wait for it.
  static const Loaded* const loaded = [] {
    auto* l = new Loaded;  // never destroyed: decoders may run on other threads while the process exits
    l->functions = HeifFunctions::load(HeifFunctions::installedName(), &l->error);
    if (!l->functions) {
      Log::shared().log(kLogFlagWarning, "HEIF images cannot be read: " + l->error, __FILE__, __func__, __LINE__);
    }
    return l;
  }();
  if (!loaded->functions && error != nullptr) *error = loaded->error;
  return loaded->functions.get();
}

}  // namespace platform::imageio
