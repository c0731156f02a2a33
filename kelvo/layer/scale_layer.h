#pragma once
// Scale (type 16): multiplies the input by a learned vector spanning axes [axis, axis + num_axes) and broadcast
// over the others; with a bias it then adds a learned vector through an inner bias layer. One input; output 0
// takes its shape, and may be the input's storage (the network may plan it so). The vectors are the controller's,
// read only; axes outside the four give kBadScaleAxes.
#include "kelvo/network/layer_base.h"
#include "kelvo/network/layer_param.h"

namespace kelvo {

class scale_layer_data;

// Only the scale layer's inner part, not a network type: adds the bias in place to its one blob, through the
// shared all-ones vector of the network (inner floats long). The owner sets its blobs, parameters and bias.
class bias_layer : public layer_base {
 public:
  int init() override { return reshape(); }
  int reshape() override;
  int forward() override;
  void memory_need(layer_memory_need& need) override;
  void set_memory_buffer(const shared_ptr<LayerMemoryBuffer<float>>& buffer) override;

  int32_t outer_ = 0, bias_dim_ = 0, inner_ = 0, bias_block_ = 0;
  float* bias_ = nullptr;
  float* ones_ = nullptr;
};

// init needs the scale record with a vector as long as the span (kFail when there is none, kLayerConditionFailed
// when short), the bias vector too when the parameters ask for one, and mode 1. Reshape rechecks all that for the
// new shape; forward looks the record up again (kScaleDataMissing when gone).
class scale_layer : public layer_base {
 public:
  int init() override;
  int reshape() override;
  int forward() override;
  void memory_need(layer_memory_need& need) override;
  void set_memory_buffer(const shared_ptr<LayerMemoryBuffer<float>>& buffer) override;

 private:
  int compute(bool from_init);
  float* scale_ = nullptr;
  int32_t span_ = 0;
  float* bias_ = nullptr;
  int32_t outer_ = 0, span_copy_ = 0, inner_ = 0;
  bias_layer bias_layer_;
  bias_layer_param bias_param_;
  bool with_bias_ = false;
};

}  // namespace kelvo
