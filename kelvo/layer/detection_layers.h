#pragma once
// The detection layers of a single-pass box detector: prior boxes per feature-map cell (type 33) and the decoding,
// per-class suppression and capping of the three detector heads (type 34). Neither writes its inputs nor runs
// in place. A broken internal condition throws a check error, which the network turns into kLayerConditionFailed.
#include <vector>

#include "kelvo/network/layer_base.h"

namespace kelvo {

// Inputs: the feature map and the image (only their sizes are read). Output (1, 2, H * W * priors * 4, 1): the
// boxes in image-relative corners, clamped to [0, 1] when clip is set, then their four variances. init refuses a
// non-positive min size or ratio, a max size not above the min, and variances that are neither one nor four
// positive values (kLayerConditionFailed); ratios within 1e-6 of one already taken are skipped.
class prior_box_layer : public layer_base {
 public:
  int init() override;
  int reshape() override;
  int forward() override;

 private:
  float min_size_ = 0, max_size_ = 0;
  std::vector<float> aspect_ratios_;
  bool flip_ratios_ = false;
  int32_t num_priors_ = 0;
  bool clip_ = false;
  std::vector<float> variances_;
};

// Writes one row of seven values (image, label, score, xmin, ymin, xmax, ymax) per detection, images in order and
// classes ascending within each; no detection gives one row of seven NaNs (all bits set). The output grows to the
// rows found: storage beyond what the network planned for it (one row) is the layer's own, so the output's data
// pointer changes with forward and stays valid until the next forward or reshape of this layer. Inputs: locations,
// confidences and priors, whose sizes reshape checks against one another (kLayerConditionFailed). forward
// allocates its working lists.
class detection_output_layer : public layer_base {
 public:
  int init() override;
  int reshape() override;
  int forward() override;
  void set_memory_buffer(const shared_ptr<LayerMemoryBuffer<float>>& buffer) override;

 private:
  int32_t num_classes_ = 0;
  bool loc_shared_ = false;
  int32_t num_loc_classes_ = 0, background_label_id_ = 0, box_coding_ = 0;
  bool variance_in_target_ = false;
  int32_t max_per_image_ = 0;
  float score_threshold_ = 0;
  int32_t num_priors_ = 0;
  float nms_threshold_ = 0;
  int32_t nms_top_k_ = 0;
  float* planned_ = nullptr;   // the storage the network planned (one row)
  std::vector<float> rows_;    // storage for more rows than planned
};

}  // namespace kelvo
