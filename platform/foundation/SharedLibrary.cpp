#include "platform/foundation/SharedLibrary.h"

#include <dlfcn.h>

namespace platform {
namespace {

// The reason of the calling thread's last failed dlopen or dlsym.
std::string loaderReason() {
  const char* reason = ::dlerror();
  return reason != nullptr ? reason : "unknown reason";
}

int dlopenFlags(SharedLibrary::Binding binding) {
  if (binding == SharedLibrary::Binding::kNow) return RTLD_NOW | RTLD_LOCAL;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return RTLD_LAZY | RTLD_LOCAL;
#else
  return RTLD_LAZY | RTLD_LOCAL | RTLD_DEEPBIND;
#endif
}

}  // namespace

std::optional<SharedLibrary> SharedLibrary::open(const std::string& family, const std::string& file,
                                                 std::string* error, Binding binding) {
  // Never closed: the tables of resolved functions stay valid for the rest of the process.
  void* handle = ::dlopen(file.c_str(), dlopenFlags(binding));
  if (handle == nullptr) {
    if (error != nullptr) *error = family + " library " + file + " cannot be loaded: " + loaderReason();
    return std::nullopt;
  }
  return SharedLibrary(handle, family, file);
}

void* SharedLibrary::symbol(const char* name, std::string* error) const {
  ::dlerror();  // its text is per thread: clear what an earlier call left
  void* address = ::dlsym(handle_, name);
  if (address == nullptr && error != nullptr)
    *error = family_ + " function " + name + " is missing from " + file_ + ": " + loaderReason();
  return address;
}

}  // namespace platform
