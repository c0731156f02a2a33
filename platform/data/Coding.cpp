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
  std::mutex mu;  // guards entries
  std::map<std::string, Entry, std::less<>> entries;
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
}

bool CodingRegistry::isRegistered(std::string_view name) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  return r.entries.find(name) != r.entries.end();
}

std::vector<std::string> CodingRegistry::classChain(std::string_view name) {
  std::vector<std::string> chain{std::string(name)};
  auto& r = registry();
  std::lock_guard lock(r.mu);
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
