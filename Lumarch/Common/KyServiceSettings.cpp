#include "Lumarch/Common/KyServiceSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "Lumarch/Common/KyLog.h"
#include "platform/foundation/Error.h"
#include "platform/system/Bundle.h"
#include "platform/system/SearchPaths.h"
#include "platform/system/internal/KeyTable.h"

namespace {

constexpr const char* kDomain = "KyServiceSettings";

// The text of a settings file, or nothing. `ownerOnly`: the file must be ours and not a link; a file others can
// read is narrowed to 0600 before it is read.
std::optional<std::string> readSettingsFile(const std::filesystem::path& path, bool ownerOnly) {
  if (path.empty()) return std::nullopt;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (ownerOnly ? O_NOFOLLOW : 0));
  if (fd < 0) {
    if (errno != ENOENT) KyLogWarn("Service settings %s cannot be opened (errno %d)", path.c_str(), errno);
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(KyServiceSettings::kMaxFileBytes)) {
    KyLogWarn("Service settings %s are not a regular file of at most %zu bytes: ignored", path.c_str(),
              KyServiceSettings::kMaxFileBytes);
    ::close(fd);
    return std::nullopt;
  }
  if (ownerOnly) {
    if (st.st_uid != ::geteuid()) {
      KyLogWarn("Service settings %s belong to another user: ignored", path.c_str());
      ::close(fd);
      return std::nullopt;
    }
    if ((st.st_mode & 077) != 0) {
      KyLogWarn("Service settings %s were readable by others: narrowed to the owner", path.c_str());
      ::fchmod(fd, 0600);
    }
  }
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  return text;
}

std::map<std::string, std::string> parse(const std::optional<std::string>& text) {
  if (!text) return {};
  return platform::internal::parseKeyTable(*text).entries;
}

std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

bool isPlainHost(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  std::size_t colon = host.rfind(':');
  const std::string name = colon == std::string::npos ? host : host.substr(0, colon);
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!(std::isalnum(c) || c == '-' || c == '.')) return false;
  if (colon != std::string::npos) {
    const std::string port = host.substr(colon + 1);
    if (port.empty() || port.size() > 5) return false;
    for (unsigned char c : port)
      if (!std::isdigit(c)) return false;
    const long n = std::strtol(port.c_str(), nullptr, 10);
    if (n < 1 || n > 65535) return false;
  }
  return true;
}

void fail(platform::Error* error, platform::Error e) {
  if (error) *error = std::move(e);
}

}  // namespace

std::filesystem::path KyServiceSettings::defaultDeploymentFile() {
  const auto resources = platform::Bundle::main().resourcePath();
  return resources.empty() ? std::filesystem::path() : resources / kFileName;
}

std::filesystem::path KyServiceSettings::defaultUserFile() {
  const auto config = platform::SearchPaths::configHome();
  return config ? *config / "halcyra" / kFileName : std::filesystem::path();
}

namespace {
std::mutex gSharedMu;  // guards gShared
KyServiceSettings* gShared = nullptr;
}  // namespace

KyServiceSettings& KyServiceSettings::sharedInstance() {
  std::lock_guard lock(gSharedMu);
  if (!gShared) gShared = new KyServiceSettings(defaultDeploymentFile(), defaultUserFile());  // lives for the process
  return *gShared;
}

void KyServiceSettings::setFilesForTesting(const std::filesystem::path& deploymentFile,
                                           const std::filesystem::path& userFile) {
  KyServiceSettings& shared = sharedInstance();
  std::lock_guard lock(shared.mu_);
  shared.deploymentFile_ = deploymentFile.empty() ? defaultDeploymentFile() : deploymentFile;
  shared.userFile_ = userFile.empty() ? defaultUserFile() : userFile;
  shared.loaded_ = false;
  shared.reportedMalformed_.clear();
}

KyServiceSettings::KyServiceSettings(std::filesystem::path deploymentFile, std::filesystem::path userFile)
    : deploymentFile_(std::move(deploymentFile)), userFile_(std::move(userFile)) {}

