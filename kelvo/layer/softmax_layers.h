#pragma once
// Softmax layers: along the width, then rearranged into a (1, C, 1, N) block (type 3); along the channel of
// channel-innermost data (28); along a chosen axis of planar data (21).
#include <vector>

#include "kelvo/network/layer_base.h"

namespace kelvo {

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

class softmax_layer_nhwc : public softmax_layer {
 public:
  int forward() override;
};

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
