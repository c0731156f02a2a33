#pragma once
// Pooling layers: dense (type 4), channel-innermost (type 27) and the spatial pyramid over 6x6 windows (type 17).
// One input (else kFail); outputs have their own storage (none of these is planned in place), and the input is
// never written. A maximum over a window without input elements gives -FLT_MAX. An average divides by the window's
// elements inside the input (dense: a window wholly in the padding gives NaN) or by its area within the padded
// input (NHWC: such a window gives 0).
#include <memory>
#include <vector>

#include "kelvo/network/layer_base.h"

namespace kelvo {

class pooling_layer_param;
class arbitrary_dim_spp_layer_param;
class concat_layer;
class concat_layer_param;

// init takes the window from the parameters (0 means the whole input; a kh_dim or kw_dim names an input axis whose
// size becomes the window), refuses sizes or strides below 1 or beyond 65535 and an output without rows or columns
// (kLayerConditionFailed), accepts only mode 1, and writes the derived window back into the shared parameter
// record (which is why instance creation must be serialised). Reshape re-derives same and valid padding for the
// new input size and shapes every output alike; a maximum is copied to the further outputs, an average is written
// to output 0 only.
class pooling_layer : public layer_base {
 public:
  int init() override;
  int reshape() override;
  int forward() override { return (this->*forward_fn_)(); }
  virtual int forward_default();
  virtual int forward_mode4() { return kOk; }

 protected:
  void max_pool(const kvo_blob<float>* in, kvo_blob<float>* out, bool nhwc) const;
  void average_pool(const kvo_blob<float>* in, kvo_blob<float>* out) const;
  // Derives the padding of same (0) and valid (1) pooling for an input of H x W; explicit padding (-1) stays.
  void set_padding(int32_t H, int32_t W);

  int32_t pool_method_ = 0;
  int (pooling_layer::*forward_fn_)() = &pooling_layer::forward_default;
  pooling_layer_param* param_ = nullptr;
  // The window and padding fixed at init (kept here: the shared record is not read at run time).
  int32_t kh_ = 0, kw_ = 0, sh_ = 1, sw_ = 1, ph_ = 0, pw_ = 0, ph_end_ = 0, pw_end_ = 0;
  int32_t pad_type_ = -1;
  std::vector<int32_t> col_lo_, col_hi_;  // clamped input columns of each output column, set by reshape
  bool nhwc_ = false;
};

// Channel-innermost layout. Its average needs a square window, equal strides and equal paddings
// (kLayerConditionFailed) and works through a summed-area table in the network's shared scratch.
class pooling_layer_nhwc : public pooling_layer {
 public:
  pooling_layer_nhwc() { nhwc_ = true; }
  int init() override;
  int forward() override;
  void memory_need(layer_memory_need& need) override;
  void set_memory_buffer(const shared_ptr<LayerMemoryBuffer<float>>& buffer) override;

 private:
  // NHWC average through a summed-area table kept in scratch, so the input is left as it was.
  void avarage_pooling();
  float* table_ = nullptr;
};

// For every 6x6 window of the input, pools cells of 1, 2, 3 and 6 pixels (the first level_count levels, 1..4) and
// concatenates them along the channel axis: the output is (N, C * sum of (6 / bin)^2, H - 5, W - 5). Needs an input
// of at least 6x6 (kLayerConditionFailed). Owns its level layers and their parameter records; the level blobs live
// in the shared scratch, planned for init's shape, and a reshape that would need more is refused.
class arbitrary_dimension_spp_layer : public layer_base {
 public:
  arbitrary_dimension_spp_layer();
  ~arbitrary_dimension_spp_layer() override;
  int init() override;
  int reshape() override;
  int forward() override;
  void memory_need(layer_memory_need& need) override;
  void set_memory_buffer(const shared_ptr<LayerMemoryBuffer<float>>& buffer) override;

 private:
  int set_level_shapes();
  int32_t bins_[4] = {1, 2, 3, 6};
  int32_t levels_ = 0;
  std::vector<kvo_blob<float>> pooled_blobs_;
  std::vector<kvo_blob<float>> level_blobs_;
  std::vector<std::unique_ptr<pooling_layer_param>> level_params_;
  std::vector<std::unique_ptr<pooling_layer>> level_layers_;
  std::unique_ptr<concat_layer> concat_;
  std::unique_ptr<concat_layer_param> concat_param_;
  uint64_t planned_scratch_ = 0;
  float* base_ = nullptr;  // the shared scratch: pooled blobs, then level blobs
};

}  // namespace kelvo
