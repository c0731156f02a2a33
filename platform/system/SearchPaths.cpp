#include "platform/system/SearchPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "platform/foundation/PrivateFolder.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absoluteEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || v[0] != '/') return std::nullopt;
  return fs::path(v).lexically_normal();
}

std::optional<fs::path> homeRelative(const char* variable, const char* fallback) {
  if (auto p = absoluteEnv(variable)) return p;
  auto h = SearchPaths::home();
  if (!h) return std::nullopt;
  return *h / fallback;
}

// user-dirs.dirs holds shell-style lines: XDG_DOCUMENTS_DIR="$HOME/Documents". Only "$HOME/..." and absolute
// values are valid; a value of "$HOME/" alone means the folder is switched off, which leaves the home folder.
std::optional<fs::path> userDirFromFile(const char* key, const fs::path& home) {
  auto config = SearchPaths::configHome();
  if (!config) return std::nullopt;
  std::ifstream in(*config / "user-dirs.dirs");
  if (!in) return std::nullopt;
  const std::string prefix = std::string(key) + "=";
  std::string line;
  std::optional<fs::path> found;
  for (int lines = 0; lines < 1000 && std::getline(in, line); ++lines) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    if (line.compare(start, prefix.size(), prefix) != 0) continue;
    std::string value = line.substr(start + prefix.size());
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t')) value.pop_back();
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      unescaped += value[i];
    }
    if (unescaped.rfind("$HOME", 0) == 0) {
      std::string rest = unescaped.substr(5);
      if (!rest.empty() && rest.front() != '/') continue;  // "$HOMEX" is not a home-relative value
      while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
      found = rest.empty() ? home : (home / rest).lexically_normal();
    } else if (!unescaped.empty() && unescaped.front() == '/') {
      found = fs::path(unescaped).lexically_normal();
    }
  }
  return found;
}

std::optional<fs::path> userDir(const char* key, const char* fallback) {
  auto h = SearchPaths::home();
  if (!h) return std::nullopt;
  if (auto p = userDirFromFile(key, *h)) return p;
  return *h / fallback;
}

}  // namespace

std::optional<fs::path> SearchPaths::home() {
  if (auto p = absoluteEnv("HOME")) return p;
  struct passwd pw {};
  struct passwd* result = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &result) == 0 && result != nullptr && result->pw_dir != nullptr &&
      result->pw_dir[0] == '/') {
    return fs::path(result->pw_dir).lexically_normal();
  }
  return std::nullopt;
}

std::optional<fs::path> SearchPaths::dataHome() { return homeRelative("XDG_DATA_HOME", ".local/share"); }
std::optional<fs::path> SearchPaths::configHome() { return homeRelative("XDG_CONFIG_HOME", ".config"); }
std::optional<fs::path> SearchPaths::cacheHome() { return homeRelative("XDG_CACHE_HOME", ".cache"); }
std::optional<fs::path> SearchPaths::runtimeDir() { return absoluteEnv("XDG_RUNTIME_DIR"); }

std::optional<fs::path> SearchPaths::directory(SearchPathDirectory dir) {
  switch (dir) {
    case SearchPathDirectory::kApplicationSupport:
    case SearchPathDirectory::kLibrary:
      return dataHome();
    case SearchPathDirectory::kCaches:
      return cacheHome();
    case SearchPathDirectory::kDocuments:
      return userDir("XDG_DOCUMENTS_DIR", "Documents");
    case SearchPathDirectory::kPictures:
      return userDir("XDG_PICTURES_DIR", "Pictures");
    case SearchPathDirectory::kDesktop:
      return userDir("XDG_DESKTOP_DIR", "Desktop");
    case SearchPathDirectory::kDownloads:
      return userDir("XDG_DOWNLOAD_DIR", "Downloads");
    case SearchPathDirectory::kMovies:
      return userDir("XDG_VIDEOS_DIR", "Videos");
    case SearchPathDirectory::kMusic:
      return userDir("XDG_MUSIC_DIR", "Music");
  }
  return std::nullopt;
}

std::optional<fs::path> SearchPaths::findOrCreateDirectory(SearchPathDirectory dir, const std::string& component,
                                                           Error* error) {
  auto base = directory(dir);
  if (!base) {
    if (error != nullptr) {
      *error = Error("DirectoryLocationDomain", 0, "No path found for directory in domain.");
      error->userInfo["NSSearchPathDirectory"] = std::to_string(static_cast<std::uint32_t>(dir));
      error->userInfo["NSSearchPathDomainMask"] = std::to_string(1);  // the user domain
    }
    return std::nullopt;
  }
  fs::path p = component.empty() ? *base : *base / component;
  std::error_code ec;
  // The XDG base folders and what the program keeps in them are owner-only when made here; the user's own
  // folders (Documents, Pictures, ...) get the usual mode.
  const bool baseFolder = dir == SearchPathDirectory::kApplicationSupport || dir == SearchPathDirectory::kLibrary ||
                          dir == SearchPathDirectory::kCaches;
  if (baseFolder)
    createPrivateDirectories(p, ec);
  else
    fs::create_directories(p, ec);
  if (ec || !fs::is_directory(p, ec)) {
    if (error != nullptr) *error = Error::posix(ec ? ec.value() : ENOTDIR, p.string());
    return std::nullopt;
  }
  if (error != nullptr) *error = Error();
  return p;
}

std::optional<fs::path> SearchPaths::appGroupContainer(const std::string& groupId) {
  if (groupId.empty() || groupId == "." || groupId == ".." || groupId.find('/') != std::string::npos ||
      groupId.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  auto d = dataHome();
  if (!d) return std::nullopt;
  return *d / groupId;
}

fs::path SearchPaths::temporaryDirectory() {
  fs::path p = absoluteEnv("TMPDIR").value_or(fs::path("/tmp"));
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return fs::path(s);
}

}  // namespace platform
