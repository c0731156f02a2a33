// One clustering run: input checks, the grouping, the mapping onto given labels and the low-quality rule; the
// wrapper and the evenly spaced sample.

#include "mosswick/FaceLibs/NZFaceCluster.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>

#include "mosswick/FaceLibs/NzFaceClusterGrouping_p.h"

namespace {

constexpr std::size_t kVectorLength = 257;
constexpr int kFeatureDimension = 256;

// Written by every run, read by the whole-set entry points; atomics so concurrent runs stay well defined.
std::atomic<double> gSimilarityMs{0.0};
std::atomic<double> gClusteringMs{0.0};

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

bool isPersonLabel(int32_t label) { return label >= 0 && label < kNzFaceClusterFlag; }

// Label roots of the mapping: a value's parent, registered values only. Unregistered values are their own roots.
class LabelRoots {
 public:
  void add(int32_t v) { parent_.emplace(v, v); }
  int32_t find(int32_t x) {
    int32_t root = x;
    for (auto it = parent_.find(root); it != parent_.end() && it->second != root; it = parent_.find(root))
      root = it->second;
    while (x != root) {
      auto it = parent_.find(x);
      if (it == parent_.end()) break;
      x = std::exchange(it->second, root);
    }
    return root;
  }
  void unite(int32_t x, int32_t y) {
    const int32_t rx = find(x), ry = find(y);
    if (rx == ry) return;
    if (rx > ry) parent_[rx] = ry;
    else parent_[ry] = rx;
  }

 private:
  std::map<int32_t, int32_t> parent_;
};

}  // namespace

int NzFaceClusterMapLabels(std::vector<int32_t>& labels, const std::vector<NzClusterFace>& faces) {
  LabelRoots roots;
  int32_t largest = 0;
  for (int32_t l : labels) {
    if (l >= 0) roots.add(l);
    if (l > largest) largest = l;
  }
  // Counted in 64 bits: given labels up to 2^31-1 leave no room above them, and a new label must not wrap.
  int64_t next = int64_t{largest} + 1;
  std::map<int32_t, int32_t> groupLabel;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    const int32_t group = faces[f].label;
    if (group < 0) continue;
    const int32_t given = labels[f];
    auto it = groupLabel.find(group);
    if (it != groupLabel.end()) {
      if (given >= 0 && given != it->second) roots.unite(it->second, given);
    } else if (given >= 0) {
      groupLabel.emplace(group, given);
    } else {
      if (next > std::numeric_limits<int32_t>::max()) return kNzFaceClusterBadLabel;  // nothing written yet
      roots.add(static_cast<int32_t>(next));
      groupLabel.emplace(group, static_cast<int32_t>(next++));
    }
  }
  for (std::size_t f = 0; f < faces.size(); ++f) {
    const int32_t group = faces[f].label;
    const int32_t given = labels[f];
    if (group < 0) {
      const int32_t v = given == -9 ? -1 : given;
      labels[f] = v >= 0 ? roots.find(v) : v;
      continue;
    }
    const int32_t groupRoot = roots.find(groupLabel[group]);
    if (given < kNzFaceClusterFlag) {
      labels[f] = groupRoot;
      continue;
    }
    const int32_t plain = given & ~kNzFaceClusterFlag;
    const int32_t plainRoot = roots.find(plain);
    if (plainRoot != groupRoot) labels[f] = groupRoot;
    else if (plainRoot != plain) labels[f] = plainRoot | kNzFaceClusterFlag;
  }
  return kNzFaceClusterOk;
}

void NzFaceClusterApplyLowQuality(const std::vector<NzFaceVector>& features, std::vector<int32_t>& labels) {
  std::map<int32_t, std::pair<std::size_t, std::size_t>> counts;  // label -> (faces, low faces)
  for (std::size_t f = 0; f < labels.size(); ++f) {
    if (!isPersonLabel(labels[f])) continue;
    auto& c = counts[labels[f]];
    ++c.first;
    if (features[f][kFeatureDimension] < kNzLowQuality) ++c.second;  // NaN is not below
  }
  for (std::size_t f = 0; f < labels.size(); ++f) {
    if (!isPersonLabel(labels[f])) continue;
    const auto [k, m] = counts[labels[f]];
    const bool low = (k == 1 && m == 1) || (k == 2 && m == 2) || (k == 3 && m >= 2) ||
                     (k >= 4 && static_cast<float>(m) / static_cast<float>(k) > 0.7f);
    if (low) labels[f] = -2;
  }
}

