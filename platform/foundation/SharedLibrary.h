#pragma once
// Libraries opened on first use instead of at start (dlopen): a loader opens each library by its SONAME and resolves
// the functions it calls into a table of its own, once per process. A library opened here is never closed, so the
// table's pointers stay valid for the rest of the process. Errors name the library or function and the loader's
// reason ("<family> library <file> cannot be loaded: <reason>", "<family> function <name> is missing from <file>:
// <reason>").
#include <memory>
#include <optional>
#include <string>

namespace platform {

class SharedLibrary {
 public:
  // How the loader binds what `file` (and what it brings) refers to.
  enum class Binding {
    // Every symbol bound at the open, so that a missing one fails the open rather than a later call.
    kNow,
    // Functions bound on their first call, as a program's own libraries are, and every reference looked up in the
    // library and what it brought before the program's libraries (RTLD_DEEPBIND): for a large C++ library whose
    // references are mostly to itself, each of which would otherwise first be looked for in every library the
    // program names (about twice the processor time of loading it with the program). Only for a library nothing of the
    // program interposes on (the program defines no allocator or C++ runtime function of its own). In sanitizer
    // builds, whose runtime refuses RTLD_DEEPBIND, the look-ups go through the program's libraries first.
    kLazyOwnFirst,
  };

  // Opens `file` (a SONAME or a path), its symbols kept local to it. Nothing, with `error` set, when it cannot be
  // loaded. `family` names the library in errors ("FFmpeg", "libcurl").
  static std::optional<SharedLibrary> open(const std::string& family, const std::string& file, std::string* error,
                                           Binding binding = Binding::kNow);

  // The address of the function `name`, or null with `error` set when the library does not export it.
  void* symbol(const char* name, std::string* error) const;

  // Stores the function `name` in `slot` (a function pointer of its type); false, with `error` set, when missing.
  template <class Function>
  bool resolve(const char* name, Function* slot, std::string* error) const {
    *slot = reinterpret_cast<Function>(symbol(name, error));
    return *slot != nullptr;
  }

  const std::string& file() const { return file_; }

 private:
  SharedLibrary(void* handle, std::string family, std::string file)
      : handle_(handle), family_(std::move(family)), file_(std::move(file)) {}

  void* handle_;
  std::string family_;
  std::string file_;
};

// The process's table of a library opened on first use, made by `load(std::string* error)` (a
// std::unique_ptr<Functions>, null with `error` set when the library cannot be loaded) for the first caller, once,
// thread-safely (the others wait for it), and kept until the process ends. `failed(reason)` runs once when it cannot
// be made; every caller then gets the same reason. Each `load` type is its own table: call it from one function per
// library.
template <class Functions, class Load, class Failed>
const Functions* loadedLibraryTable(Load load, Failed failed, std::string* error) {
  struct Loaded {
    std::unique_ptr<Functions> functions;
    std::string error;
  };
  static const Loaded* const loaded = [&] {
    auto* l = new Loaded;  // never destroyed: callers may run on other threads while the process exits
    l->functions = load(&l->error);
    if (!l->functions) failed(l->error);
    return l;
  }();
  if (!loaded->functions && error != nullptr) *error = loaded->error;
  return loaded->functions.get();
}

}  // namespace platform
