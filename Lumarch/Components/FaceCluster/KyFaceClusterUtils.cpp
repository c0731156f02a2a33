/*
 * Works on persons held as plain image lists, where the label of the first image tells whose list
 * it is. Display names and face records live in the shared database, the names keyed by label and
 * the records by inode, while the person lists come from the face client. The list helpers edit or
 * summarise what they are given; mergePersonLabels ties the parts together by relabelling stored
 * records, refreshing the models in memory and handing a new set of lists back to the client. Its
 * steps depend on their order, since later ones read labels that earlier ones have rewritten.
 */
#include "Lumarch/Components/FaceCluster/KyFaceClusterUtils.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>

#include "SharedFaceRecords/KyFaceRecords.h"
#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FaceCluster/KyFigureModelManager.h"
#include "Lumarch/Components/FaceCluster/KyImageItemModelFace.h"
#include "Lumarch/Components/FaceCluster/KyXPCConnectionFaceCluster.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/LumarchPath.h"

namespace {

bool fileExists(const KyImageItemModel& m) {
  // stat() follows symbolic links itself: resolving the path first would only cost a readlink per component.
  std::error_code ec;
  // With the error_code overload a path that cannot be examined counts as missing instead of
  // throwing.
  const auto& p = m.filePath();
  return !p.empty() && std::filesystem::exists(p, ec);
}

// Keyed by inode, so models of the same file share one record whatever path they carry; inode 42
// gives "f_info_v2_42".
std::string faceInfoKey(std::uint64_t inode) { return "f_info_v2_" + std::to_string(inode); }

}  // namespace

std::string KyFaceClusterUtils::displayFaceNameKey(std::int32_t label) {
  return "face_cluster_label_displayname_" + std::to_string(label);
}

bool KyFaceClusterUtils::personEditsAllowed(const char* what) {
  auto client = KyXPCConnectionFaceCluster::sharedConnection();
  if (client && client->state() == KyFaceClusterDone) return true;
  // `what` opens the log sentence, so callers pass a phrase such as "merging persons". State -1 in
  // the log means there was no client at all.
  KyLogWarn("%s refused: face analysis is not finished (state %lld)", what,
            static_cast<long long>(client ? client->state() : -1));
  return false;
}

void KyFaceClusterUtils::setFaceLabelDisplayName(const std::string& name, std::int32_t label) {
  KyDatabaseManager::sharedDB().setObject(platform::Value(name), displayFaceNameKey(label));
}

std::optional<std::string> KyFaceClusterUtils::faceLabelDispalyNameForLabel(std::int32_t label) {
  auto v = KyDatabaseManager::sharedDB().objectForKey(displayFaceNameKey(label));
  if (const auto* s = v.asString()) return *s;
  return std::nullopt;
}

// One pass serves both choices: the first usable single-face image is remembered, but the walk
// goes on because the key photo may come later and wins. A key of 0 means no key photo is known.
// The file check stands last in its condition, so the disk is touched only for images with exactly
// one face; the key photo is returned without that check.
std::shared_ptr<KyImageItemModel> KyFaceClusterUtils::singleFaceImageFromModels(const KyPersonImages& images) {
  if (images.empty()) return nullptr;
  const std::uint64_t key =
      images.front() ? KyXPCConnectionFaceCluster::keyPhotoINodeForLabel(KyImageItemModelFace::personLabel(*images.front())) : 0;
  std::shared_ptr<KyImageItemModel> candidate;
  for (const auto& m : images) {
    if (!m) continue;
    if (key != 0 && m->iNodeNumber() == key) return m;
    if (candidate) continue;
    auto info = KyImageItemModelFace::faceInfo(*m);
    if (info && info->faceRects().size() == 1 && fileExists(*m)) candidate = m;
  }
  return candidate ? candidate : images.back();
}

void KyFaceClusterUtils::removeFaces(std::vector<KyPersonImages>& persons, const std::vector<std::int64_t>& labels) {
  // Walking from the end keeps the indexes still to be visited valid after an erase, and the test
  // before the decrement lets an unsigned index stop at 0. Persons without a readable first image
  // stay in the list.
  for (std::size_t i = persons.size(); i-- > 0;) {
    if (persons[i].empty() || !persons[i].front()) continue;
    const std::int64_t l = KyImageItemModelFace::personLabel(*persons[i].front());
    if (std::find(labels.begin(), labels.end(), l) != labels.end()) persons.erase(persons.begin() + i);
  }
}

