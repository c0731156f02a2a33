#pragma once
// Fully connected layers (types 19 and 36): the input read as an M x K matrix split at an axis, times the weights
// (cblas_sgemm, or cblas_sgemv for one row), plus the bias added to every row.
#include "kelvo/network/layer_base.h"

namespace kelvo {

class inner_product_param;
class innerproduct_data;

// The input's axes before `axis` (0..4) are the rows, the rest the row length K; the output is (rows, N, 1, 1).
// Weights are N x K (K x N with transpose). init needs N >= 1, the weights and, with a bias, N bias values
// (kMissingWeights, kLayerConditionFailed), and mode 1; forward looks the record up again. The output has storage
// of its own (the product must not read what it writes).
class inner_product_layer : public layer_base {
 public:
  int init() override;
  int reshape() override;
  int forward() override;

 protected:
  int32_t m_ = 0, k_ = 0, n_ = 0;
  bool with_bias_ = false;
  bool transpose_ = false;
  inner_product_param* param_ = nullptr;
  innerproduct_data* data_ = nullptr;
};

// Same product; exists so networks of channel-innermost blobs can use weights flattened in that order.
class inner_product_layer_nhwc : public inner_product_layer {};

}  // namespace kelvo
