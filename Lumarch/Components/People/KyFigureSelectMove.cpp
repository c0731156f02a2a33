/*
 * Reassigns a batch of face images from one person to another, or to a newly labelled person. The
 * candidate list sets the index convention that the move relies on: positions in the client's
 * clustering result, then one extra entry for a new person. A move edits a copy of that result,
 * hands it back to the client, rewrites the label in each image's face record, and then has the
 * figure model manager update both labels. The last label handed out is kept process-wide, so
 * successive new persons get different labels.
 */
#include "Lumarch/Components/People/KyFigureSelectMove.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "SharedFaceRecords/KyFaceRecords.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FaceCluster/KyImageItemModelFace.h"
#include "Lumarch/Components/FaceCluster/KyXPCConnectionFaceCluster.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"

namespace {

// Starts at -1 so that label 0 can still be handed out first.
std::atomic<std::int64_t> lastAllocated{-1};

std::string faceInfoKey(std::uint64_t inode) { return "f_info_v2_" + std::to_string(inode); }

std::uint64_t inodeOf(const KyImageItemModel& m) {
  return m.fileNode() ? m.fileNode()->iNodeNumber() : m.iNodeNumber();
}

// Both inode and path must match, so records whose inode is 0 are still told apart by path.
bool sameImage(const KyImageItemModel& a, const KyImageItemModel& b) {
  return inodeOf(a) == inodeOf(b) && a.filePath() == b.filePath();
}

}  // namespace

// The trailing empty person sits at index snapshot size, which move() reads as "new person"; with
// no groups the list stays empty.
KyFigureItems KyFigureSelectMove::candidates(const KyXPCConnectionFaceCluster& client) {
  KyFigureItems out;
  auto snapshot = client.clusterImages();
  if (!snapshot) return out;
  for (const auto& group : *snapshot) out.push_back(std::make_shared<KyFigureItemModel>(group));
  if (!out.empty()) out.push_back(std::make_shared<KyFigureItemModel>());
  return out;
}

// Takes one more than the highest label found, and more than any handed out before. With
// serviceNext 10 and a face labelled 12 the result is 13, or 14 if 13 was already allocated.
std::int64_t KyFigureSelectMove::allocateNewLabel(const std::vector<KyPersonImages>& result,
                                                  std::int64_t serviceNext) {
  // The service may hold labels the result no longer shows: its next free label is a floor too.
  std::int64_t highest = serviceNext - 1;
  for (const auto& group : result)
    for (const auto& m : group) {
      if (!m) continue;
      highest = std::max<std::int64_t>(highest, KyImageItemModelFace::personLabel(*m));
      if (auto info = KyImageItemModelFace::faceInfo(*m))
        if (auto ids = info->faceIDs())
          for (auto id : *ids) highest = std::max(highest, id);
    }
  std::int64_t next = highest + 1;
  std::int64_t prev = lastAllocated.load();
  do {
    // A failed exchange reloads prev, so the maximum is taken again against the other thread's
    // label.
    next = std::max(next, prev + 1);
  } while (!lastAllocated.compare_exchange_weak(prev, next));
  return next;
}

KyFigureSelectMove::Result KyFigureSelectMove::move(KyXPCConnectionFaceCluster& client, const KyPersonImages& images,
                                                    std::size_t chosen) {
  Result r;
  // The first image alone decides the source person for the whole batch.
  if (images.empty() || !images.front()) return r;
  // 1-2. Source person and the client's current result.
  const std::int64_t s = KyImageItemModelFace::personLabel(*images.front());
  r.sourceLabel = s;
  auto snapshot = client.clusterImages();
  if (!snapshot) return r;
  // Edits go to this copy, so the early returns below leave the client's result unchanged.
  std::vector<KyPersonImages> P = *snapshot;
  std::optional<std::size_t> k;
  for (std::size_t g = 0; g < P.size(); ++g)
    if (!P[g].empty() && P[g].front() && KyImageItemModelFace::personLabel(*P[g].front()) == s) {
      k = g;
      break;
    }
  // 3. No group of the images, their own person chosen, or no such candidate: nothing happens.
  if (!k || *k == chosen || chosen > P.size()) return r;
  // 4. Target label: the chosen person's, or a new label for the new-person entry.
  std::int64_t t = 0;
  if (chosen < P.size()) {
    const auto& first = P[chosen].front();
    if (!first) return r;
    t = KyImageItemModelFace::personLabel(*first);
  } else {
    t = allocateNewLabel(P, client.maxPeopelNumber());
  }
  if (chosen < P.size())
    P[chosen].insert(P[chosen].end(), images.begin(), images.end());
  else
    P.push_back(images);
  // 5. The source group loses the images; an emptied group goes.
  auto& src = P[*k];
  src.erase(std::remove_if(src.begin(), src.end(),
                           [&](const std::shared_ptr<KyImageItemModel>& m) {
                             // Null entries are kept, so a group holding only nulls does not count
                             // as emptied.
                             if (!m) return false;
                             for (const auto& moved : images)
                               if (moved && sameImage(*m, *moved)) return true;
                             return false;
                           }),
            src.end());
  if (src.empty()) P.erase(P.begin() + static_cast<std::ptrdiff_t>(*k));
  // 6.
  client.updateClusterImages(std::move(P));
  // 7.
  relabelStoredFaces(images, t);
  // 8.
  auto& manager = KyFigureModelManager::figureModelManager();
  manager.updateFaceLabelImages(static_cast<std::int32_t>(t));
  manager.updateFaceLabelImages(static_cast<std::int32_t>(s));
  r.outcome = Outcome::Moved;
  r.targetLabel = t;
  return r;
}

void KyFigureSelectMove::relabelStoredFaces(const KyPersonImages& images, std::int64_t label) {
  // Each image's stored record is read again (after the queued writes), so no newer face of it is lost.
  auto& db = KyDatabaseManager::sharedDB();
  db.waitForQueuedWrites();
  for (const auto& m : images) {
    if (!m) continue;
    const std::uint64_t inode = inodeOf(*m);
    auto stored = inode != 0 ? db.objectForKey(faceInfoKey(inode)).object<KyImageFaceInfo>() : nullptr;
    auto info = stored ? stored : KyImageItemModelFace::faceInfo(*m);
    if (!info) continue;
    // Set before the index check, so an image that cannot be relabelled still gets the stored
    // record.
    m->setImageFaceInfo(info);
    auto ids = info->faceIDs();
    const std::int64_t index = m->usingFaceIndex();
    if (!ids || index < 0 || static_cast<std::size_t>(index) >= ids->size()) continue;
    // Only the entry of the face in use changes, in a fresh copy of the list: labels {5, 8} with
    // index 1 and label 12 become {5, 12}.
    auto relabelled = std::make_shared<KyImageFaceInfo::Labels>(*ids);
    (*relabelled)[static_cast<std::size_t>(index)] = label;
    info->setFaceIDs(relabelled);
    // Without an inode there is no key to store under, so the change stays in memory.
    if (inode != 0) db.setObject(platform::Value(info), faceInfoKey(inode));
  }
}
