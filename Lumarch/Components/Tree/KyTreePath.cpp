/*
 * Compares paths purely as text, without their trailing separators and without asking the disk.
 */
#include "Lumarch/Components/Tree/KyTreePath.h"

namespace KyTreePath {
namespace {
// Stops at one character, so "/" stays the root instead of becoming empty.
std::string_view trimmed(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  return p;
}
}  // namespace

bool isSamePath(std::string_view a, std::string_view b) { return !a.empty() && trimmed(a) == trimmed(b); }

bool isBelow(std::string_view folder, std::string_view path) {
  folder = trimmed(folder);
  path = trimmed(path);
  if (folder.empty() || path.size() <= folder.size() || path.substr(0, folder.size()) != folder) return false;
  // The root already ends in its separator.
  return folder == "/" || path[folder.size()] == '/';
}

}  // namespace KyTreePath
