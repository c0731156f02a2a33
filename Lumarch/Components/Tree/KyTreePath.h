#pragma once
// Folder path tests of the sidebar: exact, by whole components (case-sensitive file systems; "/a/bc" is not below
// "/a/b"). Both sides are expected in local form (LumarchPath::localPath). Pure functions.
#include <string_view>

namespace KyTreePath {
// Equal after dropping trailing separators.
bool isSamePath(std::string_view a, std::string_view b);
// `path` lies strictly below `folder`.
bool isBelow(std::string_view folder, std::string_view path);
}  // namespace KyTreePath
