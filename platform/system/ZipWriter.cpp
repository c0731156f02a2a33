/*
 * An archive grows in a hidden partial file beside its destination and takes the chosen name by a
 * rename at the end. create() makes and locks the partial, then has minizip open it. The add
 * methods check the entry name and pass the content through openEntry(), write() and closeEntry(),
 * with one entry open at a time. close() and discard() both set `finished`; from then on the add
 * methods and close() fail with kErrorClosed.
 */
#include "platform/system/ZipWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "platform/system/internal/MinizipLibrary.h"
#include "platform/system/internal/PartialFiles.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

// The archive functions; loaded before any archive is opened or created (open and create check it).
const internal::MinizipFunctions& minizip() { return *internal::minizipLibrary(); }

// Bounds the recursion of addFolderTree(). The top folder has depth 0, so 512 levels below it pass
// and the next one fails with ELOOP.
constexpr int kMaxDepth = 512;
// Size of one read from a source file, and the most that one minizip write call is given.
constexpr std::size_t kChunkBytes = 1 << 20;
constexpr unsigned kGeneralPurposeUtf8 = 1u << 11;  // "language encoding flag": names are UTF-8
// The value is 788. ZipReader shifts it right by 8, gets 3, and so knows that the entry carries a
// Unix mode.
constexpr unsigned long kVersionMadeByUnix = (3ul << 8) | 20;  // host: Unix, so permissions travel along

// The lead byte gives the number n of continuation bytes and the first bits of cp; each
// continuation byte adds six more. For E5 AD 90, n is 2 and cp goes from 0x5 to 0x16D to 0x5B50.
// An empty string is valid.
bool validUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; }
    else return false;
    if (i + n >= s.size()) return false;  // the sequence runs past the end
    for (std::size_t k = 1; k <= n; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Each length has a smallest code point. C0 AF has n = 1 and decodes to 0x2F, a slash, which
    // is below 0x80 and so refused.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;  // overlong forms and surrogates could smuggle a "/" or "." past the checks
    }
    i += n + 1;
  }
  return true;
}

Error zipError(int code, const std::string& message, int status = 0) {
  Error e(ZipWriter::kErrorDomain, code, message);
  if (status != 0) e.userInfo["status"] = std::to_string(status);
  return e;
}

void fill(Error* error, Error e) {
  if (error != nullptr) *error = std::move(e);
}

zip_fileinfo infoNow(std::uint32_t mode, bool isFolder) {
  zip_fileinfo info{};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
  info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
  info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
  info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
  info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
  // minizip takes the full year, while tm_year counts from 1900: 125 becomes 2025. The month stays
  // zero-based in both.
  info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
  // The Unix mode sits in the upper 16 bits: S_IFREG | 0644 is 0x81A4 and becomes 0x81A40000.
  // ZipReader shifts it back down to find the file type.
  info.external_fa = (static_cast<uLong>(mode) << 16) | (isFolder ? 0x10u : 0u);  // 0x10: the DOS folder bit
  return info;
}

}  // namespace

// The destructor just gives up the lock. It neither closes `zip` nor deletes the temporary file,
// so close(), discard() or removeTemporary() must have dealt with them before.
struct ZipWriter::Impl {
  fs::path destination;
  fs::path temporary;
  zipFile zip = nullptr;
  bool finished = false;  // closed or discarded
  int lockFd = -1;        // holds the partial's lock while it is written (see internal/PartialFiles.h)

  ~Impl() { releaseLock(); }
  // Closing the descriptor gives up the lock. The -1 lets the destructor call this again after an
  // earlier release.
  void releaseLock() {
    if (lockFd >= 0) ::close(lockFd);
    lockFd = -1;
  }