std::vector<KyPersonImages> KyFaceClusterUtils::removeImageModels(const KyPersonImages& removed,
                                                                  const std::vector<KyPersonImages>& source) {
  if (removed.empty() || !removed.front()) return source;
  // The first removed image decides which person is edited; lists with another label are copied
  // over untouched, even when they hold the same files.
  const std::int32_t l = KyImageItemModelFace::personLabel(*removed.front());
  std::vector<KyPersonImages> out;
  for (const auto& person : source) {
    if (person.empty() || !person.front() || KyImageItemModelFace::personLabel(*person.front()) != l) {
      out.push_back(person);
      continue;
    }
    KyPersonImages kept;
    for (const auto& m : person) {
      const bool gone = std::any_of(removed.begin(), removed.end(),
                                    [&](const auto& r) { return r && m && m->isEqualToRecord(*r); });
      if (!gone) kept.push_back(m);
    }
    if (!kept.empty()) out.push_back(std::move(kept));
  }
  // Removing images can change the ranking: persons of 5 and 4 images, with two taken from the
  // first, come out as 4 and 3. Persons of equal size keep their order.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return out;
}

std::int64_t KyFaceClusterUtils::imageFileSizeInImages(const KyPersonImages& images) {
  std::int64_t sum = 0;
  for (const auto& m : images)
    if (m) sum += m->size().value_or(0);
  return sum;
}

std::vector<KyFaceLabelItem> KyFaceClusterUtils::queryFaceLabesWithImages(const KyPersonImages& images) {
  // A label enters the map only with its first square crop, and from then on its faces are counted
  // without cutting a crop again. A label seen on three images whose crop is clipped on the first
  // therefore ends with a count of 2.
  std::map<std::int32_t, KyFaceLabelItem> found;
  for (const auto& m : images) {
    if (!m) continue;
    auto info = KyImageItemModelFace::faceInfo(*m);
    const auto ids = info ? info->faceIDs() : nullptr;
    if (!ids) continue;
    for (std::int64_t id : *ids) {
      const auto label = static_cast<std::int32_t>(id);
      auto it = found.find(label);
      if (it != found.end()) {
        ++it->second.labelShowCount;
        continue;
      }
      auto crop = KyImageItemModelFace::avatarImageWithLabel(*m, label);
      // A clipped (non-square) crop is no face for a list of round avatars: that face is not counted.
      if (crop && crop.get()->width == crop.get()->height) found.emplace(label, KyFaceLabelItem{m, label, 1});
    }
  }
  std::vector<KyFaceLabelItem> named, others;
  for (auto& [label, item] : found) {
    auto name = faceLabelDispalyNameForLabel(label);
    (name && !name->empty() ? named : others).push_back(std::move(item));
  }
  // The map delivers labels in ascending order and the sorts are stable, so among equal counts the
  // lower label comes first.
  auto byCount = [](const KyFaceLabelItem& a, const KyFaceLabelItem& b) { return a.labelShowCount > b.labelShowCount; };
  std::stable_sort(named.begin(), named.end(), byCount);
  std::stable_sort(others.begin(), others.end(), byCount);
  named.insert(named.end(), others.begin(), others.end());
  return named;
}

std::vector<CGImagePtr> KyFaceClusterUtils::queryFacesWithImages(const KyPersonImages& images) {
  std::vector<CGImagePtr> out;
  for (const auto& item : queryFaceLabesWithImages(images))
    out.push_back(KyImageItemModelFace::avatarImageWithLabel(*item.imageModel, item.faceLabel));
  return out;
}

void KyFaceClusterUtils::removeFigures(std::vector<std::shared_ptr<KyFigureItemModel>>& persons,
                                       const std::vector<std::int64_t>& labels) {
  // Walked backwards for the same reason as in removeFaces; null figures and figures without an
  // avatar label are kept.
  for (std::size_t i = persons.size(); i-- > 0;) {
    const auto l = persons[i] ? persons[i]->figureAvatarLabel() : std::nullopt;
    if (l && std::find(labels.begin(), labels.end(), *l) != labels.end()) persons.erase(persons.begin() + i);
  }
}

