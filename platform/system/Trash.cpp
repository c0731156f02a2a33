/*
 * Moves files, folders and links into a trash folder, and lists, restores or erases what lies
 * there. `trashItem` checks and resolves the path, picks the home trash or the volume's own, and
 * hands over to `place`, which reserves a name with an info file before it moves the item.
 * `itemsIn` goes the other way: it walks the info files, and `readInfo` turns each valid one into
 * a `TrashItem` that `restore` and `erase` accept. The object holds nothing but its constant
 * options, so the pair files/name and info/name.trashinfo on disk is the whole state, and the
 * order in which the two are made and removed matters.
 */
#include "platform/system/Trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <system_error>

#include "platform/system/DateFormatter.h"
#include "platform/system/FileInfo.h"
#include "platform/system/SearchPaths.h"
#include "platform/system/internal/TreeCopy.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

// An array rather than a pointer, because `candidateName` takes its length with sizeof: 11 bytes
// less the terminator gives 10.
constexpr const char kInfoSuffix[] = ".trashinfo";
constexpr std::size_t kMaxInfoBytes = 64 * 1024;
constexpr std::size_t kMaxNameBytes = 255;
constexpr int kMaxCollisionCandidates = 10000;
constexpr const char kDeletionDatePattern[] = "yyyy-MM-dd'T'HH:mm:ss";

// Returns false so that functions returning bool can report and leave in one statement; those
// returning an optional call it and then return nothing. A null `error` is allowed.
bool fail(int err, const fs::path& p, Error* error) {
  if (error != nullptr) *error = Error::posix(err, p.string());
  return false;
}

// Accepts a name that is exactly one path component. A slash or ".." would lead out of files/ and
// info/, and a NUL byte would cut the name short once it is passed on as a C string.
bool isPlainName(const std::string& n) {
  return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos && n.find('\0') == std::string::npos;
}

std::string percentEncode(const std::string& s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The loop variable must be unsigned: a UTF-8 byte such as 0xE6 would be negative in a signed
  // char, and `c >> 4` would index outside kHex. As it stands, 0xE6 gives "%E6" and a space gives
  // "%20".
  for (unsigned char c : s) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  return out;
}

// Reverses `percentEncode` but also takes lowercase digits and unescaped bytes, as other programs
// may write them. One malformed escape rejects the whole text instead of yielding a wrong path.
std::optional<std::string> percentDecode(const std::string& s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Both digits must exist: in "%4" the index 0 + 2 equals the size and the text is refused,
    // while "%41" passes and gives 4 * 16 + 1 = 65, "A".
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    const char c = static_cast<char>(hi * 16 + lo);
    // A decoded NUL would end the path early in every system call that takes a C string.
    if (c == '\0') return std::nullopt;
    out += c;
    i += 2;
  }
  return out;
}

// The candidate names for `name`: itself, then "stem (2).ext", "stem (3).ext", ... Each is cut to leave room for
// the info suffix in a 255-byte file name, at a UTF-8 character boundary and keeping the extension.
std::string candidateName(const std::string& name, int n) {
  const fs::path p(name);
  std::string stem = p.stem().string();
  std::string ext = p.extension().string();
  if (stem.empty()) {  // ".bashrc" has no stem in this sense
    stem = name;
    ext.clear();
  }
  const std::string suffix = n <= 1 ? std::string() : " (" + std::to_string(n) + ")";
  // 255 - 10 = 245 bytes, so the info file's name still fits after the suffix is added. The name
  // in files/ keeps to the same limit because both must match.
  const std::size_t room = kMaxNameBytes - (sizeof(kInfoSuffix) - 1);
  // An extension that leaves no byte for the stem is dropped; otherwise the unsigned subtraction
  // below would wrap around.
  if (ext.size() + suffix.size() >= room) ext.clear();
  std::size_t stemRoom = room - ext.size() - suffix.size();
  // The byte at `stemRoom` is the first one cut off. While it is a UTF-8 continuation byte
  // (10xxxxxx) the cut would split a character, so it moves left to that character's first byte.
  if (stem.size() > stemRoom) {
    while (stemRoom > 0 && (static_cast<unsigned char>(stem[stemRoom]) & 0xC0) == 0x80) --stemRoom;
    stem.resize(stemRoom);
  }
  return stem + suffix + ext;
}

