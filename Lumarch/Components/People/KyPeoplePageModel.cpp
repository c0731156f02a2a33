/*
 * Answers the people grid's questions from three optional person lists, the display mode, the
 * client state and the group count. `listIsCut` and `numberOfItems` describe what is visible, and
 * `itemKind` builds on them, while `figureAt` reads the uncut lists. A drag starts with
 * `beginDrag`, is judged by `validPersonDrop` or `dropRule`, and its recorded path stays until
 * `endDrag`. `applyReorder` edits the lists in place and copies the top list to the familiar one
 * whenever the top list changes.
 */
#include "Lumarch/Components/People/KyPeoplePageModel.h"

#include <algorithm>

const KyFigureItems& KyPeoplePageModel::empty() {
  // One static list lets the accessors return a reference even when their own list is nil.
  static const KyFigureItems e;
  return e;
}

void KyPeoplePageModel::configFromManager(const KyFigureModelManager& manager) {
  setLists(manager.normalFaces(), manager.topFaces(), manager.topFaces());
  figureGroupCount_ = static_cast<std::int64_t>(manager.groupModels().size());
}

void KyPeoplePageModel::setLists(std::optional<KyFigureItems> normal, std::optional<KyFigureItems> top,
                                 std::optional<KyFigureItems> familiar) {
  normal_ = std::move(normal);
  top_ = std::move(top);
  familiar_ = std::move(familiar);
}

// A nil list of other persons answers true, so a page that has not been given a result yet is not
// reported as having no faces.
bool KyPeoplePageModel::checkHaveFaces() const {
  // Pinned persons are faces too: a result whose every person is pinned is not "no persons found".
  return !(analysisEnabled_ && normal_.has_value() && normal_->empty() && topPersons().empty());
}

bool KyPeoplePageModel::listIsCut() const {
  // Strictly more than the limit: 30 persons show as they are, 31 show as 29 persons and the tile,
  // which then stands for two.
  return !showWholeList_ && static_cast<std::int64_t>(otherPersons().size()) > kCutCount;
}

std::int64_t KyPeoplePageModel::numberOfSections() const {
  if (displayMode_ == kFamiliarMode) return familiarPersons().empty() ? 0 : 1;
  // The top section counts even when it is empty, so the other persons keep section index 2.
  return otherPersons().empty() ? 2 : 3;
}

std::int64_t KyPeoplePageModel::numberOfItems(std::int64_t section) const {
  if (displayMode_ == kFamiliarMode) return section == 0 ? static_cast<std::int64_t>(familiarPersons().size()) : 0;
  switch (section) {
    case 0:
      // The count includes the new-group tile: 3 means the tile at item 0 and figure groups at
      // items 1 and 2.
      return clientState_ == kDoneState && !(topPersons().empty() && otherPersons().empty()) ? figureGroupCount_ : 0;
    case 1:
      return static_cast<std::int64_t>(topPersons().size());
    case 2:
      return listIsCut() ? kCutCount : static_cast<std::int64_t>(otherPersons().size());
    default:
      return 0;
  }
}

KyPeopleItemKind KyPeoplePageModel::itemKind(KyIndexPath p) const {
  // Bounded by the visible count, so in a cut list of 31 persons item 30 is already nothing.
  if (p.item < 0 || p.item >= numberOfItems(p.section)) return KyPeopleItemKind::None;
  if (displayMode_ == kFamiliarMode) return KyPeopleItemKind::Person;
  if (p.section == 0) return p.item == 0 ? KyPeopleItemKind::NewGroup : KyPeopleItemKind::FigureGroup;
  if (p.section == 2 && listIsCut() && p.item == kMoreItemIndex) return KyPeopleItemKind::More;
  return KyPeopleItemKind::Person;
}

// The pointer leads into the page's own list, so it must not be kept across `setLists`.
const KyFigureItems* KyPeoplePageModel::listOfSection(std::int64_t section) const {
  if (displayMode_ == kFamiliarMode) return section == 0 ? &familiarPersons() : nullptr;
  if (section == 1) return &topPersons();
  if (section == 2) return &otherPersons();
  return nullptr;
}

