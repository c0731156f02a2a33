/*
 * Copies files, folders and symbolic links with their mode, times and user attributes, and moves
 * items across file systems. copyTree starts copyAny, which picks the method by type; copyFolder
 * calls copyAny again for each entry. Existing targets are refused, so cleaning up after a failure
 * removes only what this copy made. moveItem tries a rename first and falls back to copyTree,
 * deleting the original only after the copy has succeeded. A caller that passes `lockFd` receives
 * a descriptor that keeps the new file or folder locked until closed.
 */
#include "platform/system/internal/TreeCopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "platform/system/internal/PartialFiles.h"

namespace platform::internal {
namespace fs = std::filesystem;

namespace {

constexpr int kMaxDepth = 512;  // deeper trees are refused rather than risk the stack

// Returns false in every case, so that callers can report and leave in one statement; `error` may
// be null.
bool failWith(int err, const fs::path& p, Error* error) {
  if (error != nullptr) *error = Error::posix(err, p.string());
  return false;
}

// Owns one descriptor and closes it on every way out. A negative value means none; release hands
// ownership to the caller.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Copies the user attributes; a target without attribute support is not an error.
void copyUserAttributes(int from, int to) {
  char names[64 * 1024];
  const ssize_t n = ::flistxattr(from, names, sizeof names);
  if (n <= 0) return;
  std::vector<char> value(64 * 1024);
  // The list is a run of NUL-terminated names: in "user.a", "user.bc" the first has length 6, so
  // the next starts at 7. Only the "user." namespace is copied; a value that cannot be read is
  // skipped.
  for (ssize_t pos = 0; pos < n;) {
    const char* name = names + pos;
    const std::size_t len = ::strnlen(name, static_cast<std::size_t>(n - pos));
    pos += static_cast<ssize_t>(len) + 1;
    if (std::string_view(name, len).rfind("user.", 0) != 0) continue;
    const ssize_t v = ::fgetxattr(from, name, value.data(), value.size());
    if (v < 0) continue;
    if (::fsetxattr(to, name, value.data(), static_cast<std::size_t>(v), 0) != 0 &&
        (errno == ENOTSUP || errno == EOPNOTSUPP)) {
      return;  // the target keeps no attributes: the bytes are what matters
    }
  }
}

bool copyFile(const fs::path& from, const fs::path& to, const struct stat& st, int* lockFd, Error* error) {
  Fd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in.ok()) return failWith(errno, from, error);
  // O_EXCL refuses an existing target, and 0600 keeps the content from other users until the
  // original mode is set at the end.
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.ok()) return failWith(errno, to, error);
  // An flock belongs to the open file description, which dup shares, so the lock outlives `out`
  // when the function returns.
  Fd lock(lockFd != nullptr && lockPartial(out.get()) ? ::dup(out.get()) : -1);  // shares the lock with `out`
  // Defined only after `out` was created here, so it cannot unlink a file that was there before.
  auto fail = [&](int err, const fs::path& p) {
    ::unlink(to.c_str());
    return failWith(err, p, error);
  };
  bool useCopyRange = true;
  std::vector<char> buf;
  for (;;) {
    if (useCopyRange) {
      // Null offsets make the call advance both files' own positions. If it stops being supported
      // after 3 MiB, the read below goes on at 3 MiB.
      const ssize_t n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, 1 << 20, 0);
      if (n > 0) continue;
      if (n == 0) break;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != ENOTSUP) {
        return fail(errno, from);
      }
      useCopyRange = false;  // fall back to plain reads and writes from where the copy stands
      buf.resize(1 << 20);
    }
    const ssize_t n = ::read(in.get(), buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno, from);
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out.get(), buf.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return fail(errno, to);
      }
      done += w;
    }
  }
  // Trust no copy routine blindly with a person's photo: the copy must be as long as the original was.
  struct stat copied {};
  if (::fstat(out.get(), &copied) != 0) return fail(errno, to);
  // `st` was taken before the copy, so an original that grew from 1000 to 1200 bytes meanwhile
  // also ends here with EIO.
  if (copied.st_size != st.st_size) return fail(EIO, from);
  copyUserAttributes(in.get(), out.get());
  if (::fchmod(out.get(), st.st_mode & 07777) != 0) return fail(errno, to);
  // Set after the last write, which would otherwise move the modification time.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(out.get(), times);  // times are a courtesy; a file system that refuses them keeps the bytes
  // moveItem deletes the original on the strength of this result, so the bytes must have reached
  // the disk first.
  if (::fsync(out.get()) != 0) return fail(errno, to);
  if (lockFd != nullptr) *lockFd = lock.release();
  return true;
}