// Tries mkdir first and looks only when something is already there, so another program making the
// folder at the same moment does no harm. lstat makes a symbolic link count as not a folder, which
// gives ENOTDIR.
bool ensureFolder(const fs::path& p, Error* error) {
  if (::mkdir(p.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) return fail(errno, p, error);
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return fail(errno, p, error);
  if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR, p, error);
  return true;
}

bool ensureTrashFolders(const fs::path& trash, Error* error) {
  std::error_code ec;
  // The result in `ec` is not examined: if the parent is still missing, the mkdir for the trash
  // itself fails and reports the error.
  fs::create_directories(trash.parent_path(), ec);
  return ensureFolder(trash, error) && ensureFolder(trash / "files", error) && ensureFolder(trash / "info", error);
}

std::optional<fs::path> realParent(const fs::path& p) {
  char buf[PATH_MAX];
  if (::realpath(p.c_str(), buf) == nullptr) return std::nullopt;
  return fs::path(buf);
}

// The device of the nearest existing folder at or above `p`.
std::optional<dev_t> deviceOf(fs::path p) {
  for (int i = 0; i < 256; ++i) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) return st.st_dev;
    if (!p.has_parent_path() || p.parent_path() == p) return std::nullopt;
    p = p.parent_path();
  }
  return std::nullopt;
}

// The mount point holding the folder `dir` (a resolved path): the highest ancestor on the same device.
std::optional<fs::path> mountPointOf(const fs::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return std::nullopt;
  fs::path cur = dir;
  while (cur.has_parent_path() && cur.parent_path() != cur) {
    struct stat up {};
    if (::stat(cur.parent_path().c_str(), &up) != 0) return std::nullopt;
    if (up.st_dev != st.st_dev) return cur;
    cur = cur.parent_path();
  }
  return cur;
}

// A volume's trash folder for this user, made when missing; nothing when the rules allow none.
std::optional<fs::path> volumeTrash(const fs::path& top) {
  const uid_t uid = ::getuid();
  // A missing folder is made with access for this user alone; an existing one must be a real
  // folder, not a link, and belong to this user.
  auto usable = [uid](const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return ::mkdir(p.c_str(), 0700) == 0;
    return S_ISDIR(st.st_mode) && st.st_uid == uid;
  };
  struct stat shared {};
  const fs::path sharedTrash = top / ".Trash";
  // The sticky bit keeps users from removing or renaming each other's folders inside the shared
  // one. If the shared folder or the user's part of it does not qualify, the separate folder below
  // is tried: for user 1000, .Trash/1000 first and then .Trash-1000.
  if (::lstat(sharedTrash.c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX) != 0) {
    const fs::path mine = sharedTrash / std::to_string(uid);
    if (usable(mine)) return mine;
  }
  const fs::path own = top / (".Trash-" + std::to_string(uid));
  if (usable(own)) return own;
  return std::nullopt;
}

