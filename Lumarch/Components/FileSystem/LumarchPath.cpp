#include "Lumarch/Components/FileSystem/LumarchPath.h"

#include <dirent.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>

#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Common/MediaFile.h"
#include "platform/system/Collation.h"
#include "platform/system/FileInfo.h"

namespace fs = std::filesystem;

namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string LumarchPath::localPath(std::string_view pathOrUrl) {
  if (pathOrUrl.substr(0, 5) == "file:") pathOrUrl.remove_prefix(5);
  if (pathOrUrl.empty()) return {};
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(fs::path(pathOrUrl), ec);
  if (ec) resolved = fs::path(pathOrUrl).lexically_normal();
  std::string out = resolved.string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string LumarchPath::directory(std::string_view pathOrUrl) {
  const std::string local = localPath(pathOrUrl);
  if (local.empty()) return local;
  const auto slash = local.rfind('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return local.substr(0, slash);
}

bool LumarchPath::isEqualToDir(std::string_view a, std::string_view b) {
  const std::string la = localPath(a);
  const std::string lb = localPath(b);
  return std::equal(la.begin(), la.end(), lb.begin(), lb.end(),
                    [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

bool LumarchPath::findSubpath(std::string_view folder, std::string_view path) {
  const std::string f = localPath(folder);
  const std::string p = localPath(path);
  return !f.empty() && platform::pathIsSameOrInside(p, f);
}

std::vector<std::string> LumarchPath::rootPathsOfPaths(const std::vector<std::string>& paths) {
  std::vector<std::string> sorted = paths;
  // A folder sorts before everything inside it (a prefix comes first), so one pass suffices.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const std::string& a, const std::string& b) { return platform::localizedCompare(a, b) < 0; });
  std::vector<std::string> roots;
  for (const auto& p : sorted) {
    if (p.empty()) continue;
    const bool inside = std::any_of(roots.begin(), roots.end(),
                                    [&](const std::string& r) { return platform::pathIsSameOrInside(p, r); });
    if (!inside) roots.push_back(p);
  }
  return roots;
}

std::optional<std::string> LumarchPath::photosLibraryPath() {
  const fs::path folder = KyUtils::photosLibraryPath();
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* e = ::readdir(dir)) {
    if (std::string_view(e->d_name).find(".photoslibrary") != std::string_view::npos) {
      found = (folder / e->d_name / "Masters").string();
      break;
    }
  }
  ::closedir(dir);
  return found;
}

bool LumarchPath::isImageFile(const fs::path& path) { return MediaFile::isImageFile(path.string()); }
bool LumarchPath::isSupportedMediaFile(const fs::path& path) { return MediaFile::isSupportedImageFile(path.string()); }
bool LumarchPath::isSupportedVideoFile(const fs::path& path) { return MediaFile::isSupportedVideoFile(path.string()); }

std::string LumarchPath::fileURLString(const fs::path& path, bool isDirectory) {
  return fileURLStringOfPathText(path.native(), isDirectory);
}

std::string LumarchPath::fileURLStringOfPathText(std::string_view p, bool isDirectory) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(p.size() + 16);
  out += "file://";
  for (unsigned char c : p) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  if (isDirectory && out.back() != '/') out += '/';
  return out;
}

std::optional<fs::path> LumarchPath::pathFromFileURLString(std::string_view url) {
  auto text = pathTextFromFileURLString(url);
  if (!text) return std::nullopt;
  return fs::path(std::move(*text));
}

namespace {

// Replaces the file URL in `text` with the path it names, in the same buffer: decoding only ever shrinks the text, so
// each byte is written at or before the place it was read from. False for what is not a local file URL (then `text`
// is left in an unspecified state).
bool decodeFileURLInPlace(std::string& text) {
  std::string_view url(text);
  if (url.size() < 5 || !std::equal(url.begin(), url.begin() + 5, "file:",
                                    [](char a, char b) { return asciiLower(a) == b; }))
    return false;
  url.remove_prefix(5);
  if (url.substr(0, 2) == "//") {
    url.remove_prefix(2);
    const auto slash = url.find('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view host = url.substr(0, slash);
    if (!host.empty() && host != "localhost") return false;
    url.remove_prefix(slash);
  }
  if (url.empty() || url.front() != '/') return false;
  // Every stored record's path comes through here: plain runs are moved whole. A query or fragment ends the path.
  static constexpr auto kStops = [] {  // the letters that end a plain run: an escape, a query, a fragment
    std::array<bool, 256> t{};
    t['%'] = t['?'] = t['#'] = true;
    return t;
  }();
  char* const out = text.data();
  std::size_t written = 0;
  for (std::size_t i = 0; i < url.size();) {
    std::size_t escape = i;
    while (escape < url.size() && !kStops[static_cast<unsigned char>(url[escape])]) ++escape;
    std::memmove(out + written, url.data() + i, escape - i);
    written += escape - i;
    if (escape == url.size() || url[escape] != '%') break;
    if (escape + 2 >= url.size()) return false;
    const int hi = hexValue(url[escape + 1]);
    const int lo = hexValue(url[escape + 2]);
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;
    out[written++] = static_cast<char>(hi * 16 + lo);
    i = escape + 3;
  }
  while (written > 1 && out[written - 1] == '/') --written;
  text.resize(written);
  return true;
}

}  // namespace

std::optional<std::string> LumarchPath::pathTextFromFileURLString(std::string_view url) {
  return pathTextFromOwnedFileURLString(std::string(url));
}

std::optional<std::string> LumarchPath::pathTextFromOwnedFileURLString(std::string&& url) {
  if (!decodeFileURLInPlace(url)) return std::nullopt;
  return std::move(url);
}

std::string LumarchPath::lastPathComponent(const fs::path& path) { return lastPathComponentOfText(path.native()); }

std::string LumarchPath::lastPathComponentOfText(std::string_view p) {
  if (p.empty()) return {};
  std::size_t end = p.size();
  while (end > 1 && p[end - 1] == '/') --end;
  if (end == 1 && p[0] == '/') return "/";
  const auto slash = p.rfind('/', end - 1);
  return std::string(slash == std::string_view::npos ? p.substr(0, end) : p.substr(slash + 1, end - slash - 1));
}
