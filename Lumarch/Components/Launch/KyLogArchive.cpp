#include "Lumarch/Components/Launch/KyLogArchive.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "Lumarch/Common/DirectoryLocations.h"
#include "Lumarch/Common/KyGroupsPathHelper.h"
#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Components/Launch/KyCrashSetup.h"
#include "platform/foundation/PrivateFolder.h"
#include "platform/system/Bundle.h"
#include "platform/system/ZipWriter.h"

namespace fs = std::filesystem;

namespace KyLogArchive {

Sources defaultSources() {
  Sources s;
  if (auto logs = KySetting::logsPath()) s.logsFolder = *logs;
  s.groupLogFolder = KyGroupsPathHelper::logBasePathURL();
  if (auto root = KyCrashStorageRoot()) s.crashReports = *root / ".fenlow";
  return s;
}

std::optional<fs::path> defaultArchivePath() {
  const auto support = DirectoryLocations::applicationSupportDirectory();
  if (!support) return std::nullopt;
  const fs::path folder = fs::path(*support) / platform::Bundle::main().identifier();
  std::error_code ec;
  platform::createPrivateDirectories(folder, ec);
  return folder / kArchiveName;
}

namespace {

std::string underscored(std::string name) {
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

std::string lowered(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The entries of `folder` in name order; none when it cannot be listed.
std::vector<fs::directory_entry> entriesOf(const fs::path& folder) {
  std::vector<fs::directory_entry> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) out.push_back(*it);
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.path() < b.path(); });
  return out;
}

// Adds a file or (with everything below it) a folder; other kinds and failures are skipped with a log line.
bool addEntry(platform::ZipWriter& zip, const fs::directory_entry& entry, const std::string& name) {
  std::error_code ec;
  platform::Error error;
  bool ok = false;
  if (entry.is_directory(ec))
    ok = zip.addFolder(entry.path(), name, &error);
  else if (entry.is_regular_file(ec))
    ok = zip.addFile(entry.path(), name, &error);
  if (!ok) KyLogWarn("log archive: skipped %s (%s)", entry.path().c_str(), error.message.c_str());
  return ok;
}

}  // namespace

Result write(const fs::path& archivePath, const Sources& sources, platform::Error* error) {
  Result result;
  std::error_code ec;
  fs::create_directories(archivePath.parent_path(), ec);
  auto zip = platform::ZipWriter::create(archivePath, error);
  if (!zip) return result;

  if (sources.logsFolder) {
    for (const auto& e : entriesOf(*sources.logsFolder)) {
      result.found = true;
      addEntry(*zip, e, "pelora_log/" + underscored(e.path().filename().string()));
    }
  }
  if (sources.groupLogFolder) {
    std::vector<fs::path> logs;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(*sources.groupLogFolder, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file(ec) && lowered(it->path().extension().string()) == ".log") logs.push_back(it->path());
    std::sort(logs.begin(), logs.end());
    for (const auto& path : logs) {
      result.found = true;
      const auto relative = path.lexically_relative(*sources.groupLogFolder).generic_string();
      platform::Error e;
      if (!zip->addFile(path, relative, &e)) KyLogWarn("log archive: skipped %s (%s)", path.c_str(), e.message.c_str());
    }
  }
  if (sources.crashReports) {
    for (const auto& e : entriesOf(*sources.crashReports)) {
      const std::string name = lowered(e.path().filename().string());
      if (name.find("halcyra") == std::string::npos && name.find("mosswick") == std::string::npos) continue;
      result.found = true;
      addEntry(*zip, e, underscored(e.path().filename().string()));
    }
  }
  result.written = zip->close(error);
  return result;
}

}  // namespace KyLogArchive
