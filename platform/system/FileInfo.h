#pragma once
// File facts the item model reads once per file (inode, size, birth and modification times), the free space of a
// volume, and a path test that respects whole components. Stateless; safe from any thread.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"

namespace platform {

enum class FileKind { kRegular, kDirectory, kSymlink, kOther };

struct FileFacts {
  std::uint64_t inode = 0;
  std::uint64_t device = 0;
  std::int64_t sizeBytes = 0;
  FileKind kind = FileKind::kOther;
  std::uint32_t mode = 0;  // permission bits and file type, as stat gives them
  Date modificationTime;
  // When the file was made. Some file systems keep no birth time (or the kernel cannot report it); the
  // modification time stands in then, and birthTimeIsModificationTime says so.
  Date birthTime;
  bool birthTimeIsModificationTime = false;
  // The date a user knows as the file's creation date: the earliest of the birth time, the modification time and
  // the "user.CreationDate" attribute (seconds since 1970 as text, written by imports). A copy is born when it is
  // made, but file managers, `cp -p`, rsync, unzip and camera imports keep the original's modification time, and a
  // photo taken in 2019 and copied today is still a 2019 photo. Times within a day of 1970 (a lost date) do not
  // count.
  Date creationDate;
};

// The facts of the file at `path`, following a final symbolic link when `followSymlinks` (else describing the link
// itself). Nothing (and `error` filled when given) when the file cannot be examined.
[[nodiscard]] std::optional<FileFacts> fileFacts(const std::filesystem::path& path, bool followSymlinks = true,
                                                 Error* error = nullptr);

// A file's size and modification time (the same values fileFacts gives) with one stat and no attribute read, for
// loops over many files that need no more; the path as text, so that no path object is made. Follows a final
// symbolic link. Nothing when the file cannot be examined.
struct FileSizeAndTime {
  std::int64_t sizeBytes = 0;
  Date modificationTime;
};
[[nodiscard]] std::optional<FileSizeAndTime> fileSizeAndModificationTime(const std::string& path);

// Bytes an unprivileged user may still write on the volume holding `path`; nothing (and `error`) on failure.
[[nodiscard]] std::optional<std::uint64_t> volumeFreeBytes(const std::filesystem::path& path,
                                                           Error* error = nullptr);

// True when `path` is `folder` or lies below it, comparing whole components after lexical normalisation
// ("/a/b/../c" is "/a/c"; trailing separators do not count). "/a/bc" is not below "/a/b". No file is consulted, so
// symbolic links are not resolved; an empty path or folder gives false, and a relative path is never below an
// absolute folder.
bool pathIsSameOrInside(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace platform
