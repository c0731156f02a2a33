/*
 * Sorts row numbers by range and by list, so the range tests depend on each group's numbers
 * staying together.
 */
#include "Lumarch/Components/Tree/KyTreeNodeType.h"

namespace KyTreeNodeTypes {

// No lower bound: the type is unsigned and categories start at 0.
bool isCategory(KyTreeNodeType type) { return type <= kTrash; }
bool isPage(KyTreeNodeType type) { return type >= kPhotoLibrary && type <= kPicks; }
bool isFolderLike(KyTreeNodeType type) {
  return type == kPhotoLibrary || type == kCommonFolder || type == kSubFolder || type == kExternalDisk;
}
std::optional<std::int64_t> gradeOfType(KyTreeNodeType type) {
  switch (type) {
    case kGood: return 1000;
    case kMedium: return 2000;
    case kPoor: return 3000;
    default: return std::nullopt;
  }
}

}  // namespace KyTreeNodeTypes
