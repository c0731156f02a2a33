/*
 * Formats each log message and appends it to the current file with plain write calls, so there is
 * nothing to flush. sink_it_ passes the text to write, which lets openCurrent continue the newest
 * file or create one, and prune then deletes the surplus. The folder is the only record of older
 * files: listManaged finds them by name, and the stamp in a name doubles as the file's creation
 * time. The open file's state relies on the base class's mutex, which currentFile and
 * setFileOpenedHandler therefore take themselves.
 */
#include "platform/system/internal/RollingFileSink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/foundation/PrivateFolder.h"
#include "platform/system/DateFormatter.h"
#include "platform/system/internal/LocalTime.h"

namespace platform::internal {
namespace fs = std::filesystem;

namespace {

constexpr const char kNamePattern[] = "yyyy'-'MM'-'dd'--'HH'-'mm'-'ss'-'SSS";
constexpr std::size_t kStampLength = 24;  // "2026-01-31--09-05-03-042"
constexpr const char kSuffix[] = ".log";

// Checks the shape only, not the ranges: "2026-13-45--99-00-00-000" passes. Fixed width and
// leading zeros are what let listManaged sort stamps as plain text.
bool isStamp(const std::string& s) {
  if (s.size() != kStampLength) return false;
  static constexpr char kShape[] = "dddd-dd-dd--dd-dd-dd-ddd";
  for (std::size_t i = 0; i < kStampLength; ++i) {
    const bool digit = s[i] >= '0' && s[i] <= '9';
    if ((kShape[i] == 'd') != digit) return false;
    if (!digit && s[i] != '-') return false;
  }
  return true;
}

}  // namespace

std::string RollingFileSink::stampOf(const Date& moment) const {
  if (names_) return names_->string(moment);
  const auto f = localFields(moment);
  if (!f) return {};
  char text[kStampLength + 8];
  const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d--%02d-%02d-%02d-%03d", f->year, f->month, f->day,
                              f->hour, f->minute, f->second, f->millisecond);
  return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

std::optional<Date> RollingFileSink::momentOf(const std::string& stamp) const {
  if (names_) return names_->date(stamp);
  if (!isStamp(stamp)) return std::nullopt;
  // Reads `width` digits starting at `at`. For "2026-01-31--09-05-03-042", number(5, 2) gives 1
  // and number(21, 3) gives 42. isStamp has already ensured that these positions hold digits.
  auto number = [&stamp](std::size_t at, std::size_t width) {
    int v = 0;
    for (std::size_t i = at; i < at + width; ++i) v = v * 10 + (stamp[i] - '0');
    return v;
  };
  return dateFromLocalFields({number(0, 4), number(5, 2), number(8, 2), number(12, 2), number(15, 2),
                              number(18, 2), number(21, 3)});
}

// The zone is read from options_, not from the parameter, which has been moved from by then. This
// depends on options_ being declared before names_ in the class.
RollingFileSink::RollingFileSink(RollingFileOptions options)
    : options_(std::move(options)),
      names_(options_.timeZone.empty()
                 ? nullptr
                 : std::make_unique<DateFormatter>(kNamePattern, "en_US_POSIX", options_.timeZone)) {}

RollingFileSink::~RollingFileSink() { closeCurrent(); }

Date RollingFileSink::now() const { return options_.clock ? options_.clock() : Date::now(); }

void RollingFileSink::complain(const std::string& what, int err) {
  if (complained_) return;
  complained_ = true;  // once: a full disk must not turn every log line into a console line
  std::fprintf(stderr, "log: cannot write %s: %s; lines are lost\n", what.c_str(), std::strerror(err));
}

std::vector<RollingFileSink::Managed> RollingFileSink::listManaged() const {
  std::vector<Managed> out;
  std::error_code ec;
  const std::string head = options_.prefix + " ";
  for (fs::directory_iterator it(options_.directory, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    // The exact length comes first, so the compares and substr below stay in range. With the
    // prefix "app" a name must have 4 + 24 + 4 = 32 characters.
    if (n.size() != head.size() + kStampLength + std::strlen(kSuffix)) continue;
    if (n.compare(0, head.size(), head) != 0 || n.compare(n.size() - 4, 4, kSuffix) != 0) continue;
    std::string stamp = n.substr(head.size(), kStampLength);
    if (!isStamp(stamp)) continue;
    std::error_code tec;
    if (!it->is_regular_file(tec)) continue;
    out.push_back({it->path(), std::move(stamp)});
  }
  // Newest first: openCurrent takes the front as the file to continue, and prune gives the newest
  // files first claim on the limits.
  std::sort(out.begin(), out.end(), [](const Managed& a, const Managed& b) { return a.stamp > b.stamp; });
  return out;
}

std::vector<fs::path> RollingFileSink::logFiles() const {
  std::vector<fs::path> out;
  for (auto& m : listManaged()) out.push_back(std::move(m.path));
  return out;
}

std::optional<fs::path> RollingFileSink::currentFile() {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return std::nullopt;
  return currentPath_;
}

void RollingFileSink::setFileOpenedHandler(std::function<void(const fs::path&)> handler) {
  std::lock_guard lock(mutex_);
  opened_ = std::move(handler);
}

void RollingFileSink::closeCurrent() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  currentPath_.clear();
  currentSize_ = 0;
}

// Leaves fd_ open on a usable file and returns true, or returns false with no file open.
// `reuseNewest` is false when write rolls, since the newest file is then the very one that is too
// old or too big.
bool RollingFileSink::openCurrent(bool reuseNewest) {
  closeCurrent();
  std::error_code ec;
  createPrivateDirectories(options_.directory, ec);  // logs name the user's files: owner-only
  const Date t = now();
  if (reuseNewest) {
    // A new process continues the newest file while it is young and small enough, instead of starting one per
    // launch (which would push older logs out after five launches).
    const auto files = listManaged();
    if (!files.empty()) {
      const auto created = momentOf(files.front().stamp);
      struct stat st {};
      if (created && ::stat(files.front().path.c_str(), &st) == 0) {
        const double age = t.timeIntervalSince(*created);
        // A negative age means that the stamp lies in the future, for example after the clock was
        // set back; such a file is not continued. A frequency of zero or less turns the age limit
        // off.
        const bool young = options_.rollingFrequencySeconds <= 0 ||
                           (age >= 0 && age < options_.rollingFrequencySeconds);
        const bool small = options_.maximumFileSizeBytes == 0 ||
                           static_cast<std::uint64_t>(st.st_size) < options_.maximumFileSizeBytes;
        if (young && small) {
          const int fd = ::open(files.front().path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
          if (fd >= 0) {
            fd_ = fd;
            currentPath_ = files.front().path;
            currentCreated_ = *created;
            // Counting resumes from the bytes already there, so the size limit covers what earlier
            // processes wrote too.
            currentSize_ = static_cast<std::uint64_t>(st.st_size);
            if (opened_) opened_(currentPath_);
            return true;
          }
        }
      }
    }
  }
  Date moment = t;
  // O_EXCL makes a taken name fail instead of sharing the file. If the name ending in 042 exists,
  // 043 is tried next, through a thousand milliseconds at most.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const fs::path p = options_.directory / (options_.prefix + " " + stampOf(moment) + kSuffix);
    const int fd = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      fd_ = fd;
      currentPath_ = p;
      // The age counts from the real time, even if the name had to move on by some milliseconds.
      currentCreated_ = t;
      currentSize_ = 0;
      complained_ = false;  // writing works again: a later failure deserves its own complaint
      // Runs after currentPath_ is set, because prune recognises by that path the one file it must
      // not delete.
      prune();
      if (opened_) opened_(currentPath_);
      return true;
    }
    if (errno != EEXIST) {
      complain(p.string(), errno);
      return false;
    }
    moment = moment.addingTimeInterval(0.001);
  }
  complain(options_.directory.string(), EEXIST);
  return false;
}

