/*
 * Turns one figure group into the sections of its page: the members, their pooled images, the
 * images with several faces and the related persons. Setting a group drops the pooled images and
 * derives the several-face list from a fresh pool. The pool is built on first use and then kept,
 * and image counts, lookups and the section count all read it, so a change in the members' images
 * shows only after refreshImageList. Edits to the group go to the group model first and are then
 * saved through the figure model manager. The tile of a group is computed separately from its
 * number of persons.
 */
#include "Lumarch/Components/People/KyFigureGroupPageModel.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "SharedFaceRecords/KyFaceRecords.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/People/KyFaceDragMerge.h"
#include "Lumarch/Components/FaceCluster/KyImageItemModelFace.h"
#include "Lumarch/Components/FaceCluster/KyXPCConnectionFaceCluster.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSItemUtitlity.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/LumarchPath.h"

namespace {

// An image without face information or without face IDs counts as having no faces, so it stays out
// of the several-face list.
std::size_t faceCount(KyImageItemModel& m) {
  auto info = KyImageItemModelFace::faceInfo(m);
  if (!info) return 0;
  auto ids = info->faceIDs();
  return ids ? ids->size() : 0;
}

}  // namespace

void KyFigureGroupPageModel::setGroup(std::shared_ptr<KyFigureGroupModel> group) {
  group_ = std::move(group);
  // The pool must be dropped before updateRelateGroup, which reads it and would otherwise work on
  // the previous group's images.
  pooled_.reset();
  updateRelateGroup();
}

// Members without a label are left out, so positions in the result need not match the member
// tiles.
std::vector<std::int64_t> KyFigureGroupPageModel::memberLabels() const {
  std::vector<std::int64_t> labels;
  if (!group_) return labels;
  for (const auto& p : group_->figureItems())
    if (p && p->figureAvatarLabel()) labels.push_back(*p->figureAvatarLabel());
  return labels;
}

// Pools by file path: an image that shows two members appears once, and the list is in path order.
// When members hold different models for one path, the later member's is kept. The returned
// reference ends with the next setGroup or refreshImageList, as both discard the pool.
const KyPersonImages& KyFigureGroupPageModel::imageList() {
  if (pooled_) return *pooled_;
  std::map<std::string, std::shared_ptr<KyImageItemModel>> byPath;
  if (group_)
    for (const auto& person : group_->figureItems()) {
      if (!person) continue;
      for (const auto& r : person->imageModelList())
        if (r) byPath[r->filePath().string()] = r;
    }
  KyPersonImages list;
  list.reserve(byPath.size());
  for (auto& [path, r] : byPath) list.push_back(r);
  pooled_ = std::move(list);
  return *pooled_;
}

bool KyFigureGroupPageModel::refreshImageList() {
  // A copy, not a reference, since the reset below destroys the list it is compared with. The
  // several-face list is not rebuilt here; that takes a call of updateRelateGroup.
  const KyPersonImages before = imageList();
  pooled_.reset();
  return imageList() != before;
}

void KyFigureGroupPageModel::updateRelateGroup() {
  relateGroup_.clear();
  for (const auto& r : imageList())
    if (faceCount(*r) >= 2) relateGroup_.push_back(r);
}

KyFigureItems KyFigureGroupPageModel::relatedPersonsFromAnswer(const std::vector<KyFaceLabelItem>& answer,
                                                               const std::vector<std::int64_t>& memberLabels,
                                                               const KyFigureItems& normalFaces) {
  // Keeps the order of the answer. Labels are cut to 32 bits on both sides before comparing, the
  // width of a person's avatar label. With the answer 7, 3, 9, member 3 and known persons 7 and 9,
  // the result is 7, 9; a label with no known person is dropped.
  KyFigureItems out;
  for (const auto& item : answer) {
    const auto label = static_cast<std::int32_t>(item.faceLabel);
    if (std::any_of(memberLabels.begin(), memberLabels.end(),
                    [&](std::int64_t m) { return static_cast<std::int32_t>(m) == label; }))
      continue;
    std::shared_ptr<KyFigureItemModel> found;
    for (const auto& p : normalFaces)
      if (p && p->figureAvatarLabel() && *p->figureAvatarLabel() == label) found = p;  // the last one counts
    if (found) out.push_back(found);
  }
  return out;
}

