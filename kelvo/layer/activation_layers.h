#pragma once
// Element-wise activations: ReLU (5), LeakyRelu (40), PReLU (35), PReLU_nhwc (37), Sigmoid (23), Tanh (39), Abs
// (41). Each reads an element before writing the same index, so they also run in place: the network may plan ReLU,
// Sigmoid and both PReLUs into their input's buffer. The loops run over dense floats (a channel step is not
// consulted) and own nothing; the PReLU slopes are the controller's, read only.
#include "kelvo/network/layer_base.h"

namespace kelvo {

class prelu_layer_data;

// Shared init/reshape of the one-input activations: exactly one input (else kWrongInputCount, nothing changed);
// output 0 takes the input's shape and is the only output written, further outputs are left as they are.
class unary_layer : public layer_base {
 public:
  int init() override { return reshape(); }
  int reshape() override;

 protected:
  // Elements to process: the smaller of the input and output counts, so a stale output shape can never be
  // overrun.
  int64_t elements() const;
};

// NaN and -0 come out as +0. init refuses a mode other than 1 or 4; in mode 4 forward writes nothing.
class relu_layer : public unary_layer {
 public:
  int init() override;
  int forward() override { return (this->*forward_fn_)(); }
  virtual int forward_default();
  virtual int forward_mode4() { return kOk; }

 private:
  int (relu_layer::*forward_fn_)() = &relu_layer::forward_default;
};

// The negative slope is a constant 0 (the type has no parameter): negatives give -0, NaN stays NaN.
class leaky_relu_layer : public unary_layer {
 public:
  int forward() override;
};

// One slope per channel of the NCHW input (plane p uses slope p % C), or the first slope for every element when
// the parameters say shared. Values within 1e-7 of zero, and NaN, give +0. init needs the prelu parameters and a
// slope record with enough slopes for the declared channels (kMissingWeights, kLayerConditionFailed); the record
// is borrowed from the controller. In mode 4 forward writes nothing.
class prelu_layer : public unary_layer {
 public:
  int init() override;
  int forward() override { return (this->*forward_fn_)(); }
  layer_res* layer_data() override;
  // The slopes forward applies (slope_shared: the first for every element), or null when forward writes nothing.
  const float* applied_slopes() const { return forward_fn_ == &prelu_layer::forward_real ? data_->slopes : nullptr; }
  bool slope_shared() const { return slope_shared_; }

 protected:
  int forward_real();
  int forward_empty() { return kOk; }
  bool slope_shared_ = false;
  prelu_layer_data* data_ = nullptr;
  int (prelu_layer::*forward_fn_)() = &prelu_layer::forward_real;
};

// The channel-innermost form: element i uses slope i % C, always per channel (the shared flag is not honoured),
// without the band around zero of the NCHW form; mode 4 is not special here.
class prelu_layer_nhwc : public prelu_layer {
 public:
  int forward() override;
};

// Sigmoid and Tanh are computed in double precision and rounded once to float.
class sigmoid_layer : public unary_layer {
 public:
  int forward() override;
};

class tanh_layer : public unary_layer {
 public:
  int forward() override;
};

// Any number of inputs, each paired with the output of the same index (the counts must match, else
// kWrongInputCount). Clears the sign bit only: -0 becomes +0 and a NaN keeps its payload.
class abs_layer : public layer_base {
 public:
  int init() override { return reshape(); }
  int reshape() override;
  int forward() override;
};

}  // namespace kelvo