std::shared_ptr<KyFigureItemModel> KyPeoplePageModel::figureAt(KyIndexPath p) const {
  const auto* list = listOfSection(p.section);
  // Bounded by the whole list, not the cut one: {2,29} gives the person behind the "more" tile, so
  // commands must ask `itemKind` first.
  if (!list || p.item < 0 || p.item >= static_cast<std::int64_t>(list->size())) return nullptr;
  return (*list)[static_cast<std::size_t>(p.item)];
}

std::int64_t KyPeoplePageModel::normalHeaderSection() const {
  if (displayMode_ != kPersonListMode) return -1;
  return topPersons().empty() ? 2 : 1;
}

KyPeopleSectionLayout KyPeoplePageModel::layout(std::int64_t section) const {
  KyPeopleSectionLayout l;
  // Columns, spacings and extra heights follow the section index alone: familiar mode's one section takes the
  // group row's numbers.
  if (section == 0) {
    l.columns = 4;
    l.lineSpacing = 18;
    l.interItemSpacing = 52;
    l.extraItemHeight = 49;
    l.insetTop = displayMode_ == kFamiliarMode ? 12 : 28;
  } else {
    l.columns = 6;
    l.lineSpacing = 11;
    l.interItemSpacing = 17;
    l.extraItemHeight = 60;
  }
  l.insetLeft = l.insetRight = 45;
  if (displayMode_ == kPersonListMode && section == normalHeaderSection()) {
    l.headerWidth = 10;
    l.headerHeight = 56;
  }
  return l;
}

double KyPeoplePageModel::itemWidth(const KyPeopleSectionLayout& l, double contentWidth) {
  if (l.columns <= 0) return 0;
  // Group row at width 1000: (1000 - 90 - 3 x 52) / 4 = 188.5.
  const double w = (contentWidth - l.insetLeft - l.insetRight - (l.columns - 1) * l.interItemSpacing) / l.columns;
  return w > 0 ? w : 0;
}

double KyPeoplePageModel::itemHeight(const KyPeopleSectionLayout& l, double contentWidth, double heightToWidth) {
  return itemWidth(l, contentWidth) * heightToWidth + l.extraItemHeight;
}

bool KyPeoplePageModel::selectItems(const std::vector<KyIndexPath>& selected) {
  // Once the list shows whole it is no longer cut, so the same selection asks for a reload just
  // once.
  if (displayMode_ != kPersonListMode || !listIsCut()) return false;
  for (const auto& p : selected)
    if (p.section == 2 && p.item == kMoreItemIndex) {
      showWholeList_ = true;
      return true;
    }
  return false;
}

KyFigureItems KyPeoplePageModel::figureItemsForPaths(const std::vector<KyIndexPath>& paths) const {
  KyFigureItems out;
  for (const auto& p : paths) {
    // The person hidden behind the "more" tile is not what the user sees there: it never joins a group unseen.
    if (itemKind(p) == KyPeopleItemKind::More) continue;
    auto person = figureAt(p);
    if (!person) continue;
    const auto& images = person->imageModelList();
    if (images.empty()) continue;
    out.push_back(std::make_shared<KyFigureItemModel>(images));
  }
  return out;
}

bool KyPeoplePageModel::beginDrag(const std::vector<KyIndexPath>& paths) {
  // A refused start leaves an earlier recorded path in place, which is why each drag has to finish
  // with `endDrag`.
  if (displayMode_ != kPersonListMode || paths.size() != 1 || clientState_ != kDoneState) return false;
  draggedIndex_ = paths.front();
  return true;
}

