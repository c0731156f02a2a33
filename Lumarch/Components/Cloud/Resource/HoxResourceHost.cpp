#include "Lumarch/Components/Cloud/Resource/HoxResourceHost.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

struct Registry {
  std::mutex mu;  // guards providers
  std::map<std::pair<std::uint64_t, std::string>, HoxResourceHostFactory::Provider> providers;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: hosts may be asked for during exit
  return *r;
}

}  // namespace

HoxResourceHost* HoxResourceHostFactory::resourceHostWithType(std::uint64_t type, const std::string& name) {
  Provider provider;
  {
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mu);
    const auto it = r.providers.find({type, name});
    if (it == r.providers.end()) return nullptr;
    provider = it->second;
  }
  // Called without the lock: a provider may make its host, which may register again.
  return provider ? provider() : nullptr;
}

void HoxResourceHostFactory::registerHost(std::uint64_t type, const std::string& name, Provider provider) {
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.mu);
  if (provider) {
    r.providers[{type, name}] = std::move(provider);
  } else {
    r.providers.erase({type, name});
  }
}
