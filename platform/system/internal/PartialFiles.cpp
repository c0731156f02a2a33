#include "platform/system/internal/PartialFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace platform::internal {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMarker = ".partial-";
constexpr std::size_t kSuffixDigits = 8;
constexpr auto kRescanAfter = std::chrono::minutes(1);
// The bytes of the final name a partial's name keeps: with the marker and suffix it stays within NAME_MAX.
constexpr std::size_t kMaxNameBytes = 200;
// An unlocked temporary of an earlier version counts as left over once unchanged this long.
constexpr time_t kLegacyQuietSeconds = 600;

bool allOf(std::string_view s, bool (*ok)(char)) {
  for (char c : s)
    if (!ok(c)) return false;
  return true;
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool before(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The list file and the folders noted by this process. Never destroyed: transfers may run from exit handlers.
struct FolderList {
  std::mutex mu;  // guards both members
  fs::path file;
  std::set<std::string> noted;
};
FolderList& folderList() {
  static auto* list = new FolderList;
  return *list;
}

// Bounds on a list read back: it is ours, but a damaged one must not cost more than a short start.
constexpr std::size_t kMaxListedFolders = 4096;
constexpr std::size_t kMaxListedPathBytes = 4096;

}  // namespace

fs::path freePartialPath(const fs::path& finalPath) {
  static thread_local std::mt19937 random{std::random_device{}()};
  for (;;) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
    std::string name = finalPath.filename().string();
    if (name.size() > kMaxNameBytes) {
      std::size_t cut = kMaxNameBytes;
      while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
      name.resize(cut);
    }
    fs::path candidate = finalPath.parent_path() / ("." + name + ".partial-" + suffix);
    // Anything but "it exists" ends the search: a folder that cannot hold the copy fails the copy itself.
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) != 0) return candidate;
  }
}

bool isPartialName(std::string_view name) {
  // "." + at least one character + ".partial-" + 8 lower-case hex digits.
  if (name.size() < 1 + 1 + kMarker.size() + kSuffixDigits || name.front() != '.') return false;
  const std::string_view suffix = name.substr(name.size() - kSuffixDigits);
  for (char c : suffix)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return name.substr(name.size() - kSuffixDigits - kMarker.size(), kMarker.size()) == kMarker;
}

bool isLegacyPartialName(std::string_view name) {
  if (name.size() < 2 || name.front() != '.') return false;
  // ".<name>.partial-XXXXXX": mkostemp's six letters and digits.
  constexpr std::size_t kTempLetters = 6;
  if (name.size() >= 1 + 1 + kMarker.size() + kTempLetters &&
      name.substr(name.size() - kTempLetters - kMarker.size(), kMarker.size()) == kMarker &&
      allOf(name.substr(name.size() - kTempLetters), isAlnum))
    return true;
  // ".halcyra-copy-<digits>.part"
  constexpr std::string_view kCopyHead = ".halcyra-copy-", kCopyTail = ".part";
  if (name.size() > kCopyHead.size() + kCopyTail.size() && name.substr(0, kCopyHead.size()) == kCopyHead &&
      endsWith(name, kCopyTail) &&
      allOf(name.substr(kCopyHead.size(), name.size() - kCopyHead.size() - kCopyTail.size()), isDigit))
    return true;
  // ".performance_log_<time>.log.partial"
  constexpr std::string_view kLogHead = ".performance_log_", kLogTail = ".log.partial";
  return name.size() > kLogHead.size() + kLogTail.size() && name.substr(0, kLogHead.size()) == kLogHead &&
         endsWith(name, kLogTail);
}

int openPartialFile(const fs::path& finalPath, unsigned mode, fs::path* partialPath) {
  const fs::path folder = finalPath.parent_path().empty() ? fs::path(".") : finalPath.parent_path();
  removeStalePartials(folder, partialClockNow());
  notePartialFolder(folder);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = freePartialPath(folder / finalPath.filename());
    const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          static_cast<mode_t>(mode));
    if (fd < 0) {
      if (errno == EEXIST) continue;  // taken since it was found free
      return -1;
    }
    // A file system without locks (rare) still gets the file; only the sweep's certainty is lost there.
    lockPartial(fd);
    if (partialPath) *partialPath = candidate;
    return fd;
  }
  errno = EEXIST;
  return -1;
}

