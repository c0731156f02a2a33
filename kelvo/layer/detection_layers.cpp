/*
 * Lays a fixed set of reference boxes over a feature map and later turns the network's offsets and
 * scores for such boxes into a short list of detections. The first layer writes the boxes cell by
 * cell, then a block of variances of equal length; the second reads that pair as its third input,
 * decodes the locations against it, suppresses overlaps class by class and caps the result per
 * image. The number of boxes per cell counted in init sizes the output in reshape and must match
 * what forward writes. The second layer sets its output's data pointer again on each run.
 */
#include "kelvo/layer/detection_layers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "kelvo/include/check.h"
#include "kelvo/network/layer_param.h"
#include "kelvo/utils/bbox_util.h"

namespace kelvo {

int prior_box_layer::init() {
  if (input_nodes_.size() != 2 || output_nodes_.empty()) return kWrongInputCount;
  auto* p = dynamic_cast<prior_box_layer_param*>(layer_param_);
  if (!p) return fail("prior box parameters");
  min_size_ = p->min_size;
  KVO_REQUIRE(min_size_ > 0);
  max_size_ = p->max_size;
  aspect_ratios_.assign(1, 1.0f);
  flip_ratios_ = p->flip_ratios;
  for (float r : p->aspect_ratios) {
    bool dup = false;
    // The list already holds the reciprocals added for earlier ratios, so those are caught too.
    // With flipping, {2, 0.5} adds 2 and 0.5 for its first entry and skips the second, which
    // leaves 1, 2, 0.5 and three boxes per cell.
    for (float a : aspect_ratios_)
      if (std::fabs(r - a) < 1e-6f) dup = true;
    if (dup) continue;
    KVO_REQUIRE(r > 0);
    aspect_ratios_.push_back(r);
    if (flip_ratios_) aspect_ratios_.push_back(1.0f / r);
  }
  // The leading ratio 1 stands for the square of the min size, and a max size adds one more
  // square. forward has to write exactly this many boxes per cell, because it places the variances
  // by this count.
  num_priors_ = static_cast<int32_t>(aspect_ratios_.size());
  if (max_size_ >= 0) {
    KVO_REQUIRE(max_size_ > min_size_);
    ++num_priors_;
  }
  clip_ = p->clip;
  variances_.clear();
  const std::vector<float>& v = p->get_variance();
  if (v.size() >= 2) {
    KVO_REQUIRE(v.size() == 4);
    for (float x : v) {
      KVO_REQUIRE(x > 0);
      variances_.push_back(x);
    }
  } else if (v.size() == 1) {
    KVO_REQUIRE(v[0] > 0);
    variances_.push_back(v[0]);
  } else {
    variances_.push_back(0.1f);
  }
  return reshape();
}

int prior_box_layer::reshape() {
  const kvo_blob<float>* feat = input_nodes_[0];
  // Four coordinates per box, with the first factor widened so that the product is formed in 64
  // bits. A 2 x 3 map with 3 boxes per cell gives 72, so the output holds 72 coordinates and then
  // 72 variances.
  const int64_t n = int64_t{feat->height()} * feat->width() * num_priors_ * 4;
  KVO_REQUIRE(n > 0);
  const kvo_blob<float>* image = input_nodes_[1];
  KVO_REQUIRE(image->height() > 0 && image->width() > 0);
  return set_output_shape(output_nodes_[0], 1, 2, n, 1);
}

int prior_box_layer::forward() {
  const int32_t H = input_nodes_[0]->height(), W = input_nodes_[0]->width();
  const int32_t IH = input_nodes_[1]->height(), IW = input_nodes_[1]->width();
  float* out = output_nodes_[0]->data_;
  const float step_y = static_cast<float>(IH) / static_cast<float>(H);
  const float step_x = static_cast<float>(IW) / static_cast<float>(W);
  int64_t k = 0;
  // Turns a centre and a size in image pixels into corners divided by the image's size. For a 300
  // x 300 image and a 10 x 10 map the first centre is 15, so a box of 60 runs from -0.05 to 0.15
  // and stays below 0 unless clipping is on.
  auto put = [&](float cx, float cy, double bw, double bh) {
    out[k++] = static_cast<float>((cx - bw / 2.0) / IW);
    out[k++] = static_cast<float>((cy - bh / 2.0) / IH);
    out[k++] = static_cast<float>((cx + bw / 2.0) / IW);
    out[k++] = static_cast<float>((cy + bh / 2.0) / IH);
  };
  for (int32_t h = 0; h < H; ++h) {
    for (int32_t w = 0; w < W; ++w) {
      const auto cy = static_cast<float>((h + 0.5) * step_y);
      const auto cx = static_cast<float>((w + 0.5) * step_x);
      put(cx, cy, min_size_, min_size_);
      if (max_size_ > 0) {
        const float s = std::sqrt(min_size_ * max_size_);
        put(cx, cy, s, s);
      }
      for (float r : aspect_ratios_) {
        if (std::fabs(r - 1.0f) < 1e-6f) continue;
        // Width and height change by the root of the ratio in opposite directions, which keeps the
        // area of the min square: size 60 with ratio 4 gives 120 x 30.
        const auto bw = static_cast<float>(min_size_ * std::sqrt(static_cast<double>(r)));
        const auto bh = static_cast<float>(min_size_ / std::sqrt(static_cast<double>(r)));
        put(cx, cy, bw, bh);
      }
    }
  }
  const int64_t total = int64_t{H} * W * num_priors_ * 4;
  if (clip_)
    for (int64_t i = 0; i < total; ++i) out[i] = std::min(std::max(out[i], 0.0f), 1.0f);
  float* var = out + total;
  if (variances_.size() == 1) {
    std::fill(var, var + total, variances_[0]);
  } else {
    for (int64_t i = 0; i < total; i += 4)
      for (int j = 0; j < 4; ++j) var[i + j] = variances_[static_cast<size_t>(j)];
  }
  return kOk;
}

int detection_output_layer::init() {
  if (input_nodes_.size() != 3 || output_nodes_.empty()) return kWrongInputCount;
  auto* p = dynamic_cast<detection_output_layer_param*>(layer_param_);
  if (!p) return fail("detection output parameters");
  num_classes_ = p->num_classes;
  loc_shared_ = p->loc_shared;
  num_loc_classes_ = loc_shared_ ? 1 : num_classes_;
  background_label_id_ = p->background_label_id;
  variance_in_target_ = p->variance_in_target;
  box_coding_ = p->box_coding;
  max_per_image_ = p->max_per_image;
  score_threshold_ = p->score_threshold;
  nms_threshold_ = p->nms_threshold;
  nms_top_k_ = p->nms_top_k;
  KVO_REQUIRE(num_classes_ >= 1);
  KVO_REQUIRE(box_coding_ == 1 || box_coding_ == 2);
  KVO_REQUIRE(nms_threshold_ >= 0);
  // With shared locations and a background label of -1 no box would ever be decoded.
  if (loc_shared_) KVO_REQUIRE(background_label_id_ != -1);
  return reshape();
}

int detection_output_layer::reshape() {
  const kvo_blob<float>* loc = input_nodes_[0];
  const kvo_blob<float>* conf = input_nodes_[1];
  KVO_REQUIRE(input_nodes_[0]->num() == input_nodes_[1]->num());
  // The prior blob's height counts coordinates, four to a box. The two other inputs are compared
  // per image, and the max with 1 keeps an empty batch from dividing by zero.
  num_priors_ = input_nodes_[2]->height() / 4;
  KVO_REQUIRE(int64_t{num_priors_} * num_loc_classes_ * 4 == loc->count64() / std::max(loc->num(), 1));
  KVO_REQUIRE(int64_t{num_priors_} * num_classes_ == conf->count64() / std::max(conf->num(), 1));
  // The prior blob holds coordinates and variances.
  KVO_REQUIRE(input_nodes_[2]->count64() >= int64_t{num_priors_} * 8);
  output_nodes_[0]->set_shape(1, 1, 1, 7);
  // An earlier forward may have left the output pointing at rows_. Before the plan exists there is
  // nothing to restore.
  if (planned_) output_nodes_[0]->data_ = planned_;
  return kOk;
}

// Takes the pointer the output holds at this moment, so it must run once the output has its
// planned storage and before a forward has moved it.
void detection_output_layer::set_memory_buffer(const shared_ptr<LayerMemoryBuffer<float>>&) {
  planned_ = output_nodes_[0]->data_;
}

int detection_output_layer::forward() {
  kvo_blob<float>* out = output_nodes_[0];
  const int32_t num = input_nodes_[0]->num();
  std::vector<LabelBoxMap> loc_preds;
  GetLocPredictions(input_nodes_[0]->data_, num, num_priors_, num_loc_classes_, loc_shared_, &loc_preds);
  std::vector<ScoreMap> scores;
  GetClassScores(input_nodes_[1]->data_, num, num_priors_, num_classes_, &scores);
  std::vector<NormalizedBBox> priors;
  std::vector<std::vector<float>> variances;
  GetPriorBoxes(input_nodes_[2]->data_, num_priors_, &priors, &variances);
  std::vector<LabelBoxMap> decoded;
  DecodeBBoxesAll(loc_preds, priors, variances, num, loc_shared_, num_loc_classes_, background_label_id_, box_coding_,
                  variance_in_target_, &decoded);

  std::vector<std::map<int32_t, std::vector<int32_t>>> results(static_cast<size_t>(num));
  int64_t R = 0;
  for (int32_t i = 0; i < num; ++i) {
    std::map<int32_t, std::vector<int32_t>> indices;
    int64_t count = 0;
    const ScoreMap& sm = scores[static_cast<size_t>(i)];
    const LabelBoxMap& dm = decoded[static_cast<size_t>(i)];
    for (int32_t c = 0; c < num_classes_; ++c) {
      if (c == background_label_id_) continue;
      auto s = sm.find(c);
      KVO_CHECK_MSG(s != sm.end(), "false");
      // Shared locations are looked up under label -1, so each class suppresses over the same
      // boxes with its own scores.
      const int32_t label = loc_shared_ ? -1 : c;
      auto d = dm.find(label);
      KVO_CHECK_MSG(d != dm.end(), "false");
      ApplyNMSFast(d->second, s->second, score_threshold_, nms_threshold_, nms_top_k_, &indices[c]);
      count += static_cast<int64_t>(indices[c].size());
    }
    if (max_per_image_ >= 0 && count > max_per_image_) {
      std::vector<std::pair<float, std::pair<int32_t, int32_t>>> triples;
      for (auto& [c, list] : indices) {
        const std::vector<float>& cs = sm.at(c);
        for (int32_t k : list) {
          KVO_CHECK_MSG(static_cast<size_t>(k) < cs.size(), "idx < scores.size()");
          triples.push_back({cs[static_cast<size_t>(k)], {c, k}});
        }
      }
      // Equal scores keep the order they were gathered in, lower class first. With a cap of 2 and
      // scores 0.9 and 0.8 in class 1 and 0.8 in class 2, class 2 loses its box.
      std::stable_sort(triples.begin(), triples.end(), ScorePairGreater<std::pair<int32_t, int32_t>>);
      triples.resize(static_cast<size_t>(max_per_image_));
      std::map<int32_t, std::vector<int32_t>> kept;
      for (auto& t : triples) kept[t.second.first].push_back(t.second.second);
      results[static_cast<size_t>(i)] = std::move(kept);
      R += max_per_image_;
    } else {
      results[static_cast<size_t>(i)] = std::move(indices);
      R += count;
    }
  }

  if (R == 0) {
    out->data_ = planned_;
    out->set_shape(1, 1, 1, 7);
    std::memset(out->data_, 0xFF, 7 * sizeof(float));
    return kOk;
  }
  // Checked before the resize and before R is narrowed to 32 bits for the shape.
  KVO_REQUIRE(R * 7 <= kMaxBlobElements);
  // One row fits the planned storage; more rows go to the layer's own, which the output then points at.
  float* dst = planned_;
  if (R > 1) {
    rows_.resize(static_cast<size_t>(R * 7));
    dst = rows_.data();
  }
  out->data_ = dst;
  out->set_shape(1, 1, static_cast<int32_t>(R), 7);
  // Runs on across images and classes and ends at R, since R was summed from the same lists that
  // are walked here.
  int64_t row = 0;
  for (int32_t i = 0; i < num; ++i) {
    const LabelBoxMap& dm = decoded[static_cast<size_t>(i)];
    for (auto& [c, list] : results[static_cast<size_t>(i)]) {
      const std::vector<float>& cs = scores[static_cast<size_t>(i)].at(c);
      const std::vector<NormalizedBBox>& boxes = dm.at(loc_shared_ ? -1 : c);
      for (int32_t k : list) {
        NormalizedBBox clipped;
        ClampBBox(boxes[static_cast<size_t>(k)], &clipped);
        float* r = dst + row * 7;
        r[0] = static_cast<float>(i);
        r[1] = static_cast<float>(c);
        r[2] = cs[static_cast<size_t>(k)];
        r[3] = clipped.xmin();
        r[4] = clipped.ymin();
        r[5] = clipped.xmax();
        r[6] = clipped.ymax();
        ++row;
      }
    }
  }
  return kOk;
}

}  // namespace kelvo
