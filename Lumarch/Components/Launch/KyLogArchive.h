#pragma once
// "导出日志": the program's logs and crash reports in one zip archive.
//
// Entries, in this order:
//   pelora_log/<name>   every entry of the program's logs folder (not recursive), spaces in the name as "_";
//   <relative path>     every *.log file (extension compared lower-cased) below the app-group log folder, under its
//                       path relative to that folder;
//   <name>              every entry of the crash reporter's folder whose lower-cased name contains "halcyra" or
//                       "mosswick" (the reports of the program and of the face service), spaces as "_"; folders go
//                       in with everything below them.
// Folders that cannot be listed add nothing. The archive is written beside its destination and renamed into place
// (platform::ZipWriter), so a failure never leaves half an archive.
#include <filesystem>
#include <optional>

#include "platform/foundation/Error.h"

namespace KyLogArchive {

inline constexpr const char* kArchiveName = "pelora_log.zip";

struct Sources {
  std::optional<std::filesystem::path> logsFolder;       // KySetting::logsPath()
  std::optional<std::filesystem::path> groupLogFolder;   // KyGroupsPathHelper::logBasePathURL()
  std::optional<std::filesystem::path> crashReports;     // the crash reporter's folder (<container>/.fenlow)
};

// The program's own sources (the crash reports are left out of a sandboxed build).
Sources defaultSources();
// <application support>/<bundle id>/pelora_log.zip; nothing when there is no support folder.
std::optional<std::filesystem::path> defaultArchivePath();

struct Result {
  bool written = false;  // the archive is at its path (also when nothing was found)
  bool found = false;    // at least one log or report went in
};
Result write(const std::filesystem::path& archivePath, const Sources& sources, platform::Error* error = nullptr);

}  // namespace KyLogArchive