bool lockPartial(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

struct timespec partialClockNow() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

void removeStalePartialsNow(const fs::path& folder, struct timespec startedAt) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(dir)) {
    if (isPartialName(e->d_name) || isLegacyPartialName(e->d_name)) names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  for (const auto& name : names) {
    const fs::path p = folder / name;
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !before(st.st_ctim, startedAt)) continue;
    if (!isPartialName(name)) {
      // Never locked by its writer: only one left alone for a while is taken for left over, and only a file.
      struct timespec quietSince = startedAt;
      quietSince.tv_sec -= kLegacyQuietSeconds;
      if (!S_ISREG(st.st_mode) || !before(st.st_ctim, quietSince)) continue;
    }
    if (S_ISLNK(st.st_mode)) {
      // A link is made and renamed at once, never held open: one older than this transfer is left over.
      ::unlink(p.c_str());
      continue;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;  // not something a writer of ours makes
    const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {};
    // Taken without waiting: a live writer holds it. The same file still (not replaced meanwhile) and unheld: stale.
    if (::fstat(fd, &opened) == 0 && opened.st_ino == st.st_ino && opened.st_dev == st.st_dev &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      std::error_code ec;
      if (S_ISDIR(st.st_mode)) {
        fs::remove_all(p, ec);
      } else {
        ::unlink(p.c_str());
      }
    }
    ::close(fd);
  }
}

void setPartialFolderList(const fs::path& file) {
  auto& list = folderList();
  std::lock_guard lock(list.mu);
  list.file = file;
  list.noted.clear();
}

void notePartialFolder(const fs::path& folder) {
  auto& list = folderList();
  std::error_code ec;
  const fs::path absolute = fs::absolute(folder, ec);
  if (ec) return;
  std::lock_guard lock(list.mu);
  if (list.file.empty() || !list.noted.insert(absolute.string()).second) return;
  const int fd = ::open(list.file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string line = absolute.string() + "\n";
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

void sweepPartialFolders() {
  auto& list = folderList();
  fs::path file;
  {
    std::lock_guard lock(list.mu);
    file = list.file;
  }
  if (file.empty()) return;
  const struct timespec now = partialClockNow();
  std::vector<std::string> folders;
  {
    std::ifstream in(file);
    std::string line;
    while (folders.size() < kMaxListedFolders && std::getline(in, line)) {
      if (!line.empty() && line.size() <= kMaxListedPathBytes && line.front() == '/') folders.push_back(line);
    }
  }
  for (const auto& folder : folders) removeStalePartialsNow(folder, now);
  // What was swept is done with; folders noted since (transfers of this run) stay listed until the next start.
  std::lock_guard lock(list.mu);
  std::string kept;
  for (const auto& folder : list.noted) kept += folder + "\n";
  const fs::path temporary = file.string() + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << kept;
  }
  std::error_code ec;
  fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write, ec);
  fs::rename(temporary, file, ec);
}

void removeStalePartials(const fs::path& folder, struct timespec startedAt) {
  // Never destroyed: a transfer may still start from an exit handler.
  static auto* mu = new std::mutex;
  static auto* looks = new std::unordered_map<std::string, std::chrono::steady_clock::time_point>;
  auto& lastLook = *looks;
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(*mu);
    auto [it, inserted] = lastLook.try_emplace(folder.string(), now);
    if (!inserted) {
      if (now - it->second < kRescanAfter) return;
      it->second = now;
    }
    if (lastLook.size() > 4096) lastLook.clear();  // a long session over many folders: start over
  }
  removeStalePartialsNow(folder, startedAt);
}

}  // namespace platform::internal
