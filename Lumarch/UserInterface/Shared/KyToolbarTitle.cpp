/*
 * Turns a posted title into the values the toolbar shows. The page kind decides whether the grade
 * badge or the title row is filled.
 */
#include "Lumarch/UserInterface/Shared/KyToolbarTitle.h"
#include "Lumarch/Components/Tree/KyTreeNodeType.h"

#include <cstdio>

std::optional<KyToolbarTitleView> KyToolbarReadTitle(const KyToolbarTitle* title, int pageKind,
                                                     bool& treeNodeNotChanged) {
  KyToolbarTitleView view;
  if (!title) return view;
  // The mark is cleared before it is tested, so a title from a user action passes even without a
  // live delegate.
  if (title->fromUserEvent) treeNodeNotChanged = false;
  if (treeNodeNotChanged && title->delegate.expired()) return std::nullopt;
  view.backEnabled = title->hasBackButton;
  view.selectAllHidden = !title->hasSelectButton;
  view.sortHidden = !title->hasSortButton;
  view.first = title->firstTitle;
  view.second = title->secondTitle;
  if (pageKind == 2) {
    view.gradeBadge = true;
    view.removeAllHidden = !(title->treeNodeType == KyTreeNodeTypes::kPoor && title->fileCount >= 1);
    // An empty grade page has nothing to select, so this overrules hasSelectButton.
    if (title->fileCount < 1) view.selectAllHidden = true;
    return view;
  }
  view.third = title->thirdTitle;
  // A count of 0 leaves the text empty.
  if (title->goodCount >= 1) {
    char text[64];
    std::snprintf(text, sizeof text, "%ld张好图片", title->goodCount);
    view.good = text;
  }
  return view;
}
