#pragma once
// Layers that copy tensors into new arrangements: concatenation (dense type 8, channel-innermost type 30), split
// (7), zero padding (44) and inference-time dropout (11). They own nothing and none runs in place except where
// noted: an output that shares an input's storage is only honoured by split and dropout.
#include "kelvo/network/layer_base.h"

namespace kelvo {

// Joins the inputs along the parameter axis (0..3) in input order. Every input must equal input 0 off the axis;
// a mismatch prints a warning line and returns kFail from init or reshape, as does a bad axis or no input. The
// output is dense (its channel step is reset) and the inputs are read dense.
class concat_layer : public layer_base {
 public:
  int init() override { return compute_shape(true); }
  int reshape() override { return compute_shape(false); }
  int forward() override;

 protected:
  int compute_shape(bool from_init);
  int32_t axis_ = 0, outer_count_ = 0, inner_count_ = 0, axis_size_ = 0;
};

// The same join with every blob addressed channel-innermost; shape and checks as above.
class concat_layer_nhwc : public concat_layer {
 public:
  int forward() override;
};

// Hands one input (else kFail) to every output: each takes the input's shape and a copy of its planes, honouring
// both blobs' channel steps; an output that is the input, or shares its storage, is left as it is.
class split_layer : public layer_base {
 public:
  int init() override;
  int reshape() override;
  int forward() override;
};

// A zero border of the parameter sizes round every plane (negative sizes: kLayerConditionFailed). Reshape shapes
// output i from input i (no more outputs than inputs), but forward writes only output 0, from input 0, dense.
class pad_layer : public layer_base {
 public:
  int init() override { return reshape(); }
  int reshape() override;
  int forward() override;
};

// Passes its one input through (a copy unless the output is the input's storage); the drop ratio is not used.
class dropout_layer : public layer_base {
 public:
  int init() override { return reshape(); }
  int reshape() override;
  int forward() override;
};

}  // namespace kelvo
