/*
 * Searches for the persons who share the most photos by asking the face client about pairs of
 * labels. calculationFirstGroupFaceLabels walks the pairs, queryGroupFaceWithLabels stores those
 * with photos in items_, and queryGroupWithCount then tests whether the union of the best pairs
 * still has a photo in common. queried_ and items_ are never cleared, so a second run on one
 * instance asks no pair a second time and ranks the old answers.
 */
#include "Lumarch/Components/FaceCluster/KyFaceClusterSmartCircle.h"

#include <algorithm>
#include <set>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/FaceCluster/KyImageItemModelFace.h"
#include "Lumarch/Components/FaceCluster/KyXPCConnectionFaceCluster.h"

std::optional<std::vector<std::int64_t>> KyFaceClusterSmartCircle::calculationFirstGroupFaceLabels() {
  KyLogDebug("开始计算第一个圈子");
  auto client = KyXPCConnectionFaceCluster::sharedConnection();
  const auto result = client ? client->clusterImages() : nullptr;
  const std::vector<KyPersonImages> P = result ? *result : std::vector<KyPersonImages>{};
  std::vector<std::int64_t> L;
  for (const auto& person : P)
    L.push_back(person.empty() || !person.front() ? 0 : KyImageItemModelFace::personLabel(*person.front()));
  KyLogDebug("开始查询");
  const auto count = static_cast<std::int64_t>(L.size());
  for (std::int64_t i = 0; i < count; ++i) {
    for (std::int64_t j = 0; j < count; ++j) {
      // The pair is measured against the person right after the later of its two, so a pair with
      // nobody after it is passed over. With 5 persons, i = 1 and j = 3 give n = 4, the last valid
      // index.
      const std::int64_t n = std::max(i, j) + 1;
      if (n >= count) continue;
      // As long as the person lists run largest first, a pair with more photos than person n has
      // images cannot be beaten by pairing i with n or anyone after n, which ends the inner loop.
      const bool more = queryGroupFaceWithLabels({L[i], L[j]}, static_cast<std::int64_t>(P[n].size()));
      if (more || j > kQueryMaxIndex) {
        KyLogDebug("内层查询结束");
        break;
      }
    }
    if (i > kQueryMaxIndex) {
      KyLogDebug("外层查询结束");
      break;
    }
  }
  KyLogDebug("开始排序");
  std::stable_sort(items_.begin(), items_.end(),
                   [](const auto& a, const auto& b) { return a.imageModels.size() > b.imageModels.size(); });
  auto answer = queryGroupWithCount(4);
  if (!answer) answer = queryGroupWithCount(3);
  if (!answer && items_.size() >= 2) answer = items_.front().labels;
  // A single pair with photos is the circle too (its own union found it above).
  return answer;
}

bool KyFaceClusterSmartCircle::needQueryGroup(const std::vector<std::int64_t>& pair) {
  if (pair.size() != 2 || pair.front() == pair.back()) return false;
  // The two labels differ at this point, so finding both in a stored pair means the same pair in
  // either order: {7, 3} matches {3, 7}.
  for (const auto& q : queried_) {
    if (q.size() != pair.size()) continue;
    if (std::find(q.begin(), q.end(), pair.front()) != q.end() && std::find(q.begin(), q.end(), pair.back()) != q.end())
      return false;
  }
  queried_.push_back(pair);
  return true;
}

bool KyFaceClusterSmartCircle::queryGroupFaceWithLabels(const std::vector<std::int64_t>& pair,
                                                        std::int64_t nextFaceImagesCount) {
  if (!needQueryGroup(pair)) return false;
  auto client = KyXPCConnectionFaceCluster::sharedConnection();
  KyQueryItem item{pair, client ? client->queryGroupPhotoWithLabelArray(pair) : KyPersonImages{}};
  const auto photos = static_cast<std::int64_t>(item.imageModels.size());
  if (photos > 0) items_.push_back(std::move(item));
  return photos > nextFaceImagesCount;
}

std::optional<std::vector<std::int64_t>> KyFaceClusterSmartCircle::queryGroupWithCount(std::size_t n) {
  // The set folds persons shared between pairs: {3, 5} and {5, 8} become {3, 5, 8}, which is then
  // asked as one query.
  std::set<std::int64_t> labels;
  for (std::size_t i = 0; i < std::min(n, items_.size()); ++i) labels.insert(items_[i].labels.begin(), items_[i].labels.end());
  if (labels.empty()) return std::nullopt;
  std::vector<std::int64_t> list(labels.begin(), labels.end());
  auto client = KyXPCConnectionFaceCluster::sharedConnection();
  if (!client || client->queryGroupPhotoWithLabelArray(list).empty()) return std::nullopt;
  return list;
}
