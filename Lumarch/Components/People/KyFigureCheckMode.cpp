#include "Lumarch/Components/People/KyFigureCheckMode.h"

#include <cstdio>

namespace {

// Every person tile of the page, in grid order.
std::vector<KyIndexPath> personPaths(const KyPeoplePageModel& page) {
  std::vector<KyIndexPath> out;
  for (std::int64_t s = 0; s < page.numberOfSections(); ++s) {
    for (std::int64_t i = 0; i < page.numberOfItems(s); ++i) {
      if (page.itemKind({s, i}) == KyPeopleItemKind::Person && page.figureAt({s, i})) out.push_back({s, i});
    }
  }
  return out;
}

}  // namespace

bool KyFigureCheckMode::canEnter(const KyPeoplePageModel& page, bool childShown) {
  return !childShown && !personPaths(page).empty();
}

bool KyFigureCheckMode::enter(const KyPeoplePageModel& page, bool childShown) {
  if (!on_ && canEnter(page, childShown)) on_ = true;
  return on_;
}

void KyFigureCheckMode::leave() {
  on_ = false;
  rememberedLabels_.clear();
}

KyFigureCheckMode::Click KyFigureCheckMode::click(const KyPeoplePageModel& page, KyIndexPath p) const {
  if (!on_) return Click::Ignore;
  switch (page.itemKind(p)) {
    case KyPeopleItemKind::Person:
      return page.figureAt(p) ? Click::Toggle : Click::Ignore;
    case KyPeopleItemKind::More:
      return Click::UnfoldMore;
    default:
      return Click::Ignore;
  }
}

std::vector<KyIndexPath> KyFigureCheckMode::checkable(const KyPeoplePageModel& page,
                                                      const std::vector<KyIndexPath>& proposed) {
  std::vector<KyIndexPath> out;
  for (auto p : proposed) {
    if (page.itemKind(p) == KyPeopleItemKind::Person && page.figureAt(p)) out.push_back(p);
  }
  return out;
}

void KyFigureCheckMode::remember(const KyPeoplePageModel& page, const std::vector<KyIndexPath>& checked) {
  rememberedLabels_.clear();
  for (auto p : checkable(page, checked)) {
    if (auto label = page.figureAt(p)->figureAvatarLabel()) rememberedLabels_.insert(*label);
  }
}

std::vector<KyIndexPath> KyFigureCheckMode::restore(const KyPeoplePageModel& page) const {
  std::vector<KyIndexPath> out;
  if (rememberedLabels_.empty()) return out;
  for (auto p : personPaths(page)) {
    const auto label = page.figureAt(p)->figureAvatarLabel();
    if (label && rememberedLabels_.count(*label)) out.push_back(p);
  }
  return out;
}

std::string KyFigureCheckMode::summary(std::size_t checkedCount) {
  char line[48];
  std::snprintf(line, sizeof line, "已选择 %ld 人", static_cast<long>(checkedCount));
  return line;
}
