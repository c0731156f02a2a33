#include "Lumarch/Components/Launch/KyClearDataHelper.h"

#include <cstdlib>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"

namespace KyClearDataHelper {
namespace {

// Our folder names: the bundle identifier, the app-group container, the program's name.
const char* const kOwnNames[] = {"com.orvane.halcyra", "group.com.orvane.lumarch", "halcyra", "Halcyra"};

std::filesystem::path xdgBase(const char* variable, const char* fallbackBelowHome) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return {};
  return std::filesystem::path(home) / fallbackBelowHome;
}

}  // namespace

const std::vector<std::string>& faceKeyPrefixes() {
  static const std::vector<std::string> prefixes = {"f_info_v2_", "face_cluster_label_displayname_", "familiar_key_",
                                                    "face_cluster_key_photo_"};
  return prefixes;
}

bool wipeFaceResults(KyDatabaseManager& database) {
  database.waitForQueuedWrites();  // a queued face write must not land after the wipe
  bool ok = true;
  for (const auto& prefix : faceKeyPrefixes()) {
    // In byte order, every key whose integer starts with a digit lies in [prefix"0", prefix":") and every negative
    // one in [prefix"-", prefix"."); other keys of the neighbourhood are outside both.
    const std::pair<const char*, const char*> ranges[] = {{"0", ":"}, {"-", "."}};
    for (const auto& [from, to] : ranges) {
      ok = database.removeInRangeFromKey(prefix + from, prefix + to) && ok;
      database.compactRangeFromKey(prefix + from, prefix + to);
    }
  }
  return ok;
}

std::vector<std::filesystem::path> localDataFolders() {
  std::vector<std::filesystem::path> folders;
  for (const auto& base : {xdgBase("XDG_DATA_HOME", ".local/share"), xdgBase("XDG_CACHE_HOME", ".cache"),
                           xdgBase("XDG_CONFIG_HOME", ".config")}) {
    if (base.empty()) continue;
    for (const char* name : {"com.orvane.halcyra", "group.com.orvane.lumarch"}) folders.push_back(base / name);
  }
  return folders;
}

bool isOwnDataFolder(const std::filesystem::path& folder) {
  if (folder.empty() || !folder.is_absolute()) return false;
  int depth = 0;
  for (const auto& part : folder.relative_path()) {
    if (part == ".." || part == ".") return false;
    ++depth;
  }
  if (depth < 2) return false;
  const std::string name = folder.filename().string();
  for (const char* own : kOwnNames)
    if (name == own) return true;
  return false;
}

std::vector<std::filesystem::path> clearLocalData() {
  std::vector<std::filesystem::path> removed;
  for (const auto& folder : localDataFolders()) {
    if (!isOwnDataFolder(folder)) {
      KyLogWarn("clear local data: refused %s", folder.c_str());
      continue;
    }
    std::error_code ec;
    if (std::filesystem::is_symlink(folder, ec)) {
      std::filesystem::remove(folder, ec);  // the link only, never what it points at
    } else if (std::filesystem::exists(folder, ec)) {
      std::filesystem::remove_all(folder, ec);
    } else {
      continue;
    }
    if (ec)
      KyLogWarn("clear local data: %s: %s", folder.c_str(), ec.message().c_str());
    else
      removed.push_back(folder);
  }
  return removed;
}

}  // namespace KyClearDataHelper
