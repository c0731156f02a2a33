#pragma once
// Layers that copy tensors into new arrangements: concatenation (dense type 8, channel-innermost type 30), split
// (7), zero padding (44) and inference-time dropout (11).
#include "kelvo/network/layer_base.h"

namespace kelvo {

class concat_layer : public layer_base {
 public:
  int init() override { return compute_shape(true); }
  int reshape() override { return compute_shape(false); }
  int forward() override;

 protected:
  int compute_shape(bool from_init);
  int32_t axis_ = 0, outer_count_ = 0, inner_count_ = 0, axis_size_ = 0;
};

class concat_layer_nhwc : public concat_layer {
 public:
  int forward() override;
};

class split_layer : public layer_base {
 public:
  int init() override;
  int reshape() override;
  int forward() override;
};

class pad_layer : public layer_base {
 public:
  int init() override { return reshape(); }
  int reshape() override;
  int forward() override;
};

class dropout_layer : public layer_base {
 public:
  int init() override { return reshape(); }
  int reshape() override;
  int forward() override;
};

}  // namespace kelvo
