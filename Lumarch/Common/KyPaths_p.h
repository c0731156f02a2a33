#pragma once
// Path-string helpers shared by this library's sources (not for other libraries).
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/system/FileInfo.h"

namespace ky::internal {

// The path without a leading "file:" (exactly those five characters), with symbolic links resolved as far as
// the path exists and the rest normalised; "" for an empty path.
inline std::string localPath(const std::string& pathOrUrl) {
  std::string p = pathOrUrl.rfind("file:", 0) == 0 ? pathOrUrl.substr(5) : pathOrUrl;
  if (p.empty()) return p;
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(p, ec);
  if (ec) resolved = std::filesystem::path(p).lexically_normal();
  std::string out = resolved.string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// The paths not lying inside another path of the list (whole components compared: /a/bc is not inside /a/b),
// ordered by the first test that kept them (shorter, enclosing paths first); empty strings are dropped.
inline std::vector<std::string> rootPathsOfPaths(std::vector<std::string> paths) {
  std::sort(paths.begin(), paths.end());  // an enclosing path sorts before everything inside it
  std::vector<std::string> roots;
  for (const auto& p : paths) {
    if (p.empty()) continue;
    const bool inside = std::any_of(roots.begin(), roots.end(),
                                    [&](const std::string& r) { return platform::pathIsSameOrInside(p, r); });
    if (!inside) roots.push_back(p);
  }
  return roots;
}

// "file://" and the path with every byte outside the unreserved set and "/" percent-encoded, as a file URL's
// absolute text; folders end with "/".
inline std::string fileUrlString(const std::string& path, bool isDirectory) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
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
  if (isDirectory && (out.empty() || out.back() != '/')) out += '/';
  return out;
}

}  // namespace ky::internal