// Parses one info file; an empty result means that the entry is to be skipped, not that listing
// failed.
std::optional<TrashItem> readInfo(const fs::path& trashFolder, const std::string& infoName,
                                  const fs::path& topDirectory, const DateFormatter& dates) {
  const std::string suffix = kInfoSuffix;
  // `compare` gives nonzero when the ending differs. The size test uses <= so that a file named
  // just ".trashinfo", which would leave an empty item name, is refused too.
  if (infoName.size() <= suffix.size() || infoName.compare(infoName.size() - suffix.size(), suffix.size(), suffix)) {
    return std::nullopt;
  }
  TrashItem item;
  item.name = infoName.substr(0, infoName.size() - suffix.size());
  item.trashFolder = trashFolder;
  item.trashedPath = trashFolder / "files" / item.name;
  struct stat st {};
  // lstat keeps a trashed link whose target is gone in the list; stat would take it for missing.
  if (::lstat(item.trashedPath.c_str(), &st) != 0) return std::nullopt;  // an orphaned info file
  const fs::path infoPath = trashFolder / "info" / infoName;
  // The type is checked before opening, since opening a pipe for reading could block the listing.
  if (::lstat(infoPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) > kMaxInfoBytes) {
    return std::nullopt;
  }
  std::ifstream in(infoPath);
  std::string line;
  bool inGroup = false;
  std::optional<std::string> pathValue;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inGroup = line == "[Trash Info]";
      continue;
    }
    if (!inGroup) continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    // The first Path counts and later ones are ignored. A Path that cannot be decoded drops the
    // item, whereas an unreadable DeletionDate just leaves the date empty.
    if (key == "Path" && !pathValue) {
      pathValue = percentDecode(value);
      if (!pathValue) return std::nullopt;
    } else if (key == "DeletionDate" && !item.deletionDate) {
      item.deletionDate = dates.date(value);
    }
  }
  if (!pathValue || pathValue->empty()) return std::nullopt;
  fs::path original(*pathValue);
  if (original.is_relative()) {
    // The home trash is listed without a top folder, so a relative Path there has nothing to be
    // resolved against.
    if (topDirectory.empty()) return std::nullopt;
    original = topDirectory / original;
  }
  item.originalPath = original.lexically_normal();
  return item;
}

}  // namespace

Trash::Trash() : Trash(Options{}) {}
Trash::Trash(Options options) : options_(std::move(options)) {}

std::optional<fs::path> Trash::homeTrashPath() const {
  if (!options_.homeTrash.empty()) return options_.homeTrash;
  auto data = SearchPaths::dataHome();
  if (!data) return std::nullopt;
  return *data / "Trash";
}

std::string Trash::deletionDateText() const {
  const Date now = options_.clock ? options_.clock() : Date::now();
  return DateFormatter(kDeletionDatePattern, "en_US_POSIX", options_.timeZone).string(now);
}

