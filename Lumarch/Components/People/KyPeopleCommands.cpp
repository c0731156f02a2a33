/*
 * Turns paths and image lists picked on the people pages into group changes, lists of persons or
 * files, and the results of trashing and grading. Pinning and group creation share one route:
 * `commandPaths` gathers the paths, the page model builds fresh persons from them, and the group
 * is changed and saved. The manager then rebuilds its lists and the page copies them, in that
 * order, so that the page does not take over stale lists. `KyPeoplePageNavigation` keeps separate
 * state: `open` sets it and `returnToList` resets it.
 */
#include "Lumarch/Components/People/KyPeopleCommands.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FaceCluster/KyImageItemModelFace.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSItemUtitlity.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/LumarchPath.h"

KyPersonMenuState KyPersonMenuState::compute(bool personPinned, std::size_t selectedCount, std::int64_t clientState,
                                             bool sheetPresented) {
  KyPersonMenuState s;
  s.addFamiliarShown = !personPinned;
  s.removeFamiliarShown = personPinned;
  // The two entries exclude each other: a count of 0 or 1 shows the album entry, 2 or more the
  // circle entry.
  s.createAlbumShown = selectedCount <= 1;
  s.createCircleShown = selectedCount >= 2;
  s.commandsEnabled = clientState == KyPeoplePageModel::kDoneState && !sheetPresented;
  return s;
}

std::vector<KyIndexPath> KyPeopleCommands::commandPaths(const KyPeoplePageModel& page,
                                                        std::vector<KyIndexPath> selected, KyIndexPath clicked) {
  // The clicked path goes in last, so a tile that is both clicked and selected keeps its place:
  // {2,0}, {2,1} with {2,0} clicked stays {2,0}, {2,1}.
  selected.push_back(clicked);
  std::vector<KyIndexPath> out;
  for (const auto& p : selected) {
    if (page.itemKind(p) == KyPeopleItemKind::More) continue;
    if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
  }
  return out;
}

bool KyPeopleCommands::togglePinned(KyPeoplePageModel& page, const std::vector<KyIndexPath>& selected,
                                    KyIndexPath clicked, bool pin) {
  auto& manager = KyFigureModelManager::figureModelManager();
  // This asks the manager, not the page's own client state, and comes before the first change, so
  // a refusal leaves group and page as they were.
  if (!manager.isClusterDone()) return false;
  auto group = manager.groupModelAtIndex(0);
  if (!group) return false;
  const auto persons = page.figureItemsForPaths(commandPaths(page, selected, clicked));
  if (pin) {
    // Membership is by label: a person already pinned stays once.
    for (const auto& p : persons)
      if (!group->containsFigureItem(*p)) group->addFigureItem(p);
  } else {
    group->removeFigureItems(persons);
  }
  manager.saveFigureGroupModelsToDB(true);
  manager.configModels();
  page.configFromManager(manager);
  manager.updateFamiliarImages();
  return true;
}

std::shared_ptr<KyFigureGroupModel> KyPeopleCommands::createFigureGroup(KyPeoplePageModel& page,
                                                                        const std::vector<KyIndexPath>& selected,
                                                                        KyIndexPath clicked) {
  const auto persons = page.figureItemsForPaths(commandPaths(page, selected, clicked));
  // Checked before the group is built, so a click on the "more" tile alone adds no empty group to
  // the manager.
  if (persons.empty()) return nullptr;
  auto group = std::make_shared<KyFigureGroupModel>();
  group->addFigureItems(persons);
  auto& manager = KyFigureModelManager::figureModelManager();
  manager.addGroupModel(group);
  manager.saveFigureGroupModelsToDB(true);
  manager.configModels();
  page.configFromManager(manager);
  return group;
}

KyFigureItems KyPeopleCommands::mergeList(const KyPeoplePageModel& page, const std::vector<KyIndexPath>& selected,
                                          KyIndexPath clicked) {
  KyFigureItems out;
  for (const auto& p : selected) {
    if (p == clicked || page.itemKind(p) == KyPeopleItemKind::More) continue;
    auto person = page.figureAt(p);
    if (!person) continue;
    // Images whose files are gone are dropped first; a person left with none is not offered for
    // merging.
    auto images = existingImages(person->imageModelList());
    if (images.empty()) continue;
    // The selected mark goes on a new model, so the page's own person is not marked.
    auto fresh = std::make_shared<KyFigureItemModel>(std::move(images));
    fresh->setSelected(true);
    out.push_back(std::move(fresh));
  }
  return out;
}

