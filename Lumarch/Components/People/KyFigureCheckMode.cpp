/*
 * Keeps the choosing mode's own state: the on flag, the focus frame and, across a rebuild, the
 * labels of the checked and framed persons. The checks themselves are passed in by the caller and
 * never stored as positions here. A position is only good for the lists it was read from, so
 * remember has to run while the old lists are in place, and restore and restoreFocus after the new
 * ones are set. Arrow keys work from the page model's tiles, filtered down to those that hold a
 * person.
 */
#include "Lumarch/Components/People/KyFigureCheckMode.h"

#include <algorithm>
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

bool isPerson(const KyPeoplePageModel& page, KyIndexPath p) {
  return page.itemKind(p) == KyPeopleItemKind::Person && page.figureAt(p) != nullptr;
}

// The person items of one section (persons fill each section from item 0; the "more" tile may follow them).
std::vector<std::int64_t> personItems(const KyPeoplePageModel& page, std::int64_t section) {
  std::vector<std::int64_t> out;
  for (std::int64_t i = 0; i < page.numberOfItems(section); ++i)
    if (isPerson(page, {section, i})) out.push_back(i);
  return out;
}

// At least 1, because personInRow and moveFocus divide by this value.
std::int64_t columnsOf(const KyPeoplePageModel& page, std::int64_t section) {
  return std::max<std::int64_t>(1, page.layout(section).columns);
}

// In `section`, the person in row `row` nearest to column `column`: that column, or the row's last person.
std::optional<KyIndexPath> personInRow(const KyPeoplePageModel& page, std::int64_t section, std::int64_t row,
                                       std::int64_t column) {
  // The items ascend, so the last one at or left of the column wins. The row's first person is
  // taken in any case, which gives a result when every person lies right of the column. With 8
  // persons in 6 columns, row 1 and column 3, items 6 and 7 qualify and 7 is returned. A row
  // without persons gives nothing.
  const auto items = personItems(page, section);
  const auto cols = columnsOf(page, section);
  std::optional<KyIndexPath> best;
  for (auto i : items) {
    if (i / cols != row) continue;
    if (!best || i % cols <= column) best = KyIndexPath{section, i};
  }
  return best;
}

}  // namespace

bool KyFigureCheckMode::canEnter(const KyPeoplePageModel& page, bool childShown) {
  return !childShown && !personPaths(page).empty();
}

// A mode that is already on stays on and returns true, even if the page could not be entered now.
bool KyFigureCheckMode::enter(const KyPeoplePageModel& page, bool childShown) {
  if (!on_ && canEnter(page, childShown)) on_ = true;
  return on_;
}

void KyFigureCheckMode::leave() {
  on_ = false;
  rememberedLabels_.clear();
  focus_.reset();
  focusLabel_.reset();
}

std::optional<KyIndexPath> KyFigureCheckMode::moveFocus(const KyPeoplePageModel& page, Move move,
                                                        const std::vector<KyIndexPath>& checked) {
  if (!on_) return focus_;
  const auto persons = personPaths(page);
  if (persons.empty()) {
    focus_.reset();
    return focus_;
  }
  // A frame left on a tile that no longer holds a person counts as no frame, and this key is spent
  // on placing it anew.
  if (!focus_ || !isPerson(page, *focus_)) {
    // The first key shows the frame where the user's choice is, before it moves anything.
    const auto first = checkable(page, checked);
    focus_ = first.empty() ? persons.front() : first.front();
    return focus_;
  }
  const KyIndexPath at = *focus_;
  const auto here = std::find(persons.begin(), persons.end(), at);
  const auto cols = columnsOf(page, at.section);
  const std::int64_t row = at.item / cols, column = at.item % cols;
  std::optional<KyIndexPath> target;
  switch (move) {
    case Move::Left:
      if (here != persons.begin()) target = *(here - 1);
      break;
    case Move::Right:
      if (here + 1 != persons.end()) target = *(here + 1);
      break;
    case Move::Up:
      if (row > 0) {
        target = personInRow(page, at.section, row - 1, column);
      } else {
        // Sections without persons are passed over. The last row is worked out with the other
        // section's own columns: 8 persons in rows of six end in row 7 / 6 = 1.
        for (std::int64_t s = at.section - 1; s >= 0 && !target; --s) {
          const auto items = personItems(page, s);
          if (!items.empty()) target = personInRow(page, s, items.back() / columnsOf(page, s), column);
        }
      }
      break;
    case Move::Down: {
      const auto items = personItems(page, at.section);
      // Compares with the last person rather than the item count, so a next row that holds only
      // the "more" tile does not count as a row.
      if (!items.empty() && items.back() / cols > row) {
        target = personInRow(page, at.section, row + 1, column);
      } else {
        for (std::int64_t s = at.section + 1; s < page.numberOfSections() && !target; ++s)
          if (!personItems(page, s).empty()) target = personInRow(page, s, 0, column);
      }
      break;
    }
  }
  if (target) focus_ = target;
  return focus_;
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

// Persons without a label cannot be found again and lose their check in the rebuild. Both old
// memories are cleared first, so nothing from an earlier rebuild is restored.
void KyFigureCheckMode::remember(const KyPeoplePageModel& page, const std::vector<KyIndexPath>& checked) {
  rememberedLabels_.clear();
  focusLabel_.reset();
  if (focus_ && isPerson(page, *focus_)) focusLabel_ = page.figureAt(*focus_)->figureAvatarLabel();
  for (auto p : checkable(page, checked)) {
    if (auto label = page.figureAt(p)->figureAvatarLabel()) rememberedLabels_.insert(*label);
  }
}

// The result is in grid order, not in the order the checks were made.
std::vector<KyIndexPath> KyFigureCheckMode::restore(const KyPeoplePageModel& page) const {
  std::vector<KyIndexPath> out;
  if (rememberedLabels_.empty()) return out;
  for (auto p : personPaths(page)) {
    const auto label = page.figureAt(p)->figureAvatarLabel();
    if (label && rememberedLabels_.count(*label)) out.push_back(p);
  }
  return out;
}

void KyFigureCheckMode::restoreFocus(const KyPeoplePageModel& page) {
  focus_.reset();
  // Needed before the search: two empty labels compare equal, so without it the frame would land
  // on the first person that has no label.
  if (!focusLabel_) return;
  for (auto p : personPaths(page))
    if (page.figureAt(p)->figureAvatarLabel() == focusLabel_) {
      focus_ = p;
      return;
    }
}

std::string KyFigureCheckMode::summary(std::size_t checkedCount) {
  char line[48];
  std::snprintf(line, sizeof line, "已选择 %ld 人", static_cast<long>(checkedCount));
  return line;
}
