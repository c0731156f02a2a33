#pragma once
// libmount loaded on first use: the program starts without it (and libblkid and libselinux, which it pulls in); the
// mount-table watcher opens it with dlopen and resolves the functions it calls into one table, once per process.
// Only this library includes it (it pulls in libmount's header, for the types).
#include <libmount/libmount.h>

#include <memory>
#include <string>

namespace platform::volumes {

// Every libmount function this library calls.
#define HALCYRA_MOUNT_FUNCTIONS(X) \
  X(mnt_new_monitor)               \
  X(mnt_monitor_enable_kernel)     \
  X(mnt_monitor_get_fd)            \
  X(mnt_monitor_next_change)       \
  X(mnt_unref_monitor)

// The resolved functions, named as libmount names them.
struct MountFunctions {
#define HALCYRA_MOUNT_MEMBER(name) decltype(&::name) name = nullptr;
  HALCYRA_MOUNT_FUNCTIONS(HALCYRA_MOUNT_MEMBER)
#undef HALCYRA_MOUNT_MEMBER

  static constexpr const char* kInstalledLibrary = "libmount.so.1";

  // Opens `file` and resolves every function; nothing, with `error` naming the library or function and the
  // loader's reason, when one is missing.
  static std::unique_ptr<MountFunctions> load(const std::string& file, std::string* error);
};

// The process's table, loaded on the first call (logged once when it cannot be). Null (with `error` set when
// given) when libmount cannot be loaded.
const MountFunctions* mountLibrary(std::string* error = nullptr);

}  // namespace platform::volumes