  // Folders are stored and files deflated. The negative window size asks zlib for raw deflate data
  // without a zlib header, as the zip format wants. `zip64` has to be known here, because the
  // entry's header is written before its data.
  bool openEntry(const std::string& name, std::uint32_t mode, bool isFolder, bool zip64, Error* error) {
    const zip_fileinfo info = infoNow(mode, isFolder);
    const int rc = minizip().zipOpenNewFileInZip4_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                           isFolder ? 0 : Z_DEFLATED, isFolder ? 0 : Z_DEFAULT_COMPRESSION, 0,
                                           -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                           kVersionMadeByUnix, kGeneralPurposeUtf8, zip64 ? 1 : 0);
    if (rc != ZIP_OK) {
      fill(error, zipError(kErrorArchive, "cannot open entry " + name, rc));
      return false;
    }
    return true;
  }

  bool closeEntry(const std::string& name, Error* error) {
    const int rc = minizip().zipCloseFileInZip(zip);
    if (rc != ZIP_OK) {
      fill(error, zipError(kErrorArchive, "cannot finish entry " + name, rc));
      return false;
    }
    return true;
  }

  // Splits the input so that each count fits minizip's unsigned parameter: 2.5 MiB goes out as 1,
  // 1 and 0.5 MiB. An entry must be open; a length of 0 writes nothing and succeeds.
  bool write(const std::string& name, const void* bytes, std::size_t length, Error* error) {
    const auto* p = static_cast<const char*>(bytes);
    while (length > 0) {
      const unsigned n = static_cast<unsigned>(std::min<std::size_t>(length, kChunkBytes));
      const int rc = minizip().zipWriteInFileInZip(zip, p, n);
      if (rc != ZIP_OK) {
        fill(error, zipError(kErrorArchive, "cannot write entry " + name, rc));
        return false;
      }
      p += n;
      length -= n;
    }
    return true;
  }

  bool addFileEntry(const fs::path& source, const std::string& name, Error* error) {
    // O_NONBLOCK keeps the open from waiting on a named pipe that has no writer; the type check
    // below then rejects the pipe.
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      fill(error, Error::posix(errno, source.string()));
      return false;
    }
    struct stat st {};
    // Checks the open descriptor, not the path, so the file examined is the one that gets read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      // st starts zeroed, so a mode of 0 means fstat itself failed and errno has the reason.
      // Otherwise a folder gives EISDIR and other special files EINVAL.
      const int err = S_ISDIR(st.st_mode) ? EISDIR : (st.st_mode == 0 ? errno : EINVAL);
      ::close(fd);
      fill(error, Error::posix(err, source.string()));
      return false;
    }
    // 0xFFFFFFFF itself needs Zip64 too, since the classic 32-bit size field uses that value as
    // its marker.
    const bool zip64 = static_cast<std::uint64_t>(st.st_size) >= 0xFFFFFFFFull;
    // 07777 keeps the permission bits together with setuid, setgid and sticky.
    if (!openEntry(name, S_IFREG | (st.st_mode & 07777), false, zip64, error)) {
      ::close(fd);
      return false;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::vector<char> buf(kChunkBytes);
    bool ok = true;
    off_t done = 0;
    for (;;) {
      const ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        fill(error, Error::posix(errno, source.string()));
        ok = false;
        break;
      }
      if (n == 0) break;
      if (!write(name, buf.data(), static_cast<std::size_t>(n), error)) {
        ok = false;
        break;
      }
      // Read past the page cache: compressing a folder of photos should not push everything else out of memory.
      ::posix_fadvise(fd, done, n, POSIX_FADV_DONTNEED);
      done += n;
    }
    ::close(fd);
    // The entry is closed after a failed read or write as well. Its own error goes into a separate
    // variable so that it cannot replace the first one, which tells the real cause.
    Error closeError;
    const bool closed = closeEntry(name, &closeError);
    if (ok && !closed) fill(error, closeError);
    return ok && closed;
  }

  // Writes the folder's own entry, then its children, so a folder comes before its content in the
  // archive. `name` has no trailing slash. After a failure the entries already written stay in the
  // archive.
  bool addFolderTree(const fs::path& folder, const std::string& name, int depth, Error* error) {
    // lstat describes a link and not its target, so a link given as the folder fails with ENOTDIR.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
      fill(error, Error::posix(errno, folder.string()));
      return false;
    }
    if (!S_ISDIR(st.st_mode)) {
      fill(error, Error::posix(ENOTDIR, folder.string()));
      return false;
    }
    if (depth > kMaxDepth) {
      fill(error, Error::posix(ELOOP, folder.string()));
      return false;
    }
    if (!openEntry(name + "/", S_IFDIR | (st.st_mode & 07777), true, false, error) || !closeEntry(name, error)) {
      return false;
    }
    std::error_code ec;
    // The listing is collected before any child is handled. This allows sorting, and it closes the
    // directory before the recursion, so a deep tree does not hold one open directory per level.
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      entries.push_back(*it);
    }
    // A failed step also ends the loop, so ec has to be tested here to tell a broken listing from
    // a complete one.
    if (ec) {
      fill(error, Error::posix(ec.value(), folder.string()));
      return false;
    }
    // The file system returns names in no fixed order; sorting makes the entry order depend on the
    // names alone.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& e : entries) {
      const std::string child = name + "/" + e.path().filename().string();
      // File names on disk may hold a backslash or bytes that are not UTF-8. Such a name stops the
      // whole call and is not skipped, so the caller learns that content would be missing.
      if (!ZipWriter::isSafeEntryName(child)) {
        fill(error, zipError(kErrorBadEntryName, "unsafe entry name " + child));
        return false;
      }
      std::error_code typeEc;
      // symlink_status reports a link as a link, so neither branch below takes it.
      const auto status = e.symlink_status(typeEc);
      if (fs::is_directory(status)) {
        if (!addFolderTree(e.path(), child, depth + 1, error)) return false;
      } else if (fs::is_regular_file(status)) {
        if (!addFileEntry(e.path(), child, error)) return false;
      }
      // Links could point anywhere (or at the folder itself); special files have no content to keep.
    }
    return true;
  }

  // Deletes the file while the lock is still held, then gives up the lock. A failed removal is not
  // reported.
  void removeTemporary() {
    std::error_code ec;
    fs::remove(temporary, ec);
    releaseLock();
  }
};

