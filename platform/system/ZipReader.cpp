/*
 * Opening an archive loads the minizip functions and walks the archive's directory in scan(),
 * which records the names and keeps the first reason not to extract. Such a reason does not fail
 * the open: entryNames() still works, and extractAll() returns it before touching the disk.
 * Extraction walks the directory again in step with the recorded entries and reaches each target
 * through folder descriptors, opened one component at a time from the destination. One byte budget
 * is shared by the entries of a call.
 */
#include "platform/system/ZipReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/system/ZipWriter.h"
#include "platform/system/internal/MinizipLibrary.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// The archive functions; loaded before any archive is opened or created (open and create check it).
const internal::MinizipFunctions& minizip() { return *internal::minizipLibrary(); }

constexpr unsigned kHostUnix = 3;

// A status of 0 means that no minizip code applies, so userInfo then gets no "status" key.
Error zipError(int code, const std::string& message, int status = 0) {
  Error e(ZipReader::kErrorDomain, code, message);
  if (status != 0) e.userInfo["status"] = std::to_string(status);
  return e;
}

// Keeps the number beside the readable text, so a caller can tell a full disk (ENOSPC) from a
// denied folder (EACCES) without parsing the message.
Error writeError(int err, const std::string& what) {
  Error e(ZipReader::kErrorDomain, ZipReader::kErrorWrite, what + ": " + std::generic_category().message(err));
  e.userInfo["errno"] = std::to_string(err);
  return e;
}

void fill(Error* error, Error e) {
  if (error != nullptr) *error = std::move(e);
}

// Owns one descriptor and closes it on every return path. After closing by hand, set fd to -1 as
// extractCurrent() does, or the destructor closes a number that may by then belong to another
// file.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The name's components ("a/b/" gives a, b).
std::vector<std::string> components(const std::string& name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (end > start) parts.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The trailing slash moves from the name into `folder`: "a/b/" is kept as name "a/b" with folder
// true.
struct EntryInfo {
  std::string name;
  bool folder = false;
  std::uint64_t size = 0;
};

}  // namespace

// `names` and `entries` grow together, so one index means the same archive entry in both.
struct ZipReader::Impl {
  unzFile zip = nullptr;
  std::vector<std::string> names;
  std::vector<EntryInfo> entries;
  std::string refusal;  // why the archive cannot be extracted; empty when it can
  int refusalCode = 0;

  ~Impl() {
    if (zip != nullptr) minizip().unzClose(zip);
  }

  // The first reason wins. `why` must not be empty, because an empty refusal means the archive can
  // be extracted.
  void refuse(int code, const std::string& why) {
    if (refusal.empty()) {
      refusal = why;
      refusalCode = code;
    }
  }

  // False means that an entry header or name could not be read. An entry that must not be
  // extracted is recorded through refuse(), and the result is still true.
  bool scan(Error* error) {
    for (int rc = minizip().unzGoToFirstFile(zip); rc == UNZ_OK; rc = minizip().unzGoToNextFile(zip)) {
      unz_file_info64 info{};
      // This call passes no name buffer and just learns the name's length; the second call fetches
      // the name into a buffer of that size plus one.
      if (minizip().unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
          info.size_filename > 0xFFFF) {
        fill(error, zipError(kErrorOpen, "unreadable entry header"));
        return false;
      }
      std::vector<char> raw(info.size_filename + 1, '\0');
      if (minizip().unzGetCurrentFileInfo64(zip, &info, raw.data(), raw.size(), nullptr, 0, nullptr, 0) != UNZ_OK) {
        fill(error, zipError(kErrorOpen, "unreadable entry name"));
        return false;
      }
      // Built from the stored length, not up to the first NUL, so a name with a NUL inside reaches
      // isSafeEntryName() whole and is refused.
      const std::string name(raw.data(), info.size_filename);
      if (names.size() >= kMaxEntries) {
        refuse(kErrorTooLarge, "more than " + std::to_string(kMaxEntries) + " entries");
        break;
      }
      names.push_back(name);
      EntryInfo entry;
      // Just one slash is cut. "a//" becomes "a/", whose last component is empty, and "/" becomes
      // an empty name; the name check refuses both.
      entry.folder = !name.empty() && name.back() == '/';
      entry.name = entry.folder ? name.substr(0, name.size() - 1) : name;
      entry.size = info.uncompressed_size;
      if (!ZipWriter::isSafeEntryName(entry.name)) refuse(kErrorUnsafeEntry, "unsafe entry name " + name);
      // The high byte of the version field names the host system. For Unix the upper 16 bits of
      // external_fa hold the file mode; a mode of 0 records no file type and is accepted.
      if ((info.version >> 8) == kHostUnix) {
        const unsigned mode = static_cast<unsigned>(info.external_fa >> 16) & S_IFMT;
        if (mode == S_IFLNK) refuse(kErrorUnsafeEntry, "symbolic link entry " + name);
        if (mode != 0 && mode != S_IFREG && mode != S_IFDIR) refuse(kErrorUnsafeEntry, "special file entry " + name);
      }
      if ((info.flag & 1u) != 0) refuse(kErrorUnsafeEntry, "encrypted entry " + name);
      entries.push_back(std::move(entry));
    }
    return true;
  }

