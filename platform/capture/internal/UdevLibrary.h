#pragma once
// libudev loaded on first use: the program starts without it, and the hot-plug monitor (made once the first window
// is painted) opens it with dlopen and resolves the functions it calls into one table, once per process. Only this
// library includes it (it pulls in libudev's header, for the types).
#include <libudev.h>

#include <memory>
#include <string>

namespace platform::capture {

// Every libudev function this library calls.
#define HALCYRA_UDEV_FUNCTIONS(X)                   \
  X(udev_new)                                       \
  X(udev_unref)                                     \
  X(udev_monitor_new_from_netlink)                  \
  X(udev_monitor_filter_add_match_subsystem_devtype) \
  X(udev_monitor_enable_receiving)                  \
  X(udev_monitor_get_fd)                            \
  X(udev_monitor_receive_device)                    \
  X(udev_monitor_unref)                             \
  X(udev_device_get_action)                         \
  X(udev_device_unref)

// The resolved functions, named as libudev names them.
struct UdevFunctions {
#define HALCYRA_UDEV_MEMBER(name) decltype(&::name) name = nullptr;
  HALCYRA_UDEV_FUNCTIONS(HALCYRA_UDEV_MEMBER)
#undef HALCYRA_UDEV_MEMBER

  // Opens `file` (libudev.so.1 by default) and resolves every function; nothing, with `error` naming the library or
  // function and the loader's reason, when one is missing.
  static std::unique_ptr<UdevFunctions> load(const std::string& file, std::string* error);
};

// The process's table, loaded on the first call. Null (with `error` set when given) when libudev cannot be loaded.
const UdevFunctions* udevLibrary(std::string* error = nullptr);

}  // namespace platform::capture