std::optional<TrashItem> Trash::trashItem(const fs::path& path, Error* error) const {
  std::error_code ec;
  fs::path abs = path.empty() ? fs::path() : fs::absolute(path, ec).lexically_normal();
  if (!abs.empty() && !abs.has_filename()) abs = abs.parent_path();  // "/a/b/" names b
  const std::string name = abs.filename().string();
  // The empty path and "/" both end here: neither leaves a file name after normalizing.
  if (abs.empty() || ec || !isPlainName(name)) {
    fail(EINVAL, path, error);
    return std::nullopt;
  }
  // Only the parent is resolved and the last name is put back afterwards, so a final symbolic link
  // is itself trashed. The error reported is realpath's own, for example ENOENT for a missing
  // parent.
  const auto parent = realParent(abs.parent_path());
  if (!parent) {
    fail(errno, abs.parent_path(), error);
    return std::nullopt;
  }
  const fs::path original = *parent / name;
  struct stat st {};
  if (::lstat(original.c_str(), &st) != 0) {
    fail(errno, original, error);
    return std::nullopt;
  }
  struct stat parentSt {};
  if (::stat(parent->c_str(), &parentSt) != 0) {
    fail(errno, *parent, error);
    return std::nullopt;
  }
  // A folder whose device differs from its parent's is the root of a mounted file system.
  if (S_ISDIR(st.st_mode) && st.st_dev != parentSt.st_dev) {
    fail(EBUSY, original, error);  // a mount point is not a thing one trashes
    return std::nullopt;
  }
  const auto home = homeTrashPath();
  if (!home) {
    fail(ENOENT, "home trash", error);
    return std::nullopt;
  }
  // `original` has its parent links resolved, so the trash path must be resolved likewise or the
  // comparisons could miss. When the parent does not exist yet, the path is used as given.
  const fs::path homeReal = realParent(home->parent_path()).value_or(home->parent_path()) / home->filename();
  if (pathIsSameOrInside(homeReal, original) || pathIsSameOrInside(*home, original)) {
    fail(EINVAL, original, error);  // the trash itself, or a folder holding it
    return std::nullopt;
  }
  if (pathIsSameOrInside(original, homeReal)) {
    fail(EINVAL, original, error);  // already in the trash
    return std::nullopt;
  }

  const auto homeDevice = deviceOf(*home);
  if (homeDevice && *homeDevice != st.st_dev && options_.useTopDirectoryTrash) {
    std::optional<fs::path> top = options_.topDirectoryOf ? options_.topDirectoryOf(*parent) : mountPointOf(*parent);
    // `topDirectoryOf` may return any folder; one that does not contain the item could not give a
    // usable relative Path, so the home trash is used instead.
    if (top && pathIsSameOrInside(original, *top) && original != *top) {
      if (auto trash = volumeTrash(*top)) {
        // A separate error, because failing to prepare the volume's trash is no final failure:
        // control goes on to the home trash and the caller's `error` stays untouched.
        Error volumeError;
        if (ensureTrashFolders(*trash, &volumeError)) {
          if (auto item = place(original, *trash, *top, error)) return item;
          return std::nullopt;  // the item itself failed to move; the home trash would fail the same way
        }
      }
    }
  }
  if (!ensureTrashFolders(*home, error)) return std::nullopt;
  return place(original, *home, {}, error);
}

// Tries names until one is free in both info/ and files/, then writes the info and moves the item,
// in that order. If the program stops in between, an info file without its item remains, which
// readers skip; the reverse order could leave an item that no listing shows.
std::optional<TrashItem> Trash::place(const fs::path& original, const fs::path& trashFolder, const fs::path& top,
                                      Error* error) const {
  // With top /mnt/usb, /mnt/usb/DCIM/a.jpg is stored as DCIM/a.jpg, which stays right when the
  // volume is mounted elsewhere.
  const std::string pathValue =
      percentEncode(top.empty() ? original.string() : original.lexically_relative(top).string());
  const std::string dateText = deletionDateText();
  const std::string content = "[Trash Info]\nPath=" + pathValue + "\nDeletionDate=" + dateText + "\n";
  const std::string name = original.filename().string();
  for (int n = 1; n <= kMaxCollisionCandidates; ++n) {
    const std::string candidate = candidateName(name, n);
    const fs::path infoPath = trashFolder / "info" / (candidate + kInfoSuffix);
    const fs::path target = trashFolder / "files" / candidate;
    // The info file is made exclusively first: it reserves the name against other programs trashing at once.
    const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      fail(errno, infoPath, error);
      return std::nullopt;
    }
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) {  // a leftover without info: leave it and take another name
      ::close(fd);
      ::unlink(infoPath.c_str());
      continue;
    }
    // A short write counts as failure, and fsync comes before the move so that the record of the
    // original place is flushed to disk first.
    const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
                         ::fsync(fd) == 0;
    // Saved at once, because close and unlink may both change errno.
    const int writeErr = errno;
    ::close(fd);
    if (!written) {
      ::unlink(infoPath.c_str());
      fail(writeErr, infoPath, error);
      return std::nullopt;
    }
    // Kept locally because its userInfo decides what happens to the info file, even when the
    // caller passed no `error`.
    Error moveError;
    if (!internal::moveItem(original, target, &moveError)) {
      // A folder whose original could only partly be removed keeps its complete copy: keep the info with it.
      if (moveError.userInfo.count("copy") == 0) ::unlink(infoPath.c_str());
      if (error != nullptr) *error = moveError;
      return std::nullopt;
    }
    TrashItem item;
    item.name = candidate;
    item.trashFolder = trashFolder;
    item.trashedPath = target;
    item.originalPath = original;
    // Parsed back from the written text, so the returned date equals what a later listing reads,
    // without fractions of a second.
    item.deletionDate = DateFormatter(kDeletionDatePattern, "en_US_POSIX", options_.timeZone).date(dateText);
    return item;
  }
  fail(EEXIST, trashFolder / "files" / name, error);
  return std::nullopt;
}

