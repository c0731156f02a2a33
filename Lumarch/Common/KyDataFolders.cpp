#include "Lumarch/Common/KyDataFolders.h"

#include <algorithm>
#include <system_error>

#include "Lumarch/Common/DirectoryLocations.h"
#include "Lumarch/Common/KyGroupsPathHelper.h"
#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/NSPathEx.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/PrivateFolder.h"
#include "platform/system/Bundle.h"
#include "platform/system/SearchPaths.h"

namespace fs = std::filesystem;

namespace KyDataFolders {

std::vector<fs::path> roots() {
  std::vector<fs::path> candidates;
  const std::string identifier = platform::Bundle::main().identifier();
  if (!identifier.empty() && identifier.find('/') == std::string::npos && identifier != "." && identifier != "..") {
    if (auto support = DirectoryLocations::applicationSupportDirectory()) candidates.push_back(fs::path(*support) / identifier);
    if (auto plain = platform::SearchPaths::directory(platform::SearchPathDirectory::kApplicationSupport))
      candidates.push_back(*plain / identifier);
    if (auto caches = platform::SearchPaths::cacheHome()) candidates.push_back(*caches / identifier);
  }
  if (auto container = KyGroupsPathHelper::groupsBaseURL()) candidates.push_back(*container);
  candidates.push_back(platform::UserDefaults::defaultsDirectory());
  if (const std::string docs = NSPathEx::DocPath(); !docs.empty()) candidates.push_back(fs::path(docs) / ".ovra");

  std::vector<fs::path> out;
  for (auto& p : candidates) {
    std::error_code ec;
    if (p.empty() || !fs::is_directory(fs::symlink_status(p, ec)) || ec) continue;
    if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(std::move(p));
  }
  return out;
}

int tightenPermissions() {
  int changed = 0;
  for (const auto& root : roots()) changed += platform::restrictTreeToOwner(root);
  if (changed > 0) KyLogInfo("made %d data folder(s) owner-only", changed);
  return changed;
}

}  // namespace KyDataFolders
