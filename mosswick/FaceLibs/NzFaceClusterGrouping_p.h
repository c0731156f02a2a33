#pragma once
// Internal steps of one clustering run: the similarity table, per-face and per-group records, the linking passes,
// leftover attachment, group merging, numbering and the mapping onto given labels. Only the library and its tests
// include this header.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "mosswick/FaceLibs/NZFaceCluster.h"

// Lower-triangular table of face similarities: row i holds faces 0..i. Symmetric reads.
class NzSimilarityTable {
 public:
  // Entries start undefined: whoever builds the table sets every one.
  explicit NzSimilarityTable(std::size_t faces = 0);
  std::size_t size() const { return n_; }
  float operator()(std::size_t a, std::size_t b) const { return a >= b ? values_[index(a, b)] : values_[index(b, a)]; }
  void set(std::size_t a, std::size_t b, float v) { (a >= b ? values_[index(a, b)] : values_[index(b, a)]) = v; }
  // Faces 0..i of row i, contiguous.
  const float* row(std::size_t i) const { return &values_[index(i, 0)]; }

 private:
  static std::size_t index(std::size_t row, std::size_t col) { return row * (row + 1) / 2 + col; }
  // Large tables (tens of megabytes for a batch) sit on huge pages where the system offers them: filling one then
  // takes a few page faults instead of thousands.
  struct Release {
    void operator()(float* values) const;
  };
  std::size_t n_;
  std::unique_ptr<float[], Release> values_;
};

struct NzClusterFace {
  std::vector<std::pair<int32_t, float>> candidates;  // faces in the (0.55, 0.75] band, most similar first
  std::vector<int32_t> links;
  int32_t label = -1;  // -1 in no group, else the group's index
};

struct NzClusterGroup {
  std::vector<int32_t> members;  // in the order the faces joined
  int32_t id = 0;
};

struct NzClusterPair {
  int32_t a = 0;
  int32_t b = 0;
  uint64_t linked = 0;
  uint64_t pairs = 0;
};

inline constexpr float kNzLinkStrict = 0.75f;
inline constexpr float kNzLinkLoose = 0.55f;
inline constexpr int kNzRankLimit = 10;
inline constexpr float kNzMergeRatio = 0.25f;
inline constexpr float kNzLowQuality = 0.15f;

// Cosine similarities over the first `dimension` values, with fast approximate inverse norms: each dot product sums
// its products in index order in single precision, so the table is the same on every machine and for any number
// of `threads` (0: one per processor).
NzSimilarityTable NzFaceClusterBuildSimilarity(int dimension, const std::vector<NzFaceVector>& faces,
                                               unsigned threads = 0);

// Makes the face records when `faces` is empty (no given labels), fills the candidate lists and makes the prior
// groups from the records' starting labels.
void NzFaceClusterCollectCandidates(std::vector<NzClusterFace>& faces, const NzSimilarityTable& sim,
                                    std::vector<NzClusterGroup>& groups);
void NzFaceClusterLinkPass(const NzSimilarityTable& sim, std::vector<NzClusterFace>& faces,
                           std::vector<NzClusterGroup>& groups, int rankLimit, float threshold);
void NzFaceClusterSpreadLabel(std::vector<NzClusterFace>& faces, int32_t start, int32_t label);
bool NzFaceClusterRankOrderTest(const std::vector<NzClusterFace>& faces, int32_t i, int32_t j, int rankLimit);
void NzFaceClusterAttachLeftovers(const NzSimilarityTable& sim, std::vector<NzClusterFace>& faces,
                                  std::vector<NzClusterGroup>& groups, std::size_t priorGroups, float low, float high);
// Merges groups whose share of linked member pairs (similarity at or above `mergeSimilarity`) reaches `mergeRatio`,
// best share first (then fewer pairs, then earlier in the list of group pairs).
void NzFaceClusterMergeGroups(float mergeSimilarity, float mergeRatio, const NzSimilarityTable& sim,
                              std::vector<NzClusterGroup>& groups);
// The plain form of the same merges: the whole list of group pairs scanned at every step. Used where the quicker
// form does not apply (a ratio of 0 or less, empty groups) and as the reference the quicker form must equal.
void NzFaceClusterMergeGroupsInListOrder(float mergeSimilarity, float mergeRatio, const NzSimilarityTable& sim,
                                         std::vector<NzClusterGroup>& groups);
// One grouping: every face's label ends at its group number (0, 1, 2, ... without gaps) or -1.
void NzFaceClusterGroupFaces(const NzSimilarityTable& sim, std::vector<NzClusterFace>& faces);
// Renumbers groups so that similar groups get neighbouring numbers. `square` holds one full row per face.
void NzFaceClusterOrderGroups(const std::vector<std::vector<float>>& square, std::vector<NzClusterFace>& faces,
                              std::vector<NzClusterGroup>& groups);
// Writes the caller's labels from the group numbers in `faces`, keeping given persons' labels. A group that needs
// a new label when the given ones already reach the top of the 32-bit range leaves `labels` untouched and returns
// kNzFaceClusterBadLabel; otherwise kNzFaceClusterOk.
int NzFaceClusterMapLabels(std::vector<int32_t>& labels, const std::vector<NzClusterFace>& faces);
// Turns every face of a mostly low-quality person into -2.
void NzFaceClusterApplyLowQuality(const std::vector<NzFaceVector>& features, std::vector<int32_t>& labels);
