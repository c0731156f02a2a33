#include "Lumarch/Common/KyGroupsPathHelper.h"

#include <system_error>

#include "platform/foundation/PrivateFolder.h"
#include "platform/system/Bundle.h"
#include "platform/system/SearchPaths.h"

namespace fs = std::filesystem;

namespace {

// A name callers may append: relative and without "..", so the result stays below its folder.
bool isSafeName(std::string_view name) {
  const fs::path p(name);
  if (p.is_absolute()) return false;
  for (const auto& part : p)
    if (part == "..") return false;
  return true;
}

// <container>/<parts...> created, then `name` appended when given.
std::optional<fs::path> folderIn(std::initializer_list<fs::path> parts, std::string_view name) {
  if (!isSafeName(name)) return std::nullopt;
  auto base = KyGroupsPathHelper::groupsBaseURL();
  if (!base) return std::nullopt;
  fs::path folder = *base;
  for (const auto& part : parts) folder /= part;
  std::error_code ec;
  // Owner-only: the container holds the face records' logs, the stores and the scene labels of the user's photos.
  platform::createPrivateDirectories(folder, ec);  // errors ignored: the caller finds out when it uses the folder
  if (name.empty()) return folder;
  return folder / fs::path(name);
}

}  // namespace

std::optional<fs::path> KyGroupsPathHelper::groupsBaseURL() {
  return platform::SearchPaths::appGroupContainer(kGroupIdentifier);
}

std::optional<fs::path> KyGroupsPathHelper::cachePathURL(std::string_view name) { return folderIn({"KyCache"}, name); }

std::optional<fs::path> KyGroupsPathHelper::tmpPathURL(std::string_view name) { return folderIn({"KyTmp"}, name); }

std::optional<fs::path> KyGroupsPathHelper::SSDBPathURL(std::string_view name) { return folderIn({"SSDB"}, name); }

std::optional<fs::path> KyGroupsPathHelper::SSDBRocksPathURL(std::string_view name) {
  return folderIn({"SSDBRocks"}, name);
}

std::optional<fs::path> KyGroupsPathHelper::imageLabelPath(std::string_view name) {
  return folderIn({"ImageLabel"}, name);
}

std::optional<fs::path> KyGroupsPathHelper::logBasePathURL() { return folderIn({"KyLogs"}, {}); }

std::optional<fs::path> KyGroupsPathHelper::logPathURL(std::string_view name) {
  const std::string identifier = platform::Bundle::main().identifier();
  if (identifier.empty() || !isSafeName(identifier)) return std::nullopt;
  return folderIn({"KyLogs", identifier}, name);
}

std::optional<fs::path> KyGroupsPathHelper::subLogPath(std::string_view name) {
  if (name.empty()) return folderIn({"KyLogs"}, {});
  if (!isSafeName(name)) return std::nullopt;
  return folderIn({"KyLogs", fs::path(name)}, {});
}
