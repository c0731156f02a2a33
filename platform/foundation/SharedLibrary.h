#pragma once
// Libraries opened on first use instead of at start (dlopen): a loader opens each library by its SONAME and resolves
// the functions it calls into a table of its own, once per process. A library opened here is never closed, so the
// table's pointers stay valid for the rest of the process. Errors name the library or function and the loader's
// reason ("<family> library <file> cannot be loaded: <reason>", "<family> function <name> is missing from <file>:
// <reason>").
#include <optional>
#include <string>

namespace platform {

class SharedLibrary {
 public:
  // Opens `file` (a SONAME or a path) with every symbol bound now and kept local to it. Nothing, with `error` set,
  // when it cannot be loaded. `family` names the library in errors ("FFmpeg", "libcurl").
  static std::optional<SharedLibrary> open(const std::string& family, const std::string& file, std::string* error);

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

}  // namespace platform
