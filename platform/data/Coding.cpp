#include "platform/data/Coding.h"

#include <map>
#include <mutex>

namespace platform {

namespace {

struct Entry {
  std::string superclass;
  CodingRegistry::Factory factory;
};

struct Registry {
  std::mutex mu;  // guards entries and chains
  std::map<std::string, Entry, std::less<>> entries;
  std::map<std::string, std::shared_ptr<const std::vector<std::string>>, std::less<>> chains;  // of registered names
};

// Created on first use, so registrations from static initialisers of any order find it; never destroyed, so a
// late archive (an exit handler) still finds it.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

// A broken registration (a class named as its own ancestor) must not loop.
constexpr int kMaxChain = 64;

}  // namespace

void CodingRegistry::registerClass(std::string name, std::string superclass, Factory factory) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  r.entries.insert_or_assign(std::move(name), Entry{std::move(superclass), std::move(factory)});
  r.chains.clear();  // a registration may change any chain
}

bool CodingRegistry::isRegistered(std::string_view name) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  return r.entries.find(name) != r.entries.end();
}

namespace {

std::vector<std::string> chainLocked(Registry& r, std::string_view name) {
  std::vector<std::string> chain{std::string(name)};
  std::string_view current = name;
  for (int i = 0; i < kMaxChain; ++i) {
    auto it = r.entries.find(current);
    if (it == r.entries.end() || it->second.superclass.empty() || it->second.superclass == ArchiveClass::kObject) break;
    chain.push_back(it->second.superclass);
    current = it->second.superclass;
  }
  if (chain.back() != ArchiveClass::kObject) chain.emplace_back(ArchiveClass::kObject);
  return chain;
}

}  // namespace

std::vector<std::string> CodingRegistry::classChain(std::string_view name) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  return chainLocked(r, name);
}

std::shared_ptr<const std::vector<std::string>> CodingRegistry::registeredChain(std::string_view name) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  if (auto it = r.chains.find(name); it != r.chains.end()) return it->second;
  if (r.entries.find(name) == r.entries.end()) return nullptr;
  auto chain = std::make_shared<const std::vector<std::string>>(chainLocked(r, name));
  r.chains.emplace(std::string(name), chain);
  return chain;
}

bool CodingRegistry::isAllowed(std::string_view name, const ClassSet& allowed) {
  for (const auto& c : classChain(name))
    if (allowed.containsName(c)) return true;
  return false;
}

std::shared_ptr<Coding> CodingRegistry::make(std::string_view name) {
  Factory factory;
  {
    auto& r = registry();
    std::lock_guard lock(r.mu);
    auto it = r.entries.find(name);
    if (it == r.entries.end()) return nullptr;
    factory = it->second.factory;
  }
  // The factory runs outside the lock: it may construct objects that register or look up classes.
  return factory ? factory() : nullptr;
}

}  // namespace platform
