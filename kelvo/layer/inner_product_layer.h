#pragma once
// Fully connected layers (types 19 and 36): the input read as an M x K matrix split at an axis, times the weights
// (cblas_sgemm), plus the bias through a rank-1 product with a column of ones.
#include "kelvo/network/layer_base.h"

namespace kelvo {

class inner_product_param;
class innerproduct_data;

class inner_product_layer : public layer_base {
 public:
  int init() override;
  int reshape() override;
  int forward() override;
  void memory_need(layer_memory_need& need) override;
  void set_memory_buffer(const shared_ptr<LayerMemoryBuffer<float>>& buffer) override;

 protected:
  int32_t m_ = 0, k_ = 0, n_ = 0;
  bool with_bias_ = false;
  float* ones_ = nullptr;
  bool transpose_ = false;
  inner_product_param* param_ = nullptr;
  innerproduct_data* data_ = nullptr;
};

// Same product; exists so networks of channel-innermost blobs can use weights flattened in that order.
class inner_product_layer_nhwc : public inner_product_layer {};

}  // namespace kelvo
