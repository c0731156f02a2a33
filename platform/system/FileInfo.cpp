/*
 * Gathers facts about files from statx and statvfs, and compares paths by their components. The
 * creation date is worked out from up to three sources: the birth time, the modification time and
 * a date stamped in an attribute. Failed system calls come back as an empty optional, with an
 * Error where the function takes one. The path comparison works on the text alone and never
 * touches the disk.
 */
#include "platform/system/FileInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace platform {
namespace fs = std::filesystem;

namespace {

// tv_nsec counts forward even before 1970, so -1 s and 500000000 ns give -0.5. A double holds
// present-day times to about a quarter of a microsecond, so the last digits of the nanoseconds are
// lost.
Date fromTimestamp(const struct statx_timestamp& t) {
  return Date::fromTimeIntervalSince1970(static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9);
}

FileKind kindOf(std::uint32_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISLNK(mode)) return FileKind::kSymlink;
  return FileKind::kOther;
}

// A time that can be a file's creation date: later than a day after 1970 (earlier ones are lost dates).
bool isKnownDate(double seconds) { return std::isfinite(seconds) && seconds > 86400; }

// The date in the file's "user.CreationDate" attribute (earlier versions wrote "user.user.CreationDate"); NaN when
// it has none or it is no number. One call per name: most files have neither.
double stampedCreationDate(const char* path, bool follow) {
  for (const char* name : {"user.CreationDate", "user.user.CreationDate"}) {
    char text[64];
    // One byte is held back for the NUL that strtod needs. A value over 63 bytes gives ERANGE and
    // counts as no date.
    const ssize_t n = follow ? ::getxattr(path, name, text, sizeof text - 1)
                             : ::lgetxattr(path, name, text, sizeof text - 1);
    if (n <= 0) {
      if (n < 0 && errno != ENODATA && errno != ERANGE) return NAN;  // no attributes here, or the file is gone
      continue;
    }
    text[n] = '\0';
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    // end equals text when no number was found. Text after the number is ignored, and "inf" or
    // "nan" parse but are turned down by isKnownDate.
    if (end != text && isKnownDate(seconds)) return seconds;
  }
  return NAN;
}

// Normalised components without empty trailing ones: "/a/b/" -> {"/", "a", "b"}.
std::vector<fs::path> componentsOf(const fs::path& p) {
  std::vector<fs::path> out;
  for (const auto& c : p.lexically_normal()) {
    if (!c.empty()) out.push_back(c);
  }
  return out;
}

}  // namespace

std::optional<FileFacts> fileFacts(const fs::path& path, bool followSymlinks, Error* error) {
  struct statx sx {};
  const int flags = AT_STATX_SYNC_AS_STAT | (followSymlinks ? 0 : AT_SYMLINK_NOFOLLOW);
  if (path.empty() || statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    // For an empty path no call was made, so errno would be left over from something else.
    if (error != nullptr) *error = Error::posix(path.empty() ? ENOENT : errno, path.string());
    return std::nullopt;
  }
  FileFacts f;
  f.inode = sx.stx_ino;
  f.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);  // the same number stat() gives as st_dev
  f.sizeBytes = static_cast<std::int64_t>(sx.stx_size);
  f.mode = sx.stx_mode;
  f.kind = kindOf(sx.stx_mode);
  f.modificationTime = fromTimestamp(sx.stx_mtime);
  // The mask says which fields were filled; not every file system records a birth time.
  if ((sx.stx_mask & STATX_BTIME) != 0) {
    f.birthTime = fromTimestamp(sx.stx_btime);
  } else {
    f.birthTime = f.modificationTime;
    f.birthTimeIsModificationTime = true;
  }
  double earliest = f.birthTime.timeIntervalSince1970();
  const double candidates[] = {f.modificationTime.timeIntervalSince1970(), stampedCreationDate(path.c_str(),
                                                                                               followSymlinks)};
  for (const double t : candidates) {
    // The earliest known date wins: birth 1600000000 and modification 1500000000 give 1500000000.
    // An unknown birth time such as 0 gives way even to a later date, and NaN never passes. If
    // nothing is known, the birth time stays.
    if (isKnownDate(t) && (!isKnownDate(earliest) || t < earliest)) earliest = t;
  }
  f.creationDate = Date::fromTimeIntervalSince1970(earliest);
  return f;
}

std::optional<FileSizeAndTime> fileSizeAndModificationTime(const std::string& path) {
  struct statx sx {};
  // Asks for just two fields and follows a final symbolic link.
  if (path.empty() || statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_SIZE | STATX_MTIME, &sx) != 0)
    return std::nullopt;
  return FileSizeAndTime{static_cast<std::int64_t>(sx.stx_size), fromTimestamp(sx.stx_mtime)};
}

std::optional<std::uint64_t> volumeFreeBytes(const fs::path& path, Error* error) {
  struct statvfs sv {};
  if (path.empty() || statvfs(path.c_str(), &sv) != 0) {
    if (error != nullptr) *error = Error::posix(path.empty() ? ENOENT : errno, path.string());
    return std::nullopt;
  }
  // f_bavail leaves out blocks reserved for root and counts in units of f_frsize: 1000 blocks of
  // 4096 bytes are 4096000.
  return static_cast<std::uint64_t>(sv.f_bavail) * static_cast<std::uint64_t>(sv.f_frsize);
}

// Whole components are compared, so "/a/bc" is not inside "/a/b", as a string prefix test would
// say. ".." is resolved by text and symbolic links are not followed: "/a/x/../b/c" counts as
// inside "/a/b".
bool pathIsSameOrInside(const fs::path& path, const fs::path& folder) {
  if (path.empty() || folder.empty() || path.is_absolute() != folder.is_absolute()) return false;
  const auto p = componentsOf(path);
  const auto f = componentsOf(folder);
  // Also keeps p[i] in range in the loop below.
  if (f.size() > p.size()) return false;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (p[i] != f[i]) return false;
  }
  return true;
}

}  // namespace platform
