#include "platform/system/FileTransfer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/system/FileInfo.h"
#include "platform/system/internal/PartialFiles.h"
#include "platform/system/internal/TreeCopy.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

constexpr int kMaxDepth = 512;

bool failWith(int err, const fs::path& p, Error* error) {
  if (error != nullptr) *error = Error::posix(err, p.string());
  return false;
}

// Renames without replacing; on a file system without the no-replace flag, checks first (a small window we
// cannot close there).
bool renameNoReplace(const fs::path& from, const fs::path& to, Error* error) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return failWith(EEXIST, to, error);
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    err = errno;
  }
  return failWith(err, err == EEXIST ? to : from, error);
}

void syncFolder(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

void removeQuietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// The copy holds the same names, kinds and file sizes as the original, all the way down.
bool sameTree(const fs::path& original, const fs::path& copy, int depth, Error* error) {
  struct stat a {}, b {};
  if (::lstat(original.c_str(), &a) != 0) return failWith(errno, original, error);
  if (::lstat(copy.c_str(), &b) != 0) return failWith(errno, copy, error);
  if ((a.st_mode & S_IFMT) != (b.st_mode & S_IFMT)) return failWith(EIO, copy, error);
  if (S_ISREG(a.st_mode) && a.st_size != b.st_size) return failWith(EIO, copy, error);
  if (!S_ISDIR(a.st_mode)) return true;
  if (depth > kMaxDepth) return failWith(ELOOP, original, error);
  std::error_code ec;
  std::size_t count = 0;
  for (fs::directory_iterator it(original, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    ++count;
    if (!sameTree(it->path(), copy / it->path().filename(), depth + 1, error)) return false;
  }
  if (ec) return failWith(ec.value(), original, error);
  std::size_t copies = 0;
  for (fs::directory_iterator it(copy, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++copies;
  if (ec) return failWith(ec.value(), copy, error);
  if (copies != count) return failWith(EIO, copy, error);
  return true;
}

// Copies to a temporary name beside `to`, optionally checks it, and renames it into place.
bool copyIntoPlace(const fs::path& from, const fs::path& to, bool verify, Error* error) {
  const struct timespec started = internal::partialClockNow();
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return failWith(errno, from, error);
  if (::lstat(to.c_str(), &st) == 0) return failWith(EEXIST, to, error);
  std::error_code ec;
  const fs::path absFrom = fs::weakly_canonical(from, ec);
  const fs::path absTo = fs::weakly_canonical(to, ec);
  if (!ec && S_ISDIR(st.st_mode) && pathIsSameOrInside(absTo, absFrom)) return failWith(EINVAL, to, error);
  // What killed transfers left in this folder goes first; partials held by live transfers stay.
  internal::removeStalePartials(to.parent_path(), started);
  internal::notePartialFolder(to.parent_path());
  const fs::path temporary = internal::freePartialPath(to);
  int lock = -1;  // held until the copy has its final name (or is gone)
  if (!internal::copyTree(from, temporary, error, &lock)) return false;
  bool ok = !verify || sameTree(from, temporary, 0, error);
  if (ok) ok = renameNoReplace(temporary, to, error);
  if (!ok) removeQuietly(temporary);
  if (lock >= 0) ::close(lock);
  if (!ok) return false;
  syncFolder(to.parent_path());
  return true;
}

}  // namespace

void setTransferFolderList(const fs::path& file) { internal::setPartialFolderList(file); }

void sweepStaleTransferPartials() { internal::sweepPartialFolders(); }

int openPartialFile(const fs::path& finalPath, unsigned mode, fs::path* partialPath, Error* error) {
  const int fd = internal::openPartialFile(finalPath, mode, partialPath);
  if (fd < 0) {
    const int err = errno;
    if (error != nullptr) *error = Error::posix(err, finalPath.parent_path().string());
    errno = err;
  }
  return fd;
}

bool linkPartialFile(int fd, const fs::path& finalPath, fs::path* partialPath) {
  internal::lockPartial(fd);
  internal::notePartialFolder(finalPath.parent_path().empty() ? fs::path(".") : finalPath.parent_path());
  const std::string from = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = internal::freePartialPath(finalPath);
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      if (partialPath != nullptr) *partialPath = candidate;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

bool copyItem(const fs::path& from, const fs::path& to, Error* error) {
  return copyIntoPlace(from, to, /*verify=*/false, error);
}

bool moveItem(const fs::path& from, const fs::path& to, Error* error) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // Either no no-replace support, or a folder into itself: tell them apart before renaming.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return failWith(EEXIST, to, error);
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    err = errno;
  }
  if (err != EXDEV) return failWith(err, err == EEXIST ? to : from, error);

  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return failWith(errno, from, error);
  if (!copyIntoPlace(from, to, /*verify=*/true, error)) return false;
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(from.c_str()) != 0) {
      const int unlinkErr = errno;
      ::unlink(to.c_str());  // the original stays; do not leave a second copy behind
      return failWith(unlinkErr, from, error);
    }
    syncFolder(from.parent_path());
    return true;
  }
  std::error_code ec;
  fs::remove_all(from, ec);
  if (ec) {
    if (error != nullptr) {
      *error = Error::posix(ec.value(), from.string());
      error->userInfo["copy"] = to.string();
    }
    return false;
  }
  syncFolder(from.parent_path());
  return true;
}

}  // namespace platform