ZipWriter::ZipWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ZipWriter::~ZipWriter() {
  if (impl_ && !impl_->finished) discard();
}

std::unique_ptr<ZipWriter> ZipWriter::create(const fs::path& archivePath, Error* error) {
  std::string why;
  if (internal::minizipLibrary(&why) == nullptr) {
    fill(error, zipError(kErrorArchive, "cannot create " + archivePath.string() + ": " + why));
    return nullptr;
  }
  // "t.zip" has an empty parent path, so "." stands for the current folder. The partial must share
  // the destination's folder because rename() cannot cross file systems.
  const fs::path folder = archivePath.parent_path().empty() ? fs::path(".") : archivePath.parent_path();
  internal::removeStalePartials(folder, internal::partialClockNow());
  internal::notePartialFolder(folder);
  // Made with O_EXCL under a random name (not mkstemp, whose 0600 would ignore the user's umask).
  std::random_device random;
  std::string tmpl;
  int fd = -1;
  // A name already taken is tried again with a new random number, up to 100 times. Another error
  // ends the loop at once, as a different name would not help.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
    // For "t.zip" this gives a name such as ".t.zip.partial-0012ab34".
    tmpl = (folder / ("." + archivePath.filename().string() + ".partial-" + suffix)).string();
    fd = ::open(tmpl.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    fill(error, Error::posix(errno, folder.string()));
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  // From here impl owns the descriptor, so each later return path releases it.
  impl->lockFd = fd;
  internal::lockPartial(fd);
  impl->destination = archivePath;
  impl->temporary = tmpl;
  // minizip opens the same file again by its path; fd itself is not written through and stays open
  // for the lock.
  impl->zip = minizip().zipOpen64(tmpl.c_str(), APPEND_STATUS_CREATE);
  if (impl->zip == nullptr) {
    impl->removeTemporary();
    fill(error, zipError(kErrorArchive, "cannot create " + archivePath.string()));
    return nullptr;
  }
  return std::unique_ptr<ZipWriter>(new ZipWriter(std::move(impl)));
}

// Expects a folder's name without its trailing slash, which addFolder() and ZipReader's scan cut
// off first.
bool ZipWriter::isSafeEntryName(std::string_view name) {
  if (name.empty() || name.size() > 0xFFFF || !validUtf8(name)) return false;
  if (name.front() == '/' || name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    return false;
  }
  std::size_t start = 0;
  bool first = true;
  // The test is <= so that a trailing slash yields an empty last part. For "a/" (size 2) the first
  // part ends at 1, start becomes 2, and the empty part is refused. For "a" start also becomes 2,
  // past size 1, and the loop ends.
  while (start <= name.size()) {
    // find() returns npos for the last part; min() turns that into the end of the name.
    const std::size_t end = std::min(name.find('/', start), name.size());
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (first && part.size() >= 2 && part[1] == ':') return false;  // "C:" would be a drive to some extractors
    first = false;
    start = end + 1;
  }
  return true;
}

bool ZipWriter::addFile(const fs::path& source, std::string_view entryName, Error* error) {
  if (impl_->finished) {
    fill(error, zipError(kErrorClosed, "archive already closed"));
    return false;
  }
  // Checked before the source is opened, so a refused name leaves the archive as it was.
  if (!isSafeEntryName(entryName)) {
    fill(error, zipError(kErrorBadEntryName, "unsafe entry name " + std::string(entryName)));
    return false;
  }
  return impl_->addFileEntry(source, std::string(entryName), error);
}

bool ZipWriter::addData(std::string_view entryName, const void* bytes, std::size_t length, Error* error) {
  if (impl_->finished) {
    fill(error, zipError(kErrorClosed, "archive already closed"));
    return false;
  }
  const std::string name(entryName);
  if (!isSafeEntryName(name)) {
    fill(error, zipError(kErrorBadEntryName, "unsafe entry name " + name));
    return false;
  }
  if (!impl_->openEntry(name, S_IFREG | 0644, false, length >= 0xFFFFFFFFull, error)) return false;
  const bool wrote = length == 0 || impl_->write(name, bytes, length, error);
  // As in addFileEntry(), the entry is closed in either case and a write error takes precedence
  // over the close error.
  Error closeError;
  const bool closed = impl_->closeEntry(name, &closeError);
  if (wrote && !closed) fill(error, closeError);
  return wrote && closed;
}

bool ZipWriter::addFolder(const fs::path& folder, std::string_view entryName, Error* error) {
  if (impl_->finished) {
    fill(error, zipError(kErrorClosed, "archive already closed"));
    return false;
  }
  // addFolderTree() adds the slash itself, so "tpl" and "tpl//" both give "tpl/". A name made of
  // slashes ends up empty and is refused.
  std::string name(entryName);
  while (!name.empty() && name.back() == '/') name.pop_back();
  if (!isSafeEntryName(name)) {
    fill(error, zipError(kErrorBadEntryName, "unsafe entry name " + name));
    return false;
  }
  return impl_->addFolderTree(folder, name, 0, error);
}

bool ZipWriter::close(Error* error) {
  if (impl_->finished) {
    fill(error, zipError(kErrorClosed, "archive already closed"));
    return false;
  }
  // Set before the work starts, so a failed close is final: a second call gets kErrorClosed, and
  // the destructor does not use the handle again.
  impl_->finished = true;
  const int rc = minizip().zipClose(impl_->zip, nullptr);
  impl_->zip = nullptr;
  if (rc != ZIP_OK) {
    impl_->removeTemporary();
    fill(error, zipError(kErrorArchive, "cannot finish " + impl_->destination.string(), rc));
    return false;
  }
  // The archive reaches the disk before it takes the chosen name.
  const int fd = ::open(impl_->temporary.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  // rename() replaces an existing file in one step, so others see either the old archive or the
  // complete new one.
  if (::rename(impl_->temporary.c_str(), impl_->destination.c_str()) != 0) {
    // Saved because removing the temporary file may change errno.
    const int err = errno;
    impl_->removeTemporary();
    fill(error, Error::posix(err, impl_->destination.string()));
    return false;
  }
  // Held until after the rename, so the finished partial does not lie unlocked under its temporary
  // name.
  impl_->releaseLock();
  return true;
}

// Does nothing once close() has run, even if that failed, because close() then removed the
// temporary file itself.
void ZipWriter::discard() {
  if (impl_->finished) return;
  impl_->finished = true;
  // Closing is needed to free minizip's handle. What it still writes goes into the partial, which
  // is deleted next.
  if (impl_->zip != nullptr) minizip().zipClose(impl_->zip, nullptr);
  impl_->zip = nullptr;
  impl_->removeTemporary();
}

}  // namespace platform
