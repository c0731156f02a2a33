#pragma once
// Hidden partial files: what copies, moves and archives are written under before they take their final name.
// Internal to this library.
//
// Name: "." + final name (cut to 200 bytes at a character boundary) + ".partial-" + 8 lower-case hex digits, in
// the destination's folder. The writer holds an exclusive advisory lock (flock) on the partial file or folder while
// it writes, so a partial that nobody holds and that is older than a transfer starting now is what a killed or
// crashed writer left behind: such stale partials are removed when a transfer into their folder starts, and at
// the program's start in the folders listed (below).
//
// Earlier versions named some temporaries otherwise and never locked them: ".<name>.partial-" + 6 letters or
// digits (camera downloads), ".halcyra-copy-<digits>.part" (the viewer's copies) and
// ".performance_log_<time>.log.partial" (stall reports). Those are removed by the same sweeps, once they have
// been left unchanged for ten minutes (no lock tells whether a writer is still at one). Nothing else is ever
// removed.
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::internal {

// A free partial name for `finalPath` (nothing is created).
std::filesystem::path freePartialPath(const std::filesystem::path& finalPath);
// Whether `name` (a file name, no folder) is exactly of the partial pattern.
bool isPartialName(std::string_view name);
// Whether `name` is one of the earlier, unlocked temporaries' patterns.
bool isLegacyPartialName(std::string_view name);

// Makes and locks a new partial file for `finalPath` (O_EXCL, read-write, close-on-exec, `mode` before the umask),
// after removing its folder's stale partials and noting the folder in the list. Returns the descriptor, which holds
// the lock until it is closed, and sets `*partialPath`; -1 with errno set when the file cannot be made.
int openPartialFile(const std::filesystem::path& finalPath, unsigned mode, std::filesystem::path* partialPath);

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