// Works on a copy of the client's lists and publishes it at the very end. The checks that can
// refuse the merge, down to the search for the target's list, come before the first change to
// figure groups, records or models.
bool KyFaceClusterUtils::mergePersonLabels(const std::vector<std::int64_t>& labels, std::int64_t target64) {
  if (!personEditsAllowed("merging persons")) return false;
  auto client = KyXPCConnectionFaceCluster::sharedConnection();
  const auto current = client->clusterImages();
  if (!current) return false;
  const auto t = static_cast<std::int32_t>(target64);
  // 1-2. The target list and the merged lists.
  std::vector<KyPersonImages> P = *current;
  // T and merged point into P, so P must not gain, lose or reorder persons until mergedList has
  // been built from them.
  const KyPersonImages* T = nullptr;
  std::vector<const KyPersonImages*> merged;
  for (const auto& person : P) {
    const auto l = KyXPCConnectionFaceCluster::labelOfPerson(person);
    if (!l) continue;
    // The target is matched first, so it never counts as merged even when `labels` names it:
    // labels {3, 5} with target 5 merge only the list of 3.
    if (*l == t) {
      if (!T) T = &person;
      continue;
    }
    for (std::int64_t m : labels)
      if (static_cast<std::int32_t>(m) == *l) merged.push_back(&person);
  }
  if (!T) return false;
  // 3. The labels that go.
  std::vector<std::int64_t> O;
  for (std::int64_t m : labels)
    if (static_cast<std::int32_t>(m) != t) O.push_back(m);
  // 4. They leave every figure group; the target refreshes.
  auto& model = KyFigureModelManager::figureModelManager();
  model.removeFaceLabels(O);
  model.updateFaceLabelImages(t);

  // 5-6 and 11 in one pass per file: every image that shows a merged person gets its record read once, those faces
  // relabelled to the target (a second face of the target on one image is dropped), and written once. Rewriting
  // per list would let a later write of an older copy undo an earlier one, and drop the merged face of an image
  // that shows a third person as well.
  std::set<const KyImageItemModel*> moved;
  // Keeps the moved models in order for the joined list, while the set above answers by pointer
  // whether a model belongs to a merged person.
  KyPersonImages movedList;
  for (const auto* list : merged)
    for (const auto& m : *list)
      if (m) {
        moved.insert(m.get());
        movedList.push_back(m);
      }
  auto& db = KyDatabaseManager::sharedDB();
  db.waitForQueuedWrites();  // read what was last written, not a stale copy
  struct Entry {
    std::shared_ptr<KyImageFaceInfo> record;
    std::vector<std::pair<std::shared_ptr<KyImageItemModel>, std::int32_t>> users;  // model, its own label after
  };
  std::unordered_map<std::uint64_t, Entry> byInode;
  for (auto& person : P) {
    for (auto& m : person) {
      if (!m) continue;
      auto info = KyImageItemModelFace::faceInfo(*m);
      const auto ids = info ? info->faceIDs() : nullptr;
      if (!ids) continue;
      const bool isMoved = moved.count(m.get()) != 0;
      // An image in a third person's list is skipped only when none of the merged persons is on
      // it; otherwise its record needs the new label too.
      if (!isMoved && !info->containerFaceLabels(O)) continue;
      const std::uint64_t inode = m->fileNode() ? m->fileNode()->iNodeNumber() : m->iNodeNumber();
      auto& e = byInode[inode];
      if (!e.record) {
        auto stored = db.objectForKey(faceInfoKey(inode)).object<KyImageFaceInfo>();
        e.record = stored ? stored : info->copy();
      }
      // The model's own label is noted before its record is replaced, because face positions can
      // shift. With ids {3, 5, 9}, merging 3 into 5 gives {5, 5, 9} and then {5, 9}, so a model
      // standing for person 9 has to move from index 2 to index 1.
      const std::int32_t own = isMoved ? t : KyImageItemModelFace::personLabel(*m);
      e.users.emplace_back(m, own);
    }
  }
  for (auto& [inode, e] : byInode) {
    auto ids = e.record->faceIDs();
    // The labels are changed in a fresh list, so whoever else holds the old one does not see it
    // change.
    auto relabelled = std::make_shared<KyImageFaceInfo::Labels>(ids ? *ids : KyImageFaceInfo::Labels{});
    for (auto& id : *relabelled)
      if (std::find(O.begin(), O.end(), id) != O.end()) id = t;
    e.record->setFaceIDs(relabelled);
    e.record->idsDuplicateRemoval();
    if (inode != 0) db.setObject(platform::Value(e.record), faceInfoKey(inode));
    for (auto& [m, own] : e.users) {
      m->setImageFaceInfo(e.record);
      const std::int64_t index = e.record->indexWithLabel(own);
      m->setUsingFaceIndex(index == KyImageFaceInfo::kNotFound ? -1 : index);
    }
  }

  // 7. The merged person keeps the target's avatar.
  if (auto a = singleFaceImageFromModels(*T))
    KyXPCConnectionFaceCluster::setKeyPhotoImageFile(a->fileNode(), KyImageItemModelFace::personLabel(*a));
  // 8. Moved images then the target's, one per file path (a later one replaces an earlier one).
  std::map<std::string, std::shared_ptr<KyImageItemModel>> byPath;
  // The target's list comes second, so for a file present in both lists the target's model is the
  // one kept.
  for (const KyPersonImages* list : std::initializer_list<const KyPersonImages*>{&movedList, T})
    for (const auto& m : *list)
      if (m) byPath[LumarchPath::localPath(m->filePath().string())] = m;
  KyPersonImages mergedList;
  for (auto& [path, m] : byPath) mergedList.push_back(m);
  // 9-10. Out go the target and the merged lists (all carry the target's label now); in goes the merged list.
  removeFaces(P, {t});
  P.push_back(std::move(mergedList));
  // Restores the largest-first order, which the pair search in KyFaceClusterSmartCircle leans on
  // when it stops early.
  std::stable_sort(P.begin(), P.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  // 12.
  client->updateClusterImages(std::move(P));
  return true;
}
