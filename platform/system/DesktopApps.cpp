/*
 * Finds and starts desktop applications through a table of GIO functions that gioLibrary() hands
 * out, or null when GIO cannot be had. Each public function asks for the table first and passes it
 * to the helpers. A file's path leads to its sniffed content type, from there to the default
 * application, and then to a description or a launch. The opening functions report each failed
 * step under its own code: 1 for an id not installed, 2 for a file that cannot be examined, 3 for
 * no default, 4 for no GIO.
 */
#include "platform/system/DesktopApps.h"

#include <memory>

#include "platform/system/GioLibrary.h"

namespace platform {
namespace {

constexpr const char* kDomain = "DesktopApps";

// Only made once GIO is loaded (every path below starts by asking for the table).
template <class T>
struct GUnref {
  void operator()(T* p) const {
    if (p) gioLibrary()->g_object_unref(p);
  }
};
// Owns one reference. Wrap only what GIO returns as the caller's own, as its new, query and
// get_default calls do; a borrowed pointer would be released once too often.
template <class T>
using GPtr = std::unique_ptr<T, GUnref<T>>;

struct GErrorFree {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};

// GIO may return null for a missing id or content type, and a std::string must not be built from
// null. The copy also lets the text outlive the object that owns it.
std::string str(const char* s) { return s ? s : ""; }

DesktopApp describe(const GioFunctions& gio, GAppInfo* info) {
  return DesktopApp{str(gio.g_app_info_get_id(info)), str(gio.g_app_info_get_name(info)),
                    str(gio.g_app_info_get_executable(info))};
}

// A desktop entry is an application (GDesktopAppInfo implements GAppInfo): the same object.
GAppInfo* asAppInfo(GDesktopAppInfo* app) { return reinterpret_cast<GAppInfo*>(app); }

void setError(Error* error, std::int64_t code, std::string message) {
  if (error) *error = Error(kDomain, code, std::move(message));
}

std::string sniffedType(const GioFunctions& gio, const std::filesystem::path& path) {
  GPtr<GFile> file(gio.g_file_new_for_path(path.c_str()));
  std::unique_ptr<GError, GErrorFree> err;
  // GLib wants the error slot null before the call and fills it only on failure.
  GError* raw = nullptr;
  GPtr<GFileInfo> info(gio.g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                             G_FILE_QUERY_INFO_NONE, nullptr, &raw));
  // Taken over before the early return, so the error is freed on that path too. Its text is
  // dropped: callers learn only that the type is "".
  err.reset(raw);
  if (!info) return "";
  return str(gio.g_file_info_get_content_type(info.get()));
}

bool launch(const GioFunctions& gio, GAppInfo* app, const std::filesystem::path& path, Error* error) {
  GPtr<GFile> file(gio.g_file_new_for_path(path.c_str()));
  // A one-node list on the stack that borrows the file, so it must not be given to g_list_free;
  // `file` keeps the reference until the launch returns.
  GList files{file.get(), nullptr, nullptr};
  GError* raw = nullptr;
  const bool ok = gio.g_app_info_launch(app, &files, nullptr, &raw);
  std::unique_ptr<GError, GErrorFree> err(raw);
  // GIO's own code and message are passed on; code 0 with a fixed text covers a failure that left
  // no error.
  if (!ok) setError(error, err ? err->code : 0, err ? str(err->message) : "the application did not start");
  return ok;
}

}  // namespace

std::string contentTypeOfFile(const std::filesystem::path& path) {
  const GioFunctions* gio = gioLibrary();
  return gio ? sniffedType(*gio, path) : std::string();
}

std::optional<DesktopApp> defaultApplicationForFile(const std::filesystem::path& path) {
  const GioFunctions* gio = gioLibrary();
  if (!gio) return std::nullopt;
  const std::string type = sniffedType(*gio, path);
  if (type.empty()) return std::nullopt;
  GPtr<GAppInfo> app(gio->g_app_info_get_default_for_type(type.c_str(), FALSE));
  if (!app) return std::nullopt;
  return describe(*gio, app.get());
}

std::optional<DesktopApp> applicationWithId(const std::string& id) {
  // An empty id is answered without asking for GIO at all.
  const GioFunctions* gio = id.empty() ? nullptr : gioLibrary();
  if (!gio) return std::nullopt;
  GPtr<GDesktopAppInfo> app(gio->g_desktop_app_info_new(id.c_str()));
  if (!app) return std::nullopt;
  return describe(*gio, asAppInfo(app.get()));
}

bool openFileWithApplication(const std::filesystem::path& path, const std::string& id, Error* error) {
  std::string why;
  const GioFunctions* gio = gioLibrary(&why);
  if (!gio) {
    setError(error, 4, why);
    return false;
  }
  // An empty id gives a null pointer and so ends as "not installed", code 1. As GIO is asked for
  // first, code 4 wins when both apply.
  GPtr<GDesktopAppInfo> app(id.empty() ? nullptr : gio->g_desktop_app_info_new(id.c_str()));
  if (!app) {
    setError(error, 1, "no application \"" + id + "\" is installed");
    return false;
  }
  return launch(*gio, asAppInfo(app.get()), path, error);
}

bool openFileWithDefaultApplication(const std::filesystem::path& path, Error* error) {
  std::string why;
  const GioFunctions* gio = gioLibrary(&why);
  if (!gio) {
    setError(error, 4, why);
    return false;
  }
  // The steps of defaultApplicationForFile() are repeated here because its empty result would not
  // tell code 2 from 3, and a launch needs the live GAppInfo, not its copied strings.
  const std::string type = sniffedType(*gio, path);
  if (type.empty()) {
    setError(error, 2, "cannot examine " + path.string());
    return false;
  }
  GPtr<GAppInfo> app(gio->g_app_info_get_default_for_type(type.c_str(), FALSE));
  if (!app) {
    setError(error, 3, "no application opens files of type " + type);
    return false;
  }
  return launch(*gio, app.get(), path, error);
}

}  // namespace platform
