#pragma once
// Axis-aligned boxes of the detection layers: the box record, geometry, coding against prior boxes, readers of
// detection blobs, ranking, suppression and evaluation. Free functions on caller-owned data, no shared state.
// Coordinates are normalised (fractions of the image) unless a function says otherwise. A violated precondition
// throws kelvo::check_error (see check.h).
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kelvo {

class NormalizedBBox {
 public:
  virtual ~NormalizedBBox() = default;

  float xmin() const { return xmin_; }
  float ymin() const { return ymin_; }
  float xmax() const { return xmax_; }
  float ymax() const { return ymax_; }
  int32_t label() const { return label_; }
  bool difficult() const { return difficult_; }
  float score() const { return score_; }
  float size() const { return size_; }
  bool has_size() const { return (flags_ & kSize) != 0; }
  uint64_t flags() const { return flags_; }

  void set_xmin(float v) { xmin_ = v; flags_ |= kXmin; }
  void set_ymin(float v) { ymin_ = v; flags_ |= kYmin; }
  void set_xmax(float v) { xmax_ = v; flags_ |= kXmax; }
  void set_ymax(float v) { ymax_ = v; flags_ |= kYmax; }
  void set_label(int32_t v) { label_ = v; flags_ |= kLabel; }
  void set_difficult(bool v) { difficult_ = v; flags_ |= kDifficult; }
  void set_score(float v) { score_ = v; flags_ |= kScore; }
  void set_size(float v) { size_ = v; flags_ |= kSize; }
  void clear_size() { size_ = 0; flags_ &= ~kSize; }

  static constexpr uint64_t kXmin = 1, kYmin = 2, kXmax = 4, kYmax = 8, kLabel = 16, kDifficult = 32, kScore = 64,
                            kSize = 128;

 private:
  uint64_t flags_ = 0;
  float xmin_ = 0, ymin_ = 0, xmax_ = 0, ymax_ = 0;
  int32_t label_ = 0;
  bool difficult_ = false;
  float score_ = 0, size_ = 0;
};

using LabelBoxMap = std::map<int32_t, std::vector<NormalizedBBox>>;
using ScoreMap = std::map<int32_t, std::vector<float>>;

enum : int32_t { kCodeCorner = 1, kCodeCenterSize = 2 };

float BBoxArea(const NormalizedBBox& box, bool normalized = true);
void IntersectionBBox(const NormalizedBBox& a, const NormalizedBBox& b, NormalizedBBox* out);
float BBoxIoU(const NormalizedBBox& a, const NormalizedBBox& b, bool normalized = true);
float CoverageRatio(const NormalizedBBox& a, const NormalizedBBox& b);
void ClampBBox(const NormalizedBBox& src, NormalizedBBox* out);
void ScaleBBoxToPixels(const NormalizedBBox& box, int32_t height, int32_t width, NormalizedBBox* out);
void LocateBBoxIn(const NormalizedBBox& src, const NormalizedBBox& box, NormalizedBBox* out);
bool ProjectBBoxInto(const NormalizedBBox& src, const NormalizedBBox& box, NormalizedBBox* out);
NormalizedBBox MakeUnitBBox();

bool BBoxScoreLess(const NormalizedBBox& a, const NormalizedBBox& b);
bool BBoxScoreGreater(const NormalizedBBox& a, const NormalizedBBox& b);
template <typename T>
bool ScorePairLess(const std::pair<float, T>& a, const std::pair<float, T>& b) {
  return a.first < b.first;
}
template <typename T>
bool ScorePairGreater(const std::pair<float, T>& a, const std::pair<float, T>& b) {
  return a.first > b.first;
}

void EncodeBBox(const NormalizedBBox& prior, const std::vector<float>& variance, int32_t code, bool in_target,
                const NormalizedBBox& box, NormalizedBBox* out);
void DecodeBBox(const NormalizedBBox& prior, const std::vector<float>& variance, int32_t code, bool in_target,
                const NormalizedBBox& box, NormalizedBBox* out);
void DecodeBBoxes(const std::vector<NormalizedBBox>& priors, const std::vector<std::vector<float>>& variances,
                  int32_t code, bool in_target, const std::vector<NormalizedBBox>& boxes,
                  std::vector<NormalizedBBox>* out);
void DecodeBBoxesAll(const std::vector<LabelBoxMap>& all_loc_preds, const std::vector<NormalizedBBox>& priors,
                     const std::vector<std::vector<float>>& variances, int32_t num, bool shared,
                     int32_t num_loc_classes, int32_t background_label_id, int32_t code, bool in_target,
                     std::vector<LabelBoxMap>* out);

// Readers of detection blobs (float and double forms; the double form stores floats).
template <typename T>
void GetLocPredictions(const T* loc, int32_t num, int32_t num_preds, int32_t num_loc_classes, bool shared,
                       std::vector<LabelBoxMap>* out);
template <typename T>
void GetClassScores(const T* conf, int32_t num, int32_t num_preds, int32_t num_classes, std::vector<ScoreMap>* out);
template <typename T>
void GetClassScores(const T* conf, int32_t num, int32_t num_preds, int32_t num_classes, bool class_major,
                    std::vector<ScoreMap>* out);
template <typename T>
void GetPriorBoxes(const T* prior, int32_t num_priors, std::vector<NormalizedBBox>* priors,
                   std::vector<std::vector<float>>* variances);
template <typename T>
void GetMaxConfidenceScores(const T* conf, int32_t num, int32_t num_preds, int32_t num_classes,
                            int32_t background_label_id, int32_t loss_type, std::vector<std::vector<float>>* out);
template <typename T>
void GetGroundTruth(const T* gt, int32_t rows, int32_t background_label_id, bool use_difficult,
                    std::map<int32_t, std::vector<NormalizedBBox>>* out);
template <typename T>
void GetGroundTruth(const T* gt, int32_t rows, int32_t background_label_id, bool use_difficult,
                    std::map<int32_t, LabelBoxMap>* out);
template <typename T>
void GetDetectionResults(const T* det, int32_t rows, int32_t background_label_id,
                         std::map<int32_t, LabelBoxMap>* out);

void GetTopKScoreIndex(const std::vector<float>& scores, const std::vector<int32_t>& indices, int32_t top_k,
                       std::vector<std::pair<float, int32_t>>* out);
void GetScoreIndexAbove(const std::vector<float>& scores, float threshold, int32_t top_k,
                        std::vector<std::pair<float, int32_t>>* out);
void ApplyNMSFast(const std::vector<NormalizedBBox>& boxes, const std::vector<float>& scores, float score_threshold,
                  float nms_threshold, int32_t top_k, std::vector<int32_t>* out);
void ApplyNMS(const std::vector<NormalizedBBox>& boxes, const std::vector<float>& scores, float threshold,
              int32_t top_k, bool reuse_overlaps, std::map<int32_t, std::map<int32_t, float>>* overlaps,
              std::vector<int32_t>* out);
void ApplyNMSMatrix(const std::vector<bool>& overlapped, int32_t n, std::vector<int32_t>* out);
void MatchBBox(const std::vector<NormalizedBBox>& gt, const std::vector<NormalizedBBox>& pred, int32_t label,
               int32_t match_type, float overlap_threshold, std::vector<int32_t>* match_indices,
               std::vector<float>* overlaps);
void CumulativeFlags(const std::vector<std::pair<float, int32_t>>& pairs, std::vector<int32_t>* out);
void ComputeAP(const std::vector<std::pair<float, int32_t>>& tp, int32_t num_pos,
               const std::vector<std::pair<float, int32_t>>& fp, const std::string& version,
               std::vector<float>* prec, std::vector<float>* rec, float* ap);

}  // namespace kelvo