// Without pooled images only the members' section remains, even when related persons are known.
// With images, no several-face image and two related persons the count is 1 + 1 + 0 + 1 = 3.
std::int64_t KyFigureGroupPageModel::sectionCount() {
  const bool pooled = !imageList().empty();
  return 1 + (pooled ? 1 : 0) + (pooled && !relateGroup_.empty() ? 1 : 0) +
         (pooled && !relatePeople_.empty() ? 1 : 0);
}

// The related persons move up to section 2 when there is no several-face section. The answer does
// not depend on whether images exist, and numbers outside 0 to 3 read as images, so callers must
// keep to sectionCount; recordAt checks this itself.
KyFigureGroupPageModel::SectionKind KyFigureGroupPageModel::sectionKind(std::int64_t section) const {
  switch (section) {
    case 0: return kMembers;
    case 1: return kImages;
    case 2:
      if (!relateGroup_.empty()) return kRelatedGroup;
      return relatePeople_.empty() ? kNoSection : kRelatedPersons;
    case 3: return relatePeople_.empty() ? kNoSection : kRelatedPersons;
    default: return kImages;
  }
}

std::int64_t KyFigureGroupPageModel::itemCount(std::int64_t section) {
  switch (sectionKind(section)) {
    case kMembers: {
      // One more than the members, for the add tile. With kCollapsedItems - 1 members everything
      // fits and no fold tile is needed. One member more gives kCollapsedItems tiles when folded,
      // and kCollapsedItems + 2 when unfolded: the add tile, the members and the collapse tile.
      const auto n = static_cast<std::int64_t>(memberCount()) + 1;
      if (n >= kCollapsedItems + 1 && showAllFigures_) return n + 1;
      return std::min(n, kCollapsedItems);
    }
    case kImages: return static_cast<std::int64_t>(imageList().size());
    case kRelatedPersons: return static_cast<std::int64_t>(relatePeople_.size());
    default: return 1;
  }
}

KyFigureGroupPageModel::MemberItem KyFigureGroupPageModel::memberItem(std::int64_t item) const {
  MemberItem m;
  const auto n = static_cast<std::int64_t>(memberCount());
  if (item == 0) {
    m.type = kAddItem;
    m.person = std::make_shared<KyFigureItemModel>();
    return m;
  }
  // Tile 0 is the add tile, so member tiles run from 1 and the group's index is one less. The last
  // case covers exactly one member beyond kCollapsedMembers: that member gets the tile itself
  // instead of a "more" tile standing for a single person.
  const bool member = showAllFigures_ ? item >= 1 && item <= n
                                      : (item >= 1 && item <= kCollapsedMembers && item <= n) ||
                                            (n == kCollapsedMembers + 1 && item == n);
  if (member) {
    m.type = kMemberItem;
    m.person = group_->itemModelAtIndex(item - 1);
  } else {
    m.type = kMoreItem;
    m.person = std::make_shared<KyFigureItemModel>();
  }
  m.moreLabel = showAllFigures_ ? kCollapseTitle : kMoreTitle;
  return m;
}

std::shared_ptr<KyFigureItemModel> KyFigureGroupPageModel::memberAt(std::int64_t item) const {
  if (!group_ || item < 1 || item > static_cast<std::int64_t>(memberCount())) return nullptr;
  return group_->itemModelAtIndex(item - 1);
}

