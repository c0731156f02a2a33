#pragma once
// Axis-aligned boxes of the detection layers: the box record, geometry, coding against prior boxes, readers of
// detection blobs, ranking, suppression and evaluation. Free functions on caller-owned data, no shared state.
// Coordinates are normalised (fractions of the image) unless a function says otherwise. A violated precondition
// throws kelvo::check_error (see check.h); inside a network the caller turns it into a layer failure.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kelvo {

// A box with optional label, difficulty, score and cached area; `flags()` says which fields were ever set. The
// functions below that fill an `out` box set only the fields they name and leave its others as they were (a
// label or score is not carried over from the source), and `out` may be one of the inputs, except where noted.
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

// 0 for an inverted box; a cached size wins over the corners; in pixels (not normalised) each side counts one
// more.
float BBoxArea(const NormalizedBBox& box, bool normalized = true);
// The overlap of `a` and `b`, or all four corners 0 when they are apart.
void IntersectionBBox(const NormalizedBBox& a, const NormalizedBBox& b, NormalizedBBox* out);
// Intersection over union, 0 without overlap. `normalized` false adds the pixel only to the intersection; the
// union takes both areas as normalised, so pixel IoUs come out slightly high.
float BBoxIoU(const NormalizedBBox& a, const NormalizedBBox& b, bool normalized = true);
// The part of `a` covered by `b`, 0 without overlap.
float CoverageRatio(const NormalizedBBox& a, const NormalizedBBox& b);
// Corners clamped to [0, 1]; size recomputed, difficulty copied.
void ClampBBox(const NormalizedBBox& src, NormalizedBBox* out);
// Corners times the image size; the cached size is normalised only for an image under 2x2.
void ScaleBBoxToPixels(const NormalizedBBox& box, int32_t height, int32_t width, NormalizedBBox* out);
// `box`, given relative to `src`, in `src`'s own frame. The size is not updated.
void LocateBBoxIn(const NormalizedBBox& src, const NormalizedBBox& box, NormalizedBBox* out);
// The inverse: `box` relative to `src`, clamped. False (and `out` untouched) when they do not overlap, false too
// when the clamped box has no area. `out` must not be `src`.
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

// Coding against a prior: kCodeCorner (offsets of the corners) or kCodeCenterSize (centre offsets over the prior's
// size, log size ratios). Unless `in_target`, the code is also divided (encode) or multiplied (decode) by the four
// variances. Throws on another code, fewer than four variances, a non-positive variance (corner encode) or a prior
// or box without width or height (centre-size). Decoding recomputes the size.
void EncodeBBox(const NormalizedBBox& prior, const std::vector<float>& variance, int32_t code, bool in_target,
                const NormalizedBBox& box, NormalizedBBox* out);
void DecodeBBox(const NormalizedBBox& prior, const std::vector<float>& variance, int32_t code, bool in_target,
                const NormalizedBBox& box, NormalizedBBox* out);
// Replaces `out` with one decoded box per prior; priors, variances and boxes must pair up (throws otherwise).
void DecodeBBoxes(const std::vector<NormalizedBBox>& priors, const std::vector<std::vector<float>>& variances,
                  int32_t code, bool in_target, const std::vector<NormalizedBBox>& boxes,
                  std::vector<NormalizedBBox>* out);
// Per image, per location class (-1 when shared) other than the background: the decoded boxes. Replaces `out`;
// throws when an image's predictions lack a needed class.
void DecodeBBoxesAll(const std::vector<LabelBoxMap>& all_loc_preds, const std::vector<NormalizedBBox>& priors,
                     const std::vector<std::vector<float>>& variances, int32_t num, bool shared,
                     int32_t num_loc_classes, int32_t background_label_id, int32_t code, bool in_target,
                     std::vector<LabelBoxMap>* out);

// Readers of detection blobs (float and double forms; the double form stores floats). Each replaces `out`. They
// trust the counts: the blob must hold every value the counts name (the caller checks blob sizes first).
// Locations: per image, per prediction, per location class four corners; `shared` needs one location class
// (throws) and files the boxes under label -1.
template <typename T>
void GetLocPredictions(const T* loc, int32_t num, int32_t num_preds, int32_t num_loc_classes, bool shared,
                       std::vector<LabelBoxMap>* out);
// Scores per image and class; the blob is prediction-major unless `class_major`.
template <typename T>
void GetClassScores(const T* conf, int32_t num, int32_t num_preds, int32_t num_classes, std::vector<ScoreMap>* out);
template <typename T>
void GetClassScores(const T* conf, int32_t num, int32_t num_preds, int32_t num_classes, bool class_major,
                    std::vector<ScoreMap>* out);
