#pragma once
// What a reader needs of a registered class, found once per registration state. Readers keep the entries they met
// between archives and ask the registry again only after a registration (`registryGeneration` moved on), so the
// registry's lock is not taken per archive read.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/Coding.h"

namespace platform::internal {

struct RegisteredClass {
  std::string name;
  std::vector<std::string> chain;  // the name and its registered superclasses, nearest first, ending "NSObject"
  CodingRegistry::Factory factory;
};

// Changes with every registration. Read without the lock.
std::uint64_t registryGeneration();
// The registered class `name`, or null for an unknown name. `generation` receives the registration state the answer
// belongs to (read under the registry's lock, so it is never newer than the answer).
std::shared_ptr<const RegisteredClass> registeredClass(std::string_view name, std::uint64_t* generation = nullptr);

}  // namespace platform::internal