std::optional<std::vector<std::filesystem::path>> KyPeopleCommands::copyFiles(const KyPersonImages& images,
                                                                              const std::vector<KyIndexPath>& selected) {
  std::vector<std::filesystem::path> out;
  // Just the item number is read, not the section, so `images` must be the flat list that the
  // paths count in.
  for (const auto& p : selected)
    if (p.item >= 0 && p.item < static_cast<std::int64_t>(images.size()) && images[p.item])
      out.push_back(images[static_cast<std::size_t>(p.item)]->filePath());
  if (out.empty()) return std::nullopt;
  return out;
}

KyPersonImages KyPeopleCommands::existingImages(const KyPersonImages& images) {
  KyPersonImages out;
  for (const auto& m : images) {
    if (!m) continue;
    // With an error code, a file that cannot be queried counts as missing instead of throwing.
    std::error_code ec;
    if (std::filesystem::exists(m->filePath(), ec)) out.push_back(m);
  }
  return out;
}

std::vector<KyPersonImages> KyPeopleCommands::resultAfterTrash(const std::vector<KyPersonImages>& result,
                                                               const KyPersonImages& moved) {
  // Compared by path, not by pointer, because two groups can show the same file through separate
  // records.
  std::set<std::filesystem::path> gone;
  for (const auto& t : moved)
    if (t) gone.insert(t->filePath());
  std::vector<KyPersonImages> out;
  for (const auto& group : result) {
    KyPersonImages kept;
    for (const auto& m : group)
      if (!m || !gone.count(m->filePath())) kept.push_back(m);
    if (!kept.empty()) out.push_back(std::move(kept));
  }
  return out;
}

bool KyPeoplePageNavigation::open(Child c) {
  // Going from one child to another needs `returnToList` in between.
  if (c == Child::None || child_ != Child::None) return false;
  child_ = c;
  keyEventEnabled_ = false;
  return true;
}

std::int64_t KyPeoplePageNavigation::returnToList() {
  child_ = Child::None;
  keyEventEnabled_ = true;
  // Without this reset, the next query would open with the size control already shown.
  resultShown_ = false;
  return familiarPage_ ? KyPeoplePageModel::kFamiliarMode : KyPeoplePageModel::kPersonListMode;
}

KyPersonImages KyPeopleCommands::gradeRecords(const KyPersonImages& records, std::int64_t grade) {
  KyPersonImages graded;
  std::vector<std::uint64_t> inodes;
  for (const auto& r : records) {
    if (!r) continue;
    // A record that already has the grade skips `setGrade` but still gets its fresh node, its
    // database write and its tag.
    if (r->grade() != grade && !r->setGrade(grade)) continue;  // refused by the store (a full disk)
    // A fresh node of the file, so the stored record carries the file as it is now.
    const auto url = r->filePath();
    if (r->nodeType() == KyImageItemModel::kNodeTypeImage) {
      if (auto node = KyFSImageItem::createNewFileNodeWithURL(url)) r->setFileNode(node);
    } else if (r->nodeType() == KyImageItemModel::kNodeTypeVideo) {
      if (auto node = KyFSVideoItem::createNewFileNodeWithURL(url)) r->setVideoNode(node);
    } else if (r->nodeType() == 0 && !r->fileNode() && LumarchPath::isSupportedMediaFile(url)) {
      if (auto node = KyFSImageItem::createNewFileNodeWithURL(url)) r->setFileNode(node);
    }
    // A record without an identifier is not written, and one without an inode number misses the
    // tag update; both still count as graded.
    if (auto id = r->getIdentifier()) KyDatabaseManager::sharedDB().setObject(r, *id);
    if (auto inode = r->getInodeNumber()) inodes.push_back(*inode);
    graded.push_back(r);
  }
  if (!inodes.empty())
    KyFSManager::sharedManager().updateImagesTag(inodes, KyFSItemUtitlity::getFileItemTagWithImageGrade(grade));
  return graded;
}
