#include "platform/data/Coding.h"

#include <atomic>
#include <map>
#include <mutex>

#include "platform/data/internal/RegisteredClass.h"

namespace platform {

namespace {

struct Entry {
  std::string superclass;
  CodingRegistry::Factory factory;
};

struct Registry {
  std::mutex mu;  // guards entries and classes
  std::map<std::string, Entry, std::less<>> entries;
  // What readers asked for, made once per registration state.
  std::map<std::string, std::shared_ptr<const internal::RegisteredClass>, std::less<>> classes;
  std::atomic<std::uint64_t> generation{1};  // moves on (under `mu`) with every registration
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
  r.classes.clear();  // a registration may change any chain
  r.generation.fetch_add(1, std::memory_order_release);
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
  auto cls = internal::registeredClass(name);
  if (!cls) return nullptr;
  return std::shared_ptr<const std::vector<std::string>>(cls, &cls->chain);
}

std::uint64_t internal::registryGeneration() { return registry().generation.load(std::memory_order_acquire); }

std::shared_ptr<const internal::RegisteredClass> internal::registeredClass(std::string_view name,
                                                                         std::uint64_t* generation) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  if (generation) *generation = r.generation.load(std::memory_order_relaxed);
  if (auto it = r.classes.find(name); it != r.classes.end()) return it->second;
  const auto entry = r.entries.find(name);
  if (entry == r.entries.end()) return nullptr;
  auto cls = std::make_shared<const RegisteredClass>(
      RegisteredClass{std::string(name), chainLocked(r, name), entry->second.factory});
  r.classes.emplace(std::string(name), cls);
  return cls;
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
