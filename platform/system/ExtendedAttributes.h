#pragma once
// Extended attributes of files, in the Linux "user." namespace: callers name attributes without the prefix
// ("LastTrashTime" is stored as "user.LastTrashTime"). A file system without user attributes (some tmpfs, FAT,
// network shares, /proc) is an ordinary case and is reported as kUnsupported, apart from other failures.
// Stateless; safe from any thread. Operations follow a final symbolic link unless told otherwise.
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"

namespace platform {

enum class XattrStatus {
  kOk,
  kNotFound,     // the file has no attribute of that name (get, remove)
  kUnsupported,  // the file system keeps no user attributes
  kFailed,       // anything else: missing file, no permission, bad name, value too large; see the Error
};

class ExtendedAttributes {
 public:
  static constexpr std::size_t kMaxValueBytes = 64 * 1024;  // the kernel's limit for one value
  static constexpr std::size_t kMaxNameBytes = 250;         // 255 less the "user." prefix

  // The value of `name`. On any status but kOk, `value` is left untouched.
  [[nodiscard]] static XattrStatus get(const std::filesystem::path& path, const std::string& name, Data* value,
                                       Error* error = nullptr, bool followSymlinks = true);
  // Sets `name` to `value` (replacing an old value). A value over kMaxValueBytes fails without writing.
  [[nodiscard]] static XattrStatus set(const std::filesystem::path& path, const std::string& name, const Data& value,
                                       Error* error = nullptr, bool followSymlinks = true);
  [[nodiscard]] static XattrStatus remove(const std::filesystem::path& path, const std::string& name,
                                          Error* error = nullptr, bool followSymlinks = true);
  // The names of the file's user attributes (without the prefix), in the order the kernel lists them.
  [[nodiscard]] static XattrStatus list(const std::filesystem::path& path, std::vector<std::string>* names,
                                        Error* error = nullptr, bool followSymlinks = true);
  // Every user attribute with its value. An attribute removed between listing and reading is left out.
  [[nodiscard]] static XattrStatus getAll(const std::filesystem::path& path, std::map<std::string, Data>* values,
                                          Error* error = nullptr, bool followSymlinks = true);
  // Makes the file's user attributes exactly `values`: sets each entry, then removes the user attributes not in
  // it. Stops at the first failure (earlier changes stay).
  [[nodiscard]] static XattrStatus replaceAll(const std::filesystem::path& path,
                                              const std::map<std::string, Data>& values, Error* error = nullptr,
                                              bool followSymlinks = true);

  // Test hook: the system calls used, so a test can make a file system refuse attributes. Pass nullptr to go back
  // to the real calls. Not for production code.
  struct SystemCalls {
    long (*getxattr)(const char* path, const char* name, void* value, std::size_t size, bool follow);
    int (*setxattr)(const char* path, const char* name, const void* value, std::size_t size, bool follow);
    int (*removexattr)(const char* path, const char* name, bool follow);
    long (*listxattr)(const char* path, char* list, std::size_t size, bool follow);
  };
  static void setSystemCallsForTesting(const SystemCalls* calls);
};

}  // namespace platform
