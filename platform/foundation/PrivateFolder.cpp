#include "platform/foundation/PrivateFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform {
namespace fs = std::filesystem;

bool createPrivateDirectories(const fs::path& folder, std::error_code& ec) {
  ec.clear();
  if (folder.empty()) {
    ec = std::make_error_code(std::errc::invalid_argument);
    return false;
  }
  // The missing tail of the path, innermost first; each is then made from the top down with 0700.
  std::vector<fs::path> missing;
  fs::path current = folder.lexically_normal();
  if (!current.has_filename() && current.has_parent_path()) current = current.parent_path();
  while (!current.empty()) {
    struct stat st {};
    if (::stat(current.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) {
        ec = std::make_error_code(std::errc::not_a_directory);
        return false;
      }
      break;
    }
    if (errno != ENOENT) {
      ec = std::error_code(errno, std::generic_category());
      return false;
    }
    missing.push_back(current);
    const fs::path parent = current.parent_path();
    if (parent == current) break;
    current = parent;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // Another process may make the same folder meanwhile: that counts as made.
    if (::mkdir(it->c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
      ec = std::error_code(errno, std::generic_category());
      return false;
    }
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    ec = std::make_error_code(std::errc::not_a_directory);
    return false;
  }
  return true;
}

namespace {

// 1 when the mode changed, 0 when it was already owner-only, -1 when the folder is not one to change.
int restrictOne(const fs::path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return -1;
  const mode_t perms = st.st_mode & 07777;
  if ((perms & 077) == 0) return 0;
  // Keep the owner's own bits (and sticky / set-group bits); only group and others lose theirs.
  return ::chmod(folder.c_str(), perms & ~static_cast<mode_t>(077)) == 0 ? 1 : -1;
}

}  // namespace

bool restrictFolderToOwner(const fs::path& folder) { return restrictOne(folder) >= 0; }

int restrictTreeToOwner(const fs::path& root) {
  const int first = restrictOne(root);
  if (first < 0) return 0;
  int changed = first;
  std::error_code ec;
  // Without follow_directory_symlink the walk never enters a linked folder.
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code kindError;
    if (!it->is_directory(kindError) || it->is_symlink(kindError)) continue;
    if (restrictOne(it->path()) > 0) ++changed;
  }
  return changed;
}

}  // namespace platform
