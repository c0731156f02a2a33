#pragma once
// GIO loaded on first use: the program starts without it and what it pulls in (GObject, libmount, libblkid,
// libselinux, libffi). The first call that needs it (the desktop's applications, a file's content type, unmounting
// through udisks2) opens libgio-2.0.so.0 with dlopen and resolves the functions its callers use into one table, once
// per process. GLib itself (errors, variants) is loaded at start for Qt and is called directly. Only the .cpp files
// that call GIO include it (it pulls in GIO's header, for the types and constants).
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>
#include <string>

namespace platform {

// Every GIO (and GObject) function the program calls.
#define HALCYRA_GIO_FUNCTIONS(X)             \
  X(g_object_unref)                          \
  X(g_app_info_get_id)                       \
  X(g_app_info_get_name)                     \
  X(g_app_info_get_executable)               \
  X(g_app_info_get_default_for_type)         \
  X(g_app_info_launch)                       \
  X(g_desktop_app_info_new)                  \
  X(g_file_new_for_path)                     \
  X(g_file_query_info)                       \
  X(g_file_info_get_content_type)            \
  X(g_bus_get_sync)                          \
  X(g_dbus_connection_new_for_address_sync)  \
  X(g_dbus_connection_call_sync)             \
  X(g_dbus_error_strip_remote_error)

// The resolved functions; members are named as GIO names them (gio->g_file_new_for_path(...)).
struct GioFunctions {
#define HALCYRA_GIO_MEMBER(name) decltype(&::name) name = nullptr;
  HALCYRA_GIO_FUNCTIONS(HALCYRA_GIO_MEMBER)
#undef HALCYRA_GIO_MEMBER

  static constexpr const char* kInstalledLibrary = "libgio-2.0.so.0";

  // Opens `file` and resolves every function (GObject's through GIO's own dependencies). Nothing, with `error`
  // naming the library or function and the loader's reason, when one is missing.
  static std::unique_ptr<GioFunctions> load(const std::string& file, std::string* error);
};

// The process's table, loaded on the first call; a library that cannot be loaded is logged once. Null (with
// `error` set when given) when GIO cannot be loaded.
const GioFunctions* gioLibrary(std::string* error = nullptr);

}  // namespace platform
