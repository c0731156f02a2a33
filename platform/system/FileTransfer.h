#pragma once
// Copying and moving the user's files so that nothing half-made ever carries a final name and no original is lost:
// the file manager's copy and move as the file operations use them. Stateless; safe from any thread.
//
// Both never replace what is at the destination (EEXIST). Copies are made under a hidden temporary name
// (".<name>.partial-<random>") in the destination's folder and renamed into place only when complete and on disk;
// on any failure the temporary copy is removed. The copy holds an advisory lock (flock) on its temporary while it
// writes; temporaries of that pattern that no process holds and that predate a copy starting now are left over
// from a killed process, and are removed as it starts (internal/PartialFiles.h). Permission bits, times and user
// extended attributes travel along; symbolic links are copied as links; devices, sockets and pipes are refused
// (ENOTSUP).
#include <filesystem>

#include "platform/foundation/Error.h"

namespace platform {

// Copies the file, folder tree or link at `from` to `to`. Refuses (EINVAL) a folder into itself or below itself.
[[nodiscard]] bool copyItem(const std::filesystem::path& from, const std::filesystem::path& to,
                            Error* error = nullptr);

// Moves `from` to `to`. Within one file system this is a rename. Across file systems the item is copied as above,
// the copy is checked against the original (the same names, kinds and file sizes throughout), renamed into place,
// and only then is the original removed. When the original of a file cannot be removed, the copy is removed again
// and the move fails with the file where it was; when a folder can only partly be removed, the complete copy stays
// and the move fails: nothing is lost, but both places hold files (userInfo "copy" names the copy).
[[nodiscard]] bool moveItem(const std::filesystem::path& from, const std::filesystem::path& to,
                            Error* error = nullptr);

// A killed copy or move leaves its hidden temporary in the destination folder, which the next transfer into that
// folder removes. So that it does not wait for one, the program names a file (in its own data folder) where the
// folders transfers write into are listed, and sweeps them as it starts: `sweepStaleTransferPartials` removes the
// temporaries of the listed folders that no live transfer holds, then forgets the folders it swept. Without a list
// file nothing is listed. Errors are ignored; call the sweep off the main thread.
void setTransferFolderList(const std::filesystem::path& file);
void sweepStaleTransferPartials();

// The same hidden temporary for a writer of its own (a camera download, a report, the viewer's copy): a new file
// ".<final name>.partial-<8 hex digits>" beside `finalPath`, made exclusively (read-write, close-on-exec, `mode`
// before the umask) and locked while the returned descriptor stays open, after its folder's stale temporaries are
// removed; the folder is listed for the start's sweep. The writer fills it, flushes it, renames it into place (or
// unlinks it) and only then closes the descriptor, so that no sweep takes it while it is written. Returns -1
// (errno set, `error` filled) when the file cannot be made. Earlier versions' unlocked temporaries are swept too
// once they have been left alone for ten minutes (internal/PartialFiles.h has the names).
[[nodiscard]] int openPartialFile(const std::filesystem::path& finalPath, unsigned mode,
                                  std::filesystem::path* partialPath, Error* error = nullptr);
// Gives a file made without a name (O_TMPFILE, open as `fd`) such a temporary name beside `finalPath`, for a
// writer about to rename it over a file there: locks it first (the lock stays with `fd`), and lists the folder.
// False (errno set) when it cannot.
[[nodiscard]] bool linkPartialFile(int fd, const std::filesystem::path& finalPath, std::filesystem::path* partialPath);

}  // namespace platform
