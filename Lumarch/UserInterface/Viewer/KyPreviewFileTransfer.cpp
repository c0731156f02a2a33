/*
 * Puts one regular file into a folder under its own name, by renaming or by copying. Both entry
 * points go through prepare, which builds the destination path and turns away the cases that can
 * be seen early. The final say on an occupied name lies with the kernel, in renameat2 or link, so
 * a file that appears after prepare is still kept. A move tries the rename first and copies only
 * on EXDEV. Helpers pass on errno values, and fail turns them into the error, a log line and the
 * false that callers return.
 */
#include "Lumarch/UserInterface/Viewer/KyPreviewFileTransfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Lumarch/Common/KyLog.h"
#include "platform/system/FileTransfer.h"

namespace {

// Process-wide hook, held in a function-local static so it is built on first use. It is returned
// by reference because the setter assigns through it; an empty function means the real rename
// runs.
KyPreviewFileTransfer::RenameHook& renameHook() {
  static KyPreviewFileTransfer::RenameHook h;
  return h;
}
KyPreviewFileTransfer::WriteHook& writeHook() {
  static KyPreviewFileTransfer::WriteHook h;
  return h;
}

bool fail(platform::Error* error, int code, const std::string& what, int err = 0) {
  if (error) {
    *error = platform::Error(KyPreviewFileTransfer::kErrorDomain, code,
                             what + (err ? std::string(": ") + std::strerror(err) : ""));
  }
  KyLogWarn("file transfer: %s%s%s", what.c_str(), err ? ": " : "", err ? std::strerror(err) : "");
  return false;
}

// rename() that never replaces an existing destination.
int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The hook follows this function's own convention: 0 for success, otherwise an errno value.
  if (renameHook()) return renameHook()(from, to);
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL means the file system lacks the flag and ENOSYS that the kernel lacks the call; only
  // these two fall through to link. EEXIST and EXDEV must reach moveItem unchanged, since it
  // branches on them.
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

// Copies into a temporary file of `folder`, then links it to `dest` (failing when `dest` exists).
bool copyNoReplace(const std::filesystem::path& source, const std::filesystem::path& dest, platform::Error* error) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(error, KyPreviewFileTransfer::kErrorSource, "cannot read " + source.string(), errno);
  struct stat st {};
  // Checks the open descriptor, not the path, so the type, mode and size belong to the very file
  // being read even if the name is reused meanwhile.
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return fail(error, KyPreviewFileTransfer::kErrorSource, "not a regular file: " + source.string());
  }
  // The platform's hidden, locked temporary: one a kill leaves behind is swept, one being written never is.
  std::filesystem::path temp;
  // The mask keeps the permission bits alone: 0100644 becomes 0644.
  const int out = platform::openPartialFile(dest, st.st_mode & 0777, &temp);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return fail(error, KyPreviewFileTransfer::kErrorWrite, "cannot create a file in " + dest.parent_path().string(),
                err);
  }
  // The temporary's name goes before its descriptor, which holds its lock.
  auto abandon = [&](const std::string& what, int err) {
    ::close(in);
    ::unlink(temp.c_str());
    ::close(out);
    // err was copied when abandon was called, so the close and unlink calls above cannot change
    // the reported cause.
    return fail(error, KyPreviewFileTransfer::kErrorWrite, what, err);
  };
  std::vector<char> buffer(1 << 20);
  std::size_t total = 0;
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon("read failed for " + source.string(), errno);
    }
    if (n == 0) break;
    // write may take fewer bytes than offered, so done advances by what was accepted and the rest
    // is offered again.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return abandon("write failed for " + dest.string(), errno);
      }
      done += w;
    }
    total += static_cast<std::size_t>(n);
    if (writeHook() && !writeHook()(total)) return abandon("write failed for " + dest.string(), EIO);
  }
  // Compares with the size taken at opening, so a source that grew or shrank during the copy is
  // refused.
  if (total != static_cast<std::size_t>(st.st_size)) return abandon("short copy of " + source.string(), EIO);
  // Flushing comes before link, so the final name never points at data that is still unflushed.
  if (::fsync(out) != 0) return abandon("cannot flush " + dest.string(), errno);
  if (::link(temp.c_str(), dest.c_str()) != 0) {
    const int err = errno;
    ::close(in);
    ::unlink(temp.c_str());
    ::close(out);
    if (err == EEXIST) return fail(error, KyPreviewFileTransfer::kErrorExists, dest.string() + " exists");
    return fail(error, KyPreviewFileTransfer::kErrorWrite, "cannot name " + dest.string(), err);
  }
  ::unlink(temp.c_str());
  ::close(in);
  ::close(out);  // flushed above: the bytes are on disk under their name
  return true;
}

bool prepare(const std::filesystem::path& source, const std::filesystem::path& folder, std::filesystem::path* dest,
             platform::Error* error) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(source, ec))
    return fail(error, KyPreviewFileTransfer::kErrorSource, "no file at " + source.string());
  *dest = folder / source.filename();
  // equivalent recognises the source's own folder under another spelling, such as through a
  // symbolic link. exists follows links and reports a dangling one as absent, hence the extra
  // is_symlink. A missing folder passes here and fails in the later step.
  if (std::filesystem::equivalent(source.parent_path(), folder, ec) || std::filesystem::exists(*dest, ec) ||
      std::filesystem::is_symlink(*dest, ec))
    return fail(error, KyPreviewFileTransfer::kErrorExists, dest->string() + " exists");
  return true;
}

}  // namespace

bool KyPreviewFileTransfer::copyItem(const std::filesystem::path& source, const std::filesystem::path& folder,
                                     platform::Error* error) {
  std::filesystem::path dest;
  return prepare(source, folder, &dest, error) && copyNoReplace(source, dest, error);
}

bool KyPreviewFileTransfer::moveItem(const std::filesystem::path& source, const std::filesystem::path& folder,
                                     platform::Error* error) {
  std::filesystem::path dest;
  if (!prepare(source, folder, &dest, error)) return false;
  const int err = renameNoReplace(source, dest);
  if (err == 0) return true;
  if (err == EEXIST) return fail(error, kErrorExists, dest.string() + " exists");
  if (err != EXDEV) return fail(error, kErrorWrite, "cannot move " + source.string(), err);
  // Another file system: the source goes only once its copy is complete and has its name.
  if (!copyNoReplace(source, dest, error)) return false;
  // At this point both files exist: false with kErrorRemoveSource means the copy is in place and
  // stays there.
  if (::unlink(source.c_str()) != 0)
    return fail(error, kErrorRemoveSource, "copied, but cannot remove " + source.string(), errno);
  return true;
}

// The hook stays set for the whole process until replaced; passing nullptr restores the real
// rename.
void KyPreviewFileTransfer::setRenameHookForTesting(RenameHook hook) { renameHook() = std::move(hook); }
void KyPreviewFileTransfer::setWriteHookForTesting(WriteHook hook) { writeHook() = std::move(hook); }