void RollingFileSink::prune() {
  auto files = listManaged();  // newest first
  std::vector<fs::path> doomed;
  std::size_t kept = 0;
  std::uint64_t total = 0;
  for (const auto& f : files) {
    std::error_code ec;
    const std::uint64_t size = fs::file_size(f.path, ec);
    const bool current = f.path == currentPath_;
    const bool tooMany = options_.maximumNumberOfLogFiles > 0 && kept >= options_.maximumNumberOfLogFiles;
    // `kept > 0` spares the newest file even if it alone exceeds the quota. A doomed file adds
    // nothing to `total`: with a quota of 20 and sizes 8, 8, 6, 3, the 6 goes (22) and the 3 stays
    // (19).
    const bool overQuota = options_.diskQuotaBytes > 0 && kept > 0 && total + size > options_.diskQuotaBytes;
    if (!current && (tooMany || overQuota)) {
      doomed.push_back(f.path);
      continue;
    }
    ++kept;
    total += ec ? 0 : size;
  }
  for (const auto& p : doomed) {
    std::error_code ec;
    fs::remove(p, ec);  // a file we cannot delete stays; the next roll tries again
  }
}

void RollingFileSink::write(const char* data, std::size_t size) {
  if (fd_ >= 0) {
    // A file deleted or moved away behind our back (a user clearing logs) is replaced by a fresh one.
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || st.st_nlink == 0) closeCurrent();
  }
  if (fd_ < 0 && !openCurrent(true)) return;
  const bool tooOld = options_.rollingFrequencySeconds > 0 &&
                      now().timeIntervalSince(currentCreated_) >= options_.rollingFrequencySeconds;
  // Checked before writing, so a line is not split between files. An empty file takes any line:
  // one larger than the limit gets written instead of rolling again and again.
  const bool tooBig = options_.maximumFileSizeBytes > 0 && currentSize_ > 0 &&
                      currentSize_ + size > options_.maximumFileSizeBytes;
  if ((tooOld || tooBig) && !openCurrent(false)) return;
  // write may accept only part of the data, so the loop continues from `done`. After an error the
  // descriptor stays open, and the next line tries again.
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd_, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      complain(currentPath_.string(), errno);
      return;
    }
    done += static_cast<std::size_t>(n);
    currentSize_ += static_cast<std::uint64_t>(n);
  }
}

void RollingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t buf;
  formatter_->format(msg, buf);
  write(buf.data(), buf.size());
}

}  // namespace platform::internal