  // The folder for `parts` (all but the last when `leafIsFile`) below `root`, made as needed, links not followed.
  int openFolder(int rootFd, const std::vector<std::string>& parts, std::size_t count, Error* error) {
    // Works on a copy, because the loop closes each descriptor once it has tried the next and
    // rootFd must survive for later entries. With count 0 (a file at the top level) the copy
    // itself is returned. The caller owns the result.
    int fd = ::dup(rootFd);
    for (std::size_t i = 0; fd >= 0 && i < count; ++i) {
      // EEXIST is accepted without asking what is there: the openat below fails for a file or a
      // link.
      if (::mkdirat(fd, parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
        const int err = errno;
        ::close(fd);
        fill(error, writeError(err, "cannot make folder " + parts[i]));
        return -1;
      }
      const int next = ::openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      const int err = errno;
      ::close(fd);
      if (next < 0) {
        fill(error, writeError(err, "cannot open folder " + parts[i]));
        return -1;
      }
      fd = next;
    }
    return fd;
  }

  // The archive's cursor must already stand on `entry`. Inflated bytes are taken off *budget,
  // which carries over to the next entry.
  bool extractCurrent(int rootFd, const EntryInfo& entry, std::uint64_t* budget, Error* error) {
    const auto parts = components(entry.name);
    Fd folder(openFolder(rootFd, parts, entry.folder ? parts.size() : parts.size() - 1, error));
    if (folder.fd < 0) return false;
    if (entry.folder) return true;
    int rc = minizip().unzOpenCurrentFile(zip);
    if (rc != UNZ_OK) {
      fill(error, zipError(kErrorArchive, "cannot read entry " + entry.name, rc));
      return false;
    }
    Fd out(::openat(folder.fd, parts.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.fd < 0) {
      const int err = errno;
      minizip().unzCloseCurrentFile(zip);
      fill(error, writeError(err, "cannot create " + entry.name));
      return false;
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
      const int n = minizip().unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
      if (n < 0) {
        minizip().unzCloseCurrentFile(zip);
        fill(error, zipError(kErrorArchive, "cannot read entry " + entry.name, n));
        return false;
      }
      if (n == 0) break;
      // Counts the bytes really inflated, not the size the header claims. With 10 left, a read of
      // 10 passes and leaves 0; one more byte fails.
      if (static_cast<std::uint64_t>(n) > *budget) {
        minizip().unzCloseCurrentFile(zip);
        fill(error, zipError(kErrorTooLarge, "archive expands past the limit"));
        return false;
      }
      *budget -= static_cast<std::uint64_t>(n);
      // write() may take fewer bytes than asked, so the rest is offered again.
      for (int done = 0; done < n;) {
        const ssize_t w = ::write(out.fd, buffer.data() + done, static_cast<std::size_t>(n - done));
        if (w < 0) {
          if (errno == EINTR) continue;
          const int err = errno;
          minizip().unzCloseCurrentFile(zip);
          fill(error, writeError(err, "cannot write " + entry.name));
          return false;
        }
        done += static_cast<int>(w);
      }
    }
    rc = minizip().unzCloseCurrentFile(zip);  // checks the CRC
    if (rc != UNZ_OK) {
      fill(error, zipError(kErrorArchive, "damaged entry " + entry.name, rc));
      return false;
    }
    // Closed by hand because some file systems report a failed write only at close, and the
    // destructor ignores that result.
    if (::close(out.fd) != 0) {
      out.fd = -1;
      fill(error, writeError(errno, "cannot write " + entry.name));
      return false;
    }
    out.fd = -1;
    return true;
  }
};

ZipReader::ZipReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipReader::~ZipReader() = default;

std::unique_ptr<ZipReader> ZipReader::open(const fs::path& path, Error* error) {
  std::string why;
  if (internal::minizipLibrary(&why) == nullptr) {
    fill(error, zipError(kErrorOpen, "cannot open archive " + path.string() + ": " + why));
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->zip = minizip().unzOpen64(path.c_str());
  if (impl->zip == nullptr) {
    fill(error, zipError(kErrorOpen, "cannot open archive " + path.string()));
    return nullptr;
  }
  if (!impl->scan(error)) return nullptr;
  return std::unique_ptr<ZipReader>(new ZipReader(std::move(impl)));
}

const std::vector<std::string>& ZipReader::entryNames() const { return impl_->names; }

bool ZipReader::extractAll(const fs::path& destination, Error* error, std::uint64_t maxBytes) {
  if (!impl_->refusal.empty()) {
    fill(error, zipError(impl_->refusalCode, impl_->refusal));
    return false;
  }
  std::error_code ec;
  fs::create_directories(destination, ec);
  // No O_NOFOLLOW here: the destination itself may be a link, unlike the folders below it.
  Fd root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.fd < 0) {
    fill(error, writeError(errno, "cannot open folder " + destination.string()));
    return false;
  }
  // A caller can lower the limit but not raise it.
  std::uint64_t budget = std::min(maxBytes, kMaxExtractedBytes);
  std::size_t index = 0;
  for (int rc = minizip().unzGoToFirstFile(impl_->zip); rc == UNZ_OK && index < impl_->entries.size();
       rc = minizip().unzGoToNextFile(impl_->zip), ++index) {
    if (!impl_->extractCurrent(root.fd, impl_->entries[index], &budget, error)) return false;
  }
  return true;
}

}  // namespace platform
