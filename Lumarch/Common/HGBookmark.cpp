#include "Lumarch/Common/HGBookmark.h"

#include <climits>
#include <filesystem>
#include <system_error>

#include "Lumarch/Common/KyLog.h"
#include "platform/data/UserDefaults.h"

HGBookmark& HGBookmark::defaultShareBookmark() {
  static HGBookmark* store = new HGBookmark(platform::UserDefaults::standardUserDefaults());  // lives until exit
  return *store;
}

HGBookmark::HGBookmark(platform::UserDefaults& defaults) : defaults_(defaults) {}

platform::Data HGBookmark::bookmarkDataForPath(const std::string& path) { return platform::dataFromString(path); }

std::optional<std::string> HGBookmark::pathFromBookmarkData(const platform::Data& data) {
  if (data.empty() || data.size() > PATH_MAX || data.front() != '/') return std::nullopt;
  for (auto b : data)
    if (b == 0) return std::nullopt;
  return platform::stringFromData(data);
}

bool HGBookmark::saveOpenFileToBookmarkWithFilePath(const std::string& path) {
  std::error_code ec;
  const bool exists = !path.empty() && std::filesystem::exists(path, ec);
  const std::string absolute = exists ? std::filesystem::absolute(path, ec).lexically_normal().string() : path;
  if (!exists || ec || pathFromBookmarkData(bookmarkDataForPath(absolute)) == std::nullopt) {
    KyLogDebug("%s add bookmark fail %s", __func__, path.c_str());
    return false;
  }
  (void)defaults_.setObject(platform::Value(bookmarkDataForPath(absolute)), path);  // data: always storable
  (void)defaults_.synchronize();  // a failed write stays pending and is tried again
  KyLogDebug("%s add bookmark success %s", __func__, path.c_str());
  return true;
}

std::optional<std::string> HGBookmark::BookmarkStartAccessingSecurityScopedResourceWithFilePath(
    const std::string& path) {
  auto data = defaults_.dataForKey(path);
  if (!data) return std::nullopt;
  return pathFromBookmarkData(*data);
}

bool HGBookmark::BookmarkStopAccessingSecurityScopedResourceWithFilePath(const std::string& path) {
  return BookmarkStartAccessingSecurityScopedResourceWithFilePath(path).has_value();
}

bool HGBookmark::removeFileBookmarkInfoWithFilePath(const std::string& path) {
  if (defaults_.objectForKey(path).isNull()) return false;
  defaults_.removeObjectForKey(path);
  return true;
}
