#pragma once
// Hidden partial files: what copies, moves and archives are written under before they take their final name.
// Internal to this library.
//
// Name: "." + final name + ".partial-" + 8 lower-case hex digits, in the destination's folder. The writer holds an
// exclusive advisory lock (flock) on the partial file or folder while it writes, so a partial that nobody holds
// and that is older than a transfer starting now is what a killed or crashed writer left behind: such stale
// partials are removed when a transfer into their folder starts. Nothing else is ever removed.
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::internal {

// A free partial name for `finalPath` (nothing is created).
std::filesystem::path freePartialPath(const std::filesystem::path& finalPath);
// Whether `name` (a file name, no folder) is exactly of the partial pattern.
bool isPartialName(std::string_view name);

// Takes the writer's lock on an open partial file or folder; false when it cannot.
bool lockPartial(int fd);

// The current wall-clock time, for `removeStalePartials`.
struct timespec partialClockNow();
// Removes from `folder` the partials of the pattern that no process holds and that were last changed before
// `startedAt`. A folder is looked through at most once a minute per process (a transfer of many files into one
// folder looks once). Errors are ignored: this only tidies.
void removeStalePartials(const std::filesystem::path& folder, struct timespec startedAt);
// The same without the once-a-minute limit (tests).
void removeStalePartialsNow(const std::filesystem::path& folder, struct timespec startedAt);

// The folder list of sweepPartialFolders (platform/system/FileTransfer.h): `notePartialFolder` adds a folder a
// writer is about to put a partial into (once per folder and process; appended to the list file, one absolute path a
// line). Errors are ignored: the list only speeds up tidying.
void setPartialFolderList(const std::filesystem::path& file);
void notePartialFolder(const std::filesystem::path& folder);
void sweepPartialFolders();

}  // namespace platform::internal
