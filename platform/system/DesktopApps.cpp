#include "platform/system/DesktopApps.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>

namespace platform {
namespace {

constexpr const char* kDomain = "DesktopApps";

template <class T>
struct GUnref {
  void operator()(T* p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, GUnref<T>>;

struct GErrorFree {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};

std::string str(const char* s) { return s ? s : ""; }

DesktopApp describe(GAppInfo* info) {
  return DesktopApp{str(g_app_info_get_id(info)), str(g_app_info_get_name(info)),
                    str(g_app_info_get_executable(info))};
}

void setError(Error* error, std::int64_t code, std::string message) {
  if (error) *error = Error(kDomain, code, std::move(message));
}

std::string sniffedType(const std::filesystem::path& path) {
  GPtr<GFile> file(g_file_new_for_path(path.c_str()));
  std::unique_ptr<GError, GErrorFree> err;
  GError* raw = nullptr;
  GPtr<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                         G_FILE_QUERY_INFO_NONE, nullptr, &raw));
  err.reset(raw);
  if (!info) return "";
  return str(g_file_info_get_content_type(info.get()));
}

bool launch(GAppInfo* app, const std::filesystem::path& path, Error* error) {
  GPtr<GFile> file(g_file_new_for_path(path.c_str()));
  GList files{file.get(), nullptr, nullptr};
  GError* raw = nullptr;
  const bool ok = g_app_info_launch(app, &files, nullptr, &raw);
  std::unique_ptr<GError, GErrorFree> err(raw);
  if (!ok) setError(error, err ? err->code : 0, err ? str(err->message) : "the application did not start");
  return ok;
}

}  // namespace

std::string contentTypeOfFile(const std::filesystem::path& path) { return sniffedType(path); }

std::optional<DesktopApp> defaultApplicationForFile(const std::filesystem::path& path) {
  const std::string type = sniffedType(path);
  if (type.empty()) return std::nullopt;
  GPtr<GAppInfo> app(g_app_info_get_default_for_type(type.c_str(), FALSE));
  if (!app) return std::nullopt;
  return describe(app.get());
}

std::optional<DesktopApp> applicationWithId(const std::string& id) {
  if (id.empty()) return std::nullopt;
  GPtr<GDesktopAppInfo> app(g_desktop_app_info_new(id.c_str()));
  if (!app) return std::nullopt;
  return describe(G_APP_INFO(app.get()));
}

bool openFileWithApplication(const std::filesystem::path& path, const std::string& id, Error* error) {
  GPtr<GDesktopAppInfo> app(id.empty() ? nullptr : g_desktop_app_info_new(id.c_str()));
  if (!app) {
    setError(error, 1, "no application \"" + id + "\" is installed");
    return false;
  }
  return launch(G_APP_INFO(app.get()), path, error);
}

bool openFileWithDefaultApplication(const std::filesystem::path& path, Error* error) {
  const std::string type = sniffedType(path);
  if (type.empty()) {
    setError(error, 2, "cannot examine " + path.string());
    return false;
  }
  GPtr<GAppInfo> app(g_app_info_get_default_for_type(type.c_str(), FALSE));
  if (!app) {
    setError(error, 3, "no application opens files of type " + type);
    return false;
  }
  return launch(app.get(), path, error);
}

}  // namespace platform