int NzFaceClusterSdk::NzFaceClusterCore(const std::vector<NzFaceVector>& features, std::vector<int32_t>& labels) {
  const std::size_t n = features.size();
  if (n == 0 || n >= (std::size_t{1} << 32)) return kNzFaceClusterBadCount;
  const bool given = !labels.empty();
  if (given && labels.size() != n) return kNzFaceClusterBadLength;
  if (given)
    for (int32_t l : labels)
      if (l == -2) return kNzFaceClusterBadLabel;
  const auto similarityStart = std::chrono::steady_clock::now();
  if (n < 2) return kNzFaceClusterBadCount;
  if (static_cast<uint32_t>(features[0].size()) != kVectorLength) return kNzFaceClusterBadDimension;
  for (const auto& v : features)
    if (v.size() != features[0].size()) return kNzFaceClusterBadLength;

  const NzSimilarityTable sim = NzFaceClusterBuildSimilarity(kFeatureDimension, features);
  gSimilarityMs.store(millisecondsSince(similarityStart), std::memory_order_relaxed);
  const auto clusteringStart = std::chrono::steady_clock::now();

  std::vector<NzClusterFace> faces;
  if (given) {
    faces.resize(n);
    for (std::size_t f = 0; f < n; ++f) faces[f].label = isPersonLabel(labels[f]) ? labels[f] : -1;
  }
  NzFaceClusterGroupFaces(sim, faces);
  if (given) {
    if (const int code = NzFaceClusterMapLabels(labels, faces); code != kNzFaceClusterOk) return code;
  } else {
    labels.resize(n);
    for (std::size_t f = 0; f < n; ++f) labels[f] = faces[f].label;
  }
  NzFaceClusterApplyLowQuality(features, labels);
  gClusteringMs.store(millisecondsSince(clusteringStart), std::memory_order_relaxed);
  return kNzFaceClusterOk;
}

int NzFaceClusterSdk::NzFaceClusterPickEvenly(std::size_t itemCount, std::vector<int32_t>& mask, int size) {
  if (size <= 0) return kNzFaceClusterBadLabel;
  mask.clear();
  if (itemCount <= static_cast<std::size_t>(size)) {
    mask.assign(itemCount, 1);
    return kNzFaceClusterOk;
  }
  mask.assign(itemCount, 0);
  const float step = static_cast<float>(itemCount) / static_cast<float>(size);
  float pos = 0.5f * step;
  for (int t = 0; t < size; ++t) {
    const auto index = static_cast<std::size_t>(pos);
    if (index < itemCount) mask[index] = 1;
    pos += step;
  }
  return kNzFaceClusterOk;
}

NZFaceCluster::NZFaceCluster() : sdk_(std::make_unique<NzFaceClusterSdk>()) {}
NZFaceCluster::~NZFaceCluster() = default;

std::string NZFaceCluster::NzFaceClusterVersion() { return "FaceCluster_2_0_0_r201704"; }

int NZFaceCluster::NzFaceClusterClusterFeatures(const std::vector<NzFaceVector>& features,
                                                std::vector<int32_t>& labels) {
  return sdk_ ? sdk_->NzFaceClusterCore(features, labels) : kNzFaceClusterNoLibrary;
}

int NZFaceCluster::NzFaceClusterSampleFeatures(const std::vector<NzFaceVector>& items, std::vector<int32_t>& mask,
                                               int size) {
  return sdk_ ? sdk_->NzFaceClusterPickEvenly(items, mask, size) : kNzFaceClusterNoLibrary;
}

void NZFaceCluster::releaseLibrary() { sdk_.reset(); }

double NzFaceClusterSimilarityTime() { return gSimilarityMs.load(std::memory_order_relaxed); }
double NzFaceClusterClusteringTime() { return gClusteringMs.load(std::memory_order_relaxed); }
