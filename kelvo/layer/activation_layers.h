#pragma once
// Element-wise activations: ReLU (5), LeakyRelu (40), PReLU (35), PReLU_nhwc (37), Sigmoid (23), Tanh (39), Abs
// (41). Each reads an element before writing the same index, so they also run in place.
#include "kelvo/network/layer_base.h"

namespace kelvo {

class prelu_layer_data;

// Shared init/reshape of the one-input activations: checks the counts and copies the shape.
class unary_layer : public layer_base {
 public:
  int init() override { return reshape(); }
  int reshape() override;

 protected:
  // Elements to process: the smaller of the input and output counts, so a stale output shape can never be
  // overrun.
  int64_t elements() const;
};

class relu_layer : public unary_layer {
 public:
  int init() override;
  int forward() override { return (this->*forward_fn_)(); }
  virtual int forward_default();
  virtual int forward_mode4() { return kOk; }

 private:
  int (relu_layer::*forward_fn_)() = &relu_layer::forward_default;
};

class leaky_relu_layer : public unary_layer {
 public:
  int forward() override;
};

class prelu_layer : public unary_layer {
 public:
  int init() override;
  int forward() override { return (this->*forward_fn_)(); }
  layer_res* layer_data() override;

 protected:
  int forward_real();
  int forward_empty() { return kOk; }
  bool slope_shared_ = false;
  prelu_layer_data* data_ = nullptr;
  int (prelu_layer::*forward_fn_)() = &prelu_layer::forward_real;
};

class prelu_layer_nhwc : public prelu_layer {
 public:
  int forward() override;
};

class sigmoid_layer : public unary_layer {
 public:
  int forward() override;
};

class tanh_layer : public unary_layer {
 public:
  int forward() override;
};

class abs_layer : public layer_base {
 public:
  int init() override { return reshape(); }
  int reshape() override;
  int forward() override;
};

}  // namespace kelvo
