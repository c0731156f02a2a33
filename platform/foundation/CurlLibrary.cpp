#include "platform/foundation/CurlLibrary.h"

#include "platform/foundation/SharedLibrary.h"

namespace platform {

std::unique_ptr<CurlFunctions> CurlFunctions::load(const std::string& file, std::string* error) {
  const auto library = SharedLibrary::open("libcurl", file, error);
  if (!library) return nullptr;
  auto functions = std::make_unique<CurlFunctions>();
#define HALCYRA_CURL_RESOLVE(name) \
  if (!library->resolve(#name, &functions->name, error)) return nullptr;
  HALCYRA_CURL_FUNCTIONS(HALCYRA_CURL_RESOLVE)
#undef HALCYRA_CURL_RESOLVE
  return functions;
}

const CurlFunctions* curl(std::string* error) {
  struct Loaded {
    std::unique_ptr<CurlFunctions> functions;
    std::string error;
  };
  // Made once, by the first caller; the others wait for it. curl_global_init is not thread-safe: running it here
  // keeps it to this one call.
  static const Loaded* const loaded = [] {
    auto* l = new Loaded;  // never destroyed: transfers may run on other threads while the process exits
    l->functions = CurlFunctions::load(CurlFunctions::kInstalledLibrary, &l->error);
    if (l->functions) {
      const CURLcode rc = l->functions->curl_global_init(CURL_GLOBAL_DEFAULT);
      if (rc != CURLE_OK) {
        l->error = std::string("libcurl cannot be initialised: ") + l->functions->curl_easy_strerror(rc);
        l->functions.reset();
      }
    }
    return l;
  }();
  if (!loaded->functions && error != nullptr) *error = loaded->error;
  return loaded->functions.get();
}

}  // namespace platform
