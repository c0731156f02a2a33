#include "platform/system/ProgramModule.h"

#include <map>
#include <mutex>
#include <optional>

#include "platform/foundation/SharedLibrary.h"
#include "platform/system/Bundle.h"

namespace platform {
namespace {

struct OpenedModule {
  std::optional<SharedLibrary> library;
  std::string error;  // why it did not open
};

std::mutex modulesMu;  // guards modules()
std::map<std::string, OpenedModule>& modules() {
  static auto* opened = new std::map<std::string, OpenedModule>();  // kept to the end: entries stay valid
  return *opened;
}

}  // namespace

std::filesystem::path programModulePathForExecutable(const std::filesystem::path& executable, const char* file) {
  if (executable.empty()) return {};
  std::filesystem::path prefix = executable.parent_path().parent_path();
  if (prefix.filename() == "libexec") prefix = prefix.parent_path();
  return prefix / "lib" / "halcyra" / file;
}

std::filesystem::path programModulePath(const char* file) {
  return programModulePathForExecutable(Bundle::main().executablePath(), file);
}

void* programModuleEntry(const char* family, const char* file, const char* symbol, std::string* error,
                         SharedLibrary::Binding binding) {
  std::lock_guard lock(modulesMu);
  auto [it, fresh] = modules().try_emplace(file);
  OpenedModule& module = it->second;
  if (fresh) {
    module.library = SharedLibrary::open(family, programModulePath(file).string(), &module.error, binding);
  }
  if (!module.library) {
    if (error) *error = module.error;
    return nullptr;
  }
  std::string why;
  void* entry = module.library->symbol(symbol, &why);
  if (error) *error = entry ? std::string() : why;
  return entry;
}

}  // namespace platform