std::shared_ptr<KyImageItemModel> KyFigureGroupPageModel::recordAt(KyIndexPath p) {
  // The count check is needed besides the kind, because sectionKind also answers images for
  // section 1 of an empty pool and for numbers past the last section.
  if (p.section < 0 || sectionKind(p.section) != kImages || p.section >= sectionCount()) return nullptr;
  const auto& list = imageList();
  if (p.item < 0 || p.item >= static_cast<std::int64_t>(list.size())) return nullptr;
  auto r = list[static_cast<std::size_t>(p.item)];
  if (!r || r->nodeType() == KyImageItemModel::kNodeTypePlaceholder) return nullptr;
  return r;
}

// Paths without a usable image are skipped, so the result may be shorter than the input.
KyPersonImages KyFigureGroupPageModel::recordsAt(const std::vector<KyIndexPath>& paths) {
  KyPersonImages out;
  for (auto p : paths)
    if (auto r = recordAt(p)) out.push_back(r);
  return out;
}

std::shared_ptr<KyFigureItemModel> KyFigureGroupPageModel::relatedPersonAt(std::int64_t item) const {
  if (item < 0 || item >= static_cast<std::int64_t>(relatePeople_.size())) return nullptr;
  return relatePeople_[static_cast<std::size_t>(item)];
}

KyFigureGroupPageModel::MemberClick KyFigureGroupPageModel::clickMember(std::int64_t item) {
  const auto n = static_cast<std::int64_t>(memberCount());
  if (item == 0) return MemberClick::AddMember;
  // The collapse tile follows the last member: with 40 members unfolded, it is item 41.
  if (showAllFigures_ && item == n + 1) {
    showAllFigures_ = false;
    return MemberClick::Collapsed;
  }
  // The member count decides what the last folded tile is. With fewer than kCollapsedItems members
  // it is a plain member, and the click changes nothing here.
  if (!showAllFigures_ && item == kCollapsedItems - 1 && n >= kCollapsedItems) {
    showAllFigures_ = true;
    return MemberClick::Expanded;
  }
  return MemberClick::None;
}

KyFigureGroupPageModel::Layout KyFigureGroupPageModel::layout(SectionKind kind, std::int64_t imageRowCount,
                                                              std::optional<double> viewWidth) {
  // The braces fill Layout by position, so its field order and these rows must change together.
  Layout l;
  switch (kind) {
    case kMembers:
      l = {16, 0, 30, 0, 30, 2, 5, 0, 0};
      break;
    case kImages:
      l = {imageRowCount, 30, 30, 0, 30, 5, 20, 17, 0};
      break;
    case kRelatedGroup:
      // At a view width of 1000 the fifth value is 1000 - 30 - 480 = 490. Without a view it is
      // -510, the same as for a width of 0.
      l = {1, 10, 30, 40, viewWidth ? *viewWidth - 30 - 480 : -510, 5, 20, -220, 40};
      break;
    case kRelatedPersons:
      l = {10, 0, 30, 0, 30, 5, 5, 0, 40};
      break;
    case kNoSection:
      l = {imageRowCount, 30, 30, 0, 30, 5, 5, 0, 0};
      break;
  }
  return l;
}

std::string KyFigureGroupPageModel::memberCountText() const {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%ld名成员", static_cast<long>(memberCount()));
  return buf;
}

std::string KyFigureGroupPageModel::imageCountText() {
  char buf[48];
  std::snprintf(buf, sizeof buf, "共%d张照片", static_cast<int>(imageList().size()));
  return buf;
}

double KyFigureGroupPageModel::nameFieldWidth(bool empty, double measuredWidth) {
  if (empty) return kEmptyNameWidth;
  // The 3 is added after the cap, so the widest field is kMaxNameWidth + 3.
  return std::min(kMaxNameWidth, measuredWidth) + 3;
}

double KyFigureGroupPageModel::nameMeasureWidth(double viewWidth) {
  // The fraction is cut before the subtraction: 800.7 gives 700.
  return static_cast<double>(static_cast<std::int64_t>(viewWidth)) - 100;
}

