#include "Lumarch/Common/UvFileManagerAdditions.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool isFolder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool existsAt(const fs::path& p) {
  std::error_code ec;
  // A dangling symbolic link is still something at the path.
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace

bool UvFileManagerAdditions::createDirectoriesForPath(const std::string& path, unsigned mode) {
  if (path.empty() || isFolder(path)) return false;
  std::vector<fs::path> missing;  // innermost first
  fs::path current = fs::path(path);
  // "/a/b/" names the folder b: drop the empty last component a trailing separator leaves.
  if (!current.has_filename() && current.has_parent_path()) current = current.parent_path();
  while (true) {
    missing.push_back(current.filename());
    const fs::path parent = current.parent_path();
    if (parent.empty() || parent == current || isFolder(parent)) {
      current = parent;
      break;
    }
    current = parent;
  }
  fs::path folder = current;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    folder /= *it;
    // One level at a time; a failure shows in the next level's failure.
    (void)::mkdir(folder.c_str(), static_cast<mode_t>(mode));
  }
  return true;
}

std::optional<std::string> UvFileManagerAdditions::pathIfExists(const std::string& path) {
  if (path.empty() || !existsAt(path)) return std::nullopt;
  return path;
}

std::optional<std::string> UvFileManagerAdditions::pathIfDirectory(const std::string& path) {
  if (path.empty() || !isFolder(path)) return std::nullopt;
  return path;
}

std::optional<std::string> UvFileManagerAdditions::pathIfNotDirectory(const std::string& path) {
  if (path.empty() || !existsAt(path) || isFolder(path)) return std::nullopt;
  return path;
}

std::string UvFileManagerAdditions::uniquePathForPath(const std::string& path) {
  if (!existsAt(path)) return path;
  const fs::path p(path);
  const fs::path folder = p.parent_path();
  const std::string base = p.stem().string();
  std::string extension = p.extension().string();  // with its dot, or empty
  if (extension == ".") extension.clear();
  for (long n = 1;; ++n) {
    fs::path candidate = folder / (base + "-" + std::to_string(n) + extension);
    if (!existsAt(candidate)) return candidate.string();
  }
}

bool UvFileManagerAdditions::deleteFileAtPath(const std::string& path) {
  if (path.empty() || !existsAt(path) || isFolder(path)) return false;
  std::error_code ec;
  return fs::remove(path, ec) && !ec;
}
