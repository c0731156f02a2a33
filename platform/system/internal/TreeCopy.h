#pragma once
// Moving files and folders safely, also across file systems. Only this library uses it.
#include <filesystem>

#include "platform/foundation/Error.h"

namespace platform::internal {

// Copies `from` (a file, a folder with everything below it, or a symbolic link, which is copied as a link) to `to`,
// which must not exist. Keeps permission bits, times and user extended attributes (the latter where both file
// systems have them). Regular files are flushed to disk before it returns. Fails on other kinds of files (devices,
// sockets, pipes). On failure removes what it made and leaves `from` untouched. With `lockFd`, the file or folder
// made at `to` is locked (flock, exclusive) as soon as it exists and `*lockFd` receives the descriptor holding the
// lock, to be closed by the caller once it is done with `to` (-1 for a link, which is never held).
bool copyTree(const std::filesystem::path& from, const std::filesystem::path& to, Error* error,
              int* lockFd = nullptr);

// Moves `from` to `to`, never replacing anything at `to` (EEXIST then). Within one file system this is a rename.
// Across file systems it copies and removes the original only after the copy is complete and on disk. When the
// original of a single file cannot be removed, the copy is removed again and the move fails with the file where it
// was. When a folder's original can only be partly removed, the complete copy stays and the move fails: nothing
// is lost, but both places hold files.
bool moveItem(const std::filesystem::path& from, const std::filesystem::path& to, Error* error);

}  // namespace platform::internal