// The prior blob: num_priors boxes of four corners, then num_priors groups of four variances.
template <typename T>
void GetPriorBoxes(const T* prior, int32_t num_priors, std::vector<NormalizedBBox>* priors,
                   std::vector<std::vector<float>>* variances);
// Per prediction, the best non-background class's probability: softmax (loss_type 0) or sigmoid (1) of it;
// another loss type throws.
template <typename T>
void GetMaxConfidenceScores(const T* conf, int32_t num, int32_t num_preds, int32_t num_classes,
                            int32_t background_label_id, int32_t loss_type, std::vector<std::vector<float>>* out);
// Rows of eight (item, label, -, xmin, ymin, xmax, ymax, difficult), grouped by item. A row with item -1 is
// skipped here but ends the reading in the per-label form below. A background label throws; difficult boxes are
// dropped unless `use_difficult`.
template <typename T>
void GetGroundTruth(const T* gt, int32_t rows, int32_t background_label_id, bool use_difficult,
                    std::map<int32_t, std::vector<NormalizedBBox>>* out);
template <typename T>
void GetGroundTruth(const T* gt, int32_t rows, int32_t background_label_id, bool use_difficult,
                    std::map<int32_t, LabelBoxMap>* out);
// Rows of seven as the detection output writes them; item -1 rows are skipped, a background label throws.
template <typename T>
void GetDetectionResults(const T* det, int32_t rows, int32_t background_label_id,
                         std::map<int32_t, LabelBoxMap>* out);

// Both append (score, index) pairs to `out`, sort all of `out` by descending score (ties keep their order) and
// keep its first `top_k` (all when negative). The second takes only scores above `threshold`.
void GetTopKScoreIndex(const std::vector<float>& scores, const std::vector<int32_t>& indices, int32_t top_k,
                       std::vector<std::pair<float, int32_t>>* out);
void GetScoreIndexAbove(const std::vector<float>& scores, float threshold, int32_t top_k,
                        std::vector<std::pair<float, int32_t>>* out);
// Greedy suppression: candidates above `score_threshold`, best first and at most `top_k`, are kept unless their
// IoU with a box already kept exceeds `nms_threshold`. Replaces `out` with the kept indices, best first.
void ApplyNMSFast(const std::vector<NormalizedBBox>& boxes, const std::vector<float>& scores, float score_threshold,
                  float nms_threshold, int32_t top_k, std::vector<int32_t>* out);
// The same over all boxes ranked by score, dropping boxes of area under 1e-5 and stopping at `top_k` kept. With
// `reuse_overlaps` the IoUs are read from and added to `overlaps` (looked up either way round), which may then be
// shared across calls on the same boxes.
void ApplyNMS(const std::vector<NormalizedBBox>& boxes, const std::vector<float>& scores, float threshold,
              int32_t top_k, bool reuse_overlaps, std::map<int32_t, std::map<int32_t, float>>* overlaps,
              std::vector<int32_t>* out);
// The same on a precomputed n x n row-major overlap matrix, candidates in index order.
void ApplyNMSMatrix(const std::vector<bool>& overlapped, int32_t n, std::vector<int32_t>* out);
// Matches predictions to ground truth of `label` (-1: any): first greedily one to one by highest IoU, then, for
// `match_type` 1, each unmatched prediction to its best truth at or above `overlap_threshold`; other types throw.
// Replaces both outputs with one entry per prediction: the truth index or -1, and the best IoU seen.
void MatchBBox(const std::vector<NormalizedBBox>& gt, const std::vector<NormalizedBBox>& pred, int32_t label,
               int32_t match_type, float overlap_threshold, std::vector<int32_t>* match_indices,
               std::vector<float>* overlaps);
// Running sums of the flags after a stable sort by descending score.
void CumulativeFlags(const std::vector<std::pair<float, int32_t>>& pairs, std::vector<int32_t>* out);
// Average precision from paired true- and false-positive flags (same scores, flags complementary: throws
// otherwise) by "11point", "MaxIntegral" or "Integral" (another version throws). Replaces `prec` and `rec`; no
// flags or no positives give 0 with both empty.
void ComputeAP(const std::vector<std::pair<float, int32_t>>& tp, int32_t num_pos,
               const std::vector<std::pair<float, int32_t>>& fp, const std::string& version,
               std::vector<float>* prec, std::vector<float>* rec, float* ap);

}  // namespace kelvo
