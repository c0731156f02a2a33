#include "Lumarch/Components/FileSystem/internal/KyFSMove.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace ky::internal {

namespace {

int realRenameNoReplace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
int realUnlink(const char* path) { return ::unlink(path); }
constexpr MoveSystemCalls kRealCalls{realRenameNoReplace, realUnlink};
std::atomic<const MoveSystemCalls*> gCalls{&kRealCalls};
const MoveSystemCalls& calls() { return *gCalls.load(std::memory_order_acquire); }

// Takes back the name `to` made for a move that then failed, when it is still the file this move made there.
void removeOwnDestination(const std::filesystem::path& to, dev_t dev, ino_t ino) {
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino) ::unlink(to.c_str());
}

bool fail(platform::Error* error, int err, const std::string& what) {
  if (error) *error = platform::Error::posix(err, what);
  return false;
}

bool writeAll(int fd, const char* p, ssize_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, static_cast<size_t>(n));
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= w;
  }
  return true;
}

// Copies the regular file `from` to a new temporary file in `to`'s folder, then links it as `to`.
bool copyAcrossFileSystems(const std::filesystem::path& from, const std::filesystem::path& to, platform::Error* error) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return fail(error, errno, from.string());
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISREG(st.st_mode) ? errno : EXDEV;
    ::close(in);
    return fail(error, err, from.string());
  }
  std::string tmpl = (to.parent_path() / ("." + to.filename().string() + ".moving-XXXXXX")).string();
  const int out = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return fail(error, err, to.string());
  }
  struct stat made {};  // the copy's identity, so that only this copy is ever taken back
  bool ok = ::fstat(out, &made) == 0;
  int err = ok ? 0 : errno;
  char buf[1 << 16];
  while (ok) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      err = errno;
      break;
    }
    if (!writeAll(out, buf, n)) {
      ok = false;
      err = errno;
      break;
    }
  }
  if (ok) {
    ::fchmod(out, st.st_mode & 07777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
    if (::fsync(out) != 0) {
      ok = false;
      err = errno;
    }
  }
  ::close(in);
  if (::close(out) != 0 && ok) {
    ok = false;
    err = errno;
  }
  // link() never replaces an existing name, so a file that appeared at `to` meanwhile is kept.
  if (ok && ::link(tmpl.c_str(), to.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  ::unlink(tmpl.c_str());
  if (!ok) return fail(error, err, to.string());
  if (calls().unlinkSource(from.c_str()) != 0) {
    // The source stays, so the copy goes: a move that did not happen leaves no second copy behind.
    const int unlinkErr = errno;
    removeOwnDestination(to, made.st_dev, made.st_ino);
    return fail(error, unlinkErr, from.string());
  }
  return true;
}

}  // namespace

bool moveItemWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                              platform::Error* error) {
  if (calls().renameNoReplace(from.c_str(), to.c_str()) == 0) return true;
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // A file system without the no-replace flag: link and unlink keep the same guarantee for files.
    struct stat st {};
    if (::lstat(from.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      if (::link(from.c_str(), to.c_str()) == 0) {
        if (calls().unlinkSource(from.c_str()) == 0) return true;
        // The source stays under its name: the second name goes again.
        const int unlinkErr = errno;
        removeOwnDestination(to, st.st_dev, st.st_ino);
        return fail(error, unlinkErr, from.string());
      }
      err = errno;
      if (err != EPERM && err != EXDEV) return fail(error, err, to.string());
    }
    if (err != EXDEV) {
      struct stat dst {};
      if (::lstat(to.c_str(), &dst) == 0) return fail(error, EEXIST, to.string());
      if (::rename(from.c_str(), to.c_str()) == 0) return true;
      err = errno;
    }
  }
  if (err == EXDEV) return copyAcrossFileSystems(from, to, error);
  return fail(error, err, to.string());
}

void setMoveSystemCallsForTesting(const MoveSystemCalls* c) {
  gCalls.store(c ? c : &kRealCalls, std::memory_order_release);
}

}  // namespace ky::internal
