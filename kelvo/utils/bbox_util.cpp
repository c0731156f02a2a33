/*
 * Turns raw detection blobs into labelled boxes, decodes location codes against prior boxes, then
 * ranks, suppresses, matches and scores the results. The usual path runs from the readers
 * (GetLocPredictions, GetPriorBoxes, GetClassScores) through DecodeBBoxesAll into the NMS
 * functions; MatchBBox pairs predictions with truths, and ComputeAP works on flags that its caller
 * derives. Everything rests on BBoxArea, which prefers the size cached in a box, so code that
 * moves the corners of a box must clear or recompute that size before an area or IoU is taken from
 * it. Results are handed on as indices into the caller's vectors, so those vectors must keep their
 * order between steps.
 */
#include "kelvo/utils/bbox_util.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <set>

#include "kelvo/include/check.h"

namespace kelvo {

// The inversion test comes before the cached size, so an inverted box counts 0 even if a size was
// stored. In pixels both end pixels count: corners 0 and 9 on each axis give 10 * 10 = 100, where
// the normalised form gives 81.
float BBoxArea(const NormalizedBBox& b, bool normalized) {
  if (b.xmin() > b.xmax() || b.ymin() > b.ymax()) return 0.0f;
  if (b.has_size()) return b.size();
  const float w = b.xmax() - b.xmin(), h = b.ymax() - b.ymin();
  return normalized ? w * h : (w + 1) * (h + 1);
}

void IntersectionBBox(const NormalizedBBox& a, const NormalizedBBox& b, NormalizedBBox* out) {
  // The comparisons are strict, so boxes that merely share an edge are not apart: they give a box
  // of zero width or height at that edge, not the all-zero one.
  if (b.xmin() > a.xmax() || b.xmax() < a.xmin() || b.ymin() > a.ymax() || b.ymax() < a.ymin()) {
    out->set_xmin(0);
    out->set_ymin(0);
    out->set_xmax(0);
    out->set_ymax(0);
    return;
  }
  // All four corners are worked out before the first write, which is what lets out be a or b.
  const float x0 = std::max(a.xmin(), b.xmin()), y0 = std::max(a.ymin(), b.ymin());
  const float x1 = std::min(a.xmax(), b.xmax()), y1 = std::min(a.ymax(), b.ymax());
  out->set_xmin(x0);
  out->set_ymin(y0);
  out->set_xmax(x1);
  out->set_ymax(y1);
}

// For normalised squares from 0 to 0.5 and from 0.25 to 0.75 on both axes, the intersection is
// 0.25 * 0.25 = 0.0625 and the union 0.25 + 0.25 - 0.0625 = 0.4375, so the result is about 0.143.
// The two areas come from BBoxArea and therefore from cached sizes where present, while the
// intersection always comes from the corners.
float BBoxIoU(const NormalizedBBox& a, const NormalizedBBox& b, bool normalized) {
  NormalizedBBox inter;
  IntersectionBBox(a, b, &inter);
  float iw = inter.xmax() - inter.xmin(), ih = inter.ymax() - inter.ymin();
  if (!normalized) {
    iw += 1;
    ih += 1;
  }
  if (iw > 0 && ih > 0) {
    const float i = iw * ih;
    return i / (BBoxArea(a) + BBoxArea(b) - i);
  }
  return 0.0f;
}

// Not symmetric: the divisor is the area of a alone. A small a lying wholly inside a large b gives
// 1, while swapping the arguments gives a small fraction. The local intersection box has no cached
// size, so its area is taken from its corners.
float CoverageRatio(const NormalizedBBox& a, const NormalizedBBox& b) {
  NormalizedBBox inter;
  IntersectionBBox(a, b, &inter);
  const float i = BBoxArea(inter);
  return i > 0 ? i / BBoxArea(a) : 0.0f;
}

namespace {
// A NaN fails both comparisons and is passed through unchanged.
float clamp01(float v) { return v < 0 ? 0.0f : (v > 1 ? 1.0f : v); }
}  // namespace

void ClampBBox(const NormalizedBBox& src, NormalizedBBox* out) {
  const float x0 = clamp01(src.xmin()), y0 = clamp01(src.ymin()), x1 = clamp01(src.xmax()), y1 = clamp01(src.ymax());
  const bool difficult = src.difficult();
  out->set_xmin(x0);
  out->set_ymin(y0);
  out->set_xmax(x1);
  out->set_ymax(y1);
  // The old size must go before BBoxArea runs, because a cached size would be returned in place of
  // the area of the new corners. A box lying wholly outside the unit square collapses onto its
  // border and gets size 0.
  out->clear_size();
  out->set_size(BBoxArea(*out));
  out->set_difficult(difficult);
}

void ScaleBBoxToPixels(const NormalizedBBox& box, int32_t height, int32_t width, NormalizedBBox* out) {
  // Corners and the difficult flag are read into locals first, so box and out may be the same
  // object. Corners are neither rounded nor clamped.
  const float x0 = box.xmin() * static_cast<float>(width), y0 = box.ymin() * static_cast<float>(height);
  const float x1 = box.xmax() * static_cast<float>(width), y1 = box.ymax() * static_cast<float>(height);
  const bool difficult = box.difficult();
  out->set_xmin(x0);
  out->set_ymin(y0);
  out->set_xmax(x1);
  out->set_ymax(y1);
  out->clear_size();
  // For a 300 x 300 image, a box from 0 to 0.5 on both axes becomes 0 to 150, and its stored size
  // is 151 * 151 = 22801, because the pixel form of the area applies.
  out->set_size(BBoxArea(*out, width < 2 && height < 2));
  out->set_difficult(difficult);
}

void LocateBBoxIn(const NormalizedBBox& src, const NormalizedBBox& box, NormalizedBBox* out) {
  // The position inside src is scaled by its sides and shifted by its corner: with src from 0.5 to
  // 1 and box from 0.2 to 0.6 on an axis, the result runs from 0.5 + 0.2 * 0.5 = 0.6 to 0.8. A
  // size already cached in out still describes its former corners afterwards.
  const float sw = src.xmax() - src.xmin(), sh = src.ymax() - src.ymin();
  const float x0 = src.xmin() + box.xmin() * sw, y0 = src.ymin() + box.ymin() * sh;
  const float x1 = src.xmin() + box.xmax() * sw, y1 = src.ymin() + box.ymax() * sh;
  const bool difficult = box.difficult();
  out->set_xmin(x0);
  out->set_ymin(y0);
  out->set_xmax(x1);
  out->set_ymax(y1);
  out->set_difficult(difficult);
}

bool ProjectBBoxInto(const NormalizedBBox& src, const NormalizedBBox& box, NormalizedBBox* out) {
  // These tests include equality, so boxes that only touch are rejected here, although
  // IntersectionBBox treats them as meeting.
  if (box.xmin() >= src.xmax() || box.xmax() <= src.xmin() || box.ymin() >= src.ymax() || box.ymax() <= src.ymin())
    return false;
  const float sw = src.xmax() - src.xmin(), sh = src.ymax() - src.ymin();
  const bool difficult = box.difficult();
  // With src from 0.5 to 1 and box from 0.25 to 0.75 on an axis, the relative corners are -0.5 and
  // 0.5, which the clamp turns into 0 and 0.5. Each write uses only the same corner of box, so out
  // may be box, but src must stay intact until the last one.
  out->set_xmin((box.xmin() - src.xmin()) / sw);
  out->set_ymin((box.ymin() - src.ymin()) / sh);
  out->set_xmax((box.xmax() - src.xmin()) / sw);
  out->set_ymax((box.ymax() - src.ymin()) / sh);
  out->set_difficult(difficult);
  // Besides clamping, this call refreshes the cached size, so the area tested on the next line
  // belongs to the projected box.
  ClampBBox(*out, out);
  return BBoxArea(*out) > 0;
}

// The whole image in normalised coordinates. No size is cached, so BBoxArea derives 1 from the
// corners.
NormalizedBBox MakeUnitBBox() {
  NormalizedBBox b;
  b.set_xmin(0);
  b.set_ymin(0);
  b.set_xmax(1);
  b.set_ymax(1);
  return b;
}

// Both comparisons are strict, as the standard sorts require. A box whose score was never set
// compares as 0.
bool BBoxScoreLess(const NormalizedBBox& a, const NormalizedBBox& b) { return a.score() < b.score(); }
bool BBoxScoreGreater(const NormalizedBBox& a, const NormalizedBBox& b) { return a.score() > b.score(); }

void EncodeBBox(const NormalizedBBox& prior, const std::vector<float>& variance, int32_t code, bool in_target,
                const NormalizedBBox& box, NormalizedBBox* out) {
  // Each output corner depends only on the same corner of the inputs, so encoding in place works
  // in this branch.
  if (code == kCodeCorner) {
    if (in_target) {
      out->set_xmin(box.xmin() - prior.xmin());
      out->set_ymin(box.ymin() - prior.ymin());
      out->set_xmax(box.xmax() - prior.xmax());
      out->set_ymax(box.ymax() - prior.ymax());
    } else {
      // Exactly four are required here, whereas the centre-size branch and DecodeBBox accept more.
      // The positivity check keeps the divisions below from hitting zero. With in_target the
      // variances are not looked at and may be empty.
      KVO_CHECK(variance.size() == 4);
      for (float v : variance) KVO_CHECK_MSG(v > 0, "prior_variance[i] > 0");
      out->set_xmin((box.xmin() - prior.xmin()) / variance[0]);
      out->set_ymin((box.ymin() - prior.ymin()) / variance[1]);
      out->set_xmax((box.xmax() - prior.xmax()) / variance[2]);
      out->set_ymax((box.ymax() - prior.ymax()) / variance[3]);
    }
  } else if (code == kCodeCenterSize) {
    const float pw = prior.xmax() - prior.xmin(), ph = prior.ymax() - prior.ymin();
    // Positive sides of both boxes are needed for the divisions and for the logarithms of the size
    // ratios, so a degenerate or inverted box stops here instead of producing infinities or NaN.
    KVO_CHECK_MSG(pw > 0, "prior_width > 0");
    KVO_CHECK_MSG(ph > 0, "prior_height > 0");
    const float bw = box.xmax() - box.xmin(), bh = box.ymax() - box.ymin();
    KVO_CHECK_MSG(bw > 0, "bbox_width > 0");
    KVO_CHECK_MSG(bh > 0, "bbox_height > 0");
    const float pcx = (prior.xmax() + prior.xmin()) * 0.5f, pcy = (prior.ymax() + prior.ymin()) * 0.5f;
    const float bcx = (box.xmax() + box.xmin()) * 0.5f, bcy = (box.ymax() + box.ymin()) * 0.5f;
    // On one axis, a prior from 0.2 to 0.6 has width 0.4 and centre 0.4; a box from 0.4 to 0.6 has
    // width 0.2 and centre 0.5. The centre offset is 0.1 / 0.4 = 0.25 and the size term log(0.5),
    // about -0.693. Variances of 0.1 and 0.2 turn these into 2.5 and about -3.47.
    float v[4] = {(bcx - pcx) / pw, (bcy - pcy) / ph, std::log(bw / pw), std::log(bh / ph)};
    if (!in_target) {
      KVO_CHECK(variance.size() >= 4);
      for (int i = 0; i < 4; ++i) v[i] /= variance[static_cast<size_t>(i)];
    }
    // The corner fields now carry a code, not corners: centre offsets in xmin and ymin, log size
    // ratios in xmax and ymax. DecodeBBox reads them back in the same order, and geometry
    // functions give no meaningful answer on such a box.
    out->set_xmin(v[0]);
    out->set_ymin(v[1]);
    out->set_xmax(v[2]);
    out->set_ymax(v[3]);
  } else {
    KVO_CHECK(false);
  }
}

void DecodeBBox(const NormalizedBBox& prior, const std::vector<float>& variance, int32_t code, bool in_target,
                const NormalizedBBox& box, NormalizedBBox* out) {
  // Checked once for both codes, since the branches below index the first four entries directly.
  if (!in_target) KVO_CHECK(variance.size() >= 4);
  if (code == kCodeCorner) {
    if (in_target) {
      out->set_xmin(prior.xmin() + box.xmin());
      out->set_ymin(prior.ymin() + box.ymin());
      out->set_xmax(prior.xmax() + box.xmax());
      out->set_ymax(prior.ymax() + box.ymax());
    } else {
      out->set_xmin(prior.xmin() + box.xmin() * variance[0]);
      out->set_ymin(prior.ymin() + box.ymin() * variance[1]);
      out->set_xmax(prior.xmax() + box.xmax() * variance[2]);
      out->set_ymax(prior.ymax() + box.ymax() * variance[3]);
    }
  } else if (code == kCodeCenterSize) {
    const float pw = prior.xmax() - prior.xmin(), ph = prior.ymax() - prior.ymin();
    KVO_CHECK_MSG(pw > 0, "prior_width > 0");
    KVO_CHECK_MSG(ph > 0, "prior_height > 0");
    const float pcx = (prior.xmax() + prior.xmin()) * 0.5f, pcy = (prior.ymax() + prior.ymin()) * 0.5f;
    // The code is copied out of box before anything is written, so decoding in place is possible.
    float dx = box.xmin(), dy = box.ymin(), dw = box.xmax(), dh = box.ymax();
    if (!in_target) {
      dx *= variance[0];
      dy *= variance[1];
      dw *= variance[2];
      dh *= variance[3];
    }
    // This undoes EncodeBBox: for the prior from 0.2 to 0.6 and the code 2.5 and -3.47 with
    // variances 0.1 and 0.2, the centre is 0.4 + 0.25 * 0.4 = 0.5 and the width exp(-0.693) * 0.4
    // = 0.2, giving back 0.4 to 0.6. The exponential keeps decoded sides from being negative,
    // whatever the network predicts.
    const float cx = pcx + dx * pw, cy = pcy + dy * ph;
    const float w = std::exp(dw) * pw, h = std::exp(dh) * ph;
    // The half width is subtracted in double and rounded to float once; plain float arithmetic
    // could change the last bits of the corners.
    out->set_xmin(static_cast<float>(static_cast<double>(cx) - static_cast<double>(w) * 0.5));
    out->set_ymin(static_cast<float>(static_cast<double>(cy) - static_cast<double>(h) * 0.5));
    out->set_xmax(static_cast<float>(static_cast<double>(cx) + static_cast<double>(w) * 0.5));
    out->set_ymax(static_cast<float>(static_cast<double>(cy) + static_cast<double>(h) * 0.5));
  } else {
    KVO_CHECK(false);
  }
  // out may hold a size from earlier use, for instance when it is also the input; without clearing
  // it BBoxArea would return that value. The result is not clamped and may reach outside the
  // image.
  out->clear_size();
  out->set_size(BBoxArea(*out));
}

void DecodeBBoxes(const std::vector<NormalizedBBox>& priors, const std::vector<std::vector<float>>& variances,
                  int32_t code, bool in_target, const std::vector<NormalizedBBox>& boxes,
                  std::vector<NormalizedBBox>* out) {
  KVO_CHECK_MSG(priors.size() == variances.size(), "prior_bboxes.size() == prior_variances.size()");
  KVO_CHECK_MSG(priors.size() == boxes.size(), "prior_bboxes.size() == bboxes.size()");
  // Only the first group must have exactly four entries; the others rely on DecodeBBox, which asks
  // for at least four unless in_target is set.
  if (!priors.empty()) KVO_CHECK_MSG(variances[0].size() == 4, "prior_variances[0].size() == 4");
  // Emptied before the inputs are read, so out must not be the vector passed as boxes or priors.
  out->clear();
  out->reserve(priors.size());
  for (size_t i = 0; i < priors.size(); ++i) {
    // A fresh box per prior keeps flags of one result from reaching the next. Label and score stay
    // unset in the decoded boxes.
    NormalizedBBox b;
    DecodeBBox(priors[i], variances[i], code, in_target, boxes[i], &b);
    out->push_back(b);
  }
}

void DecodeBBoxesAll(const std::vector<LabelBoxMap>& all_loc_preds, const std::vector<NormalizedBBox>& priors,
                     const std::vector<std::vector<float>>& variances, int32_t num, bool shared,
                     int32_t num_loc_classes, int32_t background_label_id, int32_t code, bool in_target,
                     std::vector<LabelBoxMap>* out) {
  KVO_CHECK_MSG(all_loc_preds.size() == static_cast<size_t>(num), "all_loc_preds.size() == num");
  out->clear();
  out->resize(static_cast<size_t>(num));
  for (int32_t i = 0; i < num; ++i) {
    const LabelBoxMap& preds = all_loc_preds[static_cast<size_t>(i)];
    for (int32_t c = 0; c < num_loc_classes; ++c) {
      // The same rule as in GetLocPredictions, so the lookup finds what that reader stored. A
      // shared set sits under -1, which a non-negative background id does not match, so it is
      // decoded rather than skipped.
      const int32_t label = shared ? -1 : c;
      if (label == background_label_id) continue;
      auto it = preds.find(label);
      KVO_CHECK_MSG(it != preds.end(), "false");
      DecodeBBoxes(priors, variances, code, in_target, it->second, &(*out)[static_cast<size_t>(i)][label]);
    }
  }
}

template <typename T>
void GetLocPredictions(const T* loc, int32_t num, int32_t num_preds, int32_t num_loc_classes, bool shared,
                       std::vector<LabelBoxMap>* out) {
  out->clear();
  if (shared) KVO_CHECK_MSG(num_loc_classes == 1, "num_loc_classes == 1");
  // A negative count becomes an empty result; cast directly it would ask for an enormous vector.
  out->resize(static_cast<size_t>(std::max(num, 0)));
  for (int32_t i = 0; i < num; ++i) {
    LabelBoxMap& m = (*out)[static_cast<size_t>(i)];
    for (int32_t p = 0; p < num_preds; ++p) {
      // Widened to 64 bits before multiplying, as large blobs can pass the 32-bit range. With 3
      // location classes, prediction 2 starts at 2 * 3 * 4 = 24, and its class 1 takes values 28
      // to 31.
      const int64_t start = int64_t{p} * num_loc_classes * 4;
      for (int32_t c = 0; c < num_loc_classes; ++c) {
        const int32_t label = shared ? -1 : c;
        auto& boxes = m[label];
        // Takes effect on the first prediction of a label only; later passes find the full length
        // and leave the boxes already written alone.
        if (boxes.size() != static_cast<size_t>(num_preds)) boxes.resize(static_cast<size_t>(num_preds));
        NormalizedBBox& b = boxes[static_cast<size_t>(p)];
        b.set_xmin(static_cast<float>(loc[start + c * 4 + 0]));
        b.set_ymin(static_cast<float>(loc[start + c * 4 + 1]));
        b.set_xmax(static_cast<float>(loc[start + c * 4 + 2]));
        b.set_ymax(static_cast<float>(loc[start + c * 4 + 3]));
      }
    }
    // Moves to the next image, which is why start is counted from the image and not from the blob.
    loc += int64_t{num_preds} * num_loc_classes * 4;
  }
}

template <typename T>
void GetClassScores(const T* conf, int32_t num, int32_t num_preds, int32_t num_classes, std::vector<ScoreMap>* out) {
  out->clear();
  out->resize(static_cast<size_t>(std::max(num, 0)));
  for (int32_t i = 0; i < num; ++i) {
    ScoreMap& m = (*out)[static_cast<size_t>(i)];
    // Predictions must stay the outer loop: each class list grows by push_back, so its position p
    // is prediction p only in this order. With 21 classes, the score of prediction 2 for class 5
    // is value 2 * 21 + 5 = 47 of the image.
    for (int32_t p = 0; p < num_preds; ++p)
      for (int32_t c = 0; c < num_classes; ++c)
        m[c].push_back(static_cast<float>(conf[int64_t{p} * num_classes + c]));
    conf += int64_t{num_preds} * num_classes;
  }
}

template <typename T>
void GetClassScores(const T* conf, int32_t num, int32_t num_preds, int32_t num_classes, bool class_major,
                    std::vector<ScoreMap>* out) {
  if (!class_major) {
    GetClassScores(conf, num, num_preds, num_classes, out);
    return;
  }
  out->clear();
  out->resize(static_cast<size_t>(std::max(num, 0)));
  for (int32_t i = 0; i < num; ++i) {
    ScoreMap& m = (*out)[static_cast<size_t>(i)];
    // Here all scores of a class lie together, so each run is copied whole and the pointer moves
    // straight on through classes and images. The resulting map has the same layout as in the
    // prediction-major form.
    for (int32_t c = 0; c < num_classes; ++c) {
      m[c].assign(conf, conf + num_preds);
      conf += num_preds;
    }
  }
}

template <typename T>
void GetPriorBoxes(const T* prior, int32_t num_priors, std::vector<NormalizedBBox>* priors,
                   std::vector<std::vector<float>>* variances) {
  priors->clear();
  variances->clear();
  for (int32_t i = 0; i < num_priors; ++i) {
    NormalizedBBox b;
    b.set_xmin(static_cast<float>(prior[i * 4 + 0]));
    b.set_ymin(static_cast<float>(prior[i * 4 + 1]));
    b.set_xmax(static_cast<float>(prior[i * 4 + 2]));
    b.set_ymax(static_cast<float>(prior[i * 4 + 3]));
    b.set_size(BBoxArea(b));
    priors->push_back(b);
  }
  // The variances follow the whole block of boxes: with 10 priors, those of prior 3 start at value
  // (10 + 3) * 4 = 52. Both vectors end up with num_priors entries in the same order, as
  // DecodeBBoxes requires.
  for (int32_t i = 0; i < num_priors; ++i) {
    const T* v = prior + (int64_t{num_priors} + i) * 4;
    variances->push_back({static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
                          static_cast<float>(v[3])});
  }
}

template <typename T>
void GetMaxConfidenceScores(const T* conf, int32_t num, int32_t num_preds, int32_t num_classes,
                            int32_t background_label_id, int32_t loss_type, std::vector<std::vector<float>>* out) {
  out->clear();
  KVO_CHECK_MSG(loss_type == 0 || loss_type == 1, "false");
  for (int32_t i = 0; i < num; ++i) {
    std::vector<float> best;
    for (int32_t p = 0; p < num_preds; ++p) {
      const T* v = conf + (int64_t{i} * num_preds + p) * num_classes;
      // m is the largest score of all classes and mp the largest outside the background. A
      // background id that matches no class lets every class into mp. If the background is the
      // only class, mp stays at -FLT_MAX and the sigmoid yields 0.
      float m = -FLT_MAX, mp = -FLT_MAX;
      for (int32_t c = 0; c < num_classes; ++c) {
        const float x = static_cast<float>(v[c]);
        m = std::max(m, x);
        if (c != background_label_id) mp = std::max(mp, x);
      }
      if (loss_type == 0) {
        float sum = 0.0f;
        // Subtracting the maximum leaves the softmax unchanged but keeps the exponents at or below
        // 0, so they cannot overflow. For scores 1, 3, 2 with class 1 as background, sum is 0.135
        // + 1 + 0.368 = 1.503 and the result exp(2 - 3) / 1.503, about 0.245.
        for (int32_t c = 0; c < num_classes; ++c) sum += std::exp(static_cast<float>(v[c]) - m);
        best.push_back(std::exp(mp - m) / sum);
      } else {
        best.push_back(1.0f / (1.0f + std::exp(-mp)));
      }
    }
    out->push_back(std::move(best));
  }
}

template <typename T>
void GetGroundTruth(const T* gt, int32_t rows, int32_t background_label_id, bool use_difficult,
                    std::map<int32_t, std::vector<NormalizedBBox>>* out) {
  out->clear();
  for (int32_t r = 0; r < rows; ++r) {
    const T* row = gt + int64_t{r} * 8;
    const auto item = static_cast<int32_t>(row[0]);
    if (item == -1) continue;
    const auto label = static_cast<int32_t>(row[1]);
    // Tested before the difficult filter, so a background row throws even when it would have been
    // dropped.
    KVO_CHECK_MSG(background_label_id != label, "background_label_id != label");
    const bool difficult = row[7] != 0;
    // An item whose rows are all dropped gets no entry in the map, so callers must expect missing
    // keys.
    if (difficult && !use_difficult) continue;
    NormalizedBBox b;
    // The label is stored in the box because this form groups by item only; MatchBBox filters on
    // it.
    b.set_label(label);
    b.set_xmin(static_cast<float>(row[3]));
    b.set_ymin(static_cast<float>(row[4]));
    b.set_xmax(static_cast<float>(row[5]));
    b.set_ymax(static_cast<float>(row[6]));
    b.set_difficult(difficult);
    b.set_size(BBoxArea(b));
    (*out)[item].push_back(b);
  }
}

template <typename T>
void GetGroundTruth(const T* gt, int32_t rows, int32_t background_label_id, bool use_difficult,
                    std::map<int32_t, LabelBoxMap>* out) {
  out->clear();
  for (int32_t r = 0; r < rows; ++r) {
    const T* row = gt + int64_t{r} * 8;
    const auto item = static_cast<int32_t>(row[0]);
    if (item == -1) break;
    const auto label = static_cast<int32_t>(row[1]);
    KVO_CHECK_MSG(background_label_id != label, "background_label_id != label");
    const bool difficult = row[7] != 0;
    if (difficult && !use_difficult) continue;
    // The label serves as map key here and is not set in the box, so label() reads 0 on these
    // boxes.
    NormalizedBBox b;
    b.set_xmin(static_cast<float>(row[3]));
    b.set_ymin(static_cast<float>(row[4]));
    b.set_xmax(static_cast<float>(row[5]));
    b.set_ymax(static_cast<float>(row[6]));
    b.set_difficult(difficult);
    b.set_size(BBoxArea(b));
    (*out)[item][label].push_back(b);
  }
}

template <typename T>
void GetDetectionResults(const T* det, int32_t rows, int32_t background_label_id,
                         std::map<int32_t, LabelBoxMap>* out) {
  out->clear();
  for (int32_t r = 0; r < rows; ++r) {
    const T* row = det + int64_t{r} * 7;
    const auto item = static_cast<int32_t>(row[0]);
    if (item == -1) continue;
    const auto label = static_cast<int32_t>(row[1]);
    KVO_CHECK_MSG(background_label_id != label, "background_label_id != label");
    // As in the per-label ground truth, the class lives only in the map key. Each box keeps its
    // score for later ranking.
    NormalizedBBox b;
    b.set_score(static_cast<float>(row[2]));
    b.set_xmin(static_cast<float>(row[3]));
    b.set_ymin(static_cast<float>(row[4]));
    b.set_xmax(static_cast<float>(row[5]));
    b.set_ymax(static_cast<float>(row[6]));
    b.set_size(BBoxArea(b));
    (*out)[item][label].push_back(b);
  }
}

// The templates are defined in this source file, so other translation units can link only against
// the forms instantiated here. A further value type needs its own line below.
#define KVO_INSTANTIATE(T)                                                                                         \
  template void GetLocPredictions<T>(const T*, int32_t, int32_t, int32_t, bool, std::vector<LabelBoxMap>*);      \
  template void GetClassScores<T>(const T*, int32_t, int32_t, int32_t, std::vector<ScoreMap>*);                  \
  template void GetClassScores<T>(const T*, int32_t, int32_t, int32_t, bool, std::vector<ScoreMap>*);            \
  template void GetPriorBoxes<T>(const T*, int32_t, std::vector<NormalizedBBox>*,                                 \
                                 std::vector<std::vector<float>>*);                                                \
  template void GetMaxConfidenceScores<T>(const T*, int32_t, int32_t, int32_t, int32_t, int32_t,                  \
                                          std::vector<std::vector<float>>*);                                       \
  template void GetGroundTruth<T>(const T*, int32_t, int32_t, bool, std::map<int32_t, std::vector<NormalizedBBox>>*); \
  template void GetGroundTruth<T>(const T*, int32_t, int32_t, bool, std::map<int32_t, LabelBoxMap>*);             \
  template void GetDetectionResults<T>(const T*, int32_t, int32_t, std::map<int32_t, LabelBoxMap>*);
KVO_INSTANTIATE(float)
KVO_INSTANTIATE(double)
#undef KVO_INSTANTIATE

void GetTopKScoreIndex(const std::vector<float>& scores, const std::vector<int32_t>& indices, int32_t top_k,
                       std::vector<std::pair<float, int32_t>>* out) {
  KVO_CHECK_MSG(scores.size() == indices.size(), "scores.size() == indices.size()");
  for (size_t i = 0; i < scores.size(); ++i) out->emplace_back(scores[i], indices[i]);
  // Stability makes equal scores keep their input order, so results are repeatable. Scores 0.2,
  // 0.9, 0.5 with indices 0, 1, 2 and top_k 2 give (0.9, 1) and (0.5, 2) when out starts empty.
  std::stable_sort(out->begin(), out->end(), ScorePairGreater<int32_t>);
  if (top_k >= 0 && static_cast<size_t>(top_k) < out->size()) out->resize(static_cast<size_t>(top_k));
}

void GetScoreIndexAbove(const std::vector<float>& scores, float threshold, int32_t top_k,
                        std::vector<std::pair<float, int32_t>>* out) {
  // The comparison is strict, so a score equal to the threshold is left out, and so is a NaN,
  // which would otherwise upset the sort.
  for (size_t i = 0; i < scores.size(); ++i)
    if (scores[i] > threshold) out->emplace_back(scores[i], static_cast<int32_t>(i));
  std::stable_sort(out->begin(), out->end(), ScorePairGreater<int32_t>);
  if (top_k >= 0 && static_cast<size_t>(top_k) < out->size()) out->resize(static_cast<size_t>(top_k));
}

void ApplyNMSFast(const std::vector<NormalizedBBox>& boxes, const std::vector<float>& scores, float score_threshold,
                  float nms_threshold, int32_t top_k, std::vector<int32_t>* out) {
  KVO_CHECK_MSG(boxes.size() == scores.size(), "bboxes.size() == scores.size()");
  std::vector<std::pair<float, int32_t>> candidates;
  // top_k limits the candidates before suppression, so fewer than top_k boxes may survive even if
  // good ones rank lower down.
  GetScoreIndexAbove(scores, score_threshold, top_k, &candidates);
  out->clear();
  for (const auto& cand : candidates) {
    bool keep = true;
    // A candidate is compared only with boxes already kept; one that was suppressed does not
    // suppress others. An IoU equal to the threshold is allowed.
    for (int32_t kept : *out)
      if (BBoxIoU(boxes[static_cast<size_t>(cand.second)], boxes[static_cast<size_t>(kept)]) > nms_threshold) {
        keep = false;
        break;
      }
    if (keep) out->push_back(cand.second);
  }
}

void ApplyNMS(const std::vector<NormalizedBBox>& boxes, const std::vector<float>& scores, float threshold,
              int32_t top_k, bool reuse, std::map<int32_t, std::map<int32_t, float>>* cache,
              std::vector<int32_t>* out) {
  KVO_CHECK_MSG(boxes.size() == scores.size(), "bboxes.size() == scores.size()");
  std::vector<int32_t> idx(boxes.size());
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<int32_t>(i);
  std::vector<std::pair<float, int32_t>> ranked;
  GetTopKScoreIndex(scores, idx, top_k, &ranked);
  std::vector<int32_t> candidates;
  for (auto& r : ranked) candidates.push_back(r.second);
  out->clear();
  while (!candidates.empty()) {
    const int32_t best = candidates.front();
    // Nearly empty boxes are dropped without being kept or suppressing anything: sides of 0.003
    // give 9e-6, below the limit. They still use up places in the top_k ranking done above.
    if (BBoxArea(boxes[static_cast<size_t>(best)]) < 1e-5f) {
      candidates.erase(candidates.begin());
      continue;
    }
    out->push_back(best);
    candidates.erase(candidates.begin());
    if (top_k >= 0 && out->size() >= static_cast<size_t>(top_k)) break;
    for (auto it = candidates.begin(); it != candidates.end();) {
      const int32_t cur = *it;
      if (BBoxArea(boxes[static_cast<size_t>(cur)]) < 1e-5f) {
        it = candidates.erase(it);
        continue;
      }
      float overlap;
      bool found = false;
      if (reuse && cache) {
        // Entries are keyed by box index, so a cache from another set of boxes would give wrong
        // overlaps. IoU is the same in both directions and each pair is stored once, under
        // whichever box was kept at the time, hence the second lookup with the keys swapped.
        auto a = cache->find(best);
        if (a != cache->end() && a->second.count(cur)) {
          overlap = a->second[cur];
          found = true;
        } else {
          auto b = cache->find(cur);
          if (b != cache->end() && b->second.count(best)) {
            overlap = b->second[best];
            found = true;
          }
        }
      }
      if (!found) {
        overlap = BBoxIoU(boxes[static_cast<size_t>(best)], boxes[static_cast<size_t>(cur)]);
        if (reuse && cache) (*cache)[best][cur] = overlap;
      }
      if (overlap > threshold)
        it = candidates.erase(it);
      else
        ++it;
    }
  }
}

void ApplyNMSMatrix(const std::vector<bool>& overlapped, int32_t n, std::vector<int32_t>* out) {
  KVO_CHECK(n >= 0 && overlapped.size() >= static_cast<size_t>(n) * static_cast<size_t>(n));
  out->clear();
  std::vector<int32_t> candidates;
  // Index order stands in for rank, so the caller must number the boxes best first.
  for (int32_t i = 0; i < n; ++i) candidates.push_back(i);
  while (!candidates.empty()) {
    const int32_t best = candidates.front();
    out->push_back(best);
    candidates.erase(candidates.begin());
    for (auto it = candidates.begin(); it != candidates.end();) {
      // Only the row of the kept box is read, so the matrix need not be symmetric, and its
      // diagonal is never consulted because best has already left the list. With n = 4, best 1 and
      // candidate 3 use entry 1 * 4 + 3 = 7.
      if (overlapped[static_cast<size_t>(best) * static_cast<size_t>(n) + static_cast<size_t>(*it)])
        it = candidates.erase(it);
      else
        ++it;
    }
  }
}

void MatchBBox(const std::vector<NormalizedBBox>& gt, const std::vector<NormalizedBBox>& pred, int32_t label,
               int32_t match_type, float overlap_threshold, std::vector<int32_t>* match_indices,
               std::vector<float>* overlaps) {
  match_indices->assign(pred.size(), -1);
  overlaps->assign(pred.size(), 0.0f);
  // Positions in gt of the truths that take part. The steps below work with positions in this list
  // and translate back through it when writing match_indices.
  std::vector<int32_t> gt_pos;
  for (size_t j = 0; j < gt.size(); ++j)
    if (label == -1 || gt[j].label() == label) gt_pos.push_back(static_cast<int32_t>(j));
  if (gt_pos.empty()) return;
  std::map<int32_t, std::map<int32_t, float>> recorded;  // prediction -> candidate -> overlap
  for (size_t i = 0; i < pred.size(); ++i)
    for (size_t j = 0; j < gt_pos.size(); ++j) {
      const float o = BBoxIoU(pred[i], gt[static_cast<size_t>(gt_pos[j])]);
      // Pairs at or below this overlap are not recorded and so cannot match later, even with an
      // overlap_threshold of 0.
      if (o > 1e-6f) {
        (*overlaps)[i] = std::max((*overlaps)[i], o);
        recorded[static_cast<int32_t>(i)][static_cast<int32_t>(j)] = o;
      }
    }
  std::vector<int32_t> pool;
  for (size_t j = 0; j < gt_pos.size(); ++j) pool.push_back(static_cast<int32_t>(j));
  // Each round takes the best pair among free predictions and free truths, whatever
  // overlap_threshold says, so that a truth gets a prediction if it can. With IoUs of 0.9 and 0.8
  // for prediction 0 and 0.7 and 0.1 for prediction 1, the first takes truth 0 and the second gets
  // truth 1 at 0.1. Ties go to the lower prediction, then the lower truth.
  while (!pool.empty()) {
    int32_t max_idx = -1, max_gt = -1;
    float max_o = -1;
    for (auto& [i, row] : recorded) {
      if ((*match_indices)[static_cast<size_t>(i)] != -1) continue;
      for (int32_t j : pool) {
        auto it = row.find(j);
        if (it == row.end()) continue;
        if (it->second > max_o) {
          max_idx = i;
          max_gt = j;
          max_o = it->second;
        }
      }
    }
    // No free prediction overlaps the truths still in the pool, so they stay unmatched. Without
    // this exit the loop would not end, as the pool shrinks only on a match.
    if (max_idx == -1) break;
    KVO_CHECK_MSG((*match_indices)[static_cast<size_t>(max_idx)] == -1, "(*match_indices)[max_idx] == -1");
    (*match_indices)[static_cast<size_t>(max_idx)] = gt_pos[static_cast<size_t>(max_gt)];
    (*overlaps)[static_cast<size_t>(max_idx)] = max_o;
    pool.erase(std::find(pool.begin(), pool.end(), max_gt));
  }
  if (match_type == 0) return;
  KVO_CHECK_MSG(match_type == 1, "false");
  // Truths may be reused in this pass, so several predictions can share one. Predictions that
  // remain unmatched keep -1 together with the highest overlap recorded for them.
  for (auto& [i, row] : recorded) {
    if ((*match_indices)[static_cast<size_t>(i)] != -1) continue;
    int32_t best = -1;
    float best_o = -1;
    for (auto& [j, o] : row)
      if (o >= overlap_threshold && o > best_o) {
        best = j;
        best_o = o;
      }
    if (best != -1) {
      (*match_indices)[static_cast<size_t>(i)] = gt_pos[static_cast<size_t>(best)];
      (*overlaps)[static_cast<size_t>(i)] = best_o;
    }
  }
}

void CumulativeFlags(const std::vector<std::pair<float, int32_t>>& pairs, std::vector<int32_t>* out) {
  std::vector<std::pair<float, int32_t>> sorted = pairs;
  std::stable_sort(sorted.begin(), sorted.end(), ScorePairGreater<int32_t>);
  out->clear();
  int32_t sum = 0;
  for (auto& p : sorted) {
    // Flags 1, 0, 1 in descending score order give the sums 1, 1, 2.
    sum += p.second;
    out->push_back(sum);
  }
}

void ComputeAP(const std::vector<std::pair<float, int32_t>>& tp, int32_t num_pos,
               const std::vector<std::pair<float, int32_t>>& fp, const std::string& version,
               std::vector<float>* prec, std::vector<float>* rec, float* ap) {
  const float eps = 1e-6f;
  KVO_CHECK_MSG(tp.size() == fp.size(), "tp.size() == fp.size()");
  // Each detection must be a true or a false positive, not both, and must stand at the same
  // position in both lists.
  for (size_t i = 0; i < tp.size(); ++i) {
    KVO_CHECK_MSG(std::fabs(tp[i].first - fp[i].first) <= eps, "fabs(tp[i].first - fp[i].first) <= eps");
    KVO_CHECK_MSG(tp[i].second == 1 - fp[i].second, "tp[i].second == 1 - fp[i].second");
  }
  prec->clear();
  rec->clear();
  *ap = 0;
  if (tp.empty() || num_pos == 0) return;
  std::vector<int32_t> T, F;
  CumulativeFlags(tp, &T);
  CumulativeFlags(fp, &F);
  const size_t num = tp.size();
  KVO_CHECK_MSG(T.size() == num, "tp_cumsum.size() == num");
  KVO_CHECK_MSG(F.size() == num, "fp_cumsum.size() == num");
  for (size_t i = 0; i < num; ++i) {
    // With equal scores both stable sorts produce the same order, so T[i] + F[i] is i + 1 and the
    // division is never by zero.
    prec->push_back(static_cast<float>(T[i]) / static_cast<float>(T[i] + F[i]));
    KVO_CHECK_MSG(T[i] <= num_pos, "tp_cumsum[i] <= num_pos");
    rec->push_back(static_cast<float>(T[i]) / static_cast<float>(num_pos));
  }
  if (version == "11point") {
    // m[j] is the highest precision at recall j / 10 or more. Flags 1, 0, 1 with num_pos 2 give
    // precisions 1, 0.5, 0.667 and recalls 0.5, 0.5, 1, so m is 1 for j from 0 to 5 and 0.667
    // above, and the result is (6 + 5 * 0.667) / 11, about 0.848.
    float m[11] = {0};
    int64_t s = static_cast<int64_t>(num) - 1;
    for (int j = 10; j >= 0; --j) {
      for (int64_t i = s; i >= 0; --i) {
        if (static_cast<double>((*rec)[static_cast<size_t>(i)]) < j / 10.0) {
          // Recall does not fall along the list, so the next lower level can resume here, and it
          // inherits the maximum because it covers all points seen so far.
          s = i;
          if (j > 0) m[j - 1] = m[j];
          break;
        }
        m[j] = std::max(m[j], (*prec)[static_cast<size_t>(i)]);
      }
    }
    for (int j = 10; j >= 0; --j) *ap += m[j] / 11;
  } else if (version == "MaxIntegral") {
    // Walks from the last point back, with q the highest precision met so far, and weights it by
    // each change in recall. Flags 0, 1, 1 with num_pos 2 have precisions 0, 0.5, 0.667 and
    // recalls 0, 0.5, 1, which gives 0.5 * 0.667 twice, about 0.667. The line after the loop adds
    // the stretch from recall 0 to the first point.
    float r = rec->back(), q = prec->back();
    for (int64_t i = static_cast<int64_t>(num) - 2; i >= 0; --i) {
      q = std::max((*prec)[static_cast<size_t>(i)], q);
      const float d = std::fabs(r - (*rec)[static_cast<size_t>(i)]);
      if (d > eps) *ap += q * d;
      r = (*rec)[static_cast<size_t>(i)];
    }
    *ap += r * q;
  } else if (version == "Integral") {
    // Uses the precision of each point as it stands: the same flags 0, 1, 1 give 0.5 * 0.5 + 0.667
    // * 0.5, about 0.583. A false positive leaves recall unchanged and adds no term, but lowers
    // the precision of later points.
    float r = 0;
    for (size_t i = 0; i < num; ++i) {
      const float d = std::fabs((*rec)[i] - r);
      if (d > eps) *ap += (*prec)[i] * d;
      r = (*rec)[i];
    }
  } else {
    KVO_CHECK_MSG(false, "false");
  }
}

}  // namespace kelvo