std::string KyFigureGroupPageModel::trimmedName(const std::string& text) {
  return KyFaceDragMerge::trimSpacesAndTabs(text);
}

// A name of only spaces is stored as an empty name, unlike in the merge sheet, which keeps such
// text as typed. Without a group nothing is saved, but the trimmed name is still returned.
std::string KyFigureGroupPageModel::renameGroup(const std::string& typed) {
  const std::string name = trimmedName(typed);
  if (group_) {
    group_->setGroupName(name);
    KyFigureModelManager::figureModelManager().saveFigureGroupModelsToDB(false);
  }
  return name;
}

KyFigureGroupPageModel::SelectionReport KyFigureGroupPageModel::selectionReport(
    const std::vector<KyIndexPath>& selected) {
  SelectionReport r;
  // Counts every selected tile, while the bytes and records cover images only. One member tile and
  // one image of 2000 bytes give count 2, 2000 bytes and no single record. An image of unknown
  // size adds 0.
  r.count = selected.size();
  for (auto p : selected) {
    auto record = recordAt(p);
    if (!record) continue;
    r.totalBytes += record->size().value_or(0);
    r.records.push_back(record);
  }
  if (r.count == 1 && r.records.size() == 1) r.single = r.records.front();
  return r;
}

bool KyFigureGroupPageModel::removeMember(std::int64_t item) {
  auto person = memberAt(item);
  if (!person) return false;
  group_->removeFigureItem(*person);
  KyFigureModelManager::figureModelManager().saveFigureGroupModelsToDB(false);
  return true;
}

bool KyFigureGroupPageModel::addRelatedPerson(const KyXPCConnectionFaceCluster& client, std::int64_t index) {
  auto related = relatedPersonAt(index);
  if (!related || !group_ || !related->figureAvatarLabel()) return false;
  // The new member is built from the images the client returns for the label, not from the related
  // person's own model. An empty answer leaves the group unchanged and unsaved.
  auto images = client.queryGroupPhotoWithLabelArray({*related->figureAvatarLabel()});
  if (images.empty()) return false;
  auto person = std::make_shared<KyFigureItemModel>(KyPersonImages(images.begin(), images.end()));
  group_->addFigureItem(person);
  KyFigureModelManager::figureModelManager().saveFigureGroupModelsToDB(false);
  return true;
}

std::optional<std::string> KyFigureGroupPageModel::hoverName(std::int64_t item) const {
  if (item <= 0) return std::nullopt;
  auto person = memberAt(item);
  if (!person) return std::nullopt;
  auto name = person->dispalyName();
  if (!name || name->empty()) return std::nullopt;
  return name;
}

// Up to 4 persons use four slots and from 5 on nine. The overlay counts those beyond nine: 10
// persons show "1", 108 show "99" and 109 show "99+". The subtraction is unsigned and stays inside
// the branch where it cannot wrap.
KyFigureGroupTile KyFigureGroupTile::compute(std::size_t persons) {
  KyFigureGroupTile t;
  t.nineBox = persons >= 5;
  t.avatarSlots = t.nineBox ? 9 : 4;
  t.overlayShown = persons >= 10;
  if (t.overlayShown) {
    const auto beyond = persons - 9;
    t.overlayText = beyond >= 100 ? "99+" : std::to_string(beyond);
  }
  return t;
}

bool KyFigureGroupTile::needsSmartCircleHint(bool hasSmartCircle, std::int64_t index) {
  if (!hasSmartCircle || index != 1) return false;
  // The mark counts as set when it reads as true or as a non-zero integer;
  // markSmartCircleHintShown stores the integer 1.
  const auto shown = KyDatabaseManager::sharedDB().objectForKey(kShownKey);
  return !(shown.boolValue(false) || shown.int64Value(0) != 0);
}

void KyFigureGroupTile::markSmartCircleHintShown() { KyDatabaseManager::sharedDB().setObject(1, kShownKey); }