bool KyPeoplePageModel::validPersonDrop(KyIndexPath dropped) const {
  if (!draggedIndex_ || displayMode_ != kPersonListMode) return false;
  // Both ends are checked against the current lists, because these may have been replaced since
  // the drag began.
  auto within = [&](KyIndexPath p) {
    const auto* list = (p.section == 1 || p.section == 2) ? listOfSection(p.section) : nullptr;
    return list && p.item >= 0 && p.item < static_cast<std::int64_t>(list->size());
  };
  return within(*draggedIndex_) && within(dropped);
}

KyPeoplePageModel::DropRule KyPeoplePageModel::dropRule(KyIndexPath dropped, bool fromOwnSession) const {
  // Only a drag that this page started moves persons; anything else dropped here changes nothing.
  if (!fromOwnSession || !draggedIndex_ || displayMode_ != kPersonListMode) return DropRule::None;
  const auto d = *draggedIndex_;
  if (d.section == 2 && dropped.section == 2) return DropRule::ReorderOthers;
  if (d.section == 1 && dropped.section == 1) return DropRule::ReorderTop;
  // Drops within one section are already answered above, so what is left here is a move between
  // top and other persons.
  if (d.section != 0 && dropped.section != 0) return DropRule::MoveBetween;
  if (d.section != 0 && dropped.section == 0) return DropRule::JoinGroup;
  return DropRule::None;
}

bool KyPeoplePageModel::applyReorder(KyIndexPath d, KyIndexPath p) {
  if (d.section == p.section) {
    KyFigureItems* list = d.section == 1 ? (top_ ? &*top_ : nullptr) : d.section == 2 ? (normal_ ? &*normal_ : nullptr) : nullptr;
    if (!list || d.item < 0 || d.item >= static_cast<std::int64_t>(list->size())) return false;
    const auto count = static_cast<std::int64_t>(list->size());
    auto x = (*list)[static_cast<std::size_t>(d.item)];
    list->erase(list->begin() + d.item);
    // The drop position counts in the list before the removal. Dragging item 0 to 3 in A B C D E
    // removes A, shifts the target to 2 and gives B C A D E.
    std::int64_t t = p.item > d.item ? p.item - 1 : p.item;
    if (t < 0) t = 0;
    // `count` was taken before the removal, so `count - 1` is the shortened list's size and means
    // appending.
    if (t >= count) t = count - 1;
    if (t > static_cast<std::int64_t>(list->size())) t = static_cast<std::int64_t>(list->size());
    list->insert(list->begin() + t, x);
    if (d.section == 1) familiar_ = top_;
    return d.section == 1;
  }
  KyFigureItems* source = nullptr;
  KyFigureItems* dest = nullptr;
  // A nil list becomes an empty one, so that a move has a list to insert into.
  if (!top_) top_.emplace();
  if (!normal_) normal_.emplace();
  if (d.section == 1 && p.section == 2) {
    source = &*top_;
    dest = &*normal_;
  } else if (d.section == 2 && p.section == 1) {
    source = &*normal_;
    dest = &*top_;
  } else {
    return false;
  }
  if (d.item < 0 || d.item >= static_cast<std::int64_t>(source->size())) return false;
  auto y = (*source)[static_cast<std::size_t>(d.item)];
  if (y) y->setIsTopFigure(p.section == 1);
  source->erase(source->begin() + d.item);
  // No shift here, since the removal was in the other list; a position past the end appends.
  const auto at = std::clamp<std::int64_t>(p.item, 0, static_cast<std::int64_t>(dest->size()));
  dest->insert(dest->begin() + at, y);
  familiar_ = top_;
  return true;
}

std::optional<std::int64_t> KyPeoplePageModel::joinGroupIndex(KyIndexPath dropped) const {
  // The dragged path must still name a person, as the lists can change during a drag.
  if (!draggedIndex_ || dropped.section != 0 || !figureAt(*draggedIndex_)) return std::nullopt;
  // At least one slot is accepted, so item 0 works even with a group count of 0.
  if (dropped.item < 0 || dropped.item >= std::max<std::int64_t>(figureGroupCount_, 1)) return std::nullopt;
  return dropped.item;
}