void syncFolder(const fs::path& dir) {
  Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.ok()) ::fsync(d.get());
}

bool copyAny(const fs::path& from, const fs::path& to, int depth, int* lockFd, Error* error);

bool copyFolder(const fs::path& from, const fs::path& to, const struct stat& st, int depth, int* lockFd,
                Error* error) {
  // Owner access is needed to create the entries, even if the original is read-only; its mode
  // follows once they are in. An existing folder fails here, before `fail` could remove it.
  if (::mkdir(to.c_str(), 0700) != 0) return failWith(errno, to, error);
  Fd lock(lockFd != nullptr ? ::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1);
  if (lock.ok()) lockPartial(lock.get());
  auto fail = [&]() {
    std::error_code ec;
    fs::remove_all(to, ec);  // best effort: the original is untouched either way
    return false;
  };
  DIR* dir = ::opendir(from.c_str());
  if (dir == nullptr) {
    failWith(errno, from, error);
    return fail();
  }
  // Names are collected and the folder closed before descending, so deep trees do not hold one
  // open directory per level.
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error; only errno tells them apart.
  errno = 0;
  while (struct dirent* e = ::readdir(dir)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  const int readErr = errno;
  ::closedir(dir);
  if (readErr != 0) {
    failWith(readErr, from, error);
    return fail();
  }
  for (const auto& n : names) {
    // Entries get no lock of their own: the one on the top folder stands for the whole tree. One
    // failed entry discards the whole copy.
    if (!copyAny(from / n, to / n, depth + 1, nullptr, error)) return fail();
  }
  Fd out(::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (out.ok()) {
    Fd in(::open(from.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (in.ok()) copyUserAttributes(in.get(), out.get());
    ::fchmod(out.get(), st.st_mode & 07777);
    // Adding entries changes a folder's modification time, so this waits until all are copied.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.get(), times);
    ::fsync(out.get());
  }
  if (lockFd != nullptr) *lockFd = lock.release();
  return true;
}

bool copyAny(const fs::path& from, const fs::path& to, int depth, int* lockFd, Error* error) {
  if (depth > kMaxDepth) return failWith(ELOOP, from, error);
  struct stat st {};
  // lstat does not follow links, so a link is copied as a link and cannot lead the copy out of the
  // tree or in circles.
  if (::lstat(from.c_str(), &st) != 0) return failWith(errno, from, error);
  if (S_ISREG(st.st_mode)) return copyFile(from, to, st, lockFd, error);
  if (S_ISDIR(st.st_mode)) return copyFolder(from, to, st, depth, lockFd, error);
  if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(from, ec);
    if (ec) return failWith(ec.value(), from, error);
    if (::symlink(target.c_str(), to.c_str()) != 0) return failWith(errno, to, error);
    return true;
  }
  // Sockets, pipes and devices are refused, and one inside a folder fails the whole copy.
  return failWith(ENOTSUP, from, error);
}

}  // namespace

bool copyTree(const fs::path& from, const fs::path& to, Error* error, int* lockFd) {
  if (lockFd != nullptr) *lockFd = -1;
  if (!copyAny(from, to, 0, lockFd, error)) return false;
  syncFolder(to.parent_path());
  return true;
}

bool moveItem(const fs::path& from, const fs::path& to, Error* error) {
  // The kernel checks and renames in one step, so a target appearing at the last moment is not
  // overwritten.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // A file system without the no-replace flag: check, then rename (a small window we cannot close there).
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return failWith(EEXIST, to, error);
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    err = errno;
  }
  // Only a move between file systems goes on to copying. EEXIST is reported against the target,
  // other errors against the source.
  if (err != EXDEV) return failWith(err, err == EEXIST ? to : from, error);

  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return failWith(EEXIST, to, error);
  if (::lstat(from.c_str(), &st) != 0) return failWith(errno, from, error);
  if (!copyTree(from, to, error)) return false;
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
  // Part of the original may already be gone, so the copy must stay; its path is reported under
  // "copy".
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

}  // namespace platform::internal