void KyServiceSettings::loadLocked() const {
  if (loaded_) return;
  deployment_ = parse(readSettingsFile(deploymentFile_, false));
  user_ = parse(readSettingsFile(userFile_, true));
  loaded_ = true;
}

void KyServiceSettings::reload() {
  std::lock_guard lock(mu_);
  loaded_ = false;
  loadLocked();
}

std::string KyServiceSettings::value(const std::string& key) const {
  std::lock_guard lock(mu_);
  loadLocked();
  if (auto it = user_.find(key); it != user_.end()) return it->second;
  if (auto it = deployment_.find(key); it != deployment_.end()) return it->second;
  return {};
}

std::string KyServiceSettings::host(const std::string& key) const {
  const std::string h = value(key);
  if (h.empty() || isPlainHost(h)) return h;
  std::lock_guard lock(mu_);
  if (!reportedMalformed_[key]) {
    reportedMalformed_[key] = true;
    KyLogWarn("Service setting %s is not a plain host name: the service stays off", key.c_str());
  }
  return {};
}

std::string KyServiceSettings::serviceURL(const std::string& hostKey, const std::string& path) const {
  const std::string h = host(hostKey);
  return h.empty() ? std::string() : "https://" + h + path;
}

KyServiceSettings::CrashService KyServiceSettings::crashService() const {
  CrashService s{value(kCrashReportEndpoint), value(kCrashRequestKey), value(kCrashReplyKey), value(kTrustAnchorsFile)};
  if (s.endpoint.empty()) return s;
  if (s.endpoint.rfind("https://", 0) != 0) {
    KyLogWarn("Service setting %s is not an https address: crash records stay on this machine", kCrashReportEndpoint);
    s.endpoint.clear();
  } else if (s.requestKey.size() != 8 || s.replyKey.size() != 8) {
    KyLogWarn("Service settings %s and %s need 8 characters each: crash records stay on this machine",
              kCrashRequestKey, kCrashReplyKey);
    s.endpoint.clear();
  }
  return s;
}

bool KyServiceSettings::writeUserLocked(const std::map<std::string, std::string>& entries, platform::Error* error) {
  if (userFile_.empty()) {
    fail(error, platform::Error(kDomain, 1, "no configuration folder"));
    return false;
  }
  const std::filesystem::path folder = userFile_.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    fail(error, platform::Error(kDomain, ec.value(), "cannot make " + folder.string()));
    return false;
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    fail(error, platform::Error::posix(errno ? errno : ENOTDIR, folder.string()));
    return false;
  }
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
    fail(error, platform::Error::posix(errno, folder.string()));
    return false;
  }
  std::string text = "# Service settings of this user (owner-only). One \"key<TAB>value\" a line.\n";
  for (const auto& [k, v] : entries) text += escape(k) + "\t" + escape(v) + "\n";
  std::string tmpl = (folder / ".services.conf.XXXXXX").string();
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);  // made 0600
  if (fd < 0) {
    fail(error, platform::Error::posix(errno, folder.string()));
    return false;
  }
  bool ok = ::fchmod(fd, 0600) == 0;
  std::size_t done = 0;
  while (ok && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  const int err = errno;
  ::close(fd);
  if (!ok || ::rename(tmpl.c_str(), userFile_.c_str()) != 0) {
    const int e = ok ? errno : err;
    ::unlink(tmpl.c_str());
    fail(error, platform::Error::posix(e, userFile_.string()));
    return false;
  }
  return true;
}

bool KyServiceSettings::setUserValue(const std::string& key, const std::string& value, platform::Error* error) {
  std::lock_guard lock(mu_);
  loadLocked();
  auto entries = user_;
  entries[key] = value;
  if (!writeUserLocked(entries, error)) return false;
  user_ = std::move(entries);
  reportedMalformed_.erase(key);
  return true;
}

bool KyServiceSettings::removeUserValue(const std::string& key, platform::Error* error) {
  std::lock_guard lock(mu_);
  loadLocked();
  if (!user_.count(key)) return true;
  auto entries = user_;
  entries.erase(key);
  if (!writeUserLocked(entries, error)) return false;
  user_ = std::move(entries);
  reportedMalformed_.erase(key);
  return true;
}
