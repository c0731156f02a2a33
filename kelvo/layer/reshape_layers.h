#pragma once
// Layers that change shape or element order without arithmetic: Reshape (9), Flatten (10), Flatten_nhwc (31),
// ReshapeC (20) and Permute (32). Each takes exactly one input and one output (kWrongInputCount). Output and input
// may sit in different planned buffers, so a pure change of shape still copies the floats unless the output is the
// input's storage (the network may plan Reshape and Flatten in place). A true reorder refuses an output
// that shares the input's storage with kLayerConditionFailed and writes nothing.
#include <vector>

#include "kelvo/network/layer_base.h"

namespace kelvo {

// Dims from the parameters replace the input axes [axis, axis + num_axes) (axis counted from the end when
// negative, num_axes -1 for all the rest): 0 copies the input's size there, one -1 is inferred from the count.
// init refuses a second -1 or a non-positive size; reshape refuses a range outside the four axes or any shape
// whose count differs from the input's. Sizes beyond the fourth axis are dropped.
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

// Folds axes axis..end_axis (negative counts from the end) into one, keeping the order of the floats.
class flatten_layer : public layer_base {
 public:
  int init() override;
  int reshape() override;
  int forward() override;
};

// The same shape, with the channel-innermost input rewritten in planar order (a reorder: not in place).
class flatten_layer_nhwc : public flatten_layer {
 public:
  int forward() override;
};

// Planar (N, C, H, W) to channel-innermost, given the shape (N, H, W, C); a reorder, not in place.
class reshape_channel_layer : public layer_base {
 public:
  int init() override { return reshape(); }
  int reshape() override;
  int forward() override;
};

// Reorders the axes: the parameter order names distinct axes 0..3 (kLayerConditionFailed otherwise) and the
// missing ones follow in ascending order. The identity order is a plain copy; any other is a reorder.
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
