#pragma once
// The detection layers of a single-pass box detector: prior boxes per feature-map cell (type 33) and the decoding,
// per-class suppression and capping of the three detector heads (type 34).
#include <vector>

#include "kelvo/network/layer_base.h"

namespace kelvo {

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

// Writes one row of seven values (image, label, score, xmin, ymin, xmax, ymax) per detection. The output grows to
// the rows found: storage beyond what the network planned for it is the layer's own.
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