std::vector<TrashItem> Trash::items(Error* error) const {
  const auto home = homeTrashPath();
  if (!home) return {};
  return itemsIn(*home, {}, error, options_.timeZone);
}

// Driven by info/, so a file in files/ without an info file is not listed. A missing info folder
// means an empty trash and sets no error.
std::vector<TrashItem> Trash::itemsIn(const fs::path& trashFolder, const fs::path& topDirectory, Error* error,
                                      const std::string& timeZone) {
  std::vector<TrashItem> out;
  const fs::path infoFolder = trashFolder / "info";
  DIR* dir = ::opendir(infoFolder.c_str());
  if (dir == nullptr) {
    if (errno != ENOENT) fail(errno, infoFolder, error);
    return out;
  }
  // Dates are written in local time, without a zone; a reader takes them in its local time too.
  const DateFormatter dates(kDeletionDatePattern, "en_US_POSIX", timeZone);
  while (struct dirent* e = ::readdir(dir)) {
    const std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    if (auto item = readInfo(trashFolder, n, topDirectory, dates)) out.push_back(std::move(*item));
  }
  ::closedir(dir);
  return out;
}

std::optional<fs::path> Trash::restore(const TrashItem& item, Error* error, const fs::path& destination) const {
  // `TrashItem` is a plain struct that callers can fill or change, so its name and paths must
  // agree before anything on disk is touched.
  if (!isPlainName(item.name) || item.trashedPath != item.trashFolder / "files" / item.name) {
    fail(EINVAL, item.trashedPath, error);
    return std::nullopt;
  }
  const fs::path target = (destination.empty() ? item.originalPath : destination).lexically_normal();
  if (!target.is_absolute() || !target.has_filename()) {
    fail(EINVAL, target, error);
    return std::nullopt;
  }
  struct stat st {};
  // Both existence checks come before folders are made, so a restore refused here leaves no new
  // empty folders. lstat on the target makes even a dangling link count as occupying the place.
  if (::lstat(item.trashedPath.c_str(), &st) != 0) {
    fail(errno, item.trashedPath, error);
    return std::nullopt;
  }
  if (::lstat(target.c_str(), &st) == 0) {
    fail(EEXIST, target, error);
    return std::nullopt;
  }
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) {
    fail(ec.value(), target.parent_path(), error);
    return std::nullopt;
  }
  // The info file goes last: if the move fails, the item keeps its record and can still be listed
  // and restored.
  if (!internal::moveItem(item.trashedPath, target, error)) return std::nullopt;
  // A leftover info file without its file is skipped by every reader, so a failure here is harmless.
  ::unlink((item.trashFolder / "info" / (item.name + kInfoSuffix)).c_str());
  return target;
}

bool Trash::erase(const TrashItem& item, Error* error) const {
  if (!isPlainName(item.name) || item.trashedPath != item.trashFolder / "files" / item.name) {
    return fail(EINVAL, item.trashedPath, error);
  }
  std::error_code ec;
  // remove_all deletes links without following them and does not treat a missing path as an error,
  // so erasing an item that is already gone still clears its info file. After a failure the info
  // file stays, so what is left remains listed.
  fs::remove_all(item.trashedPath, ec);
  if (ec) return fail(ec.value(), item.trashedPath, error);
  ::unlink((item.trashFolder / "info" / (item.name + kInfoSuffix)).c_str());
  return true;
}

}  // namespace platform
