#pragma once
// Layers that change shape or element order without arithmetic: Reshape (9), Flatten (10), Flatten_nhwc (31),
// ReshapeC (20) and Permute (32).
#include <vector>

#include "kelvo/network/layer_base.h"

namespace kelvo {

class reshape_layer : public layer_base {
 public:
  int init() override;
  int reshape() override;
  int forward() override;

 private:
  int32_t inferred_axis_ = -1;
  int64_t constant_count_ = 1;
  std::vector<int32_t> copy_axes_;
};

class flatten_layer : public layer_base {
 public:
  int init() override;
  int reshape() override;
  int forward() override;
};

class flatten_layer_nhwc : public flatten_layer {
 public:
  int forward() override;
};

class reshape_channel_layer : public layer_base {
 public:
  int init() override { return reshape(); }
  int reshape() override;
  int forward() override;
};

class permute_layer : public layer_base {
 public:
  int init() override;
  int reshape() override;
  int forward() override;

 private:
  int32_t num_axes_ = 4;
  bool need_permute_ = false;
  std::vector<int32_t> permute_order_, old_steps_, new_steps_;
};

}  // namespace kelvo
