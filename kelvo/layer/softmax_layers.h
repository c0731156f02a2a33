#pragma once
// Softmax layers: along the width, then rearranged into a (1, C, 1, N) block (type 3); along the channel of
// channel-innermost data (28); along a chosen axis of planar data (21). One input (kWrongInputCount); output 0
// only, in storage of its own (none is planned in place). Exponentials are taken in double and rounded to float;
// the sums are float. The max is subtracted first, so large logits do not overflow.
#include <vector>

#include "kelvo/network/layer_base.h"

namespace kelvo {

// Softmax along each row of W floats; then the first N * C results, read as N rows of C, are transposed into
// the front of the output and forward sets the output's shape to (1, C, 1, N). That block is the whole result
// only when H * W is 1; reshape gives the output the input's shape again.
class softmax_layer : public layer_base {
 public:
  int init() override { return reshape(); }
  int reshape() override;
  int forward() override;
  void memory_need(layer_memory_need& need) override;
  void set_memory_buffer(const shared_ptr<LayerMemoryBuffer<float>>& buffer) override;

 protected:
  float* scratch_ = nullptr;
  // The input shape of the last reshape: forward rewrites the output shape, and a second forward without a
  // reshape in between must compute the same result.
  int32_t shape_[4] = {0, 0, 0, 0};
  std::vector<float> transpose_;  // sized at reshape, so a forward allocates nothing
};

// Softmax over the C floats of every pixel of channel-innermost data; the output keeps the input's shape.
class softmax_layer_nhwc : public softmax_layer {
 public:
  int forward() override;
};

// Softmax along axis 0..3 from the parameters (kLayerConditionFailed otherwise), planar data, the output shaped
// like the input. Works in the network's shared scratch and all-ones vector. In mode 4 forward writes nothing.
class softmax_layer_caffe : public layer_base {
 public:
  int init() override;
  int reshape() override;
  int forward() override { return (this->*forward_fn_)(); }
  virtual int forward_default();
  virtual int forward_mode4() { return kOk; }
  void memory_need(layer_memory_need& need) override;
  void set_memory_buffer(const shared_ptr<LayerMemoryBuffer<float>>& buffer) override;

 private:
  int32_t outer_count_ = 0, inner_count_ = 0, axis_ = 1;
  int (softmax_layer_caffe::*forward_fn_)() = &softmax_layer_caffe::forward_default;
  float* scale_ = nullptr;
  float* ones_ = nullptr;
};

}  // namespace kelvo
